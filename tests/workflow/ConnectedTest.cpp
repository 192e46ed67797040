/*
 * Parameterised and plain tests enter ConnectedAppState against a simulated amplifier on simulated
 * MIDI ports. Each test runs the message loop until either the connected page or a result page
 * with a given kind and code shows, then checks stdout, the messages the amplifier received and
 * the page rows. The usual order is: build the amplifier from a config, plug it, open the first
 * amplifier, and only then enter the state, so that the state finds a device. Case structs carry
 * the amplifier's identity and the expected outcome, and their labels name the generated tests.
 * Further tests cover polling after each outcome, silent or cut replies, an empty device slot and
 * a state replaced before its queries go out.
 */
#include "tests/support/CapturedStdout.h"
#include "tests/workflow/ConnectedTestFixture.h"

#include "device/midi/DeviceManager.h"
#include "states/ConnectedAppState.h"
#include "states/UpdateResultAppState.h"

#include <array>
#include <ostream>
#include <string>

namespace {

using Version = std::array<std::uint8_t, 4>;
const Version kLatest{1, 11, 2, 75};

// The identity one case gives the simulated amplifier; `bt` is text, so cases can try an empty
// string or one that is not a number.
struct Amplifier {
    std::string name;
    std::string serial;
    Version mcu;
    std::string bt;
};

// Copies only the four identity fields; every other setting keeps the config's default, which
// ConnectedPageTest overrides for the hardware type.
sim::AmplifierConfig configOf(const Amplifier& a)
{
    sim::AmplifierConfig config;
    config.modelName = a.name;
    config.serialNumber = a.serial;
    config.mcuVersion = a.mcu;
    config.btVersion = a.bt;
    return config;
}

// Matches the name and serial lines only as one adjacent block, with no space after either colon;
// empty name and serial match the block printed when the identity queries failed.
bool printedIdentity(const std::string& out, const std::string& name, const std::string& serial)
{
    return out.find("Connected device name:" + name + "\nConnected device sn:" + serial + "\n") != std::string::npos;
}

// Matches the start of either identity line, so a false result means neither line was printed at
// all.
bool printedAnyIdentity(const std::string& out) { return out.find("Connected device") != std::string::npos; }

// Decisions that end on the result page.
struct ResultCase {
    // Names the generated test and is what operator<< prints.
    const char* label;
    Amplifier amplifier;
    // `kind` and `code` are the pair passed to resultShown; kind 3 cases must never send
    // "GetFwInfo", and every other kind must.
    int kind;
    int code;
};

// Lets the test framework print a failing case by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ResultCase& c) { return out << c.label; }

class ConnectedResultTest : public ConnectedTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ConnectedResultTest, EndsOnTheResultPage)
{
    const ResultCase& c = GetParam();
    // The amplifier is plugged and opened before the state is entered; otherwise the state would
    // find an empty slot, as EmptyDeviceSlotShowsTheFailure shows.
    auto& amp = amplifier(configOf(c.amplifier));
    ports->plugAmplifier(amp);
    openFirstAmplifier();

    // The capture starts after opening, so only what the state prints is checked.
    CapturedStdout capture;
    const bool shown =
        enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(c.kind, c.code); });
    const std::string out = capture.take();
    // Stops here on a timeout, so the output checks below do not add unrelated failures.
    ASSERT_TRUE(shown);

    // Cases whose name is `tiko` print no identity, and all other names print both lines. The same
    // split holds on the connected page.
    const bool tiko = c.amplifier.name == "Kovra TIKO";
    if (tiko)
        EXPECT_FALSE(printedAnyIdentity(out)) << out;
    else
        EXPECT_TRUE(printedIdentity(out, c.amplifier.name, c.amplifier.serial)) << out;
    // A sibling is refused before its firmware is asked for.
    EXPECT_EQ(receivedTag(amp, "GetFwInfo"), c.kind != 3);
    // The result page has replaced the connected view.
    EXPECT_FALSE(main->connectedView->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, ConnectedResultTest,
    ::testing::Values(ResultCase{"Kovra25ByName", {"Kovra 25", "KT10A2400001", kLatest, "0107"}, 3, 1},
                      ResultCase{"KovraZeByNameWhateverTheSerial", {"Kovra ZE", "K3100001", kLatest, "0107"}, 3, 2},
                      ResultCase{"OtherNameK310Serial", {"Kovra Mini", "K3100001", kLatest, "0107"}, 3, 1},
                      ResultCase{"OtherNameK520Serial", {"Kovra Mini", "K5200001", kLatest, "0107"}, 3, 2},
                      ResultCase{"TikoWithK310SerialIsNotRefused", {"Kovra TIKO", "K3100001", kLatest, "0107"}, 1, 0},
                      ResultCase{"UpToDate", {"Kovra TIKO", "KT10A2400001", kLatest, "0107"}, 1, 0},
                      ResultCase{"BothNewer", {"Kovra TIKO", "KT10A2400001", {1, 12, 0, 0}, "0108"}, 1, 0}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.label); });

