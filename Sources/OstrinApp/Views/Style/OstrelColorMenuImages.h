#pragma once

#include "Preset/ZI3PresetEnums.h"

#include <QIcon>
#include <QRectF>

class QPainter;

// Menu images of the switch colours: an 18 x 18 point rounded square in the colour's on-screen colour,
// with a tick when selected. The icon draws itself at whatever size and resolution a menu asks for;
// no bitmap is stored.
namespace OstrelColorMenuImages {

inline constexpr double side = 18.0;

QIcon swatch(ZI3SwitchColor color, bool selected);

// Draws the swatch into `rect`, its 18 x 18 point design scaled to fit.
void paint(QPainter& painter, const QRectF& rect, ZI3SwitchColor color, bool selected);

} // namespace OstrelColorMenuImages
