#include "Style/OstrelDarkAppearance.h"

#include "Style/OstrelVisualStyle.h"

#include <QAbstractScrollArea>
#include <QMenu>
#include <QScrollBar>

namespace {

// Lighter than every panel, so that an unchecked box stands out from the card it lies on; white text
// and check marks still read on it.
constexpr double boxWhite = 0.28;
// Styles paint a menu's face in its Base colour, a shade lighter: a menu keeps a darker one than the
// boxes, and its unchecked items' boxes show by their dark outline.
constexpr double menuFaceWhite = 0.15;
constexpr double disabledTextOpacity = 0.45;
constexpr double placeholderOpacity = 0.45;
// The edges of frames and separators: lit above, shaded below.
constexpr double lightWhite = 0.3;
constexpr double midlightWhite = 0.24;
constexpr double midWhite = 0.16;
constexpr double darkWhite = 0.06;

// Scroll bars as the desktop shows them over dark content: a rounded light handle that brightens
// under the pointer and while dragged, in a faint groove, no step arrows.
const QString scrollBarSheet = QStringLiteral(
    "QScrollBar { background: rgba(255, 255, 255, 10); border: none; margin: 0; }"
    "QScrollBar:vertical { width: 10px; }"
    "QScrollBar:horizontal { height: 10px; }"
    "QScrollBar::handle { background: rgba(255, 255, 255, 95); border-radius: 3px; margin: 2px; }"
    "QScrollBar::handle:vertical { min-height: 24px; }"
    "QScrollBar::handle:horizontal { min-width: 24px; }"
    "QScrollBar::handle:hover { background: rgba(255, 255, 255, 140); }"
    "QScrollBar::handle:pressed { background: rgba(255, 255, 255, 170); }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");

QPalette menuPalette(const QPalette& dark) {
    QPalette palette = dark;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, ostrelGrey(menuFaceWhite));
    }
    return palette;
}

void adoptMenuTree(QMenu& menu, const QPalette& palette) {
    menu.setPalette(palette);
    for (QAction* action : menu.actions()) {
        if (QMenu* submenu = action->menu(); submenu != nullptr && submenu != &menu) {
            adoptMenuTree(*submenu, palette);
        }
    }
}

} // namespace

namespace OstrelDarkAppearance {

QPalette palette(const QPalette& base) {
    QPalette palette = base;
    const QColor box = ostrelGrey(boxWhite);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, OstrelVisualStyle::canvas());
        palette.setColor(group, QPalette::WindowText, Qt::white);
        palette.setColor(group, QPalette::Base, box);
        palette.setColor(group, QPalette::AlternateBase, OstrelVisualStyle::panelRaised());
        palette.setColor(group, QPalette::Text, Qt::white);
        palette.setColor(group, QPalette::Button, OstrelVisualStyle::panelRaised());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, OstrelVisualStyle::cyan());
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
        palette.setColor(group, QPalette::Light, ostrelGrey(lightWhite));
        palette.setColor(group, QPalette::PlaceholderText, ostrelGrey(1.0, placeholderOpacity));
    }
    const QColor disabledText = ostrelGrey(1.0, disabledTextOpacity);
    palette.setColor(QPalette::Disabled, QPalette::Window, OstrelVisualStyle::canvas());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Button, OstrelVisualStyle::panel());
    palette.setColor(QPalette::Disabled, QPalette::Base, box);
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, OstrelVisualStyle::panelRaised());
    palette.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(OstrelVisualStyle::cyan(), 0.5));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, ostrelGrey(1.0, placeholderOpacity / 2));
    // Styles etch a disabled menu item's text with the Light colour, which on a dark menu shows as a
    // blurred light copy of the text.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Midlight, ostrelGrey(midlightWhite));
        palette.setColor(group, QPalette::Mid, ostrelGrey(midWhite));
        palette.setColor(group, QPalette::Dark, ostrelGrey(darkWhite));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

void adopt(QWidget& window) {
    const QPalette dark = palette(window.palette());
    if (auto* menu = qobject_cast<QMenu*>(&window)) {
        adoptMenuTree(*menu, menuPalette(dark));
        return;
    }
    window.setPalette(dark);
    for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
        adoptScrollBars(*area);
    }
}

void adoptScrollBars(QAbstractScrollArea& area) {
    for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        bar->setStyleSheet(scrollBarSheet);
    }
}

} // namespace OstrelDarkAppearance
