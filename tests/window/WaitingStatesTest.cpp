/*
 * Tests the main window's waiting states: the first page, the button prompt page, troubleshooting,
 * and how one state hands over to the next. The WaitingStates fixture speeds up the clock and adds
 * two helpers. One checks the whole first-page layout. The other plugs in an amplifier and waits
 * until polling has moved the window into ConnectingAppState. LoggedState writes its apply and
 * destruction into a shared log, so a test can check the order of steps inside changeState. Each
 * test drives the window through changeState, clickAction or connectOnDeviceChange, flushes with
 * showQueued, then checks views, badge, caption and picture.
 */
#include "states/ConnectingAppState.h"
#include "states/InitialAppState.h"
#include "states/KovraTikoButtonPromptAppState.h"
#include "states/TroubleshootingAppState.h"
#include "tests/support/DeviceManagerTestAccess.h"
#include "tests/support/FastClock.h"
#include "tests/support/window/WindowTestSupport.h"
#include "ui/Constant.h"

namespace {

// The polling period at the test speed is 200 real ms.
class WaitingStates : public WindowTest {
protected:
    // Fixture member, so it lives for the whole of each test.
    FastClock fast{10};

    // Other tests call this after returning to InitialAppState, to prove nothing from the earlier
    // state remains: no banner flag, badge 0 and hidden, and only the initial view visible.
    void expectFirstPage()
    {
        EXPECT_FALSE(main->showTroubleshootingBanner);
        EXPECT_TRUE(main->initialView->isVisible());
        // The casts give the initializer list one element type, since the four views have
        // different concrete types.
        for (juce::Component* view : {static_cast<juce::Component*>(main->connectedView.get()),
                                      static_cast<juce::Component*>(main->troubleshootingView.get()),
                                      static_cast<juce::Component*>(main->progressView.get()),
                                      static_cast<juce::Component*>(main->pythonInfoView.get())})
            EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(main->badgeKind, 0);
        EXPECT_FALSE(main->statusBadgeButton->isVisible());
        EXPECT_EQ(caption(), juce::String(constant::k_connectButtonText));
        EXPECT_TRUE(main->initialView->actionButton->isEnabled());
        EXPECT_EQ(main->initialView->titleLabel->getText(), juce::String(constant::k_title));
        EXPECT_EQ(main->initialView->subtitleLabel->getText(), juce::String(constant::k_subtitle));
        // The first page's picture is 342 wide; the prompt page's is 290.
        EXPECT_EQ(picture().getBounds(), juce::Rectangle<int>(0, 0, 342, 552));
    }

    // Plugs an amplifier in and waits for the polling to start connecting.
    void expectConnectingAfterPlugIn()
    {
        ports->plugAmplifier(amplifier());
        ASSERT_TRUE(runUntil([this] { return stateAs<ConnectingAppState>() != nullptr; }));
        EXPECT_FALSE(stateAs<ConnectingAppState>()->troubleshootingMode);
    }
};

// Records the order of its own life into a shared log.
class LoggedState : public AppState {
public:
    // Keeps references to the caller's log and window pointer, so both must outlive the state.
    LoggedState(std::string stateName, std::vector<std::string>& events, MainComponent*& shownOn)
        : name(std::move(stateName)), log(events), main(shownOn)
    {
    }
    ~LoggedState() override
    {
        // Reads the window's current state during destruction; the last test expects the
        // replacement to be current already. A non-LoggedState successor is logged as "?".
        const auto* current = dynamic_cast<const LoggedState*>(main->currentState.get());
        log.push_back(name + " gone, current " + (current != nullptr ? current->name : "?"));
    }
    void apply(MainComponent* m) const override
    {
        // Checks that changeState applies the state to the same window the test built it for.
        EXPECT_EQ(m, main);
        log.push_back(name + " applied");
    }

    std::string name;
    std::vector<std::string>& log;
    MainComponent*& main;
};

} // namespace

TEST_F(WaitingStates, FirstPageAfterTheFirstTurn)
{
    showQueued();
    expectFirstPage();
}

TEST_F(WaitingStates, InitialStateDropsAnOpenDeviceSilentlyAndRestartsThePolling)
{
    showQueued();
    // Polling and the callback are turned off first, so the later plug-in can only connect if
    // InitialAppState starts them again.
    zq::DeviceManager::instance()->stopPolling();
    zq::DeviceManager::instance()->setOnDeviceListChangedCallback(nullptr);
    // Non-default badge and banner values let expectFirstPage show that the initial state resets
    // them.
    main->badgeKind = 3;
    main->showTroubleshootingBanner = true;
    const auto log = openLoggedDevice();

    main->changeState(std::make_unique<InitialAppState>());
    // The open device is closed and destroyed with no bytes sent: a silent drop.
    EXPECT_EQ(log->events, (std::vector<std::string>{"close", "gone"}));
    EXPECT_TRUE(log->sent.empty());
    EXPECT_FALSE(zq::DeviceManager::instance()->hasDevice());
    showQueued();
    expectFirstPage();
    EXPECT_FALSE(main->troubleshootingBanner->isVisible());
    expectConnectingAfterPlugIn();
}

