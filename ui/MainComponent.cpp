/*
 * Hosts every screen of the window, turns button clicks into state changes and runs closures
 * queued from other threads on the message thread. The current AppState drives the look: each new
 * state gets apply(this) only after the previous one is destroyed. changeState and buttonClicked
 * share the closing, quitHeld and busy checks, so nothing new starts while a worker runs or the
 * program is quitting. Queued closures wait in eventQueue under eventQueueLock until
 * handleAsyncUpdate drains them.
 */
#include "ui/MainComponent.h"

#include "commands/ChildStarts.h"
#include "device/bootloader/BootloaderMessages.h"
#include "device/midi/DeviceManager.h"
#include "runtime/messagethread/OnMessageThread.h"
#include "states/AppState.h"
#include "states/ConnectingAppState.h"
#include "states/InitialAppState.h"
#include "states/KovraTikoButtonPromptAppState.h"
#include "states/KovraTikoFwCheckingAppState.h"
#include "states/PythonInstallingAppState.h"
#include "states/TroubleshootingAppState.h"
#include "states/UpdateResultAppState.h"
#include "states/WorkflowCodes.h"
#include "ui/Constant.h"

#include <optional>
#include <utility>

namespace {

const juce::String kMakerSite = "https://www.kovra.example";
const juce::String kHelpSite = "https://help.kovra.example";

// Normal, hover and pressed all show the same image at full opacity with a transparent overlay, so
// the button never changes look. The final 0.0f hit-test threshold makes every pixel of its area
// clickable.
void setPicture(juce::ImageButton& button, const juce::Image& image)
{
    const juce::Colour clear(0x00000000);
    button.setImages(true, true, true, image, 1.0f, clear, image, 1.0f, clear, image, 1.0f, clear, 0.0f);
}

// JUCE detects the format from the bytes; data it cannot read gives an invalid Image, which the
// button then draws as nothing.
juce::Image decode(const resources::Picture& picture)
{
    return juce::ImageFileFormat::loadFrom(picture.data, static_cast<size_t>(picture.size));
}

// Clicks on actionButton are told apart only by their current text, so any state that renames the
// button also changes what a click does.
bool captionIs(const juce::Button& button, const std::string& caption)
{
    return button.getButtonText().toStdString() == caption;
}

} // namespace

// initViews must run before setSize, because JUCE calls resized on the size change and resized
// dereferences every view. The state is applied last, when all views exist and have bounds.
MainComponent::MainComponent()
    // The browser that opens the page is the desktop's: it stays when the
    // program ends.
    : openWebPage([](const juce::URL& url) { ChildStarts::startUnwatched([&url] { url.launchInDefaultBrowser(); }); }),
      quitApplication([] { juce::JUCEApplicationBase::quit(); })
{
    currentState = std::make_unique<InitialAppState>();
    initViews();
    setSize(375, 667);
    currentState->apply(this);
}

MainComponent::~MainComponent()
{
    // The state's destruction waits for its worker; a call of the worker's
    // to the message thread (a probe, an Open) fails meanwhile, and its step
    // ends as on any other failure. Its last act, a state change, is
    // dropped: we are going away.
    closing = true;
    {
        const zq::MessageThreadWaits waiting;
        currentState.reset();
    }
    // The device manager outlives us; its callback must not keep pointing here.
    zq::DeviceManager::instance()->setOnDeviceListChangedCallback(nullptr);
}

