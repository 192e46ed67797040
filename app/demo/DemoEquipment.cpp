/*
 * Builds the simulated amplifiers, keyboard and fake commands that the knobs describe, plugs them
 * into simulated MIDI ports and installs those ports as the program's MIDI system until
 * destruction. Timed events run on up to two threads: a timeline for the late plug-in and the busy
 * return, and a battery sender. Both share timelineMutex with the code that fills plugged, and
 * both are woken through ended once ending is set. The destructor stops and joins them before it
 * removes the ports.
 */
#include "app/demo/DemoEquipment.h"

#include "device/ble/FolderLock.h"
#include "device/midi/MidiPortSystem.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

const char* flashCheckName(sim::FlashCheck check)
{
    switch (check) {
    case sim::FlashCheck::NotRun: return "not-run";
    case sim::FlashCheck::Passed: return "passed";
    case sim::FlashCheck::NoInfoBlock: return "no-info-block";
    case sim::FlashCheck::ImageChecksum: return "image-checksum";
    case sim::FlashCheck::BlockChecksum: return "block-checksum";
    case sim::FlashCheck::OtherHardware: return "other-hardware";
    }
    return "?";
}

// The error that every flock of the cache folders fails with, as on a file
// system without working locks.
std::atomic<int> g_flockError{0};

// Fails every call with the stored error, as a file system without working flock would.
int failingFlock(int, int)
{
    errno = g_flockError.load();
    return -1;
}

void failFlockWith(int error)
{
    // Zero means the knob was not given, and flock keeps working. The error is stored before the
    // hook is installed, so the hook never fails with errno 0.
    if (error == 0)
        return;
    g_flockError = error;
    FolderLock::setFunctionForTests(failingFlock);
}

} // namespace

DemoEquipment::DemoEquipment(const DemoKnobs& given) : knobs(given), ports(std::make_shared<sim::SimulatedMidiPorts>())
{
    const unsigned speedup = knobs.speedup;
    // Set before any amplifier or thread exists, so every later zq::Clock wait already uses it.
    zq::Clock::setSpeedup(speedup);
    // The stand-in Bluetooth library reads it when it downloads.
    setenv("KOVRA_STANDIN_SPEEDUP", std::to_string(speedup).c_str(), 1);
    commands = std::make_unique<DemoCommandRoot>(knobs);
    failFlockWith(knobs.noFlock);

    if (knobs.btUpdateMs >= 0)
        ports->setBluetoothUpdateMs(knobs.btUpdateMs);
    ports->setReturnLast(knobs.returnLast);
    const int count = knobs.amplifiers;
    const std::string& resetFail = knobs.resetFail;
    // One more when the first is swapped for another: it comes last.
    const bool swap = count > 0 && knobs.swapInBootloader;
    // With swap on and two amplifiers asked for, three are built: indexes 0 and 1 go into
    // amplifiers, and index 2 starts in its bootloader and becomes standIn. Without swap, index
    // count is never reached.
    for (int i = 0; i < count + (swap ? 1 : 0); ++i) {
        auto amplifier = std::make_unique<DemoAmplifier>();
        // Each amplifier gets a distinct last id byte and serial, the second ending in 10002,
        // unless the serial knob gives all of them the same serial.
        amplifier->config.deviceId[7] = static_cast<std::uint8_t>(i + 1);
        amplifier->config.serialNumber = knobs.serial.value_or("KT10A24" + std::to_string(10001 + i));
        amplifier->config.modelName = knobs.model.value_or(amplifier->config.modelName);
        amplifier->config.mcuVersion = knobs.mcuVersion.value_or(amplifier->config.mcuVersion);
        amplifier->config.btVersion = knobs.btVersion.value_or(amplifier->config.btVersion);
        amplifier->bootloader.applicationStatus = static_cast<std::uint8_t>(knobs.fwStatus);
        amplifier->faults.refuseBluetoothMode = knobs.refuseBtMode;
        amplifier->faults.identityReplySid = knobs.identityReplySid;
        amplifier->bootloader.knobs.infoPayloadBytes = knobs.infoPayload;
        amplifier->faults.bootloaderIgnoresProbe = knobs.bootloaderNoProbe;
        if (resetFail == "bt")
            amplifier->config.resetReplyByte[1] = 0x11;
        if (resetFail == "mcu")
            amplifier->config.resetReplyByte[0] = 0x11;
        // Chunk refusals, silence and the unplug-after-chunks fault go to the first amplifier
        // only.
        if (i == 0) {
            sim::BootloaderKnobs& bootloader = amplifier->bootloader.knobs;
            if (knobs.refuseChunk >= 0) {
                bootloader.refuseChunk = knobs.refuseChunk;
                bootloader.refuseTimes = knobs.refuseTimes;
            }
            bootloader.answerWritesTwice = knobs.answerTwice;
            bootloader.silentFromChunk = knobs.silentFromChunk;
            amplifier->unplugAfterChunks = knobs.unplugAfterChunks;
        }
        if (i == count) {
            amplifier->bootloader.startInBootloader();
            standIn = std::move(amplifier);
        } else {
            amplifiers.push_back(std::move(amplifier));
        }
    }
    const int plugAfterMs = knobs.plugAfterMs;
    // The busy return needs an amplifier to pull and an owned command root, because only then does
    // a fake installer write the mark it waits for.
    const bool busyReturn = knobs.busyReturn && !amplifiers.empty() && !commands->installerStartedMark().empty();
    // At zero the amplifiers are plugged here, before any thread starts, so plugged needs no lock
    // yet.
    if (plugAfterMs == 0)
        plugAmplifiers();
    // Before the timeline starts, which may plug the amplifiers in later.
    if (knobs.keyboard) {
        keyboard = ports->plugDevice("MIDI Keyboard", "MIDI Keyboard");
        if (!plugged.empty())
            keyboardLeavesWithTheFirst();
    }
    // The timeline holds timelineMutex except while it waits, so plugAmplifiers runs under the
    // same lock the battery thread takes to read plugged. Its plug-in wait is in plain
    // milliseconds, not scaled by the speedup.
    if (plugAfterMs > 0 || busyReturn) {
        timeline = std::thread([this, plugAfterMs, busyReturn] {
            std::unique_lock<std::mutex> lock(timelineMutex);
            if (plugAfterMs > 0) {
                if (ended.wait_for(lock, std::chrono::milliseconds(plugAfterMs), [this] { return ending; }))
                    return;
                plugAmplifiers();
            }
            if (busyReturn)
                returnBusyDuringInstallation(lock);
        });
    }
    const int batteryMs = knobs.battStatusMs;
    if (batteryMs > 0 && !amplifiers.empty()) {
        battery = std::thread([this, batteryMs] {
            std::unique_lock<std::mutex> lock(timelineMutex);
            // Sends one message per period until the program ends; before a late plug-in, plugged
            // is empty and nothing is sent.
            while (pause(lock, static_cast<std::uint32_t>(batteryMs)))
                if (!plugged.empty())
                    ports->play(plugged.front(), sim::BatteryStatusMessage());
        });
    }

    zq::setMidiPortSystem(ports);
}