// Decisions that offer the update on the connected page.
struct PageCase {
    const char* label;
    Amplifier amplifier;
    // Written as the firmware file's version before the amplifier is opened; its first four
    // characters give the Bluetooth target.
    const char* firmwareFileVersion;
    // The expected texts of rows 1 and 2; " -> target" appears only where an update is offered.
    const char* mcuRow;
    const char* btRow;
};

std::ostream& operator<<(std::ostream& out, const PageCase& c) { return out << c.label; }

class ConnectedPageTest : public ConnectedTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ConnectedPageTest, OffersTheUpdate)
{
    const PageCase& c = GetParam();
    sim::AmplifierConfig config = configOf(c.amplifier);
    // A value that is not the default, so the test can see that the state copied the amplifier's
    // hardware type.
    config.hardwareType = 22;
    auto& amp = amplifier(config);
    ports->plugAmplifier(amp);
    // Written before opening, so the state reads it while deciding.
    writeFirmwareVersion(c.firmwareFileVersion);
    openFirstAmplifier();

    CapturedStdout capture;
    const bool shown = enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return connectedPageShown(); });
    const std::string out = capture.take();
    ASSERT_TRUE(shown);

    // Row 0 holds the serial unchanged.
    EXPECT_EQ(row(0), c.amplifier.serial);
    EXPECT_EQ(row(1), c.mcuRow);
    EXPECT_EQ(row(2), c.btRow);
    EXPECT_EQ(main->hardwareType.load(), 22);
    // The state was not replaced, so the page is where the decision ended.
    EXPECT_NE(stateAs<ConnectedAppState>(), nullptr);
    EXPECT_EQ(printedAnyIdentity(out), c.amplifier.name != "Kovra TIKO") << out;
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, ConnectedPageTest,
    ::testing::Values(
        PageCase{
            "McuOlder", {"Kovra TIKO", "KT10A2400001", {1, 10, 0, 3}, "0107"}, "0107", "1.10.0.3 -> 1.11.2.75", "0107"},
        PageCase{"McuNewerBluetoothOlder",
                 {"Kovra TIKO", "KT10A2400001", {1, 11, 2, 76}, "0105"},
                 "0107",
                 "1.11.2.76",
                 "0105 -> 0107"},
        PageCase{"BluetoothAllZero", {"Kovra TIKO", "KT10A2400001", kLatest, ""}, "0107", "1.11.2.75", "N/A -> 0107"},
        PageCase{"BluetoothNotANumber",
                 {"Kovra TIKO", "KT10A2400001", kLatest, "v1.x"},
                 "0107",
                 "1.11.2.75",
                 "v1.x -> 0107"},
        // Only the first four characters of the library's text are the version.
        PageCase{"LatestBluetoothCutToFour",
                 {"Kovra TIKO", "KT10A2400001", kLatest, "0107"},
                 "0109-beta",
                 "1.11.2.75",
                 "0107 -> 0109"},
        PageCase{"UnrecognisedThreeCharacterSerial",
                 {"Kovra Mini", "K31", kLatest, "0105"},
                 "0107",
                 "1.11.2.75 -> 1.11.2.75",
                 "0105"},
        PageCase{"NamesCompareWithCase",
                 {"kovra 25", "KT10A2400001", kLatest, "0107"},
                 "0107",
                 "1.11.2.75 -> 1.11.2.75",
                 "0107"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.label); });

