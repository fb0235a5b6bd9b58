#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Main/MainWindowView.h"
#include "Main/OstrelPresetBar.h"
#include "Model/InMemoryPreferences.h"
#include "Model/QtTimerScheduler.h"
#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Style/OstrelVisualStyle.h"

#include <QApplication>
#include <QThreadPool>

namespace {

using namespace GalleryRendering;

struct Scene {
    std::string firstName = "Clean Intro";
    std::optional<QString> serviceError;
};

QImage mainWindow(bool editing, double width, double height, double availableEditHeight = 836,
                  const Scene& scene = {}) {
    GalleryModel gallery({GalleryModel::dynamicPreset(scene.firstName, 2),
                          GalleryModel::dynamicPreset("Verse", 3),
                          GalleryModel::staticPreset("Ambient Pad", 4)});
    gallery.model().setEditing(editing);
    OstrelAlwaysOnTopSetting alwaysOnTop(std::make_shared<InMemoryPreferences>());
    MIDIServiceManager service(MIDIServiceLayout{}, std::make_shared<InMemoryServiceProbes>(),
                               QThreadPool::globalInstance());
    MainWindowView view(gallery.model(), alwaysOnTop, service, std::make_shared<QtTimerScheduler>(), {});
    view.setAvailableEditHeight(availableEditHeight);
    if (scene.serviceError) {
        service.setErrorMessage(scene.serviceError);
        // Only the window's content: the alert that the error opens is a window of its own.
        if (view.serviceErrorAlert() != nullptr) {
            view.serviceErrorAlert()->hide();
        }
    }
    view.resize(static_cast<int>(width), static_cast<int>(height));
    // Shown, so that the scroll area and the layouts settle as on screen.
    view.show();
    QApplication::processEvents();
    return widget(view, OstrelVisualStyle::canvas(), false);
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
                           .serviceError = QStringLiteral("The MIDI service could not be installed.")});
    });
    registry.add("preset-picker", "dynamic-group", [] { return presetPopup(false); });
    registry.add("preset-order", "dynamic-group", [] { return presetPopup(true); });
}
