#include "tests/support/Joined.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const std::string kDemo = KOVRA_DEMO_BINARY;
const std::string kImage = KOVRA_STANDARD_IMAGE;
const std::string kBundleResources = (fs::path(kDemo).parent_path() / "Contents" / "Resources").string();

Lines readLines(const std::string& file)
{
    Lines lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The demo binary with its waits run fast, its cache and report in a
// temporary folder of the test's own.
class ConsoleFlow : public ::testing::Test {
protected:
    TempFolder temp;

    std::vector<std::string> demoEnvironment(std::vector<std::string> env, int speedup = 10) const
    {
        env.insert(env.begin(),
                   {"KOVRA_DEMO_SPEEDUP=" + std::to_string(speedup), "KOVRA_DEMO_REPORT=" + temp.path() + "/report",
                    "XDG_CACHE_HOME=" + temp.path() + "/cache", "HOME=" + temp.path(), "KOVRA_STANDIN_DOWNLOAD_MS=50"});
        return env;
    }

    ProcessResult run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                      const std::string& program = kDemo, int speedup = 10, const ProcessOptions& options = {},
                      int timeoutSeconds = 240)
    {
        ProcessResult r = runProcess(program, args, demoEnvironment(std::move(env), speedup), timeoutSeconds, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, "");
        return r;
    }

    Lines report() const { return readLines(temp.path() + "/report"); }

    // Standard output stalled until 1 s after the flash has ended (the
    // report says `flashed`); then `then` runs with the program's id, and
    // the reader takes the rest.
    ProcessOptions stalledAfterTheFlash(const Lines& flashed, std::function<void(int pid)> then) const
    {
        ProcessOptions stalling;
        stalling.stallOutputUntil =
            [this, flashed, then = std::move(then),
             flashedAt = std::optional<std::chrono::steady_clock::time_point>()](const ProcessResult& soFar) mutable {
                const auto now = std::chrono::steady_clock::now();
                if (!flashedAt && report() == flashed)
                    flashedAt = now;
                if (!flashedAt || now - *flashedAt < std::chrono::seconds(1))
                    return false;
                then(soFar.pid);
                return true;
            };
        return stalling;
    }
};

Lines progressLines(std::size_t imageSize)
{
    Lines lines;
    for (std::size_t offset = 0; offset < imageSize;) {
        offset = std::min(offset + 256, imageSize);
        lines.push_back("Updating: " + std::to_string(std::min<std::size_t>(offset * 100 / imageSize, 100)) + "%");
    }
    return lines;
}

// What a whole flash of the standard image leaves in the report: the probe's
// request, "GetFwStatus", "SetFwStatus" 00, the reconnect's probe request
// (each reopen asks the device at the amplifier's ports who it is),
// "GetFwInfo", the 2904 chunks, "SetFwStatus" 01 and the second reconnect's
// probe request: 2911 messages.
const std::string kFlashed = "amplifier 1 messages 2911 chunks 2904 refusals 0 flash passed switches 0 1";

long long msBetween(const ProcessResult& r, const std::string& first, const std::string& second)
{
    const Lines lines = r.lines();
    const auto a = std::find(lines.begin(), lines.end(), first);
    const auto b = std::find(lines.begin(), lines.end(), second);
    if (a == lines.end() || b == lines.end())
        return -1;
    const auto at = [&](Lines::const_iterator line) {
        return r.lineTimes[static_cast<std::size_t>(line - lines.begin())];
    };
    return std::chrono::duration_cast<std::chrono::milliseconds>(at(b) - at(a)).count();
}

} // namespace

TEST_F(ConsoleFlow, PathUpdatesTheAmplifier)
{
    const ProcessResult r = run({"--path", kImage});
    EXPECT_EQ(r.lines(), joined<std::string>(
                             {{"Kovra TIKO", "1 device(s) found"}, progressLines(743249), {"Firmware upgraded!"}}));
    EXPECT_EQ(report(), (Lines{kFlashed}));
}

// A quit from the system (Ctrl-C, Ctrl-\, a closed terminal, a service stop,
// a user's kill) while the MCU is updated lets the update end: cut short, it
// would leave the amplifier in its bootloader. Sent in the switch's
// reconnect, in the middle of the flash and in the reconnect after it.
TEST_F(ConsoleFlow, PathFinishesTheUpdateThroughAQuitSignal)
{
    struct Case {
        int signal;
        std::string after;
    };
    for (const Case& c :
         {Case{SIGTERM, "1 device(s) found\n"}, Case{SIGINT, "Updating: 1%\n"}, Case{SIGHUP, "Updating: 50%\n"},
          Case{SIGQUIT, "Updating: 100%\n"}, Case{SIGUSR1, "1 device(s) found\n"}, Case{SIGUSR2, "Updating: 100%\n"}}) {
        SCOPED_TRACE(std::to_string(c.signal) + " after " + c.after);
        bool sent = false;
        ProcessOptions signalling;
        signalling.onOutput = [&](int pid, const std::string& out) {
            if (!sent && out.find(c.after) != std::string::npos)
                sent = kill(pid, c.signal) == 0;
        };
        const ProcessResult r = run({"--path", kImage}, {}, kDemo, 10, signalling);
        EXPECT_TRUE(sent);
        EXPECT_EQ(r.lines(), joined<std::string>(
                                 {{"Kovra TIKO", "1 device(s) found"}, progressLines(743249), {"Firmware upgraded!"}}));
        EXPECT_EQ(report(), (Lines{kFlashed}));
    }
}

// The terminal that started the flow is closed in the middle of the flash:
// neither its hang-up nor the writes that fail after it cut the update short.
TEST_F(ConsoleFlow, PathFinishesTheUpdateWhenItsTerminalCloses)
{
    // Made before the fork: the child only runs the program.
    std::vector<std::string> environment = environmentWith(demoEnvironment({}));
    const std::vector<char*> envp = pointersTo(environment);
    std::vector<std::string> words{kDemo, "--path", kImage};
    const std::vector<char*> argv = pointersTo(words);

    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The terminal's reader, until the flash is under way.
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown.find("Updating: 20%") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = read(terminal, bytes, sizeof bytes);
        if (n <= 0)
            break;
        shown.append(bytes, static_cast<std::size_t>(n));
    }
    EXPECT_NE(shown.find("Updating: 20%"), std::string::npos);
    close(terminal);

    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the flow did not end";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), 0);
    EXPECT_EQ(report(), (Lines{kFlashed}));
}

// The program stopped (Ctrl-Z) for longer than a reply wait, nine times in
// the middle of the chunks: each reply is still taken when it goes on.
TEST_F(ConsoleFlow, PathSurvivesStopsLongerThanTheReplyWait)
{
    std::size_t next = 10;
    int stops = 0;
    ProcessOptions stopping;
    stopping.onOutput = [&](int pid, const std::string& out) {
        if (next < 100 && out.find("Updating: " + std::to_string(next) + "%\n") != std::string::npos) {
            next += 10;
            // 800 ms: longer than the 600 ms the reply wait lasts at this speed.
            if (kill(pid, SIGSTOP) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                stops += kill(pid, SIGCONT) == 0 ? 1 : 0;
            }
        }
    };
    const ProcessResult r = run({"--path", kImage}, {}, kDemo, 5, stopping);
    EXPECT_EQ(stops, 9);
    EXPECT_EQ(r.lines(), joined<std::string>(
                             {{"Kovra TIKO", "1 device(s) found"}, progressLines(743249), {"Firmware upgraded!"}}));
    EXPECT_EQ(report(), (Lines{kFlashed}));
}

