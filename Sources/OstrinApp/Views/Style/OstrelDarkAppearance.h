#pragma once

#include <QPalette>

class QAbstractScrollArea;
class QWidget;

// The dark appearance of the main window and the Updates window: light text on the canvas, controls
// on the raised panel colour, the accent on the default button and the progress indicator.
//
// Menus, popups and alerts are windows of their own and take no palette from the view that opens
// them; a dark view gives them this one through adopt(). The menu bar's menus and the application-
// modal alerts and panels follow the desktop and never get it.
namespace OstrelDarkAppearance {

// `base` with the roles of the dark appearance. Boxes that a style fills with the Base colour (check
// boxes, radio buttons, text fields, the check boxes of menu items) are a lighter grey than the
// panels around them, and disabled texts stay legible on the canvas.
QPalette palette(const QPalette& base);

// Gives a window that a dark view opens (a menu, a popup, an alert) the dark appearance: its palette
// (for a menu also its submenus' as they are now) and its scroll bars.
void adopt(QWidget& window);

// Scroll bars that show on the dark panels: a light handle in a faint groove, without arrows.
void adoptScrollBars(QAbstractScrollArea& area);

} // namespace OstrelDarkAppearance
