#pragma once

#include "Preset/ZI3PresetEnums.h"

#include <QColor>
#include <QLinearGradient>

// The one palette of every window: the controller drawn as dark, slightly lit hardware on a dark
// canvas. Each member is built once, on first use, and shared; views never build these colours anew.
// All colours are sRGB with opacity 1.
namespace OstrelVisualStyle {

const QColor& canvas();      // window background, lower end of the canvas gradient
const QColor& canvasTop();   // upper end of the canvas gradient
const QColor& panel();       // fill of a flat panel
const QColor& panelRaised(); // fill of an elevated panel
const QColor& recess();      // sunken areas (switch cards, wells)
const QColor& cyan();        // accent: primary buttons, the wordmark, the treadle's level bar, the cyan lamp
const QColor& yellow();      // the yellow lamp
const QColor& red();         // the red lamp
const QColor& green();       // the green lamp and the lights that show a live connection

// Both gradients are in object coordinates (0...1 over the bounding box of whatever they fill), so
// one instance serves every shape. canvasGradient runs from canvasTop at the top centre to canvas at
// the bottom centre; hardwareGradient from grey 0.16 at the top-leading corner to grey 0.10 at the
// bottom-trailing one.
const QLinearGradient& canvasGradient();
const QLinearGradient& hardwareGradient();

} // namespace OstrelVisualStyle

// Stand-ins for the desktop's semantic colours where a view takes the system's default.
namespace OstrelSystemColor {

// Secondary label text on the dark canvas: white at 55 %.
const QColor& secondaryLabel();

} // namespace OstrelSystemColor

// The on-screen colour of a switch's lamp colour. Red, yellow, green and cyan are the palette members
// themselves; orange and purple are fixed colours outside the palette.
const QColor& displayColor(ZI3SwitchColor color) noexcept;

// An sRGB colour from components in 0...1 and an opacity.
QColor ostrelColor(double red, double green, double blue, double opacity = 1.0);

// An opaque sRGB grey of the given white level.
QColor ostrelGrey(double white, double opacity = 1.0);

// `color` with its opacity multiplied by `opacity` (clamped to 0...1; not a number counts as 0).
QColor withOpacity(const QColor& color, double opacity);