// Without the firmware file's version the module cannot be known to be
// current: it compares as older, so the page offers the update (which then
// fails with its code, FirmwareUpdateTest) instead of saying that the
// amplifier is up to date. The Bluetooth row ends in the arrow alone. An
// unrecognised model's module still counts as current.
struct UnknownLatestCase {
    const char* label;
    // Passed to hideLatestBluetoothVersion to pick how the firmware file's version goes missing.
    LatestUnknown why;
    Amplifier amplifier;
    const char* mcuRow;
    const char* btRow;
};

std::ostream& operator<<(std::ostream& out, const UnknownLatestCase& c) { return out << c.label; }

class UnknownLatestBluetooth : public ConnectedTest, public ::testing::WithParamInterface<UnknownLatestCase> {};

TEST_P(UnknownLatestBluetooth, OffersTheModulesUpdate)
{
    const UnknownLatestCase& c = GetParam();
    // Hidden before the amplifier is plugged, so the state's lookup already fails.
    hideLatestBluetoothVersion(c.why);
    auto& amp = amplifier(configOf(c.amplifier));
    ports->plugAmplifier(amp);
    openFirstAmplifier();

    // Waits for the up-to-date result as well, so that outcome fails fast with its message instead
    // of timing out.
    ASSERT_TRUE(enterAndRunUntil(std::make_unique<ConnectedAppState>(),
                                 [&] { return connectedPageShown() || resultShown(1, 0); }));
    ASSERT_TRUE(connectedPageShown()) << "said to be up to date";
    EXPECT_EQ(row(1), c.mcuRow);
    EXPECT_EQ(row(2), c.btRow);
    // The up-to-date page's "SetFwStatus" 01 never went out.
    EXPECT_TRUE(amp.bootloader.statusSwitches().empty());
}

using Why = LatestUnknown;

// Every recognised case ends its Bluetooth row in "-> " even when the module reads "0107". An
// unreadable module shows "N/A -> ". The unrecognised model keeps "0105" without an arrow while
// its MCU row still points to itself.
INSTANTIATE_TEST_SUITE_P(Causes, UnknownLatestBluetooth,
                         ::testing::Values(UnknownLatestCase{"FileRefusedMcuOlder",
                                                             Why::FileRefused,
                                                             {"Kovra TIKO", "KT10A2400001", {1, 10, 0, 3}, "0105"},
                                                             "1.10.0.3 -> 1.11.2.75",
                                                             "0105 -> "},
                                           UnknownLatestCase{"FileRefusedMcuCurrent",
                                                             Why::FileRefused,
                                                             {"Kovra TIKO", "KT10A2400001", kLatest, "0105"},
                                                             "1.11.2.75",
                                                             "0105 -> "},
                                           UnknownLatestCase{"FileRefusedBothCurrent",
                                                             Why::FileRefused,
                                                             {"Kovra TIKO", "KT10A2400001", kLatest, "0107"},
                                                             "1.11.2.75",
                                                             "0107 -> "},
                                           UnknownLatestCase{"NoLibraryMcuOlder",
                                                             Why::NoLibrary,
                                                             {"Kovra TIKO", "KT10A2400001", {1, 10, 0, 3}, "0105"},
                                                             "1.10.0.3 -> 1.11.2.75",
                                                             "0105 -> "},
                                           UnknownLatestCase{"NoLibraryMcuCurrent",
                                                             Why::NoLibrary,
                                                             {"Kovra TIKO", "KT10A2400001", kLatest, "0105"},
                                                             "1.11.2.75",
                                                             "0105 -> "},
                                           UnknownLatestCase{"CacheFolderUnusableMcuCurrent",
                                                             Why::CacheFolderUnusable,
                                                             {"Kovra TIKO", "KT10A2400001", kLatest, "0105"},
                                                             "1.11.2.75",
                                                             "0105 -> "},
                                           UnknownLatestCase{"CacheFolderUnusableModuleUnread",
                                                             Why::CacheFolderUnusable,
                                                             {"Kovra TIKO", "KT10A2400001", kLatest, ""},
                                                             "1.11.2.75",
                                                             "N/A -> "},
                                           UnknownLatestCase{"UnrecognisedModelKeepsItsModuleCurrent",
                                                             Why::CacheFolderUnusable,
                                                             {"Kovra Mini", "KT10A2400001", kLatest, "0105"},
                                                             "1.11.2.75 -> 1.11.2.75",
                                                             "0105"}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.label); });

