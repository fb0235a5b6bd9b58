/*
 * Fits the preset name on one line, building each trial font as demibold system type at whatever
 * size the fitter tries.
 */
#include "Main/PresetNameFit.h"

#include "Style/OstrelFonts.h"

namespace PresetNameFit {

OstrelFittedText fit(const QString& name, double width, const QPaintDevice& device) {
    return OstrelFittedText::fit(
        name, [&device](double size) { return OstrelFonts::system(size, QFont::DemiBold, device); }, fullSize,
        width, 1, minimumScale, device);
}

} // namespace PresetNameFit
