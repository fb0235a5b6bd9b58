// What the dark main window opens, in its colours: its context menu, the preset bar's menus, the
// alerts attached to its views, and the small controls (check boxes, radio buttons, fields, scroll
// bars, disabled texts) on each of the dark surfaces.
#include "Controls/OstrelSwitchActionsMenu.h"
#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Gallery/GalleryService.h"
#include "Main/MainWindowView.h"
#include "Main/OstrelPresetBar.h"
#include "Model/InMemoryPreferences.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelVisualStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using namespace GalleryRendering;

// Gives each preset its own number (2, 3, 4), so each gets its own identifier; the third is
// static, so it has no PREV or NEXT switch.
std::vector<ZI3MIDIPreset> library() {
    return {GalleryModel::dynamicPreset("Clean Intro", 2), GalleryModel::dynamicPreset("Verse", 3),
            GalleryModel::staticPreset("Ambient Pad", 4)};
}

// The main window's live view over a gallery model, with the service in the given state.
struct MainWindowScene {
    // Each scene is built from scratch, so no picture inherits menus, alerts or state left by an
    // earlier one.
    explicit MainWindowScene(MIDIServiceStatus status) : service(status) {
        // The model starts in edit mode; the context menu belongs to the live layout.
        gallery.model().setEditing(false);
        // Showing the window and then processing pending events lets its layout settle before
        // anything is drawn from it.
        view.resize(686, 430);
        view.show();
        QApplication::processEvents();
    }

    // The members are built in the order they are declared, so the model, the always-on-top
    // setting and the service already exist when the view is given them.
    GalleryModel gallery{library()};
    OstrelAlwaysOnTopSetting alwaysOnTop{std::make_shared<InMemoryPreferences>()};
    GalleryService service;
    MainWindowView view{gallery.model(), alwaysOnTop, service.manager(), gallery.clock(), {}};
};

// The menu is never shown, so adjustSize gives it its preferred size before it is drawn on its own
// window colour.
QImage menuPicture(QMenu& menu) {
    menu.adjustSize();
    return widget(menu, menu.palette().color(QPalette::Window), false);
}

// The window as it is, with `over` drawn on it at `place` (points), as a menu or an alert opens on it.
QImage windowWith(MainWindowView& view, const QImage& over, QPoint place) {
    // The window is drawn first on the canvas colour; the overlay goes on top of it.
    QImage image = widget(view, OstrelVisualStyle::canvas(), false);
    QPainter painter(&image);
    painter.drawImage(place, over);
    return image;
}

// The setting is changed before the menu is made, so the menu is built with the new value; the
// menu is freed only after its picture is taken.
QImage contextMenu(bool alwaysOnTop) {
    MainWindowScene scene(MIDIServiceStatus::enabled);
    scene.alwaysOnTop.setValue(alwaysOnTop);
    const std::unique_ptr<QMenu> menu = scene.view.makeContextMenu();
    return windowWith(scene.view, menuPicture(*menu), QPoint(220, 120));
}

// Pending events are processed so the alert is laid out, and it is closed once drawn so it is not
// left open.
QImage alertPicture(QDialog& alert) {
    QApplication::processEvents();
    QImage image = widget(alert, alert.palette().color(QPalette::Window), false);
    alert.close();
    return image;
}

// The bar is shown alone, outside the main window, so it is given the dark palette directly; it is
// 1080 wide at the height it asks for.
QImage presetBarAlert(bool rename) {
    GalleryModel gallery(library());
    OstrelPresetBar bar(gallery.model());
    bar.setPalette(OstrelDarkAppearance::palette(bar.palette()));
    bar.resize(1080, bar.sizeHint().height());
    bar.show();
    rename ? bar.showRename() : bar.showDelete();
    // Both branches are cast to QDialog* so the conditional has one type.
    QDialog* alert =
        rename ? static_cast<QDialog*>(bar.renameAlert()) : static_cast<QDialog*>(bar.deleteAlert());
    return alertPicture(*alert);
}

QImage serviceAlert(bool repair) {
    // The repair alert is what the service's unavailable state offers; the installer is found
    // missing when "Enable MIDI" runs it.
    MainWindowScene scene(repair ? MIDIServiceStatus::unavailable : MIDIServiceStatus::disabled);
    // The repair alert needs showRepair first; the error alert instead reads the error message,
    // which is set just before it is fetched.
    if (repair) {
        scene.view.showRepair();
        return alertPicture(*scene.view.repairAlert());
    }
    scene.service.manager().setErrorMessage(MIDIServiceManager::missingInstallerMessage);
    return alertPicture(*scene.view.serviceErrorAlert());
}

// The preset bar's "Default channel" menu as it opens, the current channel marked.
QImage channelMenu() {
    GalleryModel gallery(library());
    OstrelPresetBar bar(gallery.model());
    QMenu* channel = nullptr;
    // Searches the settings menu for a submenu titled "MIDI channel"; if there are several, the
    // last one wins.
    for (QAction* action : bar.settingsMenu()->actions()) {
        if (action->menu() != nullptr && action->text() == QStringLiteral("MIDI channel")) {
            channel = action->menu();
        }
    }
    QMenu* defaultChannel = channel != nullptr ? channel->actions().value(0)->menu() : nullptr;
    // When the menu is not found, an empty image is returned.
    if (defaultChannel == nullptr) {
        return {};
    }
    // Emitting aboutToShow runs whatever the submenu does as it opens, before it is drawn.
    emit defaultChannel->aboutToShow();
    const QImage settings = menuPicture(*bar.settingsMenu());
    const QImage channels = menuPicture(*defaultChannel);
    // The two menus are placed side by side: the width is their sum and the height is the taller
    // of the two.
    QImage image(QSize(settings.width() + channels.width(), std::max(settings.height(), channels.height())),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(OstrelVisualStyle::canvas());
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), settings);
    // The painter works in device-independent units on an image whose ratio is scale, so the pixel
    // width is divided by it; for example, 400 px at scale 2 places the second menu at 200, just
    // right of the first.
    painter.drawImage(QPointF(settings.width() / scale, 0), channels);
    return image;
}

