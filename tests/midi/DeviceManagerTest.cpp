/*
 * Tests for the device manager singleton, which polls MIDI ports on a JUCE timer, probes the
 * amplifiers it finds, keeps their ids and calls a device-list callback on the message thread. The
 * Polling fixture speeds the clock by kSpeed and installs a callback that stores the id list seen
 * at each call. Each test plugs fake ports, starts polling and runs the message loop with runUntil
 * or runFor, then checks the calls, the stored ids and the probe messages each amplifier received.
 * DeviceManagerProbe runs at product speed unless a test makes its own FastClock, and checks the
 * slot queries, the polling period and probeAll's output.
 */
#include "device/midi/ZQUsbMidiG1.h"
#include "tests/midi/MidiTestSupport.h"
#include "tests/support/CapturedStdout.h"
#include "tests/support/DeviceManagerTestAccess.h"
#include "tests/support/FastClock.h"
#include "tests/support/JuceTimerSlack.h"
#include "tests/support/RecordingDevice.h"

#include <atomic>

namespace {

// A device for the slot that notes its end, seen beyond its life.
class NotingDevice : public RecordingDevice {
public:
    explicit NotingDevice(std::shared_ptr<bool> goneFlag) : gone(std::move(goneFlag)) {}
    // The flag is shared, so the test can still read it after the manager has destroyed the
    // device.
    ~NotingDevice() override { *gone = true; }

private:
    std::shared_ptr<bool> gone;
};

// The polling period and the probe's second, in real ms, at the test speed:
// 500 ms and 250 ms, so that a probe's replies come in time on a loaded
// machine.
constexpr std::uint32_t kSpeed = 4;
// Integer division: 2000 / 4 = 500 ms; a kSpeed that does not divide 2000 would round the period
// down.
constexpr int kPeriodMs = 2000 / kSpeed;

class Polling : public MidiTest {
protected:
    void SetUp() override
    {
        MidiTest::SetUp();
        // Each call snapshots deviceUuids, so a later list change leaves earlier entries as they
        // were.
        manager->setOnDeviceListChangedCallback([this](zq::DeviceManager* m) {
            EXPECT_EQ(m, manager);
            EXPECT_TRUE(juce::MessageManager::existsAndIsCurrentThread());
            calls.push_back(m->deviceUuids());
        });
    }

    // Polls until the callback has been called `n` times, then a few more
    // periods to see that nothing else follows.
    void pollUntilCalls(std::size_t n)
    {
        // The helper uses fatal asserts, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
        // test body when it fails.
        ASSERT_TRUE(runUntil([&] { return calls.size() >= n; }));
        runFor(4 * kPeriodMs);
        ASSERT_EQ(calls.size(), n);
    }

    std::vector<zq::DeviceId> lastUuids() { return zq::DeviceManagerTestAccess::lastUuids(*manager); }

    FastClock fast{kSpeed};
    // The same singleton serves every test, so its state between tests depends on the MidiTest
    // fixture.
    zq::DeviceManager* manager = zq::DeviceManager::instance();
    std::vector<std::vector<zq::DeviceId>> calls;
};

using DeviceManagerProbe = MidiTest;

} // namespace

TEST_F(Polling, FirstTickWithAnAmplifierCallsOnceAndThenStaysQuiet)
{
    auto& amp = amplifier();
    ports->plugAmplifier(amp);
    manager->startPolling();
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
    EXPECT_EQ(calls[0], std::vector<zq::DeviceId>{idOf(amp)});
    EXPECT_EQ(lastUuids(), std::vector<zq::DeviceId>{idOf(amp)});
    // Unchanged names: no further probe.
    EXPECT_EQ(amp.receivedCount(), 1u);
}

TEST_F(Polling, UnpluggingReportsAnEmptyListOnce)
{
    auto& amp = amplifier();
    const auto tiko = ports->plugAmplifier(amp);
    manager->startPolling();
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
    ports->unplug(tiko);
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(2));
    EXPECT_TRUE(calls[1].empty());
    EXPECT_TRUE(lastUuids().empty());
    EXPECT_TRUE(manager->deviceUuids().empty());
}