// Amplifiers that break the stop-and-wait rhythm: one that answers each
// "WriteFlash" twice (the flash still ends as it should), one that stops
// answering at chunk 50 but keeps sending "RetBattStatus" faster than the
// reply wait (the step still ends, 12000 ms after the chunk). A refusal
// among doubled answers is read in the session's own test, where both copies
// are queued before the next chunk goes out: here the second copy may still
// be on its way from the MIDI thread when the queue is emptied.
TEST_F(ConsoleFlow, PathAgainstAmplifiersThatAnswerTwiceOrNeverStopTalking)
{
    struct Case {
        std::vector<std::string> knobs;
        std::size_t chunks; // progress lines before the last line
        std::string last;
        std::string report;
        long long lastAfterMs; // the last line after the one before it at least (0: not timed)
    };
    const Lines found{"Kovra TIKO", "1 device(s) found"};
    const Lines progress = progressLines(743249);
    for (const Case& c : {
             Case{{"KOVRA_DEMO_ANSWER_TWICE=1"}, 2904, "Firmware upgraded!", kFlashed, 0},
             Case{{"KOVRA_DEMO_SILENT_FROM_CHUNK=50", "KOVRA_DEMO_BATT_STATUS_MS=1000"},
                  50,
                  "Firmware upgrade failed!",
                  // The probe, three requests, the reconnect's probe request, 50 chunks.
                  "amplifier 1 messages 56 chunks 50 refusals 0 flash not-run switches 0",
                  1200},
         }) {
        SCOPED_TRACE(c.knobs.back());
        const ProcessResult r = run({"--path", kImage}, c.knobs, kDemo, 10, {}, 30);
        const Lines lines = r.lines();
        EXPECT_EQ(lines,
                  joined<std::string>(
                      {found, Lines(progress.begin(), progress.begin() + static_cast<long>(c.chunks)), {c.last}}));
        EXPECT_EQ(report(), (Lines{c.report}));
        if (c.lastAfterMs > 0 && lines.size() >= 2) {
            const auto n = r.lineTimes.size();
            const long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(r.lineTimes[n - 1] - r.lineTimes[n - 2]).count();
            // 12000 ms at this speed; what the printer adds is far less than the margin.
            EXPECT_GE(ms, c.lastAfterMs - 100);
            EXPECT_LT(ms, c.lastAfterMs + 1500);
        }
    }
}

TEST_F(ConsoleFlow, PathResendsARefusedChunkAndUsesTheFirstOfTwoAmplifiers)
{
    const ProcessResult r = run({"--path", kImage}, {"KOVRA_DEMO_AMPLIFIERS=2", "KOVRA_DEMO_REFUSE_CHUNK=7"});
    EXPECT_EQ(r.lines(), joined<std::string>({{"Kovra TIKO", "Kovra TIKO 2", "2 device(s) found"},
                                              progressLines(743249),
                                              {"Firmware upgraded!"}}));
    const Lines amplifiers = report();
    ASSERT_EQ(amplifiers.size(), 2u);
    // The whole flash and the resent chunk.
    EXPECT_EQ(amplifiers[0], "amplifier 1 messages 2912 chunks 2904 refusals 1 flash passed switches 0 1");
    EXPECT_EQ(amplifiers[1], "amplifier 2 messages 1 chunks 0 refusals 0 flash not-run switches");
}

// Two amplifiers; the first, restarting into its bootloader, comes back
// behind the other, also under the bootloader's own port name: the
// reconnect asks the other, which sits at the first one's old ports (a probe
// request, so the other has two in all), then probes the port under the
// first one's name, or the one whose place in the lists changed, and writes
// the first. Out of the bootloader it comes back last again, where it was
// opened, and is asked there: one probe request in each reconnect, as in a
// whole flash.
TEST_F(ConsoleFlow, PathReconnectsToTheSameAmplifierWhenThePortsComeBackInTheOtherOrder)
{
    for (const std::vector<std::string>& knobs :
         {std::vector<std::string>{"KOVRA_DEMO_AMPLIFIERS=2", "KOVRA_DEMO_RETURN_LAST=1"},
          std::vector<std::string>{"KOVRA_DEMO_AMPLIFIERS=2", "KOVRA_DEMO_RETURN_LAST=1",
                                   "KOVRA_DEMO_BOOTLOADER_NAME=Kovra Boot"}}) {
        SCOPED_TRACE(knobs.back());
        const ProcessResult r = run({"--path", kImage}, knobs);
        EXPECT_EQ(r.lines(), joined<std::string>({{"Kovra TIKO", "Kovra TIKO 2", "2 device(s) found"},
                                                  progressLines(743249),
                                                  {"Firmware upgraded!"}}));
        EXPECT_EQ(report(), (Lines{kFlashed, "amplifier 2 messages 2 chunks 0 refusals 0 flash not-run switches"}));
    }
}

// After the switch into the bootloader the amplifier's ports are where they
// were, but the lists say otherwise (its ports renamed, a keyboard listed
// after it gone) and its bootloader does not answer the probe: the reconnect
// finds nothing answering with its id and reopens where it was. Another
// amplifier that comes in its place, under the same name, answers with
// another id: it is not written, and the update fails.
TEST_F(ConsoleFlow, PathReconnectsWhereTheAmplifierWasUnlessAnotherIsThere)
{
    struct Case {
        const char* what;
        std::vector<std::string> knobs;
        Lines found;
        bool flashed;
        Lines report;
    };
    const Lines found{"Kovra TIKO", "1 device(s) found"};
    const Case cases[] = {
        {"renamed without Kovra or G1",
         {"KOVRA_DEMO_BOOTLOADER_NO_PROBE=1", "KOVRA_DEMO_BOOTLOADER_NAME=USB Boot"},
         found,
         true,
         {kFlashed}},
        {"renamed to a candidate name",
         {"KOVRA_DEMO_BOOTLOADER_NO_PROBE=1", "KOVRA_DEMO_BOOTLOADER_NAME=Kovra Boot"},
         found,
         true,
         {kFlashed}},
        {"a keyboard after it gone",
         {"KOVRA_DEMO_BOOTLOADER_NO_PROBE=1", "KOVRA_DEMO_KEYBOARD=1", "KOVRA_DEMO_KEYBOARD_LEAVES=1"},
         {"Kovra TIKO", "MIDI Keyboard", "1 device(s) found"},
         true,
         {kFlashed}},
        // The first: the probe, "GetFwStatus", "SetFwStatus" 00; the other
        // only the reconnect's probe request.
        {"another amplifier in its place",
         {"KOVRA_DEMO_SWAP_IN_BOOTLOADER=1"},
         found,
         false,
         {"amplifier 1 messages 3 chunks 0 refusals 0 flash not-run switches 0",
          "amplifier 2 messages 1 chunks 0 refusals 0 flash not-run switches"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = run({"--path", kImage}, c.knobs);
        EXPECT_EQ(r.lines(), c.flashed ? joined<std::string>({c.found, progressLines(743249), {"Firmware upgraded!"}})
                                       : joined<std::string>({c.found, {"Firmware upgrade failed!"}}));
        EXPECT_EQ(report(), c.report);
    }
}

TEST_F(ConsoleFlow, PathWithAMissingImageFailsAfterTheSwitch)
{
    // Also what is no image although it opens: a FIFO nobody writes (its open
    // must not block), a device that reads without end, a /proc file that
    // says 0 bytes and gives more.
    const std::string fifo = temp.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--path", temp.path() + "/absent.bin"}, std::vector<std::string>{"--path"},
          std::vector<std::string>{"--path", fifo}, std::vector<std::string>{"--path", "/dev/zero"},
          std::vector<std::string>{"--path", "/proc/self/status"}}) {
        const std::string image = args.size() > 1 ? args[1] : "";
        const ProcessResult r = run(args);
        EXPECT_EQ(r.lines(), (Lines{"Kovra TIKO", "1 device(s) found", "Firmware upgrade failed!"})) << image;
        // Probe, GetFwStatus, SetFwStatus 00, the reconnect's probe request,
        // GetFwInfo: nothing written.
        EXPECT_EQ(report(), (Lines{"amplifier 1 messages 5 chunks 0 refusals 0 flash not-run switches 0"})) << image;
    }
}

