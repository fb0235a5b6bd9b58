/*
 * Turns the space offered to the main window into layout choices: which live toolbar, whether
 * labels and the pedal go compact, how a toolbar row fits its parts, and the edit page's insets
 * and editor height. Every function is pure and noexcept, so the widgets can call them on each
 * resize and simply apply the result.
 */
#include "Main/MainWindowLayout.h"

#include <algorithm>
#include <cmath>

namespace MainWindowLayout {

namespace {

constexpr double editorHeightReserve = 164;
constexpr double editorMinimumHeight = 480;
constexpr double editorMaximumHeight = 628;

} // namespace

LiveLayout liveLayout(double width, double height) noexcept {
    LiveLayout layout;
    const bool narrow = width < compactToolbarWidth;
    layout.toolbar = narrow ? LiveToolbar::compact : LiveToolbar::wide;
    layout.shortLabel = width < shortLabelWidth;
    // The pedal goes compact for either a short window or a narrow one. For example, 500 × 300
    // gives the compact toolbar (500 < 640) and an inset of 5, keeps the long label (500 ≥ 440),
    // and keeps the full pedal (300 ≥ 270).
    layout.compactPedal = height < compactPedalHeight || width < shortLabelWidth;
    layout.inset = narrow ? 5 : 10;
    return layout;
}

ToolbarArrangement arrangeToolbar(double width, const ToolbarParts& parts, bool shortSwitchTitle) noexcept {
    // The width of the first row: lamp, status, [reset control,] switch and "Edit", with one spacing
    // between neighbours.
    const auto firstRow = [&parts](bool shortTitle, bool resetBelow) {
        double total = parts.lamp + parts.status + (shortTitle ? parts.shortSwitch : parts.fullSwitch) +
                       parts.edit + 3 * parts.spacing;
        if (!resetBelow) {
            total += parts.resetControl + parts.spacing;
        }
        return total;
    };
    // The outer loop first keeps the reset control on the first row and only then moves it below.
    // Within each pass the inner loop tries the requested title before "Top", so the full title
    // returns on the second row whenever it fits there.
    for (const bool resetBelow : {false, true}) {
        // If the reset control is wider than the whole row, a second row cannot help, and the code
        // drops straight to the fallback.
        if (resetBelow && parts.resetControl > width) {
            break;
        }
        for (const bool shortTitle : {shortSwitchTitle, true}) {
            if (firstRow(shortTitle, resetBelow) <= width) {
                return {shortTitle, resetBelow, parts.status};
            }
        }
    }
    // Fallback: short title, reset control below, and the status gets whatever the rest of the
    // first row leaves. With lamp 20, status 200, short switch 40, edit 50, spacing 10 and width
    // 300, the row needs 340, so the status is cut to 300 − 140 = 160. The clamp keeps the result
    // from going negative.
    return {true, true, std::max(0.0, width - (firstRow(true, true) - parts.status))};
}

EditLayout editLayout(double availableEditHeight) noexcept {
    EditLayout layout;
    layout.compact = availableEditHeight < compactEditHeight;
    if (layout.compact) {
        layout.spacing = 6;
        layout.topInset = 6;
        layout.bottomInset = 6;
        layout.presetBarVerticalInset = 6;
        // The editor height is the available height less 164, held between 480 and 628. For
        // example, 700 gives 536, 600 is raised to 480, and 820 is capped at 628.
        layout.editorHeight = std::min(
            std::max(availableEditHeight - editorHeightReserve, editorMinimumHeight), editorMaximumHeight);
    }
    return layout;
}

bool editHeightChanged(double kept, double measured) noexcept {
    // The difference must exceed the tolerance. Kept 600 and measured 601 counts as unchanged;
    // 601.5 counts as a change.
    return std::abs(kept - measured) > editHeightTolerance;
}

} // namespace MainWindowLayout