// After the up-to-date result the device polling stays stopped: a second device plugged later gets
// no probe.
TEST_F(ConnectedTest, UpToDateLeavesThePollingStopped)
{
    auto& amp = amplifier();
    ports->plugAmplifier(amp);
    openFirstAmplifier();
    ASSERT_TRUE(enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(1, 0); }));

    // A second amplifier with another id, on a port with its own name, so that its probes can be
    // counted apart.
    const auto other = ports->plugAmplifier(amplifier(amplifierWithId(2)), "Kovra TIKO 2");
    runFor(2000); // five polling periods at this speed
    // Zero probes over five periods means no polling tick ran.
    EXPECT_EQ(probesReceived(*ports, other), 0);
    EXPECT_TRUE(resultShown(1, 0));
}

// The connected page, unlike the up-to-date result, starts the polling, so a newly plugged device
// is probed.
TEST_F(ConnectedTest, ConnectedPageStartsThePollingThatConnectsAgain)
{
    auto& amp = amplifier(configOf({"Kovra TIKO", "KT10A2400001", {1, 10, 0, 0}, "0107"}));
    ports->plugAmplifier(amp);
    openFirstAmplifier();
    ASSERT_TRUE(enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return connectedPageShown(); }));

    const auto other = ports->plugAmplifier(amplifier(amplifierWithId(2)), "Kovra TIKO 2");
    EXPECT_TRUE(runUntil([&] { return probesReceived(*ports, other) > 0; }));
}

// The queries fail: without the firmware block the failure shows, not an
// update from version 0.0.0.0.
TEST_F(ConnectedTest, SilentAmplifierShowsTheFailure)
{
    auto& amp = amplifier();
    ports->plugAmplifier(amp);
    openFirstAmplifier();
    // Set after opening, so opening succeeds and only the queries go unanswered.
    amp.faults.noReply = true;

    CapturedStdout capture;
    const bool shown = enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(2, 14); });
    const std::string out = capture.take();
    ASSERT_TRUE(shown);
    // The identity block is still printed, with empty name and serial.
    EXPECT_TRUE(printedIdentity(out, "", "")) << out;
    // 0x02 0x11 and 0x02 0x23 are the model-name and serial queries, as in
    // EitherUnansweredIdentityQueryShowsTheFailure; both go out, and so does "GetFwInfo", before
    // the failure shows.
    EXPECT_TRUE(receivedCommand(amp, 0x02, 0x11));
    EXPECT_TRUE(receivedCommand(amp, 0x02, 0x23));
    EXPECT_TRUE(receivedTag(amp, "GetFwInfo"));
}

// A cut "RetFwInfo": an up-to-date amplifier of hardware type 20 whose block
// the reply does not fill must not be offered an update (nor the GD32 image,
// from a hardware type it never sent).
TEST_F(ConnectedTest, FirmwareBlockTheReplyDoesNotFillShowsTheFailure)
{
    // The whole block packs into 106 bytes; 2 give 1 byte of it, 105 give
    // 91 (the lone last header byte gives none).
    for (const int payload : {2, 105}) {
        // Tags each failure with the payload size it came from.
        SCOPED_TRACE(payload);
        auto& amp = amplifier();
        // Cuts each "RetFwInfo" reply to this many payload bytes.
        amp.bootloader.knobs.infoPayloadBytes = payload;
        const auto device = ports->plugAmplifier(amp);
        openFirstAmplifier();

        // EXPECT rather than ASSERT, so the device is still closed and unplugged before the next
        // payload.
        EXPECT_TRUE(enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(2, 14); }));
        EXPECT_FALSE(main->connectedView->isVisible());
        EXPECT_TRUE(receivedTag(amp, "GetFwInfo"));
        // Closing and unplugging lets the next round open its own fresh amplifier, not this one.
        zq::DeviceManager::instance()->closeDevice();
        ports->unplug(device);
    }
}