// Images the session writes in no chunk, in two chunks the second of which
// holds one byte, and given by a path relative to the working directory.
TEST_F(ConsoleFlow, PathWithSmallImagesAndARelativePath)
{
    struct Case {
        const char* what;
        std::size_t size;
        bool relative;
        Lines progress;
        std::string report;
    };
    // Counted with a probe request in each of the two reconnects.
    const Case cases[] = {
        {"0 bytes", 0, false, {}, "amplifier 1 messages 7 chunks 0 refusals 0 flash not-run switches 0 1"},
        {"257 bytes",
         257,
         false,
         {"Updating: 99%", "Updating: 100%"},
         "amplifier 1 messages 9 chunks 2 refusals 0 flash no-info-block switches 0 1"},
        {"relative path",
         300,
         true,
         {"Updating: 85%", "Updating: 100%"},
         "amplifier 1 messages 9 chunks 2 refusals 0 flash no-info-block switches 0 1"},
    };
    const fs::path testFolder = fs::current_path();
    for (const Case& c : cases) {
        const std::string name = std::string("images/") + c.what + ".bin";
        const fs::path image = temp.writeFile(name, std::string(c.size, '\xA5'));
        // The program starts in the temporary folder, and the path is taken from there.
        fs::current_path(temp.path());
        const ProcessResult r = run({"--path", c.relative ? name : image.string()});
        fs::current_path(testFolder);
        EXPECT_EQ(r.lines(),
                  joined<std::string>({{"Kovra TIKO", "1 device(s) found"}, c.progress, {"Firmware upgraded!"}}))
            << c.what;
        EXPECT_EQ(report(), (Lines{c.report})) << c.what;
    }
}

// Whatever becomes of standard output, the flash runs to its end and the
// program exits 0.
TEST_F(ConsoleFlow, PathFlashesWhateverBecomesOfStandardOutput)
{
    const Lines all =
        joined<std::string>({{"Kovra TIKO", "1 device(s) found"}, progressLines(743249), {"Firmware upgraded!"}});
    const Lines flashed{kFlashed};

    // As `| head -3`: the lines after the reader went are dropped.
    ProcessOptions closing;
    closing.closeOutputAfterLines = 3;
    EXPECT_EQ(run({"--path", kImage}, {}, kDemo, 10, closing).lines(), Lines(all.begin(), all.begin() + 3));
    EXPECT_EQ(report(), flashed);

    // A reader that stalls for the whole flash and 6 s beyond: the lines wait
    // in the program, never in the flash (the report is written as the flash
    // has ended and the program is about to exit); then the program waits
    // for the reader, and every line arrives, in order.
    const auto stalledPastTheFlash = [this, flashed](std::chrono::milliseconds beyond) {
        fs::remove(temp.path() + "/report");
        return [this, flashed, beyond,
                flashedAt = std::optional<std::chrono::steady_clock::time_point>()](const ProcessResult&) mutable {
            const auto now = std::chrono::steady_clock::now();
            if (!flashedAt && report() == flashed)
                flashedAt = now;
            return flashedAt && now - *flashedAt >= beyond;
        };
    };
    // The same where standard output is non-blocking: a full pipe is waited
    // out, not taken for a reader that went away.
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        ProcessOptions stalling;
        stalling.stallOutputUntil = stalledPastTheFlash(std::chrono::seconds(6));
        stalling.nonBlockingOutput = nonBlocking;
        EXPECT_EQ(run({"--path", kImage}, {}, kDemo, 10, stalling).lines(), all);
        EXPECT_EQ(report(), flashed);
    }

    // A stalled reader that goes away then: what it did not take is dropped,
    // and the program ends.
    ProcessOptions leaving;
    leaving.stallOutputUntil = stalledPastTheFlash(std::chrono::milliseconds(500));
    leaving.closeOutputAfterLines = 0;
    EXPECT_EQ(run({"--path", kImage}, {}, kDemo, 10, leaving).lines(), Lines());
    EXPECT_EQ(report(), flashed);

    // Started with the standard descriptors closed, the program holds them
    // open on /dev/null, so nothing it opens later (the framework's own
    // socket, a file) takes their place. Before that, while the loader maps
    // the libraries (or a sanitizer sets up), a descriptor may be one of
    // their files for a moment.
    ProcessOptions closed;
    closed.closedDescriptors = {0, 1, 2};
    ProcessResult r = run({"--path", kImage}, {}, kDemo, 10, closed);
    for (int fd : {0, 1, 2}) {
        const std::vector<std::string>& seen = r.descriptorTargets[fd];
        const auto held = std::find(seen.begin(), seen.end(), "/dev/null");
        ASSERT_NE(held, seen.end()) << fd;
        EXPECT_EQ(std::vector<std::string>(held, seen.end()), (std::vector<std::string>{"/dev/null"})) << fd;
    }
    EXPECT_EQ(report(), flashed);
}

// Read through a process substitution (`> >(reader > log)`), the reader is a
// child of the program: the shell starts it before its exec. The program did
// not start it and leaves it be: a reader slower than the program gets every
// line after the program has ended, and ends by itself.
TEST_F(ConsoleFlow, PathIntoAProcessSubstitutionWhoseReaderIsSlower)
{
    const std::string log = temp.path() + "/log";
    const std::string readerEnd = temp.path() + "/reader-ended";
    // A pause after each line: far slower than the program at this speed.
    // Its standard error elsewhere: the run ends with the program.
    const std::string reader = "{ while IFS= read -r line; do printf '%s\\n' \"$line\"; /bin/sleep 0.002; done > '"
                               + log + "'; : > '" + readerEnd + "'; } 2>/dev/null";
    const ProcessResult r =
        run({"-c", "exec \"$0\" --path \"$1\" > >(" + reader + ")", kDemo, kImage}, {}, "/bin/bash");
    EXPECT_EQ(r.out, "");
    bool readerEnded = false;
    for (int i = 0; i < 1200 && !readerEnded; ++i) {
        readerEnded = fs::exists(readerEnd);
        if (!readerEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(readerEnded) << "the reader did not end by itself";
    const Lines lines = readLines(log);
    EXPECT_EQ(lines.size(), 2907u);
    EXPECT_EQ(lines, joined<std::string>(
                         {{"Kovra TIKO", "1 device(s) found"}, progressLines(743249), {"Firmware upgraded!"}}));
    EXPECT_EQ(report(), (Lines{kFlashed}));
}

// A background job that the shell started before it became the program (`job
// & exec program`) is the program's child too, and not the program's to end:
// it runs on after the program.
TEST_F(ConsoleFlow, ABackgroundJobOfTheShellThatBecameTheProgramRunsOn)
{
    const std::string jobPid = temp.path() + "/job.pid";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--reset"}, {"--path", kImage}}) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> shell{
            "-c", "/bin/sleep 120 < /dev/null > /dev/null 2>&1 & echo $! > '" + jobPid + "'; exec \"$0\" \"$@\"",
            kDemo};
        shell.insert(shell.end(), args.begin(), args.end());
        const ProcessResult r = run(shell, {}, "/bin/sh");
        ASSERT_FALSE(r.lines().empty());
        const Lines job = readLines(jobPid);
        ASSERT_EQ(job.size(), 1u);
        EXPECT_FALSE(processEnds(std::stoi(job[0]), 1000)) << "the job ended with the program";
        kill(std::stoi(job[0]), SIGKILL);
    }
}

// Once the flash has ended nothing is at risk: a quit signal while the exit
// waits for a stalled reader ends the program.
TEST_F(ConsoleFlow, QuitSignalEndsTheWaitForAStalledReaderAfterTheFlash)
{
    const Lines flashed{kFlashed};
    bool signalled = false;
    bool ended = false;
    const ProcessOptions stalling = stalledAfterTheFlash(flashed, [&](int pid) {
        signalled = kill(pid, SIGTERM) == 0;
        ended = processEnds(pid, 10000);
    });
    const ProcessResult r = runProcess(kDemo, {"--path", kImage}, demoEnvironment({}), 240, stalling);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(ended) << "the exit still waits for the reader";
    EXPECT_EQ(r.exitStatus, 128 + SIGTERM);
    EXPECT_EQ(report(), flashed);
}

namespace {

// Whether signal `signal` is in the mask that /proc/<pid>/status shows on
// the line beginning with `field` ("SigIgn:", "SigCgt:"), hexadecimal, bit
// signal - 1.
bool inSignalMask(int pid, const std::string& field, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signal - 1) & 1) != 0;
    ADD_FAILURE() << "no " << field << " for " << pid;
    return false;
}

} // namespace

