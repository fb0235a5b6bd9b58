#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

class QPainter;

// The tray icon: a circle around the product's initial, mirrored, drawn in one colour on a transparent
// 18 × 18 point square. The desktop does not tint tray icons, so it is drawn in the palette's text
// colour instead.
namespace OstrelMenuIcon {

inline constexpr double side = 18;

// Draws the icon into the square (0, 0)-(18, 18) of the painter's coordinates.
void paint(QPainter& painter, const QColor& color);

// The icon at a device pixel ratio.
QImage image(const QColor& color, double devicePixelRatio);

// The icon at one and two device pixels per point.
QIcon icon(const QColor& color);

// The status menu's connection mark: a filled circle when connected, an empty one otherwise.
QIcon connectionMark(bool connected, const QColor& color);

} // namespace OstrelMenuIcon