// A "Kovra 25" that answers its identity queries under a session id never
// given out: the queries fail, and that must not make it an unrecognised
// model whose MCU is offered the update.
TEST_F(ConnectedTest, UnansweredIdentityQueriesShowTheFailure)
{
    // Only the name is set; the other identity fields keep their defaults.
    sim::AmplifierConfig config;
    config.modelName = "Kovra 25";
    auto& amp = amplifier(config);
    // The identity replies carry a session id the app never gave out, so they answer nothing.
    amp.faults.identityReplySid = 63;
    ports->plugAmplifier(amp);
    openFirstAmplifier();

    CapturedStdout capture;
    // Code -16 is the same result the single unanswered queries give.
    const bool shown = enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(2, -16); });
    const std::string out = capture.take();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(main->connectedView->isVisible());
    EXPECT_TRUE(printedIdentity(out, "", "")) << out;
}

// Leaves one identity query (its second operation byte) unanswered.
class OneQueryUnanswered : public sim::SimulatedAmplifier {
public:
    explicit OneQueryUnanswered(std::uint8_t op2) : unanswered(op2) {}

protected:
    bool handleOther(const sim::Bytes& message, std::vector<sim::Bytes>& replies) override
    {
        // A SysEx message longer than six bytes, with 0x02 at byte 4 and the chosen operation at
        // byte 5, is reported handled without adding a reply. Every other message goes on to the
        // base handler.
        if (message.size() > 6 && message[0] == 0xF0 && message[4] == 0x02 && message[5] == unanswered)
            return true;
        return SimulatedAmplifier::handleOther(message, replies);
    }

private:
    std::uint8_t unanswered;
};

// Either query that goes unanswered shows its failure, the other one's
// answer notwithstanding.
TEST_F(ConnectedTest, EitherUnansweredIdentityQueryShowsTheFailure)
{
    // The two identity queries by their second operation byte: 0x11 for the name, 0x23 for the
    // serial.
    const struct {
        const char* query;
        std::uint8_t op2;
    } cases[] = {{"model name", 0x11}, {"serial number", 0x23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Builds the subclass with the operation byte it should leave unanswered.
        auto& amp = amplifier<OneQueryUnanswered>(c.op2);
        const auto device = ports->plugAmplifier(amp);
        openFirstAmplifier();

        EXPECT_TRUE(enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(2, -16); }));
        EXPECT_FALSE(main->connectedView->isVisible());
        zq::DeviceManager::instance()->closeDevice();
        ports->unplug(device);
    }
}

// Nothing is plugged or opened, so the state finds no device and shows code 8.
TEST_F(ConnectedTest, EmptyDeviceSlotShowsTheFailure)
{
    EXPECT_TRUE(enterAndRunUntil(std::make_unique<ConnectedAppState>(), [&] { return resultShown(2, 8); }));
}

TEST_F(ConnectedTest, QueriesOfAReplacedStateAreDropped)
{
    auto& amp = amplifier();
    ports->plugAmplifier(amp);
    openFirstAmplifier();

    // The second state replaces the first before the loop runs, so no query of the first has gone
    // out yet.
    main->changeState(std::make_unique<ConnectedAppState>());
    main->changeState(std::make_unique<UpdateResultAppState>(2, -10));
    // Gives any queued work of the replaced state time to run.
    runFor(500);
    EXPECT_TRUE(resultShown(2, -10));
    // Had the replaced state's queries not been dropped, the model-name query would have reached
    // the amplifier.
    EXPECT_FALSE(receivedCommand(amp, 0x02, 0x11));
}

} // namespace
