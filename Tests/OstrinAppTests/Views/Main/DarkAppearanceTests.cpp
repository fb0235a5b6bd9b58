// What the dark main window opens (its menus, the editor's menus, the alerts attached to its views)
// is dark too, under a light desktop theme, while the desktop's own alerts stay light; and the small
// controls show on every dark surface.
#include "Controls/OstrelColorPicker.h"
#include "Controls/OstrelMIDIValueMenu.h"
#include "Controls/OstrelSwitchActionsMenu.h"
#include "Main/MainWindowTestSupport.h"
#include "Main/OstrelPresetBar.h"
#include "Shell/Dialogs.h"
#include "Shell/QtDialogs.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// The desktop's light theme for the length of a test.
class LightDesktop final {
public:
    // Saves the application's palette as it stands, then puts in the style's standard palette, so
    // that every widget made during the test starts from a light theme whatever the desktop is set
    // to.
    LightDesktop() : m_desktop(QApplication::palette()) {
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // Puts the saved palette back when the object leaves scope, so later tests see the application
    // as it was.
    ~LightDesktop() { QApplication::setPalette(m_desktop); }
    // Not copyable, so only the one object that saved the palette restores it.
    LightDesktop(const LightDesktop&) = delete;
    LightDesktop& operator=(const LightDesktop&) = delete;

private:
    QPalette m_desktop;
};

// Renders a widget off screen onto magenta, so pixels it leaves unpainted keep a lightness of
// about 127 and push the mean toward the middle, failing both the dark test (below 90) and the
// light one (above 180).
QImage picture(QWidget& window) {
    // Applies style and palette first, so the colours measured are the ones the widget would show.
    window.ensurePolished();
    // A menu that was never shown does not size itself to its items; adjusting it makes the
    // picture cover exactly those items.
    if (qobject_cast<QMenu*>(&window) != nullptr) {
        window.adjustSize();
    }
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    window.render(&image);
    return image;
}

// The mean lightness (0...255) of a picture.
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += image.pixelColor(x, y).lightness();
        }
    }
    // The max with 1 keeps an empty widget from dividing by zero: a 0×0 picture gives 0.
    return sum / std::max(1, image.width() * image.height());
}

// A menu and its submenus, as they are.
std::vector<QWidget*> menuTree(QMenu* menu) {
    // Depth first: the menu, then each submenu's tree in the order of its actions; a submenu
    // reached through two actions is listed twice.
    std::vector<QWidget*> menus{menu};
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) {
            const std::vector<QWidget*> below = menuTree(action->menu());
            menus.insert(menus.end(), below.begin(), below.end());
        }
    }
    return menus;
}

// The main window's view over a dynamic preset of the user's, current, so that it can be renamed,
// deleted and have its NEXT taken away.
struct OpenedWindows {
    // Picks the preset by name from those the model offers and turns editing on before the view is
    // made; if no preset is named "Steps", none is selected.
    OpenedWindows() : window({dynamicPreset("Steps", 1)}) {
        OstrinViewModel& model = window.harness.model();
        for (const ZI3MIDIPreset& preset : model.availablePresets()) {
            if (preset.name == "Steps") {
                model.selectPreset(preset);
            }
        }
        model.setEditing(true);
        view = window.makeView();
        view->show();
    }

    // Takes ownership of a menu the view or a control hands back, so it lives as long as the
    // fixture, and returns a plain pointer for the test.
    QMenu* keep(std::unique_ptr<QMenu> menu) {
        menus.push_back(std::move(menu));
        return menus.back().get();
    }

    // Members are destroyed in reverse order, so the kept controls and menus go before the view,
    // and the view before the window fixture.
    MainWindowFixture window;
    std::unique_ptr<MainWindowView> view;
    std::vector<std::unique_ptr<QMenu>> menus;
    std::vector<std::unique_ptr<QWidget>> controls;
};

