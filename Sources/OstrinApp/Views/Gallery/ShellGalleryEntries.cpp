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
#include "Shell/OstrelFileText.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/OstrelMenuIcon.h"
#include "Shell/OstrelStatusMenu.h"
#include "Shell/QtDialogs.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <memory>

namespace {

using namespace GalleryRendering;

// A central model over doubles: no service, no files; connected only when asked.
class GalleryModel {
public:
    explicit GalleryModel(bool connected) {
        OstrinModelOptions options;
        options.connectOnInit = false;
        options.socketPath = "/nonexistent/ostrin-gallery.sock";
        model = std::make_unique<OstrinViewModel>(
            OstrinModelServices{
                .executor = executor,
                .requestQueue = queue,
                .clock = clock,
                .timers = clock,
                .makeClient = ScriptedServiceLinkClient::factory(client),
                .preferences = preferences,
                .folders = {"/nonexistent/ostrin-gallery/data", "/nonexistent/ostrin-gallery/Documents"},
                .identifiers = std::make_shared<SequentialUUIDSource>(),
                .monitorTime = std::make_shared<UTCMonitorTimeText>()},
            options);
        if (connected) {
            model->reconnect();
            while (queue->runAll() + executor->runUntilIdle() > 0) {
            }
        }
    }
    ~GalleryModel() {
        model.reset();
        queue->discardAll();
        executor->runUntilIdle();
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<SteppedRequestQueue> queue = std::make_shared<SteppedRequestQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedServiceLinkClient> client = std::make_shared<ScriptedServiceLinkClient>();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::unique_ptr<OstrinViewModel> model;
};

// More turns of the event loop than the window's configuration takes to settle after showing.
constexpr int windowSettlingTurns = 12;

// The whole window at `content` below its menu bar; in edit mode the window then sizes itself to its
// column, within the gallery's screen of 800 by 800 points.
QImage mainWindow(bool editing, QSize content) {
    GalleryModel gallery(false);
    gallery.model->setEditing(editing);
    OstrelAlwaysOnTopSetting alwaysOnTop(gallery.preferences);
    GalleryService service(MIDIServiceStatus::enabled);
    auto* view = new MainWindowView(*gallery.model, alwaysOnTop, service.manager(), gallery.clock, {});
    auto* root = new OstrelAppRoot(view, [](const QString&) {});
    OstrelMainWindow window(*gallery.model, alwaysOnTop, root,
                            {.openWindow = [](const QString&) {},
                             .quit = [] {},
                             .closeMayHide = [] { return true; },
                             .openDonationPage = [] {},
                             .file = {}});
    window.resize(content.width(), content.height() + window.menuBar()->sizeHint().height());
    // Shown, so that the scroll area and the layouts settle as on screen. The window then follows its
    // mode on turns of the event loop of their own: the height the edit content may take on this screen
    // (the editor of that density takes the old one's place), the resize to the laid-out column and
    // the measure after it. The picture is of the window once all of them are through.
    window.show();
    for (int turn = 0; turn < windowSettlingTurns; ++turn) {
        QApplication::processEvents();
    }
    return widget(window, background(), false);
}

QImage statusMenu(bool connected) {
    GalleryModel gallery(connected);
    OstrelStatusMenu menu(*gallery.model, {.showMainWindow = [] {}, .quit = [] {}});
    return widget(menu, menu.palette().color(QPalette::Window));
}

QImage alert(const AlertRequest& request) {
    const std::unique_ptr<QMessageBox> box(QtDialogs::makeAlert(request, nullptr));
    return widget(*box, box->palette().color(QPalette::Window));
}

} // namespace

void registerShellGalleryEntries(GalleryRegistry& registry) {
    registry.add("main-window", "edit", [] { return mainWindow(true, QSize(1120, 820)); });
    registry.add("main-window", "live", [] { return mainWindow(false, QSize(686, 430)); });
    registry.add("status-menu", "disconnected", [] { return statusMenu(false); });
    registry.add("status-menu", "connected", [] { return statusMenu(true); });
    registry.add("menu-icon", "dark-and-light", [] {
        return painting(QSizeF(60, 24), QColor(236, 236, 236), [](QPainter& painter) {
            painter.fillRect(QRectF(30, 0, 30, 24), QColor(40, 40, 40));
            painter.translate(6, 3);
            OstrelMenuIcon::paint(painter, QColor(30, 30, 30));
            painter.translate(30, 0);
            OstrelMenuIcon::paint(painter, QColor(240, 240, 240));
        });
    });
    registry.add("storage-question", "first-run", [] {
        return alert({.style = AlertStyle::informational,
                      .message = OstrelFileText::storageQuestion,
                      .informativeText = OstrelFileText::storageDetails(),
                      .buttons = {OstrelFileText::storageContinue, OstrelFileText::storageImportExisting},
                      .checkbox = AlertCheckbox{OstrelFileText::storageCheckbox, false}});
    });
    registry.add("import-question", "nine-presets", [] {
        QStringList names;
        for (int index = 1; index <= 9; ++index) {
            names.append(QStringLiteral("Song %1").arg(index));
        }
        return alert({.style = AlertStyle::informational,
                      .message = OstrelFileText::importQuestion(9),
                      .informativeText = OstrelFileText::importDetails(names, 2),
                      .buttons = {OstrelFileText::importAsCopies, OstrelFileText::replaceMatching,
                                  OstrelFileText::cancel},
                      .checkbox = std::nullopt});
    });
    registry.add("file-error", "alert", [] {
        return alert(
            fileErrorAlert(QStringLiteral("Choose a regular Tambrook preset, setlist or library file.")));
    });
}