// Started with SIGHUP and SIGINT ignored (under nohup, in a shell's
// background job), the program leaves them ignored during the flow (the
// programs it starts inherit that) and once it has ended: a hang-up while
// the exit waits for a stalled reader changes nothing, and the other quit
// signals act as they did at the start.
TEST_F(ConsoleFlow, SignalsIgnoredAtTheStartStayIgnoredToTheEnd)
{
    const Lines flashed{kFlashed};
    struct Seen {
        int signal;
        bool ignored;
        bool caught;
    };
    std::vector<Seen> seen;
    bool hungUp = false;
    bool survived = false;
    ProcessOptions stalling = stalledAfterTheFlash(flashed, [&](int pid) {
        for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2})
            seen.push_back({signal, inSignalMask(pid, "SigIgn:", signal), inSignalMask(pid, "SigCgt:", signal)});
        hungUp = kill(pid, SIGHUP) == 0;
        survived = !processEnds(pid, 1000);
    });
    // During the flash, from when SIGUSR2 (the last the program sets) is
    // caught: each look's "ignored" and "caught" of SIGHUP and SIGINT.
    std::vector<std::string> duringTheFlash;
    stalling.stallOutputUntil = [&, afterTheFlash = stalling.stallOutputUntil](const ProcessResult& soFar) {
        if (report().empty() && inSignalMask(soFar.pid, "SigCgt:", SIGUSR2)) {
            std::string look;
            for (const int signal : {SIGHUP, SIGINT})
                look += std::string(inSignalMask(soFar.pid, "SigIgn:", signal) ? "i" : "-")
                        + (inSignalMask(soFar.pid, "SigCgt:", signal) ? "c" : "-");
            duringTheFlash.push_back(look);
        }
        return afterTheFlash(soFar);
    };
    const ProcessResult r =
        runProcess("/bin/sh", {"-c", "trap '' HUP INT; exec \"$0\" \"$@\"", kDemo, "--path", kImage},
                   demoEnvironment({}), 240, stalling);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(survived) << "the hang-up ended the program";
    EXPECT_FALSE(duringTheFlash.empty());
    const auto other = std::find_if(duringTheFlash.begin(), duringTheFlash.end(),
                                    [](const std::string& look) { return look != "i-i-"; });
    EXPECT_TRUE(other == duringTheFlash.end())
        << "SIGHUP and SIGINT seen as \"" << *other << "\" (i: ignored, c: caught) in look "
        << other - duringTheFlash.begin() + 1 << " of " << duringTheFlash.size();
    ASSERT_EQ(seen.size(), 6u);
    for (const Seen& s : seen) {
        const bool ignoredAtStart = s.signal == SIGHUP || s.signal == SIGINT;
        EXPECT_EQ(s.ignored, ignoredAtStart) << s.signal;
        EXPECT_FALSE(s.caught) << s.signal;
    }
    EXPECT_EQ(r.lines(), joined<std::string>(
                             {{"Kovra TIKO", "1 device(s) found"}, progressLines(743249), {"Firmware upgraded!"}}));
    EXPECT_EQ(report(), flashed);
}

TEST_F(ConsoleFlow, DeviceFlowsWithoutAnAmplifier)
{
    for (const std::string option : {"--path", "--reset", "--bt"}) {
        const ProcessResult r = run({option, kImage}, {"KOVRA_DEMO_AMPLIFIERS=0"});
        EXPECT_EQ(r.lines(), (Lines{"No device found"})) << option;
    }
    // A keyboard's ports are listed but not probed.
    const ProcessResult r = run({"--reset"}, {"KOVRA_DEMO_AMPLIFIERS=0", "KOVRA_DEMO_KEYBOARD=1"});
    EXPECT_EQ(r.lines(), (Lines{"MIDI Keyboard", "No device found"}));
}

TEST_F(ConsoleFlow, ResetRunsBothResets)
{
    struct Case {
        const char* fail;
        Lines lines;
    };
    for (const Case& c :
         {Case{"",
               {"Kovra TIKO", "1 device(s) found", "BT Module Factory Reset completed!",
                "MCU Factory Reset completed!"}},
          Case{"bt",
               {"Kovra TIKO", "1 device(s) found", "BT Module Factory Reset failed!", "MCU Factory Reset completed!"}},
          Case{"mcu",
               {"Kovra TIKO", "1 device(s) found", "BT Module Factory Reset completed!",
                "MCU Factory Reset failed!"}}}) {
        const ProcessResult r = run({"--reset", "and", "more"}, {std::string("KOVRA_DEMO_RESET_FAIL=") + c.fail});
        EXPECT_EQ(r.lines(), c.lines) << c.fail;
    }
}

TEST_F(ConsoleFlow, RealTimeWaitsOfTheDeviceFlows)
{
    // At the product's own speed: 1000 ms between the resets, 3000 ms between
    // closing the amplifier and the Bluetooth updater, 5 s per reconnect. The
    // program prints the first line before its wait begins, and this process
    // times each line when it reads it, which on a loaded machine may lag the
    // write; hence the slack below each wait. Above it, the steps around the
    // wait and a loaded machine's delays.
    constexpr long long kReadSlackMs = 100;
    constexpr long long kLateMs = 500;
    struct Wait {
        const char* what;
        long long ms;
        long long measuredMs;
    };
    const ProcessResult reset = run({"--reset"}, {}, kDemo, 1);
    const ProcessResult bt = run({"--bt"}, {"KOVRA_STANDIN_DOWNLOAD_MS=100"}, kDemo, 1);
    const ProcessResult path = run({"--path", kImage}, {}, kDemo, 1);
    for (const Wait& w :
         {Wait{"between the resets", 1000,
               msBetween(reset, "BT Module Factory Reset completed!", "MCU Factory Reset completed!")},
          Wait{"before the updater", 3000,
               msBetween(bt, "SetFwStatus as BT update mode completed!", "Start executing BT updater")},
          Wait{"into the bootloader", 5000, msBetween(path, "1 device(s) found", "Updating: 0%")},
          Wait{"back to the application", 5000, msBetween(path, "Updating: 100%", "Firmware upgraded!")}}) {
        EXPECT_GE(w.measuredMs, w.ms - kReadSlackMs) << w.what;
        EXPECT_LT(w.measuredMs, w.ms + kLateMs) << w.what;
    }
}

// The "--bt" lines up to the firmware path.
static Lines BluetoothHead()
{
    return {"Kovra TIKO", "1 device(s) found", "SetFwStatus as BT update mode completed!", "Start executing BT updater",
            "Set fw path in " + kBundleResources + "/ble_firmware.fw"};
}

TEST_F(ConsoleFlow, BluetoothUpdate)
{
    const Lines head = joined<std::string>({BluetoothHead(), {"Got fw version: 0107"}});
    const ProcessResult r = run({"--bt"}, {"KOVRA_STANDIN_PROGRESS=0,40,79,80,100,130,-5"});
    EXPECT_EQ(r.lines(),
              joined<std::string>({head,
                                   {"BT update progress 0", "BT update progress 40", "BT update progress 79",
                                    "BT update progress 80", "BT update progress 100", "BT update progress 130",
                                    "BT update progress -5", "BT firmware updated with result 0",
                                    "BT update firmware completed!", "Get result code again: 0"}}));
    EXPECT_EQ(report(), (Lines{"amplifier 1 messages 2 chunks 0 refusals 0 flash not-run switches 2"}));

    const ProcessResult failed = run({"--bt"}, {"KOVRA_STANDIN_PROGRESS=50", "KOVRA_STANDIN_DOWNLOAD_RESULT=5"});
    EXPECT_EQ(failed.lines(), joined<std::string>({head,
                                                   {"BT update progress 50", "BT firmware updated with result 5",
                                                    "BT update firmware failed with code 5"}}));
}

