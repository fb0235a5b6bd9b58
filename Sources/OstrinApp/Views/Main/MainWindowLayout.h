#pragma once

#include <optional>

// The main window's sizing rules, as pure functions of the space offered (points). The widgets only
// apply what these return.
namespace MainWindowLayout {

// Below this width the live layout uses the compact toolbar and tighter insets.
inline constexpr double compactToolbarWidth = 640;
// Below this width the compact toolbar's switch reads "Top" and the pedal view is compact.
inline constexpr double shortLabelWidth = 440;
// Below this height the pedal view is compact.
inline constexpr double compactPedalHeight = 270;
// Below this available height the edit layout is compact.
inline constexpr double compactEditHeight = 836;
inline constexpr double editColumnMaximumWidth = 1120;
inline constexpr double editHorizontalInset = 20;
// Changes of the measured edit column of this size or less are ignored, so that the window's resize
// and the column's re-measure settle instead of oscillating.
inline constexpr double editHeightTolerance = 1;

enum class LiveToolbar { wide, compact };

struct LiveLayout {
    LiveToolbar toolbar = LiveToolbar::wide;
    // The compact toolbar's switch reads "Top" instead of "Always on Top".
    bool shortLabel = false;
    bool compactPedal = false;
    double inset = 10;
    double spacing = 2;
};

struct EditLayout {
    bool compact = false;
    double spacing = 10;
    double topInset = 10;
    double bottomInset = 20;
    // The preset bar's vertical inset.
    double presetBarVerticalInset = 14;
    // Fixed height of the device editor; none in the roomy layout.
    std::optional<double> editorHeight;
};

LiveLayout liveLayout(double width, double height) noexcept;
EditLayout editLayout(double availableEditHeight) noexcept;
// Whether a newly measured edit column height replaces the kept one.
bool editHeightChanged(double kept, double measured) noexcept;

} // namespace MainWindowLayout
