#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Gallery/GalleryService.h"
#include "Main/MainWindowView.h"
#include "Main/OstrelPresetBar.h"
#include "Main/OstrelServiceControl.h"
#include "Model/InMemoryPreferences.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelVisualStyle.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>

namespace {

using namespace GalleryRendering;

struct Scene {
    std::string firstName = "Clean Intro";
    // The service as running and answering, unless the picture is about another state.
    MIDIServiceStatus status = MIDIServiceStatus::enabled;
    // A restart of the service asked for and not yet answered.
    bool restarting = false;
    std::optional<QString> serviceError;
    // Only the toolbar (the live toolbar or the edit layout's header), not the whole window.
    bool toolbarOnly = false;
};

// The part of the window's picture from its top to just under its toolbar.
QImage toolbarArea(const QImage& window, const MainWindowView& view, bool editing) {
    const QWidget* bar = editing                           ? view.headerServiceControl()->parentWidget()
                         : view.wideToolbar()->isVisible() ? view.wideToolbar()
                                                           : view.compactToolbar();
    constexpr int below = 5;
    const int bottom = std::min(view.height(), bar->mapTo(&view, QPoint(0, bar->height())).y() + below);
    QImage area = window.copy(QRect(0, 0, window.width(), static_cast<int>(bottom * scale)));
    area.setDevicePixelRatio(scale);
    return area;
}

QImage mainWindow(bool editing, double width, double height, double availableEditHeight = 836,
                  const Scene& scene = {}) {
    GalleryModel gallery({GalleryModel::dynamicPreset(scene.firstName, 2),
                          GalleryModel::dynamicPreset("Verse", 3),
                          GalleryModel::staticPreset("Ambient Pad", 4)});
    gallery.model().setEditing(editing);
    if (scene.restarting) {
        gallery.connect(ZI3ConnectionState::connected(13));
        // The service's answer is never let through: the restart stays awaited.
        gallery.model().restartMIDIService();
    }
    OstrelAlwaysOnTopSetting alwaysOnTop(std::make_shared<InMemoryPreferences>());
    GalleryService service(scene.status);
    MainWindowView view(gallery.model(), alwaysOnTop, service.manager(), gallery.clock(), {});
    view.setAvailableEditHeight(availableEditHeight);
    if (scene.serviceError) {
        service.manager().setErrorMessage(scene.serviceError);
        // Only the window's content: the alert that the error opens is a window of its own.
        if (view.serviceErrorAlert() != nullptr) {
            view.serviceErrorAlert()->hide();
        }
    }
    view.resize(static_cast<int>(width), static_cast<int>(height));
    // Shown, so that the scroll area and the layouts settle as on screen.
    view.show();
    QApplication::processEvents();
    const QImage image = widget(view, OstrelVisualStyle::canvas(), false);
    return scene.toolbarOnly ? toolbarArea(image, view, editing) : image;
}

// Every state of the service control in the live toolbar at the window's default and smallest
// widths, and in the edit layout's header (whose window is never narrower than its default).
void registerToolbarEntries(GalleryRegistry& registry) {
    const QString error = QStringLiteral("The MIDI service could not be installed.");
    const auto scene = [](MIDIServiceStatus status, bool restarting = false,
                          std::optional<QString> serviceError = std::nullopt) {
        Scene scene;
        scene.status = status;
        scene.restarting = restarting;
        scene.serviceError = std::move(serviceError);
        return scene;
    };
    const std::pair<const char*, Scene> states[] = {
        {"enable", scene(MIDIServiceStatus::disabled)},
        {"reset", scene(MIDIServiceStatus::enabled)},
        {"resetting", scene(MIDIServiceStatus::enabled, true)},
        {"update", scene(MIDIServiceStatus::updateAvailable)},
        {"repair", scene(MIDIServiceStatus::unavailable)},
        {"repair-with-error", scene(MIDIServiceStatus::unavailable, false, error)},
        {"missing", scene(MIDIServiceStatus::missing)},
        {"missing-with-error", scene(MIDIServiceStatus::missing, false, error)},
    };
    struct Window {
        const char* name;
        bool editing;
        QSize size;
    };
    const Window windows[] = {{"live-default", false, {686, 430}},
                              {"live-smallest", false, {360, 230}},
                              {"edit", true, {1120, 820}}};
    for (const auto& [state, scene] : states) {
        for (const Window& window : windows) {
            Scene shown = scene;
            shown.toolbarOnly = true;
            registry.add(
                "toolbar", QString::fromLatin1(state) + QLatin1Char('-') + QLatin1String(window.name),
                [shown, window] {
                    return mainWindow(window.editing, window.size.width(), window.size.height(), 836, shown);
                });
        }
    }
}

// The preset bar's popup for the picker (`order` false) or the order list, as it opens under the bar.
QImage presetPopup(bool order) {
    GalleryModel gallery({GalleryModel::dynamicPreset("Clean Intro", 2),
                          GalleryModel::dynamicPreset("Verse", 3),
                          GalleryModel::dynamicPreset("Chorus with a long name that takes two lines", 5),
                          GalleryModel::staticPreset("Ambient Pad", 4)});
    OstrelPresetBar bar(gallery.model());
    bar.resize(1080, bar.sizeHint().height());
    bar.show();
    order ? bar.toggleOrderList() : bar.togglePicker();
    QApplication::processEvents();
    QWidget* popup = order ? static_cast<QWidget*>(bar.orderList()) : static_cast<QWidget*>(bar.picker());
    popup->adjustSize();
    QImage image = widget(*popup, OstrelVisualStyle::canvas(), false);
    popup->close();
    return image;
}

// The preset bar alone, on a host of the edit column's kind that draws its panel and shadow.
QImage presetBar(const ZI3MIDIPreset& current) {
    GalleryModel gallery({GalleryModel::dynamicPreset("Clean Intro", 2),
                          GalleryModel::dynamicPreset("Verse", 3),
                          GalleryModel::staticPreset("Ambient Pad", 4)});
    gallery.model().selectPreset(current);
    constexpr int shadowRoom = 24;
    OstrelPanelHost host;
    // The main window's dark controls.
    host.setPalette(OstrelDarkAppearance::palette(host.palette()));
    auto* bar = new OstrelPresetBar(gallery.model(), &host);
    bar->setGeometry(shadowRoom, shadowRoom, 1080, bar->sizeHint().height());
    host.resize(bar->width() + 2 * shadowRoom, bar->height() + 2 * shadowRoom);
    host.show();
    QApplication::processEvents();
    return widget(host, OstrelVisualStyle::canvas(), false);
}

// The rename alert with its field emptied, when the placeholder shows.
QImage renameAlertPlaceholder() {
    GalleryModel gallery({GalleryModel::dynamicPreset("Clean Intro", 2)});
    gallery.model().selectPreset(GalleryModel::dynamicPreset("Clean Intro", 2));
    OstrelPresetBar bar(gallery.model());
    bar.showRename();
    QInputDialog* alert = bar.renameAlert();
    alert->setTextValue(QString());
    // Whatever has the focus, the field shows its placeholder while it is empty.
    alert->findChild<QLineEdit*>()->clearFocus();
    alert->adjustSize();
    QImage image = widget(*alert, alert->palette().color(QPalette::Window), false);
    alert->close();
    return image;
}

// The delete alert for a preset whose name looks like markup: the message shows it word for word.
QImage deleteAlert() {
    const ZI3MIDIPreset hostile = GalleryModel::staticPreset("<img src=\"/etc/hostname\"><b>x</b>", 5);
    GalleryModel gallery({hostile});
    gallery.model().selectPreset(hostile);
    OstrelPresetBar bar(gallery.model());
    bar.showDelete();
    QMessageBox* alert = bar.deleteAlert();
    alert->adjustSize();
    QImage image = widget(*alert, alert->palette().color(QPalette::Window), false);
    alert->close();
    return image;
}

} // namespace