// A library that refuses the firmware file, finds no module, or never
// reports the download's completion.
TEST_F(ConsoleFlow, BluetoothUpdateTheLibraryCannotComplete)
{
    struct Case {
        const char* knob;
        Lines tail;
    };
    const Case cases[] = {
        // Download is then called without an accepted file and says so.
        {"KOVRA_STANDIN_REFUSE_FILE=7", {"Got fw version: -65535", "BT update firmware failed with code 2"}},
        {"KOVRA_STANDIN_NO_MODULE=1", {"Got fw version: 0107", "BT update firmware failed with code -2"}},
        // No completion event: the listener's result keeps its first value, 0.
        {"KOVRA_STANDIN_NO_COMPLETE=1",
         {"Got fw version: 0107", "BT update progress 30", "BT update progress 60", "BT update firmware completed!",
          "Get result code again: 0"}},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run({"--bt"}, {c.knob, "KOVRA_STANDIN_PROGRESS=30,60"});
        EXPECT_EQ(r.lines(), joined<std::string>({BluetoothHead(), c.tail})) << c.knob;
        EXPECT_EQ(report(), (Lines{"amplifier 1 messages 2 chunks 0 refusals 0 flash not-run switches 2"})) << c.knob;
    }
}

TEST_F(ConsoleFlow, BluetoothUpdateAtTwentyTimesTheSpeed)
{
    // The library's own 3000 ms download runs as fast as the program's
    // 30000 ms wait for it.
    const ProcessResult r = run({"--bt"}, {"KOVRA_STANDIN_DOWNLOAD_MS"}, kDemo, 20);
    const Lines lines = r.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"BT update firmware completed!", "Get result code again: 0"}));
}

TEST_F(ConsoleFlow, DemoRoadsOfTheDeviceFlows)
{
    struct Case {
        std::vector<std::string> args;
        std::string knob;
        Lines lines; // the first lines
        std::string last;
        std::string report;
    };
    const Lines found{"Kovra TIKO", "1 device(s) found"};
    // Pulled out once 100 chunks are written: the 100th is never acknowledged.
    const Lines progress = progressLines(743249);
    const Lines untilUnplugged = joined<std::string>({found, Lines(progress.begin(), progress.begin() + 99)});
    for (const Case& c : {
             Case{{"--bt"},
                  "KOVRA_DEMO_REFUSE_BT_MODE=1",
                  joined<std::string>({found, {"SetFwStatus as BT update mode failed!", "Start executing BT updater"}}),
                  "Get result code again: 0",
                  "amplifier 1 messages 1 chunks 0 refusals 0 flash not-run switches"},
             Case{{"--path", kImage},
                  "KOVRA_DEMO_UNPLUG_AFTER_CHUNKS=100",
                  untilUnplugged,
                  "Firmware upgrade failed!",
                  // With the reconnect's probe request.
                  "amplifier 1 messages 105 chunks 100 refusals 0 flash not-run switches 0"},
             // The probe opens the input and the output, then the found
             // device once more; the connection cannot.
             Case{{"--reset"},
                  "KOVRA_DEMO_OPENS=4",
                  found,
                  "Cannot connect to device!",
                  "amplifier 1 messages 1 chunks 0 refusals 0 flash not-run switches"},
         }) {
        SCOPED_TRACE(c.knob);
        const Lines lines = run(c.args, {c.knob}).lines();
        ASSERT_GT(lines.size(), c.lines.size());
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(c.lines.size())), c.lines);
        EXPECT_EQ(lines.back(), c.last);
        EXPECT_EQ(report(), (Lines{c.report}));
    }
}

// A knob that the demo does not know, or a value it cannot read, would leave
// the run it was set for untested: each such variable is named at the start
// of a line of standard error and the demo stops, whatever it was asked to
// run, before it starts anything (no report, no private command folder, no
// window). Every knob set at once to a well-formed value says nothing.
TEST_F(ConsoleFlow, DemoStopsOnKnobsItCannotRead)
{
    const fs::path tmp = fs::path(temp.path()) / "tmp";
    fs::create_directories(tmp);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> knobs;
        std::vector<std::string> named; // in order
    };
    const Case cases[] = {
        {{"--reset"}, {"KOVRA_DEMO_AMPLIFERS=0"}, {"KOVRA_DEMO_AMPLIFERS"}},
        {{"--reset"}, {"KOVRA_DEMO_RESET_FAIL=BT"}, {"KOVRA_DEMO_RESET_FAIL"}},
        {{"--path", kImage}, {"KOVRA_DEMO_SPEEDUP=fast"}, {"KOVRA_DEMO_SPEEDUP"}},
        {{"--path", kImage}, {"KOVRA_DEMO_REFUSE_CHUNK=-3x"}, {"KOVRA_DEMO_REFUSE_CHUNK"}},
        {{"--reset"}, {"KOVRA_DEMO_FW_STATUS=256"}, {"KOVRA_DEMO_FW_STATUS"}},
        {{"--reset"}, {"KOVRA_DEMO_KEYBOARD=yes"}, {"KOVRA_DEMO_KEYBOARD"}},
        {{}, {"KOVRA_DEMO_MCU_VERSION=1.10.0"}, {"KOVRA_DEMO_MCU_VERSION"}},
        {{"--python"}, {"KOVRA_DEMO_PYTHON=Linked"}, {"KOVRA_DEMO_PYTHON"}},
        {{"--bt"}, {"KOVRA_STANDIN_NEVER_END=1"}, {"KOVRA_STANDIN_NEVER_END"}},
        {{"--bt"}, {"KOVRA_STANDIN_PROGRESS=10,x"}, {"KOVRA_STANDIN_PROGRESS"}},
        // The demo sets it from its own speed-up: one given to it is lost.
        {{"--bt"}, {"KOVRA_STANDIN_SPEEDUP=2"}, {"KOVRA_STANDIN_SPEEDUP"}},
        {{}, {"KOVRA_DEMO_AMPLIFERS=0", "KOVRA_DEMO_RESET_FAIL=BT"}, {"KOVRA_DEMO_AMPLIFERS", "KOVRA_DEMO_RESET_FAIL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs.front());
        std::vector<std::string> env = c.knobs;
        env.push_back("TMPDIR=" + tmp.string());
        const ProcessResult r = runProcess(kDemo, c.args, demoEnvironment(env), 60);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_EQ(r.out, "");
        // The name at the start of each line, up to its value or the reason.
        std::vector<std::string> named;
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);)
            named.push_back(line.substr(0, line.find_first_of("=:")));
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, c.named) << r.err;
        EXPECT_FALSE(fs::exists(temp.path() + "/report"));
        EXPECT_TRUE(fs::is_empty(tmp));
    }

    const std::vector<std::string> wellFormed = {"KOVRA_DEMO_AMPLIFIERS=1",
                                                 "KOVRA_DEMO_KEYBOARD=0",
                                                 "KOVRA_DEMO_FW_STATUS=255",
                                                 "KOVRA_DEMO_REFUSE_CHUNK=0",
                                                 "KOVRA_DEMO_REFUSE_TIMES=2",
                                                 "KOVRA_DEMO_ANSWER_TWICE=0",
                                                 "KOVRA_DEMO_SILENT_FROM_CHUNK=0",
                                                 "KOVRA_DEMO_BATT_STATUS_MS=0",
                                                 "KOVRA_DEMO_RESET_FAIL=mcu",
                                                 "KOVRA_DEMO_COMMAND_ROOT=",
                                                 "KOVRA_DEMO_PYTHON=linked",
                                                 "KOVRA_DEMO_INSTALLER=fails",
                                                 "KOVRA_DEMO_MODEL=Kovra TIKO",
                                                 "KOVRA_DEMO_SERIAL=",
                                                 "KOVRA_DEMO_MCU_VERSION=0.0.0.255",
                                                 "KOVRA_DEMO_BT_VERSION=0105",
                                                 "KOVRA_DEMO_PLUG_AFTER_MS=0",
                                                 "KOVRA_DEMO_OPENS=0",
                                                 "KOVRA_DEMO_BT_UPDATE_MS=0",
                                                 "KOVRA_DEMO_RETURN_LAST=1",
                                                 "KOVRA_DEMO_UNPLUG_AFTER_CHUNKS=0",
                                                 "KOVRA_DEMO_REFUSE_BT_MODE=1",
                                                 "KOVRA_DEMO_IDENTITY_REPLY_SID=127",
                                                 "KOVRA_DEMO_INFO_PAYLOAD=0",
                                                 "KOVRA_DEMO_BUSY_RETURN=0",
                                                 "KOVRA_DEMO_NO_FLOCK=EOPNOTSUPP",
                                                 "KOVRA_DEMO_BOOTLOADER_NO_PROBE=1",
                                                 "KOVRA_DEMO_BOOTLOADER_NAME=USB Boot",
                                                 "KOVRA_DEMO_KEYBOARD_LEAVES=1",
                                                 "KOVRA_DEMO_SWAP_IN_BOOTLOADER=1",
                                                 "KOVRA_STANDIN_REFUSE_FILE=-3",
                                                 "KOVRA_STANDIN_NO_MODULE=0",
                                                 "KOVRA_STANDIN_DOWNLOAD_RESULT=",
                                                 "KOVRA_STANDIN_COMPLETE_CODE=-4",
                                                 "KOVRA_STANDIN_NO_COMPLETE=1",
                                                 "KOVRA_STANDIN_NEVER_ENDS=0",
                                                 "KOVRA_STANDIN_PROGRESS=0,-5,130",
                                                 "KOVRA_STANDIN_CALL_LOG=" + temp.path() + "/calls",
                                                 "TMPDIR=" + tmp.string()};
    const ProcessResult r = run({"--python"}, wellFormed);
    EXPECT_EQ(r.lines(), (Lines{"Start checking Python version...", "Python 2.7.18", "", "Python 2.7 is available"}));
}