void DemoEquipment::plugAmplifiers()
{
    // Each unplug callback holds only a weak reference, so it does not keep the ports alive and
    // does nothing once they are gone.
    std::weak_ptr<sim::SimulatedMidiPorts> weak = ports;
    const int opens = knobs.opens;
    for (std::size_t i = 0; i < amplifiers.size(); ++i) {
        const sim::SimulatedMidiPorts::Device device =
            ports->plugAmplifier(*amplifiers[i], i == 0 ? "Kovra TIKO" : "Kovra TIKO " + std::to_string(i + 1));
        plugged.push_back(device);
        if (i == 0 && opens >= 0)
            ports->limitOpens(device, opens);
        if (i == 0) {
            const std::string& bootloaderName = knobs.bootloaderName;
            if (!bootloaderName.empty())
                ports->setBootloaderName(device, bootloaderName);
            if (standIn)
                ports->swapOnReturn(device, ports->addAmplifierAway(*standIn, "Kovra TIKO"));
        }
        amplifiers[i]->unplug = [weak, device] {
            if (auto p = weak.lock())
                p->unplug(device);
        };
    }
    // If the keyboard was plugged before this late plug-in, its link to the first amplifier is
    // made now.
    if (keyboard >= 0 && !plugged.empty())
        keyboardLeavesWithTheFirst();
}

void DemoEquipment::keyboardLeavesWithTheFirst()
{
    if (knobs.keyboardLeaves)
        ports->leaveWith(keyboard, plugged.front());
}

bool DemoEquipment::pause(std::unique_lock<std::mutex>& lock, std::uint32_t ms)
{
    // Waits in scaled product time and returns false as soon as ending is seen, so loops built on
    // it stop promptly at destruction.
    return !ended.wait_for(lock, zq::Clock::duration(ms), [this] { return ending; });
}

void DemoEquipment::returnBusyDuringInstallation(std::unique_lock<std::mutex>& lock)
{
    std::error_code ignored;
    // Polls for the mark every 20 real milliseconds until it appears or the program ends.
    while (!std::filesystem::exists(commands->installerStartedMark(), ignored))
        if (ended.wait_for(lock, std::chrono::milliseconds(20), [this] { return ending; }))
            return;
    // Away for longer than two polling periods, so that the program sees it
    // gone; back with ports that open for the program's next two probes (each
    // opens the input and the output, then the found device once more) but
    // not for the connection that follows them.
    ports->unplug(plugged.front());
    // Two probes of four opens each make the 8.
    ports->limitOpens(plugged.front(), 8);
    // If the program ends during the 5000 ms away, the amplifier stays unplugged.
    if (pause(lock, 5000))
        ports->replug(plugged.front());
}

DemoEquipment::~DemoEquipment()
{
    {
        std::lock_guard<std::mutex> lock(timelineMutex);
        // Set under the lock, so a thread that is between its predicate check and its wait cannot
        // miss the notify.
        ending = true;
    }
    ended.notify_all();
    if (timeline.joinable())
        timeline.join();
    if (battery.joinable())
        battery.join();
    // Uninstalled only after both threads are joined, so neither can play into ports the program
    // no longer uses.
    zq::setMidiPortSystem(nullptr);
    ports.reset();
}

void DemoEquipment::writeReport() const
{
    const std::string& path = knobs.report;
    if (path.empty())
        return;
    // Truncates any earlier report; standIn gets the number after every amplifier.
    std::ofstream report(path);
    std::vector<const sim::SimulatedAmplifier*> all;
    for (const auto& amplifier : amplifiers)
        all.push_back(amplifier.get());
    if (standIn)
        all.push_back(standIn.get());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const sim::SimulatedAmplifier& amplifier = *all[i];
        report << "amplifier " << i + 1 << " messages " << amplifier.receivedCount() << " chunks "
               << amplifier.bootloader.chunksWritten() << " refusals " << amplifier.bootloader.refusals() << " flash "
               << flashCheckName(amplifier.bootloader.flashCheck()) << " switches";
        for (std::uint8_t status : amplifier.bootloader.statusSwitches())
            report << ' ' << static_cast<int>(status);
        report << '\n';
    }
}
