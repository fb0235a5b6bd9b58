/*
 * Pictures the update interface at set stages. UpdatesScene builds a view model that never reaches
 * a service, an update controller whose engine is a FakeUpdateEngine recorded in `engines`, and a
 * presenter over both. Its Stage decides how far the scene is driven: configured or not, an update
 * delivered, a further check started, or the session paused for installation. The picture
 * functions wrap the presenter in the updates window or in the main window's bottom strip.
 * installWindow instead builds an UpdateInstallSession by hand and sets its phase and progress.
 * Time and main-thread work sit on a manual clock and executor, which the scene runs only where it
 * calls them.
 */
#include "Gallery/GalleryRegistry.h"
#include "Gallery/GalleryService.h"
#include "Main/MainWindowView.h"
#include "Model/InMemoryPreferences.h"
#include "Model/ManualClock.h"
#include "Model/ManualExecutor.h"
#include "Model/OstrinViewModel.h"
#include "Model/ScriptedServiceLinkClient.h"
#include "Model/SteppedRequestQueue.h"
#include "Model/UUIDSource.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelAppRoot.h"
#include "Shell/ScriptedDialogs.h"
#include "Updates/FakeUpdateEngine.h"
#include "Updates/OstrelUpdateController.h"
#include "Updates/OstrelUpdateInstallWindow.h"
#include "Updates/OstrelUpdateStrip.h"
#include "Updates/OstrelUpdatesPresenter.h"
#include "Updates/OstrelUpdatesView.h"
#include "Updates/UpdateInstallSession.h"

#include <memory>

namespace {

using namespace GalleryRendering;

// An update controller over a fake engine beside a central model without service or files. A
// configured controller has every update entry; its key is any valid one, since nothing is fetched.
struct UpdatesScene {
    // notConfigured leaves the update keys out, and checking stops after the controller starts.
    // available delivers a found update, availableChecking then starts a check, and
    // availableSuspended pauses the session after the delivery.
    enum class Stage { notConfigured, checking, available, availableChecking, availableSuspended };

