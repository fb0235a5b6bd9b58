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

// The widths (points) that the parts of a toolbar row ask for, each whole, and the spacing between
// them. The row's flexible space between the reset control and the switch takes no spacing.
struct ToolbarParts {
    // The connection lamp, with its caption where it has one.
    double lamp = 0;
    // The service control in its current state, with its error button when shown.
    double status = 0;
    double resetControl = 0;
    // The "Always on Top" switch with its full title, and titled "Top".
    double fullSwitch = 0;
    double shortSwitch = 0;
    double edit = 0;
    double spacing = 0;
};

// How a live toolbar fits its parts into its width without cutting the status. Room is made in this
// order until the row fits: the switch reads "Top", then the reset control moves to a second row under
// the others (where the switch reads "Always on Top" again when that fits). Only when even that leaves
// the status less than it asks for is it cut, to `statusWidth`.
struct ToolbarArrangement {
    bool shortSwitchTitle = false;
    bool resetControlBelow = false;
    double statusWidth = 0;

    bool operator==(const ToolbarArrangement&) const = default;
};

LiveLayout liveLayout(double width, double height) noexcept;
// `width` is the room inside the toolbar's margins; `shortSwitchTitle` forces the short title, as
// the compact toolbar has it below 440 points.
ToolbarArrangement arrangeToolbar(double width, const ToolbarParts& parts, bool shortSwitchTitle) noexcept;
EditLayout editLayout(double availableEditHeight) noexcept;
// Whether a newly measured edit column height replaces the kept one.
bool editHeightChanged(double kept, double measured) noexcept;

} // namespace MainWindowLayout