// Only the device picture and initialView start visible; the other screens, the badge, the toast
// and the banner are added hidden. This component listens to every button, and buttonClicked tells
// them apart by pointer.
void MainComponent::initViews()
{
    deviceImage = decode(resources::connectPicture());
    deviceImageButton = std::make_unique<juce::ImageButton>(juce::String());
    setPicture(*deviceImageButton, deviceImage);
    addAndMakeVisible(*deviceImageButton);

    badgeImage = decode(resources::updateBadgePicture());
    statusBadgeButton = std::make_unique<juce::ImageButton>(juce::String());
    setPicture(*statusBadgeButton, badgeImage);
    statusBadgeButton->setVisible(false);
    addChildComponent(*statusBadgeButton);

    initialView = std::make_unique<InitialDeviceInfoView>();
    addAndMakeVisible(*initialView);
    initialView->actionButton->addListener(this);
    initialView->learnMoreButton->addListener(this);
    initialView->helpCenterButton->addListener(this);
    initialView->troubleshootingLinkButton->addListener(this);

    connectedView = std::make_unique<ConnectedDeviceInfoView>();
    addChildComponent(*connectedView);
    connectedView->updateButton->addListener(this);
    connectedView->cancelButton->addListener(this);

    troubleshootingView = std::make_unique<TroubleshootingPageView>();
    addChildComponent(*troubleshootingView);
    troubleshootingView->retryButton->addListener(this);
    troubleshootingView->modeButton->addListener(this);

    pythonInfoView = std::make_unique<PythonInstallInfoView>();
    addChildComponent(*pythonInfoView);
    pythonInfoView->proceedButton->addListener(this);
    pythonInfoView->cancelButton->addListener(this);

    progressView = std::make_unique<FirmwareUpdateProgressView>();
    addChildComponent(*progressView);

    toast = std::make_unique<MessageToast>();
    addChildComponent(*toast);

    troubleshootingBanner = std::make_unique<juce::Label>(juce::String(), "Troubleshooting Mode");
    troubleshootingBanner->setVisible(false);
    troubleshootingBanner->setColour(juce::Label::backgroundColourId, juce::Colour(0xff141414));
    troubleshootingBanner->setColour(juce::Label::textColourId, constant::NORMAL_TEXT_COLOUR);
    troubleshootingBanner->setFont(constant::DEFAULT_TEXT_FONT);
    troubleshootingBanner->setJustificationType(juce::Justification::centred);
    addChildComponent(*troubleshootingBanner);
}

// The gradient is built once, on the first paint, from the size at that moment, and kept for later
// paints; a later resize does not rebuild it. At 375x667 the radial fill runs from the top-left
// corner to (375, 200.1), a radius of about 425.
void MainComponent::paint(juce::Graphics& g)
{
    if (background == nullptr) {
        const auto w = static_cast<float>(getWidth());
        const auto h = static_cast<float>(getHeight());
        background = std::make_unique<juce::ColourGradient>(juce::Colour(0xff3c3c3c), 0.0f, 0.0f,
                                                            juce::Colour(0xff171717), w, 0.3f * h, true);
    }
    // Restores the fill setting when paint returns, so the children do not inherit the gradient.
    juce::Graphics::ScopedSaveState saved(g);
    g.setGradientFill(*background);
    g.fillAll();
}