struct OpenedCase {
    const char* what;
    // Opens what the row is about and returns every window to be checked, which may be a whole
    // menu tree.
    std::function<std::vector<QWidget*>(OpenedWindows&)> open;
    // True when the windows must be dark; false when they must stay light.
    bool dark;
};

TEST(DarkAppearance, WhatTheMainWindowOpensIsDarkUnderALightDesktopAndTheDesktopsAlertsAreNot) {
    // Held for the whole test, so every row is opened under the light desktop.
    const LightDesktop desktop;
    const OpenedCase cases[] = {
        {"the context menu",
         [](OpenedWindows& opened) {
             return std::vector<QWidget*>{opened.keep(opened.view->makeContextMenu())};
         },
         true},
        {"the preset settings menu and its submenus",
         [](OpenedWindows& opened) { return menuTree(opened.view->presetBar()->settingsMenu()); }, true},
        {"the rename alert",
         [](OpenedWindows& opened) {
             opened.view->presetBar()->showRename();
             return std::vector<QWidget*>{opened.view->presetBar()->renameAlert()};
         },
         true},
        {"the delete alert",
         [](OpenedWindows& opened) {
             opened.view->presetBar()->showDelete();
             return std::vector<QWidget*>{opened.view->presetBar()->deleteAlert()};
         },
         true},
        {"the MIDI alert",
         [](OpenedWindows& opened) {
             // Setting an error on the service is what makes the view open its MIDI alert.
             opened.window.service->setErrorMessage(MIDIServiceManager::missingInstallerMessage);
             return std::vector<QWidget*>{opened.view->serviceErrorAlert()};
         },
         true},
        {"the repair alert",
         [](OpenedWindows& opened) {
             opened.view->showRepair();
             return std::vector<QWidget*>{opened.view->repairAlert()};
         },
         true},
        {"the preset navigation alert",
         [](OpenedWindows& opened) {
             opened.window.harness.model().setNavigationSwitches(5, std::nullopt);
             return std::vector<QWidget*>{opened.view->navigationAlert()};
         },
         true},
        {"the editor's colour menu",
         [](OpenedWindows& opened) {
             return std::vector<QWidget*>{opened.keep(OstrelColorPicker::makeMenu(
                 {ZI3SwitchColor::red, ZI3SwitchColor::red, "Loop", {ZI3SwitchColor::red}, {}}))};
         },
         true},
        {"the editor's switch actions menu and its submenus",
         [](OpenedWindows& opened) {
             auto control = std::make_unique<OstrelSwitchActionsMenu>(
                 OstrelSwitchActionsMenu::Description{&opened.window.harness.model(), 1, true, {}});
             QMenu* menu = opened.keep(control->makeMenu());
             // The control is kept alongside the menu it made, so it outlives that menu's use in
             // the row.
             opened.controls.push_back(std::move(control));
             return menuTree(menu);
         },
         true},
        {"the editor's MIDI value menu",
         [](OpenedWindows& opened) {
             auto control = std::make_unique<OstrelMIDIValueMenu>(
                 OstrelMIDIValueMenu::Description{"Note", 60, 0, 127, false, true, {}});
             QMenu* menu = opened.keep(control->menuForOpening());
             opened.controls.push_back(std::move(control));
             return std::vector<QWidget*>{menu};
         },
         true},
        {"an application-modal file alert, though its parent is the dark view",
         [](OpenedWindows& opened) {
             QMessageBox* alert = QtDialogs::makeAlert({.style = AlertStyle::warning,
                                                        .message = "Failed",
                                                        .informativeText = "Why",
                                                        .buttons = {},
                                                        .checkbox = std::nullopt},
                                                       opened.view.get());
             // Closing the alert at the end of the row then schedules its deletion.
             alert->setAttribute(Qt::WA_DeleteOnClose);
             return std::vector<QWidget*>{alert};
         },
         false},
    };
    // Each row gets its own windows, so alerts and menus left over from one row never reach the
    // next; they go when the iteration ends.
    for (const OpenedCase& row : cases) {
        SCOPED_TRACE(row.what);
        OpenedWindows opened;
        const std::vector<QWidget*> windows = row.open(opened);
        // A fatal assertion here leaves the whole test, so the rows after it do not run.
        ASSERT_FALSE(windows.empty());
        for (QWidget* window : windows) {
            ASSERT_TRUE(window);
            const std::string name =
                window->windowTitle().toStdString() + " " + window->metaObject()->className();
            const double lightness = meanLightness(picture(*window));
            // Dark means a mean below 90 with both kinds of text above 200, so text reads on the
            // surface; light means a mean above 180.
            if (row.dark) {
                EXPECT_LT(lightness, 90) << name;
                EXPECT_GT(window->palette().color(QPalette::WindowText).lightness(), 200) << name;
                EXPECT_GT(window->palette().color(QPalette::Text).lightness(), 200) << name;
            } else {
                EXPECT_GT(lightness, 180) << name;
            }
            // Only dialogs are closed; menus are owned by the kept vectors or by the view.
            if (qobject_cast<QDialog*>(window) != nullptr) {
                window->close();
            }
        }
        // Deletes the closed dialogs while the view they belong to still exists.
        deleteClosed();
    }
}