TEST_F(ConsoleFlow, BluetoothDownloadThatNeverEnds)
{
    // The library stays loaded after the time-out; nothing it does later
    // reaches the listener the flow has destroyed.
    const ProcessResult r = run({"--bt"}, {"KOVRA_STANDIN_NEVER_ENDS=1", "KOVRA_STANDIN_PROGRESS=10,20"});
    const Lines lines = r.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "BT update firmware failed with code -4");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BT firmware updated with result 0"), 0);
}

// Instances at once on one cache folder each load a copy of their own: none
// deletes another's, and the last one leaves no folder behind. Also where
// the file system has no working flock: the process ids then tell which
// runs are going. The waits run at their real length: 24 instances starting
// at once on a loaded machine can take longer than a probe's 100 ms at ten
// times the speed to answer it.
TEST_F(ConsoleFlow, BluetoothUpdatesAtOnceEachKeepTheirLibrary)
{
    constexpr int kInstances = 24;
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"KOVRA_DEMO_NO_FLOCK=ENOLCK"}}) {
        SCOPED_TRACE(env.empty() ? "with flock" : env.front());
        std::vector<std::future<ProcessResult>> runs;
        for (int i = 0; i < kInstances; ++i)
            runs.push_back(std::async(std::launch::async, [this, env] { return run({"--bt"}, env, kDemo, 1); }));
        for (auto& r : runs) {
            const std::string out = r.get().out;
            EXPECT_NE(out.find("Get result code again: 0\n"), std::string::npos) << out;
        }
        EXPECT_FALSE(fs::exists(temp.path() + "/cache/KovraTikoFirmwareUpdaterDemo"));
    }
}

// NFS without its lock daemon, some FUSE mounts: no lock of the cache folder
// can be had, and the update goes on without it. At the waits' real length,
// whose probe a loaded machine answers in time.
TEST_F(ConsoleFlow, BluetoothUpdateWhereTheCacheFolderCannotBeLocked)
{
    const Lines tail{"Got fw version: 0107", "BT update progress 50", "BT firmware updated with result 0",
                     "BT update firmware completed!", "Get result code again: 0"};
    for (const char* error : {"ENOLCK", "ENOSYS", "EOPNOTSUPP"}) {
        SCOPED_TRACE(error);
        const ProcessResult r =
            run({"--bt"}, {std::string("KOVRA_DEMO_NO_FLOCK=") + error, "KOVRA_STANDIN_PROGRESS=50"}, kDemo, 1);
        EXPECT_EQ(r.lines(), joined<std::string>({BluetoothHead(), tail}));
        EXPECT_FALSE(fs::exists(temp.path() + "/cache/KovraTikoFirmwareUpdaterDemo"));
    }
}

// Another instance that keeps the cache folder's lock (stopped with Ctrl-Z,
// say) holds the update up for its 2000 ms at most, then it goes on without
// the lock. At the waits' real length, as above.
TEST_F(ConsoleFlow, BluetoothUpdateWhileAnotherInstanceHoldsTheCacheFolder)
{
    const fs::path cache = temp.path() + "/cache/KovraTikoFirmwareUpdaterDemo";
    fs::create_directories(cache);
    const int holder = open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    const ProcessResult r = run({"--bt"}, {"KOVRA_STANDIN_PROGRESS=50"}, kDemo, 1, {}, 60);
    close(holder);
    EXPECT_EQ(r.lines(), joined<std::string>(
                             {BluetoothHead(),
                              {"Got fw version: 0107", "BT update progress 50", "BT firmware updated with result 0",
                               "BT update firmware completed!", "Get result code again: 0"}}));
    const long long held = msBetween(r, "Start executing BT updater", BluetoothHead().back());
    EXPECT_GE(held, 0);
    EXPECT_LT(held, 2000 + 3000);
    // The folder another holds is not removed under it.
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(ConsoleFlow, BluetoothUpdateWithoutTheLibrary)
{
    // A copy of the program without its Contents folder has no library.
    const std::string lonely = temp.path() + "/alone/KovraTikoFirmwareUpdaterDemo";
    fs::create_directories(fs::path(lonely).parent_path());
    fs::copy_file(kDemo, lonely);
    const ProcessResult r = run({"--bt"}, {}, lonely);
    EXPECT_EQ(r.lines(), (Lines{"Kovra TIKO", "1 device(s) found", "SetFwStatus as BT update mode completed!",
                                "Start executing BT updater",
                                "Set fw path in " + temp.path() + "/alone/Contents/Resources/ble_firmware.fw",
                                "Got fw version: ", "BT update firmware failed with code -1"}));
}

TEST_F(ConsoleFlow, PythonOfTheDemoTouchesNoProgramPathOfTheMachine)
{
    // Without a command root of its own the demo makes a private one under
    // TMPDIR and removes it at exit. /usr/local/bin, where the product links
    // Python, is an empty folder of this run's own.
    const std::string tmp = temp.path() + "/tmp";
    fs::create_directories(tmp);
    const std::string listing = temp.path() + "/listing";
    const ProcessResult r = runProcess(
        "/usr/bin/unshare",
        {"-m", "/bin/sh", "-c",
         "mount -t tmpfs tmpfs /usr/local/bin 2>/dev/null || exit 77\n\"$0\" --python\nls -A /usr/local/bin > \"$1\"",
         kDemo, listing},
        {"KOVRA_DEMO_SPEEDUP=10", "KOVRA_DEMO_COMMAND_ROOT", "TMPDIR=" + tmp,
         "XDG_CACHE_HOME=" + temp.path() + "/cache", "HOME=" + temp.path()},
        240);
    if (r.exitStatus == 77 || (r.exitStatus != 0 && r.err.rfind("unshare:", 0) == 0))
        GTEST_SKIP() << "no private /usr/local/bin can be mounted here: " << r.err;
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(r.timedOut);

    std::ifstream in(listing);
    EXPECT_TRUE(in.good()) << "the listing was not made";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
    EXPECT_TRUE(fs::is_empty(tmp));

    // The default fake programs: no Python at first, an installer that puts it in place.
    const Lines lines = r.lines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(
        Lines(lines.begin(), lines.begin() + 4),
        (Lines{"Python symbolic link created", "Python 2.7 has not been installed yet!", "Start installing Python...",
               "Will install Python package " + kBundleResources + "/python-2.7.18.pkg"}));
    EXPECT_EQ(Lines(lines.end() - 4, lines.end() - 1),
              (Lines{"installer: Package name is Python", "installer: The install was successful.", ""}));
    EXPECT_EQ(lines.back().rfind("Install python succesfully after ", 0), 0u) << lines.back();
}

// --python with fake programs under a root of the test's own.
class PythonFlow : public ConsoleFlow {
protected:
    std::string root() const { return temp.path() + "/root"; }
    std::string package() const { return kBundleResources + "/python-2.7.18.pkg"; }

    ProcessResult runPython(int speedup = 10)
    {
        return run({"--python"}, {"KOVRA_DEMO_COMMAND_ROOT=" + root()}, kDemo, speedup);
    }

    void python(const std::string& versionLine, const std::string& at = "usr/local/bin/python")
    {
        // Python 2 prints its version on standard error.
        temp.writeScript("root/" + at, "echo '" + versionLine + "' >&2");
    }
    void workingLn() { temp.writeScript("root/bin/ln", "exec /bin/ln \"$@\""); }
    void idleLn() { temp.writeScript("root/bin/ln", "exit 1"); }
    void installer(const std::string& body) { temp.writeScript("root/bin/osascript", body); }

    Lines installLines() const { return {"Start installing Python...", "Will install Python package " + package()}; }
};

TEST_F(PythonFlow, AlreadyAvailable)
{
    python("Python 2.7.18");
    const ProcessResult r = runPython();
    EXPECT_EQ(r.lines(), (Lines{"Start checking Python version...", "Python 2.7.18", "", "Python 2.7 is available"}));
}

TEST_F(PythonFlow, LinkedFromTheSystemPython)
{
    python("Python 2.7.16", "usr/bin/python");
    fs::create_directories(root() + "/usr/local/bin");
    workingLn();
    const ProcessResult r = runPython();
    EXPECT_EQ(r.lines(), (Lines{"Python symbolic link created", "Start checking Python version...", "Python 2.7.16", "",
                                "Python 2.7 is available"}));
    EXPECT_TRUE(fs::is_symlink(root() + "/usr/local/bin/python"));
}

TEST_F(PythonFlow, InstallsWhenMissingOrAnotherVersion)
{
    installer("echo \"installer: Package name is Python\"; echo \"installer: The install was successful.\"");
    idleLn();
    ProcessResult r = runPython();
    Lines lines = r.lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(
        Lines(lines.begin(), lines.end() - 1),
        joined<std::string>({{"Python symbolic link created", "Python 2.7 has not been installed yet!"},
                             installLines(),
                             {"installer: Package name is Python", "installer: The install was successful.", ""}}));
    EXPECT_EQ(lines.back().rfind("Install python succesfully after ", 0), 0u) << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), " ms");

    for (const std::string version : {"Python 3.11.2", "Python 2.6.9"}) {
        python(version);
        r = runPython();
        lines = r.lines();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
                  joined<std::string>({{"Start checking Python version...", version, ""}, installLines()}));
    }
}