// The first visible screen in this order is laid out. pythonInfoView is the fallback when none of
// the others is visible.
void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    juce::Component* screen = nullptr;
    bool withPicture = true;
    if (initialView->isVisible()) {
        screen = initialView.get();
        withPicture = !troubleshootingView->isVisible();
    } else if (troubleshootingView->isVisible()) {
        screen = troubleshootingView.get();
        withPicture = false;
    } else if (connectedView->isVisible()) {
        screen = connectedView.get();
    } else if (progressView->isVisible()) {
        screen = progressView.get();
    } else {
        screen = pythonInfoView.get();
    }

    // At 375 wide, the picture gets x 75 and width 225 and the screen the full width. The vertical
    // pass then keeps those x values and stacks them from y 40: the picture up to 500 high, the
    // screen at least 256.
    if (withPicture) {
        deviceImageButton->setVisible(true);
        horizontalLayout.setItemLayout(0, w - 150, w - 150, w - 150);
        juce::Component* picture[] = {deviceImageButton.get()};
        horizontalLayout.layOutComponents(picture, 1, 75, 0, w - 150, h, false, true);
        juce::Component* screenOnly[] = {screen};
        horizontalLayout.layOutComponents(screenOnly, 1, 0, 0, w, h, false, true);
        verticalLayout.setItemLayout(0, 0, 500, 500);
        verticalLayout.setItemLayout(1, 256, h, h);
        verticalLayout.setItemLayout(2, 0, h, h);
        juce::Component* both[] = {deviceImageButton.get(), screen};
        verticalLayout.layOutComponents(both, 2, 0, 40, w, h, true, false);
    } else {
        // Without the picture, the screen gets x 50 and width 275 at 375 wide, and starts at y 20.
        deviceImageButton->setVisible(false);
        horizontalLayout.setItemLayout(0, w - 100, w - 100, w - 100);
        juce::Component* screenOnly[] = {screen};
        horizontalLayout.layOutComponents(screenOnly, 1, 50, 0, w - 100, h, false, true);
        verticalLayout.setItemLayout(0, 256, h, h);
        verticalLayout.setItemLayout(1, 0, h, h);
        verticalLayout.layOutComponents(screenOnly, 1, 0, 20, w, h, true, false);
    }

    // These are fixed coordinates: y 550 plus height 60 fits inside the 667-high window set in the
    // constructor.
    toast->setBounds(32, 550, w - 64, 60);

    troubleshootingBanner->setBounds(0, 0, w, 40);
    troubleshootingBanner->setVisible(showTroubleshootingBanner);

    const juce::Rectangle<int> picture = deviceImageButton->getBounds();
    // The badge is placed relative to the picture's bounds. Its size comes from setPicture, which
    // resizes the button to fit the image.
    statusBadgeButton->setTopLeftPosition(picture.getRight() - 60, picture.getBottom() - 50);

    // A badgeKind of 1 to 3 picks a badge and decodes it again on every resize, and 0 hides it.
    // Any other value leaves the badge as it was.
    std::optional<resources::Picture> badge;
    switch (badgeKind) {
    case 1: badge = resources::updateBadgePicture(); break;
    case 2: badge = resources::successBadgePicture(); break;
    case 3: badge = resources::errorBadgePicture(); break;
    default: break;
    }
    if (badge) {
        badgeImage = decode(*badge);
        setPicture(*statusBadgeButton, badgeImage);
        statusBadgeButton->setVisible(true);
    } else if (badgeKind == 0) {
        statusBadgeButton->setVisible(false);
    }
}

void MainComponent::handleAsyncUpdate()
{
    // The lock stays held while each closure runs, so a closure must not call pushAsyncEvent.
    // std::mutex is not recursive, and that call would block for good.
    std::lock_guard<std::mutex> lock(eventQueueLock);
    while (!eventQueue.empty()) {
        std::function<void()> fn = std::move(eventQueue.front());
        eventQueue.pop_front();
        fn();
    }
}

// This only queues the closure. It does not request the async update, so it runs at the next
// handleAsyncUpdate.
void MainComponent::pushAsyncEvent(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(eventQueueLock);
    eventQueue.push_back(std::move(fn));
}

void MainComponent::changeState(std::unique_ptr<AppState> next)
{
    // A state that entersQuietly may still be entered after a quit is sent, so a waiting step can
    // reach its end state.
    JUCE_ASSERT_MESSAGE_THREAD
    // Once the quit is sent the loop stops soon: a worker started now would
    // lose the message thread under it, an update in its reconnect. A quit
    // that waits for a step lets that step end, and nothing new start.
    if (closing || (quitPending() && !next->entersQuietly()))
        return;
    // currentState already holds the new state while the old one is destroyed, so it is never null
    // in between.
    std::unique_ptr<AppState> old = std::exchange(currentState, std::move(next));
    {
        // Its worker, if one still runs, cannot be served meanwhile.
        const zq::MessageThreadWaits waiting;
        old.reset();
    }
    currentState->apply(this);
}

bool MainComponent::quitPending() const
{
    // If there is no MessageManager, no stop message is counted, and only quitHeld decides.
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    return quitHeld || (messages != nullptr && messages->hasStopMessageBeenSent());
}