QImage switchActionsMenu() {
    GalleryModel gallery(library());
    // The actions menu for switch 2 of the gallery model's selected preset.
    OstrelSwitchActionsMenu control({&gallery.model(), 2, true, {}});
    const std::unique_ptr<QMenu> menu = control.makeMenu();
    return menuPicture(*menu);
}

// One surface of the window with every small control on it, checked and not, enabled and not.
QWidget* controlsOn(const QColor& surface, const QString& name, QWidget* parent) {
    // Filling the background with the surface colour makes the panel show that surface behind its
    // controls.
    auto* panel = new QWidget(parent);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, surface);
    panel->setPalette(palette);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 10, 12, 10);
    auto* title = new QLabel(name, panel);
    // Row 0 holds the title across both columns. Rows 1–2 hold check boxes in each checked and
    // enabled combination, row 3 the radio pair, row 4 an empty and a filled field, and row 5 a
    // disabled label and a scroll area.
    grid->addWidget(title, 0, 0, 1, 2);
    const auto add = [&](QAbstractButton* button, bool checked, bool enabled, int row, int column) {
        button->setChecked(checked);
        button->setEnabled(enabled);
        grid->addWidget(button, row, column);
    };
    add(new QCheckBox(QStringLiteral("Always on Top"), panel), false, true, 1, 0);
    add(new QCheckBox(QStringLiteral("Invert"), panel), true, true, 1, 1);
    add(new QCheckBox(QStringLiteral("Unavailable"), panel), false, false, 2, 0);
    add(new QCheckBox(QStringLiteral("Unavailable"), panel), true, false, 2, 1);
    auto* first = new QRadioButton(QStringLiteral("Dynamic"), panel);
    auto* second = new QRadioButton(QStringLiteral("Static"), panel);
    grid->addWidget(first, 3, 0);
    grid->addWidget(second, 3, 1);
    // Both radio buttons share a parent, so they exclude each other; only Static is shown checked.
    second->setChecked(true);
    auto* field = new QLineEdit(panel);
    field->setPlaceholderText(QStringLiteral("Preset name"));
    grid->addWidget(field, 4, 0);
    auto* filled = new QLineEdit(QStringLiteral("Clean Intro"), panel);
    grid->addWidget(filled, 4, 1);
    auto* disabled = new QLabel(QStringLiteral("Disabled text"), panel);
    disabled->setEnabled(false);
    grid->addWidget(disabled, 5, 0);
    auto* scroll = new QScrollArea(panel);
    // At 60 high the area is shorter than the five lines, so the scroll bar appears. With no frame
    // and no fills, the surface shows through.
    scroll->setFixedSize(160, 60);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    OstrelDarkAppearance::adoptScrollBars(*scroll);
    auto* lines =
        new QLabel(QStringLiteral("MIDI line 1\nMIDI line 2\nMIDI line 3\nMIDI line 4\nMIDI line 5"));
    // The label is made without a parent; setWidget makes it a child of the area.
    scroll->setWidget(lines);
    lines->setAutoFillBackground(false);
    grid->addWidget(scroll, 5, 1);
    return panel;
}

QImage smallControls() {
    QWidget host;
    // The dark palette is set before the panels are made, so each panel's copy starts from it and
    // changes only the window colour.
    host.setPalette(OstrelDarkAppearance::palette(host.palette()));
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    // Zero margins and spacing make the four surfaces meet edge to edge.
    column->setSpacing(0);
    column->addWidget(controlsOn(OstrelVisualStyle::canvas(), QStringLiteral("Canvas"), &host));
    column->addWidget(controlsOn(OstrelVisualStyle::panel(), QStringLiteral("Panel"), &host));
    column->addWidget(controlsOn(OstrelVisualStyle::panelRaised(), QStringLiteral("Raised panel"), &host));
    column->addWidget(controlsOn(OstrelVisualStyle::recess(), QStringLiteral("Recess"), &host));
    host.show();
    QApplication::processEvents();
    return widget(host, OstrelVisualStyle::canvas());
}

} // namespace

// Each entry pairs a component with a state and renders through its own lambda, so every picture
// builds its own fresh objects.
void registerDarkAppearanceGalleryEntries(GalleryRegistry& registry) {
    registry.add("context-menu", "always-on-top-off", [] { return contextMenu(false); });
    registry.add("context-menu", "always-on-top-on", [] { return contextMenu(true); });
    registry.add("preset-menu", "default-channel", [] { return channelMenu(); });
    registry.add("editor-menu", "switch-actions", [] { return switchActionsMenu(); });
    registry.add("rename-alert", "current-name", [] { return presetBarAlert(true); });
    registry.add("delete-alert", "user-preset", [] { return presetBarAlert(false); });
    registry.add("midi-alert", "installer-missing", [] { return serviceAlert(false); });
    registry.add("repair-alert", "confirmation", [] { return serviceAlert(true); });
    registry.add("check-boxes", "on-dark-surfaces", [] { return smallControls(); });
}
