#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Main/MainWindowView.h"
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

QImage mainWindow(bool editing, double width, double height, double availableEditHeight = 836) {
    GalleryModel gallery({GalleryModel::dynamicPreset("Clean Intro", 2),
                          GalleryModel::dynamicPreset("Verse", 3),
                          GalleryModel::staticPreset("Ambient Pad", 4)});
    gallery.model().setEditing(editing);
    OstrelAlwaysOnTopSetting alwaysOnTop(std::make_shared<InMemoryPreferences>());
    MIDIServiceManager service(MIDIServiceLayout{}, std::make_shared<InMemoryServiceProbes>(),
                               QThreadPool::globalInstance());
    MainWindowView view(gallery.model(), alwaysOnTop, service, std::make_shared<QtTimerScheduler>(), {});
    view.setAvailableEditHeight(availableEditHeight);
    view.resize(static_cast<int>(width), static_cast<int>(height));
    // Shown, so that the scroll area and the layouts settle as on screen.
    view.show();
    QApplication::processEvents();
    return widget(view, OstrelVisualStyle::canvas(), false);
}

} // namespace

void registerMainGalleryEntries(GalleryRegistry& registry) {
    registry.add("main-window", "live-wide", [] { return mainWindow(false, 900, 420); });
    registry.add("main-window", "live-compact-toolbar", [] { return mainWindow(false, 600, 360); });
    registry.add("main-window", "live-short-labels", [] { return mainWindow(false, 420, 300); });
    registry.add("main-window", "live-smallest", [] { return mainWindow(false, 360, 230); });
    registry.add("main-window", "edit-roomy", [] { return mainWindow(true, 1120, 900); });
    registry.add("main-window", "edit-compact", [] { return mainWindow(true, 1120, 700, 700); });
}