// The link, version and installer commands, each a fake program that writes
// the arguments it was started with, one a line, its own path first.
TEST_F(PythonFlow, CommandsGetTheirArgumentVectors)
{
    const auto recording = [this](const std::string& name) {
        return "printf '%s\\n' \"$0\" \"$@\" > '" + root() + "/" + name + ".args'\n";
    };
    temp.writeScript("root/bin/ln", recording("ln") + "exec /bin/ln \"$@\"");
    fs::create_directories(root() + "/usr/local/bin");
    // Started through the link, so it records the linked path.
    temp.writeScript("root/usr/bin/python", recording("python") + "echo 'Python 2.6.9' >&2");
    installer(recording("osascript") + "echo 'installer: The install was successful.'");

    // At the product's own speed, so that the fake installer has ended by the
    // first look 2000 ms after its start even on a busy machine.
    const Lines lines = runPython(1).lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(
        Lines(lines.begin(), lines.end() - 1),
        joined<std::string>({{"Python symbolic link created", "Start checking Python version...", "Python 2.6.9", ""},
                             installLines(),
                             {"installer: The install was successful.", ""}}));

    const auto arguments = [this](const std::string& name) { return readLines(root() + "/" + name + ".args"); };
    EXPECT_EQ(arguments("ln"),
              (Lines{root() + "/bin/ln", "-s", root() + "/usr/bin/python", root() + "/usr/local/bin/python"}));
    EXPECT_EQ(arguments("python"), (Lines{root() + "/usr/local/bin/python", "--version"}));
    EXPECT_EQ(arguments("osascript"), (Lines{root() + "/bin/osascript", "-e",
                                             "do shell script \"sudo installer -pkg '" + package()
                                                 + "' -target /\" with administrator privileges"}));
}

// At the product's own speed: a link command that does not end holds the
// flow for 3000 ms, which begins after the line that says it started.
TEST_F(PythonFlow, LinkThatDoesNotEndIsWaitedForThreeSeconds)
{
    constexpr long long kReadSlackMs = 100;
    constexpr long long kLateMs = 500;
    temp.writeScript("root/bin/ln", "exec sleep 6");
    const ProcessResult r = runPython(1);
    EXPECT_EQ(r.lines(),
              joined<std::string>({{"Python symbolic link created", "Python 2.7 has not been installed yet!"},
                                   installLines(),
                                   {"Call installer script failed!"}}));
    const long long waited = msBetween(r, "Python symbolic link created", "Python 2.7 has not been installed yet!");
    EXPECT_GE(waited, 3000 - kReadSlackMs);
    EXPECT_LT(waited, 3000 + kLateMs);
}

// A link command that never ends is ended once the flow stops waiting for
// it (its object goes then), not left running until the program ends (here
// after an installer of 3 s); the flow goes on as before.
TEST_F(PythonFlow, LinkThatNeverEndsIsEndedWhenItsWaitIsOver)
{
    temp.writeScript("root/bin/ln", "echo $$ > '" + root() + "/ln.pid'; exec sleep 600");
    installer("sleep 3");
    std::optional<bool> endedAfterTheWait;
    ProcessOptions watching;
    watching.onOutput = [&](int, const std::string& out) {
        if (endedAfterTheWait || out.find("Python 2.7 has not been installed yet!\n") == std::string::npos)
            return;
        const Lines pid = readLines(root() + "/ln.pid");
        endedAfterTheWait = pid.size() == 1 && processEnds(std::stoi(pid[0]), 100);
    };
    const Lines lines = run({"--python"}, {"KOVRA_DEMO_COMMAND_ROOT=" + root()}, kDemo, 10, watching).lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              joined<std::string>(
                  {{"Python symbolic link created", "Python 2.7 has not been installed yet!"}, installLines()}));
    EXPECT_EQ(lines.back(), "Install python failed!");
    ASSERT_TRUE(endedAfterTheWait.has_value());
    EXPECT_TRUE(*endedAfterTheWait) << "the link command still ran after its wait";
    const Lines pid = readLines(root() + "/ln.pid");
    ASSERT_EQ(pid.size(), 1u);
    kill(std::stoi(pid[0]), SIGKILL);
}

// Killed with what it started (osascript starts sudo and the installer).
TEST_F(PythonFlow, InstallerThatNeverEndsIsKilled)
{
    idleLn();
    installer("sleep 600 & echo $! > '" + root() + "/child.pid'; echo started; exec sleep 600");
    const ProcessResult r = runPython();
    Lines expected = joined<std::string>(
        {{"Python symbolic link created", "Python 2.7 has not been installed yet!"}, installLines()});
    for (int elapsed = 2000; elapsed <= 90000; elapsed += 2000)
        expected.push_back("Wait for installation completion after " + std::to_string(elapsed) + " ms");
    expected.insert(expected.end(), {"Timed out! Will kill the process", "started", "", "Install python failed!"});
    EXPECT_EQ(r.lines(), expected);
    const Lines child = readLines(root() + "/child.pid");
    ASSERT_EQ(child.size(), 1u);
    EXPECT_TRUE(processEnds(std::stoi(child[0])));
}

