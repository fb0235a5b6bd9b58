#pragma once

#include "Support/OstrelFittedText.h"

class QPaintDevice;

// The active preset's name in the preset bar: one line at 28 points, shrunk as far as 70 % of that to
// fit its width, and cut with an ellipsis only when even the smallest size is too wide.
namespace PresetNameFit {

inline constexpr double fullSize = 28;
inline constexpr double minimumScale = 0.7;

OstrelFittedText fit(const QString& name, double width, const QPaintDevice& device);

} // namespace PresetNameFit