void registerMainGalleryEntries(GalleryRegistry& registry) {
    registry.add("main-window", "live-wide", [] { return mainWindow(false, 900, 420); });
    registry.add("main-window", "live-compact-toolbar", [] { return mainWindow(false, 600, 360); });
    registry.add("main-window", "live-short-labels", [] { return mainWindow(false, 420, 300); });
    registry.add("main-window", "live-smallest", [] { return mainWindow(false, 360, 230); });
    registry.add("main-window", "edit-roomy", [] { return mainWindow(true, 1120, 900); });
    registry.add("main-window", "edit-compact", [] { return mainWindow(true, 1120, 700, 700); });
    registry.add("main-window", "edit-long-name-and-service-error", [] {
        return mainWindow(true, 1120, 700, 700,
                          {.firstName = "A Very Long Preset Name for the Second Half of the Encore Set",
                           .status = MIDIServiceStatus::disabled,
                           .serviceError = QStringLiteral("The MIDI service could not be installed.")});
    });
    registerToolbarEntries(registry);
    registry.add("preset-bar", "dynamic", [] { return presetBar(GalleryModel::dynamicPreset("Verse", 3)); });
    registry.add("preset-bar", "static",
                 [] { return presetBar(GalleryModel::staticPreset("Ambient Pad", 4)); });
    registry.add("rename-alert", "placeholder", [] { return renameAlertPlaceholder(); });
    registry.add("delete-alert", "markup-name", [] { return deleteAlert(); });
    registry.add("preset-picker", "dynamic-group", [] { return presetPopup(false); });
    registry.add("preset-order", "dynamic-group", [] { return presetPopup(true); });
}
