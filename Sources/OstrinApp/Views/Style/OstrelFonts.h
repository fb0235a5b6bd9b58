#pragma once

#include <QFont>
#include <QString>

class QPaintDevice;

// Fonts of the drawn views. One point of a drawing is one device-independent pixel, fonts included:
// a size of 12 means text 12 pixels tall on a device of ratio 1, whatever the screen's DPI, so the
// font's point size is set to size x 72 / logical DPI of the device it is measured or drawn on
// (a fractional point size, because pixel sizes are whole numbers).
//
// The system font is DejaVu Sans; its monospaced design is DejaVu Sans Mono; DejaVu Sans Bold stands in
// for the rounded face of the drawn wordmark. Hinting is off so that fractional sizes keep their
// exact metrics on every machine.
namespace OstrelFonts {

enum class Design { standard, monospaced };

inline const QString systemFamily = QStringLiteral("DejaVu Sans");
inline const QString monospacedFamily = QStringLiteral("DejaVu Sans Mono");
inline const QString wordmarkFamily = QStringLiteral("DejaVu Sans");

// The system font at `size` points of the drawing, for text measured and drawn on `device`.
QFont system(double size, QFont::Weight weight, const QPaintDevice& device, Design design = Design::standard);

// The bold face that draws the wordmark when its picture is missing.
QFont wordmark(double size, const QPaintDevice& device);

// Adds `tracking` points after every character (negative values pull letters together).
QFont withTracking(QFont font, double tracking);

// The point size that makes text `size` device-independent pixels tall on `device`.
double pointSize(double size, const QPaintDevice& device);

} // namespace OstrelFonts