// A version command that never answers fails the check once the program's
// clock has counted 10 s (1 s here), and is killed with what it started.
TEST_F(PythonFlow, VersionThatNeverAnswersFailsTheCheck)
{
    constexpr long long kReadSlackMs = 100;
    constexpr long long kLateMs = 500;
    temp.writeScript("root/usr/local/bin/python",
                     "sleep 600 & echo $! > '" + root() + "/child.pid'; echo 'Python 2.7.18' >&2; exec sleep 600");
    const ProcessResult r = runPython();
    EXPECT_EQ(r.lines(), (Lines{"Start checking Python version...", "Check python version failed!"}));
    const long long waited = msBetween(r, "Start checking Python version...", "Check python version failed!");
    EXPECT_GE(waited, 1000 - kReadSlackMs);
    EXPECT_LT(waited, 1000 + kLateMs);
    const Lines child = readLines(root() + "/child.pid");
    ASSERT_EQ(child.size(), 1u);
    EXPECT_TRUE(processEnds(std::stoi(child[0])));
}

// Executable files without a "#!" line run with /bin/sh, as execvp runs them.
TEST_F(PythonFlow, ProgramsWithoutInterpreterLineRun)
{
    const std::string local = temp.writeFile("root/usr/local/bin/python", "echo 'Python 2.7.18' >&2\n");
    fs::permissions(local, fs::perms::owner_all);
    EXPECT_EQ(runPython().lines(),
              (Lines{"Start checking Python version...", "Python 2.7.18", "", "Python 2.7 is available"}));

    python("Python 3.11.2");
    idleLn();
    const std::string osascript =
        temp.writeFile("root/bin/osascript", "echo 'installer: The install was successful.'\n");
    fs::permissions(osascript, fs::perms::owner_all);
    const Lines lines = runPython().lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Install python succesfully after ", 0), 0u) << lines.back();
}

TEST_F(PythonFlow, InstallerWithoutSuccessAndCommandsThatCannotStart)
{
    idleLn();
    installer("echo 'installer: Error - the package is damaged'");
    EXPECT_EQ(runPython().lines(),
              joined<std::string>({{"Python symbolic link created", "Python 2.7 has not been installed yet!"},
                                   installLines(),
                                   {"installer: Error - the package is damaged", "", "Install python failed!"}}));

    fs::remove(root() + "/bin/osascript");
    EXPECT_EQ(runPython().lines(),
              joined<std::string>({{"Python symbolic link created", "Python 2.7 has not been installed yet!"},
                                   installLines(),
                                   {"Call installer script failed!"}}));

    fs::remove(root() + "/bin/ln");
    EXPECT_EQ(runPython().lines(), (Lines{"Create symbolic link failed!"}));

    // A local python that exists but cannot run, also one whose interpreter is missing.
    temp.writeFile("root/usr/local/bin/python", "not a program");
    EXPECT_EQ(runPython().lines(), (Lines{"Check python version failed!"}));
    temp.writeScript("root/usr/local/bin/python", "");
    temp.writeFile("root/usr/local/bin/python", "#!/kovra/no/such/interpreter\n");
    EXPECT_EQ(runPython().lines(), (Lines{"Check python version failed!"}));
}

// A command is ended with its process group, and the program signals
// nothing else. A process that a child program starts in a session of its own
// (setsid, as a daemon does) has left that group, so it outlives the program;
// what stayed in the group ends. Here left by a version command killed at its
// limit, and by an installer that succeeds.
TEST_F(PythonFlow, WhatAChildProgramLeavesInASessionOfItsOwnOutlivesTheProgram)
{
    const std::string left = "sleep 600 < /dev/null > /dev/null 2>&1 & echo $! > '" + root() + "/member.pid'; "
                             + "setsid sleep 600 < /dev/null > /dev/null 2>&1 & echo $! > '" + root()
                             + "/daemon.pid'; ";
    struct Case {
        const char* what;
        std::string localPython; // the version command's script, or none
        std::string last;
    };
    for (const Case& c : {Case{"version command killed", left + "exec sleep 600", "Check python version failed!"},
                          Case{"installer", "", ""}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        if (c.localPython.empty()) {
            idleLn();
            installer(left + "echo 'installer: The install was successful.'");
        } else {
            temp.writeScript("root/usr/local/bin/python", c.localPython);
        }
        const Lines lines = runPython().lines();
        ASSERT_FALSE(lines.empty());
        if (c.last.empty())
            EXPECT_EQ(lines.back().rfind("Install python succesfully after ", 0), 0u) << lines.back();
        else
            EXPECT_EQ(lines.back(), c.last);
        const Lines member = readLines(root() + "/member.pid");
        const Lines daemon = readLines(root() + "/daemon.pid");
        ASSERT_EQ(member.size(), 1u);
        ASSERT_EQ(daemon.size(), 1u);
        EXPECT_TRUE(processEnds(std::stoi(member[0]))) << "what stayed in the command's group outlived the program";
        EXPECT_FALSE(processEnds(std::stoi(daemon[0]), 1000))
            << "the program ended a process outside its commands' groups";
        kill(std::stoi(member[0]), SIGKILL);
        kill(std::stoi(daemon[0]), SIGKILL);
    }
}

// Started with SIGCHLD ignored (a parent that ignores it passes that on
// through exec), the program would have each ended child reaped at once by
// the system, and its process id, the child's group's, free while the program
// may still kill that group. Made certain in a process-id namespace of the
// test's own: the version command starts a helper outside its group, which,
// once the command has ended, gives the command's id to the next process it
// starts, in a group of that process's own, then closes the command's output.
// The program then ends the command's group: that process must not be hit.
TEST_F(PythonFlow, SigchldIgnoredAtTheStartLetsNoKillReachAnotherGroup)
{
    // Whether a process of this id is there and has not ended (nor been
    // killed and left unreaped).
    const std::string runs = "runs() {\n"
                             "  state=$(sed 's/.*) //' /proc/$1/stat 2>/dev/null | cut -c1)\n"
                             "  [ -n \"$state\" ] && [ \"$state\" != Z ]\n"
                             "}\n";
    // helper COMMAND-ID FILE: once the command has ended, the next process
    // started gets its id and leads a group of its own: the stranger. FILE
    // says "<stranger's id> <command's id>" once the stranger leads its group.
    const std::string helper = temp.writeScript(
        "helper", runs
                      + "i=0\n"
                        "while runs $1 && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n"
                        "echo $(($1 - 1)) > /proc/sys/kernel/ns_last_pid || exit 0\n"
                        "setsid sleep 600 < /dev/null > /dev/null 2>&1 &\n"
                        "while [ \"$(sed 's/.*) //' /proc/$!/stat | cut -d' ' -f3)\" != $! ]; do sleep 0.01; done\n"
                        "echo \"$! $1\" > \"$2\"\n");
    const std::string stranger = temp.path() + "/stranger";
    // The helper holds the command's output open until it ends.
    temp.writeScript("root/usr/local/bin/python", "setsid '" + helper + "' $$ '" + stranger
                                                      + "' < /dev/null 2>/dev/null &\necho 'Python 2.7.18' >&2\n");
    // first FILE LOOK PROGRAM...: the namespace's first process runs the
    // program with SIGCHLD ignored, then writes to LOOK whether the stranger
    // still runs. Its end ends every process of the namespace.
    const std::string first = temp.writeScript(
        "first", runs
                     + "stranger=$1 look=$2\n"
                       "shift 2\n"
                       "env --ignore-signal=CHLD \"$@\"\n"
                       "read id command < \"$stranger\" || exit 0\n"
                       "if runs $id; then echo running; else echo ended; fi > \"$look\"\n"
                       "if [ $id = $command ]; then echo \"with the command's id\"; fi >> \"$look\"\n");
    const std::string look = temp.path() + "/look";
    const ProcessResult r =
        runProcess("/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", first, stranger, look, kDemo, "--python"},
                   demoEnvironment({"KOVRA_DEMO_COMMAND_ROOT=" + root()}), 120);
    if (r.exitStatus != 0 && r.err.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no process-id namespace can be made here: " << r.err;
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.lines(), (Lines{"Start checking Python version...", "Python 2.7.18", "", "Python 2.7 is available"}));
    if (!fs::exists(stranger))
        GTEST_SKIP() << "the next process id cannot be set here";
    const Lines looked = readLines(look);
    ASSERT_FALSE(looked.empty());
    EXPECT_EQ(looked.front(), "running") << "the program's kill of its command's group reached another process "
                                         << (looked.size() > 1 ? looked[1] : "");
}