// The largest difference in lightness between `surface` and any pixel of the rectangle.
int contrastWithin(const QImage& image, const QRect& area, const QColor& surface) {
    // The rectangle's bounds are inclusive. With a surface at lightness 40 and a pixel at 90, the
    // result is 50.
    int largest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            largest = std::max(largest, std::abs(image.pixelColor(x, y).lightness() - surface.lightness()));
        }
    }
    return largest;
}

struct SurfaceCase {
    const char* name;
    QColor color;
};

struct ControlCase {
    const char* what;
    std::function<QAbstractButton*()> make;
};

TEST(DarkAppearance, CheckBoxesAndRadioButtonsStandOutFromEveryDarkSurfaceCheckedOrNot) {
    const LightDesktop desktop;
    const SurfaceCase surfaces[] = {
        {"canvas", OstrelVisualStyle::canvas()},
        {"panel", OstrelVisualStyle::panel()},
        {"raised panel", OstrelVisualStyle::panelRaised()},
        {"recess", OstrelVisualStyle::recess()},
    };
    // Made without a parent; the layout then hands the button to the host, which deletes it.
    const auto checkBox = [](bool checked, bool enabled) {
        auto* box = new QCheckBox(QStringLiteral("Always on Top"));
        box->setChecked(checked);
        box->setEnabled(enabled);
        return box;
    };
    const ControlCase controls[] = {
        {"unchecked box", [&] { return checkBox(false, true); }},
        {"checked box", [&] { return checkBox(true, true); }},
        {"disabled unchecked box", [&] { return checkBox(false, false); }},
        {"unchecked radio button", [] { return new QRadioButton(QStringLiteral("Static")); }},
    };
    for (const SurfaceCase& surface : surfaces) {
        for (const ControlCase& control : controls) {
            SCOPED_TRACE(std::string(control.what) + " on the " + surface.name);
            QWidget host;
            // Starts from the dark palette and puts the surface in as the window colour; the host
            // fills its background with it, so the button is drawn over exactly that surface.
            QPalette palette = OstrelDarkAppearance::palette(host.palette());
            palette.setColor(QPalette::Window, surface.color);
            host.setPalette(palette);
            host.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            QAbstractButton* button = control.make();
            layout->addWidget(button);
            host.resize(host.sizeHint());
            const QImage image = picture(host);
            // Radio buttons and check boxes have their own indicator widths in the style.
            const int indicator = button->style()->pixelMetric(qobject_cast<QRadioButton*>(button) != nullptr
                                                                   ? QStyle::PM_ExclusiveIndicatorWidth
                                                                   : QStyle::PM_IndicatorWidth,
                                                               nullptr, button);
            // The indicator's width from the button's left edge, over its full height, so only the
            // box and not the title counts toward the contrast.
            const QRect box(button->x(), button->y(), indicator, button->height());
            // At least 40 levels of lightness between the surface and some pixel of the indicator.
            EXPECT_GE(contrastWithin(image, box, surface.color), 40);
        }
    }
}