TEST_F(WaitingStates, GoNextThenGoBackKeepsThePolling)
{
    showQueued();
    setCaption(constant::k_connectButtonText);
    clickAction();
    showQueued();
    EXPECT_NE(stateAs<KovraTikoButtonPromptAppState>(), nullptr);
    EXPECT_EQ(main->initialView->titleLabel->getText(), juce::String(constant::k_promptTitle));
    EXPECT_EQ(main->initialView->subtitleLabel->getText(), juce::String(constant::k_promptSubtitle));
    EXPECT_EQ(caption(), juce::String(constant::k_goBackButtonText));
    EXPECT_TRUE(main->initialView->actionButton->isEnabled());
    EXPECT_EQ(picture().getBounds(), juce::Rectangle<int>(0, 0, 290, 552));

    clickAction();
    showQueued();
    EXPECT_NE(stateAs<InitialAppState>(), nullptr);
    expectFirstPage();
    expectConnectingAfterPlugIn();
}

TEST_F(WaitingStates, PromptLeavesTheBadgeAndTheTroubleshootingPage)
{
    showQueued();
    // The prompt keeps badge 2 and the troubleshooting view, but clears the banner flag.
    main->badgeKind = 2;
    main->troubleshootingView->setVisible(true);
    main->showTroubleshootingBanner = true;
    main->changeState(std::make_unique<KovraTikoButtonPromptAppState>());
    showQueued();
    EXPECT_EQ(main->badgeKind, 2);
    EXPECT_TRUE(main->troubleshootingView->isVisible());
    EXPECT_FALSE(main->showTroubleshootingBanner);
}

TEST_F(WaitingStates, DeviceChangeOnThePromptPageConnects)
{
    showQueued();
    setCaption(constant::k_connectButtonText);
    clickAction();
    showQueued();
    expectConnectingAfterPlugIn();
}

TEST_F(WaitingStates, DeviceChangeOnTheFirstPageConnects)
{
    showQueued();
    expectConnectingAfterPlugIn();
}

// The device manager outlives the window: a device change after the window
// went must not reach the first page's callback.
TEST_F(WaitingStates, DeviceChangeAfterTheWindowWentReachesNoCallback)
{
    showQueued();
    // Destroying the window must unregister its callback, because the device manager singleton
    // keeps running.
    main.reset();
    EXPECT_FALSE(zq::DeviceManagerTestAccess::hasCallback(*zq::DeviceManager::instance()));
    // The polling still runs; a plug-in must pass without touching the window.
    ports->plugAmplifier(amplifier());
    // Makes no expectation: the test fails only if something during the run fails.
    runFor(600);
}

TEST_F(WaitingStates, DeviceChangeIgnoresTheManagerAndABusyState)
{
    showQueued();
    // While BusyState reports busy, a device change must leave it current.
    main->changeState(std::make_unique<BusyState>());
    // Passing nullptr as the second argument shows the handler does not read it.
    connectOnDeviceChange(main.get(), nullptr);
    EXPECT_NE(stateAs<BusyState>(), nullptr);
    stateAs<BusyState>()->busy = false;
    connectOnDeviceChange(main.get(), nullptr);
    ASSERT_NE(stateAs<ConnectingAppState>(), nullptr);
    EXPECT_FALSE(stateAs<ConnectingAppState>()->troubleshootingMode);
}

TEST_F(WaitingStates, TroubleshootingKeepsBannerBadgeAndCaption)
{
    showQueued();
    main->showTroubleshootingBanner = true;
    main->badgeKind = 3;
    // Set to a custom caption so the test can check that troubleshooting does not overwrite it.
    setCaption("Connecting...");
    main->changeState(std::make_unique<TroubleshootingAppState>());
    showQueued();
    EXPECT_TRUE(main->troubleshootingView->isVisible());
    EXPECT_FALSE(main->initialView->isVisible());
    EXPECT_TRUE(main->troubleshootingBanner->isVisible());
    EXPECT_EQ(main->badgeKind, 3);
    EXPECT_TRUE(main->statusBadgeButton->isVisible());
    EXPECT_FALSE(main->deviceImageButton->isVisible());
    EXPECT_EQ(caption(), "Connecting...");
}

TEST_F(WaitingStates, ChangeStateDestroysTheOldOneWhileTheNewOneIsCurrentThenApplies)
{
    std::vector<std::string> log;
    MainComponent* m = main.get();
    main->changeState(std::make_unique<LoggedState>("first", log, m));
    main->changeState(std::make_unique<LoggedState>("second", log, m));
    // The order is: old state applied, old state destroyed while the new one is current, then the
    // new one applied.
    EXPECT_EQ(log, (std::vector<std::string>{"first applied", "first gone, current second", "second applied"}));
    // Replaces "second" while m is still valid, because its destructor dereferences the window.
    main->changeState(std::make_unique<InitialAppState>());
}
