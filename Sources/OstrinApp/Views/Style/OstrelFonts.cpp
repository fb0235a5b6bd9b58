/*
 * Turns drawing sizes into point sizes for a device's logical DPI, and builds the unhinted,
 * antialiased fonts the views draw with.
 */
#include "Style/OstrelFonts.h"

#include <QPaintDevice>
#include <cmath>

namespace OstrelFonts {

double pointSize(double size, const QPaintDevice& device) {
    const int dpi = device.logicalDpiY();
    // A size that is not finite or not above zero becomes 1, and a DPI of zero or less counts as
    // 96.
    const double safeSize = std::isfinite(size) && size > 0 ? size : 1.0;
    // Size 12 at 96 DPI gives 9 points; at 120 DPI, 7.2.
    return safeSize * 72.0 / (dpi > 0 ? dpi : 96);
}

namespace {

QFont makeFont(const QString& family, double size, QFont::Weight weight, const QPaintDevice& device) {
    QFont font(family);
    font.setPointSizeF(pointSize(size, device));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

QFont system(double size, QFont::Weight weight, const QPaintDevice& device, Design design) {
    return makeFont(design == Design::monospaced ? monospacedFamily : systemFamily, size, weight, device);
}

QFont wordmark(double size, const QPaintDevice& device) {
    return makeFont(wordmarkFamily, size, QFont::Bold, device);
}

QFont withTracking(QFont font, double tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, std::isfinite(tracking) ? tracking : 0.0);
    return font;
}

} // namespace OstrelFonts