// With no current state, nothing counts as busy.
bool MainComponent::stateIsBusy() const { return currentState != nullptr && currentState->isBusy(); }

void MainComponent::setDeviceImage(const resources::Picture& picture)
{
    // The decoded image is not stored: deviceImage keeps the connect picture decoded in initViews.
    setPicture(*deviceImageButton, decode(picture));
}

// Passing nullptr hides all five screens, and resized then lays out pythonInfoView as the
// fallback.
void MainComponent::showOnlyScreen(juce::Component* screen)
{
    for (juce::Component* view :
         {static_cast<juce::Component*>(initialView.get()), static_cast<juce::Component*>(connectedView.get()),
          static_cast<juce::Component*>(troubleshootingView.get()), static_cast<juce::Component*>(progressView.get()),
          static_cast<juce::Component*>(pythonInfoView.get())})
        view->setVisible(view == screen);
}

// actionButton gives a page only under its two download captions. Any other button or caption
// gives an empty URL, and buttonClicked goes on to the state handling.
juce::URL MainComponent::webPageFor(const juce::Button* button) const
{
    if (button == initialView->actionButton.get()) {
        if (captionIs(*button, constant::k_download25UpdaterButtonText))
            return juce::URL(kHelpSite + "/hc/en-us/articles/360038685111-Kovra-Firmware-Update-Video-Tutorial-");
        if (captionIs(*button, constant::k_downloadZeUpdaterButtonText))
            return juce::URL(kHelpSite + "/hc/en-us/articles/15470073547789-Kovra-ZE-Firmware-Update");
    } else if (button == initialView->learnMoreButton.get()) {
        return juce::URL(kMakerSite + "/kovra-tiko");
    } else if (button == initialView->helpCenterButton.get()) {
        return juce::URL(kHelpSite + "/hc/en-us/categories/4418053666573-Kovra-Tiko");
    }
    return {};
}

void MainComponent::buttonClicked(juce::Button* button)
{
    // A page leaves the state alone, so the links work while a worker runs.
    if (const juce::URL page = webPageFor(button); !page.isEmpty()) {
        openWebPage(page);
        return;
    }

    // A worker may be waiting for the message thread: leave its state alone.
    // A pending quit lets nothing new reach the amplifier.
    if (stateIsBusy() || quitPending())
        return;

    if (button == initialView->actionButton.get()) {
        // Both the done and the failed caption quit. A caption not listed here makes the click do
        // nothing.
        if (captionIs(*button, constant::k_doneButtonText))
            quitApplication();
        else if (captionIs(*button, constant::k_connectButtonText))
            changeState(std::make_unique<KovraTikoButtonPromptAppState>());
        else if (captionIs(*button, constant::k_goBackButtonText))
            changeState(std::make_unique<InitialAppState>());
        else if (captionIs(*button, constant::k_failedButtonText))
            quitApplication();
    } else if (button == connectedView->updateButton.get()) {
        changeState(std::make_unique<KovraTikoFwCheckingAppState>());
    } else if (button == connectedView->cancelButton.get()) {
        // The bootloader status goes to the device before the initial state is applied, not after.
        zq::DeviceManager::instance()->sendFwStatus(bootloader::kStatusToApplication);
        changeState(std::make_unique<InitialAppState>());
    } else if (button == initialView->troubleshootingLinkButton.get()) {
        changeState(std::make_unique<TroubleshootingAppState>());
    } else if (button == troubleshootingView->retryButton.get()) {
        changeState(std::make_unique<InitialAppState>());
    } else if (button == troubleshootingView->modeButton.get()) {
        changeState(std::make_unique<ConnectingAppState>(true));
    } else if (button == pythonInfoView->proceedButton.get()) {
        changeState(std::make_unique<PythonInstallingAppState>());
    } else if (button == pythonInfoView->cancelButton.get()) {
        // Cancelling the Python install is reported as a failed update, with the cancellation as
        // its reason.
        changeState(std::make_unique<UpdateResultAppState>(workflow::kResultFailed, workflow::kPythonInstallCancelled));
    }
}