TEST_F(Polling, AKeyboardComingAndGoingCostsAProbeAndNoCall)
{
    auto& amp = amplifier();
    ports->plugAmplifier(amp);
    manager->startPolling();
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));

    // New input names cost one more probe of the amplifier (count 2), but the id list is
    // unchanged, so no callback follows.
    const auto keys = ports->plugDevice("USB Keys", "USB Keys");
    EXPECT_TRUE(runUntil([&] { return amp.receivedCount() == 2; }));
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
    ports->unplug(keys);
    EXPECT_TRUE(runUntil([&] { return amp.receivedCount() == 3; }));
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
    // The keyboard is never opened and never sent anything, because only amplifiers take probe
    // messages.
    EXPECT_TRUE(ports->received(keys).empty());
    EXPECT_EQ(ports->openedCount(keys), 0);
}

TEST_F(Polling, TwoAmplifiersInTheOtherOrderCallAgain)
{
    auto& first = amplifier(amplifierWithId(1));
    auto& second = amplifier(amplifierWithId(2));
    const auto a = ports->plugAmplifier(first, "Kovra TIKO");
    const auto b = ports->plugAmplifier(second, "Kovra TIKO 2");
    manager->startPolling();
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
    EXPECT_EQ(calls[0], (std::vector<zq::DeviceId>{idOf(first), idOf(second)}));

    // Both replugged between two ticks, the second one first.
    ports->unplug(a);
    // The id list is compared in order: [second, first] differs from [first, second], so the same
    // two ids still give a second call.
    ports->unplug(b);
    ports->replug(b);
    ports->replug(a);
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(2));
    EXPECT_EQ(calls[1], (std::vector<zq::DeviceId>{idOf(second), idOf(first)}));
}

