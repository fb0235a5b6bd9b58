#pragma once

#include <QMarginsF>
#include <QRectF>
#include <array>
#include <cstdint>
#include <optional>

// Where everything of the live performance view goes, as pure functions of the space offered. Sizes
// are points; the full panel's rectangles are in its design space (origin at the panel's top-left),
// which the view draws scaled by `scale` from `origin`.
namespace PerformanceLayout {

// The switches of the two rows, left to right, and the pedal's toe switch.
inline constexpr std::array<std::int64_t, 4> upperRow{5, 6, 7, 8};
inline constexpr std::array<std::int64_t, 4> lowerRow{1, 2, 3, 4};
inline constexpr std::int64_t toeSwitch = 9;

// The full panel keeps this width-to-height ratio and is laid out at least this wide.
inline constexpr double aspectRatio = 1.82;
inline constexpr double minimumDesignWidth = 620;
// The width from which the compact layout's switch controls take their sizes.
inline constexpr double compactControlWidth = 360;

// `value` limited to low...high; not a number gives low.
double clamped(double value, double low, double high);

// The pedal's MIDI value as a whole percentage, halves rounded away from zero; values outside 0...127
// are taken as they are.
std::int64_t pedalPercentage(std::int64_t midiValue);

// A live switch control laid out from `width` (the full panel's design width, or the compact width).
struct SwitchControlSizes {
    double capDiameter; // width x 0.065 in 22...44
    double labelSize;   // width x 0.028 in 10...16
    double labelHeight; // two lines of the label: 2 x labelSize
    double idealHeight; // the full layout's control: insets, label, spacing and the switch

    static SwitchControlSizes forWidth(double width);
};
// The full layout's control: the label's row over the switch, 4 apart, inset 3.
inline constexpr double controlSpacing = 4;
inline constexpr double controlInset = 3;

struct FullPanel {
    // The space offered and the panel's place in it (w x h, centred, top-left corner at `origin`).
    QSizeF offered;
    QPointF origin;
    double width = 0;  // w: the drawn width
    double height = 0; // h = w / 1.82
    // Design space: W = max(w, 620), H = W / 1.82, drawn scaled by w / W.
    double designWidth = 0;
    double designHeight = 0;
    double scale = 0;

    QRectF panel; // 0, 0, W, H
    QRectF leftColumn;
    QRectF strip;
    std::optional<QRectF> previousPreview; // present when there is a preset to go back to
    QRectF currentPreset;
    std::optional<QRectF> nextPreview;
    double previewWidth = 0; // P

    QRectF upperRowArea;
    QRectF divider;
    QRectF lowerRowArea;
    std::array<QRectF, 4> upperCells{}; // the cards; switch controls are inset by cellContent
    std::array<QRectF, 4> lowerCells{};
    QMarginsF cellContent;

    QRectF treadleColumn; // its card
    QRectF toeSwitchControl;
    QRectF readout;
    QRectF treadleArea;

    // Font sizes.
    double presetNumberSize = 0;  // W x 0.047 in 23...31
    double presetNameSize = 0;    // W x 0.035 in 19...23
    double previewCodeSize = 0;   // W x 0.024 in 12...16
    double previewNameSize = 0;   // W x 0.026 in 14...17
    double readoutSize = 0;       // W x 0.046 in 27...42
    double treadleNumberSize = 0; // W x 0.052 in 30...48

    SwitchControlSizes controls{};

    // The switch control's rectangle in a card.
    QRectF controlIn(const QRectF& cell) const { return cell.marginsRemoved(cellContent); }
    // A rectangle of design space in the offered area's coordinates.
    QRectF toOffered(const QRectF& design) const;
};

// The full panel in `offeredWidth` x `offeredHeight`, with or without its two previews. The percentage
// readout is one line of the monospaced bold font; `readoutLineHeightPerPoint` is that font's line
// height divided by its size. Sizes that are not finite or negative count as 0.
FullPanel fullPanel(double offeredWidth, double offeredHeight, bool hasPrevious, bool hasNext,
                    double readoutLineHeightPerPoint);

// What the compact layout needs measured from its texts, in points.
struct CompactMeasures {
    double presetBlockHeight;  // the code over the name, as the name wraps in the block's width
    double previewsLineHeight; // the previews' line: one line of text, or the blank of a missing one
    double percentLineHeight;  // one line of the percentage
};

struct CompactPanel {
    QRectF panel;
    QRectF leftPart;
    QRectF header;
    QRectF previousChevron;
    QRectF presetBlock;
    QRectF nextChevron;
    QRectF previousPreview; // half of the previews line each
    QRectF nextPreview;
    std::array<QRectF, 4> upperCells{};
    std::array<QRectF, 4> lowerCells{};
    QRectF treadlePart;
    QRectF toeSwitchControl;
    QRectF percent;
    QRectF treadleArea;
};

// Sizes of the compact layout's fixed parts.
inline constexpr double compactChevronWidth = 28;
inline constexpr double compactChevronHeight = 24;
inline constexpr double compactBlankPreviewHeight = 11;

// The width the compact preset block has for its name, between the chevrons of a panel `width` wide.
double compactPresetBlockWidth(double width);

CompactPanel compactPanel(double width, double height, const CompactMeasures& measures);

} // namespace PerformanceLayout