    explicit UpdatesScene(Stage stage) {
        OstrinModelOptions options;
        options.connectOnInit = false;
        options.socketPath = "/nonexistent/ostrin-gallery.sock";
        // The model never connects: it is not told to on init, its socket path leads nowhere, and
        // its request queue and scripted client are not kept, so nothing ever steps them.
        model = std::make_unique<OstrinViewModel>(
            OstrinModelServices{
                .executor = executor,
                .requestQueue = std::make_shared<SteppedRequestQueue>(),
                .clock = clock,
                .timers = clock,
                .makeClient =
                    ScriptedServiceLinkClient::factory(std::make_shared<ScriptedServiceLinkClient>()),
                .preferences = preferences,
                .folders = {"/nonexistent/ostrin-gallery/data", "/nonexistent/ostrin-gallery/Documents"},
                .identifiers = std::make_shared<SequentialUUIDSource>(),
                .monitorTime = std::make_shared<UTCMonitorTimeText>()},
            options);
        ApplicationInfo info;
        // Only configured stages get the feed, channel, key and signing settings. The support
        // address below is set in every stage.
        if (stage != Stage::notConfigured) {
            info = {{"OstrelUpdateFeedURL",
                     "https://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/appcast.xml"},
                    {"OstrelUpdateChannel", std::string("stable")},
                    {"OstrelUpdatePublicEDKey", std::string("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")},
                    {"OstrelUpdateRequireSignedFeed", true},
                    {"OstrelUpdateVerifyBeforeExtraction", true},
                    {"OstrelUpdateSignedFeedFailureExpiration", std::int64_t{0}}};
        }
        info["OstrelSupportEmail"] = std::string("support@tambrook.example");
        // Built on the scene's clock, executor and preferences, with an engine factory that
        // records the engines it makes in `engines`, so that the scene can reach the current one.
        updates = std::make_unique<OstrelUpdateController>(
            info, "release",
            OstrelUpdateControllerServices{.preferences = preferences,
                                           .clock = clock,
                                           .timers = clock,
                                           .mainThread = executor,
                                           .dialogs = std::make_shared<ScriptedDialogs>(),
                                           .makeEngine = FakeUpdateEngine::factory(engines)},
            UpdateEngineUse::start);
        // Runs the main-thread work posted so far, before any update is delivered through the
        // recorded engine.
        executor->runUntilIdle();
        if (stage == Stage::available || stage == Stage::availableChecking ||
            stage == Stage::availableSuspended) {
            // The fake engine reports a found update with the strings 1.4.0 and 52, in each of the
            // three stages that show one.
            engines->current->deliver(UpdateFound{"1.4.0", "52"});
        }
        if (stage == Stage::availableChecking) {
            // The check is started only after the update is found, so the controller holds both at
            // once.
            updates->check(true);
        }
        if (stage == Stage::availableSuspended) {
            // The preparation step never calls back, so installation stays held at preparation.
            // The model's pause is started with a callback that does nothing.
            updates->setPrepareInstallation([](const std::function<void(bool)>&) {});
            model->pauseForUpdate([](bool) {});
            // The pause waits for the library writer's thread.
            executor->runUntil([this] { return model->sessionSuspended(); }, std::chrono::seconds(15));
        }
        // The presenter is given an empty ApplicationInfo and is built last, over the controller
        // and model already in their stage.
        presenter = std::make_unique<OstrelUpdatesPresenter>(*updates, *model, ApplicationInfo{});
    }
    ~UpdatesScene() {
        // Torn down in reverse order of creation. The presenter goes first, as it was built over
        // the controller and model, and the executor then runs what is left.
        presenter.reset();
        updates.reset();
        model.reset();
        executor->runUntilIdle();
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeUpdateEngine::Record> engines = std::make_shared<FakeUpdateEngine::Record>();
    std::unique_ptr<OstrinViewModel> model;
    std::unique_ptr<OstrelUpdateController> updates;
    std::unique_ptr<OstrelUpdatesPresenter> presenter;
};

QImage updatesWindow(UpdatesScene::Stage stage) {
    UpdatesScene scene(stage);
    OstrelUpdatesView view(*scene.presenter);
    // Sized to its own size hint.
    view.adjustSize();
    return widget(view, background(), false);
}

// The bottom of the main window with its strip.
QImage mainWindowStrip(UpdatesScene::Stage stage) {
    UpdatesScene scene(stage);
    OstrelAlwaysOnTopSetting alwaysOnTop(scene.preferences);
    // Live mode, so the strip is pictured beneath the main window's non-editing content.
    scene.model->setEditing(false);
    GalleryService service(MIDIServiceStatus::enabled);
    auto* view = new MainWindowView(*scene.model, alwaysOnTop, service.manager(), scene.clock, {});
    OstrelAppRoot root(view, [](const QString&) {});
    // The strip is parented to the root on the stack, so it is destroyed with it; its callback is
    // a no-op.
    root.setBottomStrip(new OstrelUpdateStrip(
        *scene.presenter, [] {}, &root));
    // As wide as the shell gallery's live main window, 686, and 300 high.
    root.resize(686, 300);
    return widget(root, background(), false);
}

// The ready phase keeps the session as constructed, with no phase, message or progress set, so
// `received` is ignored there.
QImage installWindow(UpdateInstallSession::Phase phase, std::uint64_t received = 0) {
    auto session = std::make_shared<UpdateInstallSession>("1.4.0", "52", UpdateInstallSession::Actions{});
    if (phase != UpdateInstallSession::Phase::ready) {
        // Only the installed phase carries a message, the session's restart message; every other
        // phase gets an empty string.
        session->setPhase(phase, phase == UpdateInstallSession::Phase::installed
                                     ? std::string(UpdateInstallSession::restartMessage)
                                     : std::string());
        // Progress is out of 4,000,000: the downloading entry's 1,500,000 is 37.5 percent, and
        // installed keeps the default 0.
        session->setProgress(received, 4'000'000);
    }
    OstrelUpdateInstallWindow window(session);
    // The window lives on the stack, so Qt must not delete it when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.adjustSize();
    return widget(window, background(), false);
}

} // namespace

// The updates window in five stages, the strip in two of them, and the install window in three
// phases.
void registerUpdatesGalleryEntries(GalleryRegistry& registry) {
    using Stage = UpdatesScene::Stage;
    registry.add("updates-window", "not-configured", [] { return updatesWindow(Stage::notConfigured); });
    registry.add("updates-window", "checking", [] { return updatesWindow(Stage::checking); });
    registry.add("updates-window", "available", [] { return updatesWindow(Stage::available); });
    registry.add("updates-window", "available-checking",
                 [] { return updatesWindow(Stage::availableChecking); });
    // The midi-stopped entries picture the suspended stage.
    registry.add("updates-window", "midi-stopped", [] { return updatesWindow(Stage::availableSuspended); });
    registry.add("update-strip", "update-available", [] { return mainWindowStrip(Stage::available); });
    registry.add("update-strip", "midi-stopped", [] { return mainWindowStrip(Stage::availableSuspended); });
    using Phase = UpdateInstallSession::Phase;
    registry.add("update-install-window", "ready", [] { return installWindow(Phase::ready); });
    registry.add("update-install-window", "downloading",
                 [] { return installWindow(Phase::downloading, 1'500'000); });
    registry.add("update-install-window", "installed", [] { return installWindow(Phase::installed); });
}