TEST_F(Polling, OnlyTheLastCallbackSetIsCalled)
{
    int first = 0;
    int second = 0;
    // The later set replaces the earlier one and also the fixture's callback, so the fixture's
    // calls stay empty here.
    manager->setOnDeviceListChangedCallback([&](zq::DeviceManager*) { ++first; });
    manager->setOnDeviceListChangedCallback([&](zq::DeviceManager*) { ++second; });
    ports->plugAmplifier(amplifier());
    manager->startPolling();
    EXPECT_TRUE(runUntil([&] { return second == 1; }));
    runFor(3 * kPeriodMs);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(Polling, WithoutACallbackTheChangeIsStillStored)
{
    // The null callback removes the fixture's callback, so only the stored lastUuids shows that
    // the tick ran.
    manager->setOnDeviceListChangedCallback(nullptr);
    auto& amp = amplifier();
    ports->plugAmplifier(amp);
    manager->startPolling();
    EXPECT_TRUE(runUntil([&] { return !lastUuids().empty(); }));
    EXPECT_EQ(lastUuids(), std::vector<zq::DeviceId>{idOf(amp)});
}

TEST_F(Polling, NoTickOnceStopped)
{
    auto& amp = amplifier();
    manager->startPolling();
    runFor(2 * kPeriodMs);
    manager->stopPolling();
    ports->plugAmplifier(amp);
    // Four periods after stopPolling with an amplifier plugged: the amplifier gets no probe and
    // the callback never runs.
    runFor(4 * kPeriodMs);
    EXPECT_EQ(amp.receivedCount(), 0u);
    EXPECT_TRUE(calls.empty());

    // Started from a worker, as the reconnect waits do.
    std::thread([&] { manager->startPolling(); }).join();
    // The fixture's callback still checks that it runs on the message thread, even though polling
    // was started from a worker.
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
}

TEST_F(Polling, TheCallbackCanOpenTheFirstDevice)
{
    // What the reconnect waits install: probe, put the first id into the
    // slot, open it, drop it when that fails.
    manager->setOnDeviceListChangedCallback([](zq::DeviceManager* m) {
        // probeAll returns the number of amplifiers found; with none, front() on the empty id list
        // must not be reached.
        if (m->probeAll() < 1)
            return;
        m->openDevice(m->deviceUuids().front());
    });
    auto& amp = amplifier();
    const auto tiko = ports->plugAmplifier(amp);
    manager->startPolling();
    ASSERT_TRUE(runUntil([&] { return manager->hasDevice(); }));
    EXPECT_EQ(ports->openCount(tiko), 2);
}

// After a tick that found an amplifier and a device put into the slot,
// everything a tick and the workflow leave goes.
TEST_F(Polling, ResetMakesTheManagerNewAgain)
{
    ports->plugAmplifier(amplifier());
    manager->startPolling();
    ASSERT_NO_FATAL_FAILURE(pollUntilCalls(1));
    auto gone = std::make_shared<bool>(false);
    // putDevice takes a unique_ptr here and a shared_ptr in the slot-query test.
    manager->putDevice(std::make_unique<NotingDevice>(gone));

    manager->reset();
    // reset destroys the device in the slot, stops polling and the timer, and clears the lists and
    // the callback.
    EXPECT_TRUE(*gone);
    EXPECT_EQ(manager->currentDevice(), nullptr);
    EXPECT_FALSE(zq::DeviceManagerTestAccess::pollingOn(*manager));
    EXPECT_FALSE(zq::DeviceManagerTestAccess::timerOn(*manager));
    EXPECT_TRUE(manager->deviceUuids().empty());
    EXPECT_TRUE(zq::DeviceManagerTestAccess::lastUuids(*manager).empty());
    EXPECT_TRUE(zq::DeviceManagerTestAccess::lastMidiInputNames(*manager).isEmpty());
    EXPECT_FALSE(zq::DeviceManagerTestAccess::hasCallback(*manager));
}

TEST_F(DeviceManagerProbe, SlotQueriesSeeWhatTheSlotHolds)
{
    zq::DeviceManager* manager = zq::DeviceManager::instance();
    EXPECT_FALSE(manager->hasDevice());
    EXPECT_EQ(manager->currentDevice(), nullptr);
    const auto device = std::make_shared<RecordingDevice>();
    manager->putDevice(device);
    EXPECT_TRUE(manager->hasDevice());
    EXPECT_EQ(manager->currentDevice(), device);
    // Putting null empties the slot again.
    manager->putDevice(nullptr);
    EXPECT_FALSE(manager->hasDevice());
    EXPECT_EQ(manager->currentDevice(), nullptr);
}

// No FastClock here, so the first tick comes after the real two seconds. The 4000 ms wait allows
// for that, and the bounds allow for JUCE timer slack.
TEST_F(DeviceManagerProbe, PollingPeriodIsTwoSecondsAtProductSpeed)
{
    const auto tiko = ports->plugAmplifier(amplifier());
    zq::DeviceManager* manager = zq::DeviceManager::instance();
    const auto start = std::chrono::steady_clock::now();
    manager->startPolling();
    ASSERT_TRUE(runUntil([&] { return !ports->received(tiko).empty(); }, 4000));
    manager->stopPolling();
    const double firstProbeMs =
        std::chrono::duration<double, std::milli>(ports->received(tiko).front().at - start).count();
    EXPECT_GE(firstProbeMs, 2000 - juceTimerSlack::earlyMs);
    EXPECT_LE(firstProbeMs, 2000 + juceTimerSlack::lateMs);
}

TEST_F(DeviceManagerProbe, PrintsTheInputNamesAndCountsTheAmplifiers)
{
    // This test speeds the clock 20 times over, for the probe only.
    FastClock fast(20);
    ports->plugDevice("USB Keys", "");
    ports->plugAmplifier(amplifier(amplifierWithId(1)), "Kovra TIKO");
    ports->plugAmplifier(amplifier(amplifierWithId(2)), "Kovra TIKO 2");
    CapturedStdout capture;
    const int n = zq::DeviceManager::instance()->probeAll();
    // Every input name is printed on its own line in plug order, the keyboard included, but only
    // the two amplifiers are counted.
    EXPECT_EQ(capture.take(), "USB Keys\nKovra TIKO\nKovra TIKO 2\n");
    EXPECT_EQ(n, 2);
    const auto ids = zq::DeviceManager::instance()->deviceUuids();
    ASSERT_EQ(ids.size(), 2u);
    // The ids follow the order in which the amplifiers were plugged.
    EXPECT_EQ(ids[0], idOf(*amplifiers[0]));
    EXPECT_EQ(ids[1], idOf(*amplifiers[1]));
}

TEST_F(DeviceManagerProbe, FindingNothingGivesZero)
{
    CapturedStdout capture;
    // With no ports at all, probeAll prints nothing, returns 0 and leaves the id list empty.
    EXPECT_EQ(zq::DeviceManager::instance()->probeAll(), 0);
    EXPECT_EQ(capture.take(), "");
    EXPECT_TRUE(zq::DeviceManager::instance()->deviceUuids().empty());
}