TEST(DarkAppearance, AnUncheckedMenuItemShowsItsBoxAndACheckedOneItsMark) {
    const LightDesktop desktop;
    OpenedWindows opened;
    std::vector<QImage> pictures;
    QRect checkArea;
    for (const bool on : {false, true}) {
        // The menu is made afresh after each change, so it shows the current state of the setting.
        opened.window.alwaysOnTop->setValue(on);
        QMenu* menu = opened.keep(opened.view->makeContextMenu());
        const QImage image = picture(*menu);
        // value() gives null when the menu has fewer than two actions, which the next assertion
        // catches.
        QAction* top = menu->actions().value(1);
        ASSERT_TRUE(top && top->isCheckable());
        const QRect item = menu->actionGeometry(top);
        // The box sits before the title, in the item's first square.
        checkArea = QRect(item.left(), item.top(), item.height(), item.height());
        // Taken as the item's background, sampled two pixels inside its right edge at half its
        // height.
        const QColor face = image.pixelColor(item.right() - 2, item.center().y());
        EXPECT_GE(contrastWithin(image, checkArea, face), 30) << (on ? "checked" : "unchecked");
        pictures.push_back(image);
    }
    // Both states share the same geometry, so the last check area serves for both. The square must
    // differ between them, so the check shows as more than the empty box.
    EXPECT_NE(pictures[0].copy(checkArea), pictures[1].copy(checkArea));
}

TEST(DarkAppearance, AScrollBarsHandleStandsOutFromItsGroove) {
    QWidget host;
    host.setPalette(OstrelDarkAppearance::palette(host.palette()));
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    auto* area = new QScrollArea(&host);
    area->setFixedSize(200, 120);
    OstrelDarkAppearance::adoptScrollBars(*area);
    auto* content = new QWidget;
    // Ten times taller than the area, so the vertical bar appears with a short handle, resting at
    // the top because nothing has scrolled.
    content->setFixedSize(180, 1200);
    area->setWidget(content);
    layout->addWidget(area);
    host.show();
    // Lets showing and layout settle, so the scroll bar's visibility and geometry are current
    // before the picture is taken.
    QCoreApplication::processEvents();
    const QImage image = picture(host);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The picture is of the host, so the bar's origin is mapped into the host's coordinates.
    const QPoint origin = bar->mapTo(&host, QPoint(0, 0));
    const int middle = origin.x() + bar->width() / 2;
    // At the top the handle, near the bottom only the groove.
    const QColor handle = image.pixelColor(middle, origin.y() + 6);
    const QColor groove = image.pixelColor(middle, origin.y() + bar->height() - 6);
    // The handle must be at least 50 levels lighter than the groove.
    EXPECT_GE(handle.lightness() - groove.lightness(), 50) << handle << " over " << groove;
}

TEST(DarkAppearance, DisabledTextReadsOnTheCanvas) {
    QWidget host;
    host.setPalette(OstrelDarkAppearance::palette(host.palette()));
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    auto* label = new QLabel(QStringLiteral("Resetting…"));
    label->setEnabled(false);
    layout->addWidget(label);
    host.resize(host.sizeHint());
    const QImage image = picture(host);
    // The label's rectangle is compared with the canvas colour, the one the dark palette is
    // expected to fill the host with; disabled text must differ from it by at least 100.
    EXPECT_GE(contrastWithin(image, label->geometry(), OstrelVisualStyle::canvas()), 100);
}

} // namespace
