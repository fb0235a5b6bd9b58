/*
 * Builds the shared palette. Each colour and gradient is a function-local static, made on its
 * first call and returned by reference, so every caller shares one instance. ostrelColor converts
 * double components to the floats QColor::fromRgbF takes, and ostrelGrey and withOpacity are built
 * on it. displayColor maps a switch's lamp colour onto palette members or onto two fixed colours
 * of its own.
 */
#include "Style/OstrelVisualStyle.h"

#include <algorithm>
#include <cmath>

QColor ostrelColor(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(opacity));
}

QColor ostrelGrey(double white, double opacity) {
    return ostrelColor(white, white, white, opacity);
}

QColor withOpacity(const QColor& color, double opacity) {
    // std::clamp hands a NaN back unchanged, so NaN is caught first. Example: alpha 0.8 with
    // opacity 0.5 gives 0.4, and opacity 2 clamps to 1 and leaves 0.8.
    const double factor = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * factor));
    return result;
}

namespace OstrelVisualStyle {

const QColor& canvas() {
    static const QColor color = ostrelColor(0.035, 0.041, 0.052);
    return color;
}

const QColor& canvasTop() {
    static const QColor color = ostrelColor(0.065, 0.074, 0.088);
    return color;
}

const QColor& panel() {
    static const QColor color = ostrelColor(0.075, 0.082, 0.095);
    return color;
}

const QColor& panelRaised() {
    static const QColor color = ostrelColor(0.105, 0.112, 0.125);
    return color;
}

const QColor& recess() {
    static const QColor color = ostrelColor(0.022, 0.025, 0.031);
    return color;
}

const QColor& cyan() {
    static const QColor color = ostrelColor(0.32, 0.82, 1.0);
    return color;
}

const QColor& yellow() {
    static const QColor color = ostrelColor(1.0, 0.78, 0.18);
    return color;
}

const QColor& red() {
    static const QColor color = ostrelColor(1.0, 0.22, 0.24);
    return color;
}

const QColor& green() {
    static const QColor color = ostrelColor(0.28, 0.92, 0.42);
    return color;
}

namespace {

QLinearGradient objectGradient(QPointF start, QPointF end, const QColor& first, const QColor& second) {
    QLinearGradient gradient(start, end);
    // ObjectMode reads start and end as fractions of the filled shape's bounding box, which is why
    // one static gradient fits any shape.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0.0, first);
    gradient.setColorAt(1.0, second);
    return gradient;
}

} // namespace

const QLinearGradient& canvasGradient() {
    // x stays at 0.5 at both ends, so the gradient is purely vertical.
    static const QLinearGradient gradient = objectGradient({0.5, 0.0}, {0.5, 1.0}, canvasTop(), canvas());
    return gradient;
}

const QLinearGradient& hardwareGradient() {
    // The diagonal from (0,0) to (1,1) runs from the top-left corner to the bottom-right one.
    static const QLinearGradient gradient =
        objectGradient({0.0, 0.0}, {1.0, 1.0}, ostrelGrey(0.16), ostrelGrey(0.10));
    return gradient;
}

} // namespace OstrelVisualStyle

namespace OstrelSystemColor {

const QColor& secondaryLabel() {
    static const QColor color = ostrelGrey(1.0, 0.55);
    return color;
}

} // namespace OstrelSystemColor

const QColor& displayColor(ZI3SwitchColor color) noexcept {
    // These are statics because the function returns a reference, which must outlive the call.
    static const QColor orange = ostrelColor(1.0, 0.48, 0.12);
    static const QColor purple = ostrelColor(0.72, 0.40, 1.0);
    switch (color) {
    case ZI3SwitchColor::red:
        return OstrelVisualStyle::red();
    case ZI3SwitchColor::orange:
        return orange;
    case ZI3SwitchColor::yellow:
        return OstrelVisualStyle::yellow();
    case ZI3SwitchColor::green:
        return OstrelVisualStyle::green();
    case ZI3SwitchColor::cyan:
        return OstrelVisualStyle::cyan();
    case ZI3SwitchColor::purple:
        return purple;
    }
    // Reached only when `color` matches none of the cases above; it then falls back to the red
    // lamp.
    return OstrelVisualStyle::red();
}
