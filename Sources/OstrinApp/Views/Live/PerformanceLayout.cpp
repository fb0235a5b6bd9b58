/*
 * Computes, as pure geometry, where each part of the live performance view goes, in two forms. The
 * full panel keeps the 1.82 width-to-height ratio, is centred in the offered space and is laid out
 * in a design space at least 620 wide, then drawn scaled. The compact panel is laid out directly
 * in the width and height given. Both split the inner area into a left part (presets above two
 * rows of four switch cells) and a treadle column (toe switch, percentage line, treadle area), and
 * the helpers keep every width and height at zero or more. The caller measures its texts first and
 * passes their heights in; compactPresetBlockWidth repeats compactPanel's arithmetic so the name
 * is measured at the width its block later gets.
 */
#include "Live/PerformanceLayout.h"

#include "Controls/OstrelInteractiveMetalSwitch.h"

#include <algorithm>
#include <cmath>

namespace PerformanceLayout {

namespace {

// The full panel.
constexpr double panelInset = 10;
constexpr double columnSpacing = 10;
constexpr double treadleColumnShare = 0.18;
constexpr double dividerHeight = 5;
constexpr double rowInset = 6;
constexpr double cellSpacing = 8;
constexpr double cellTopInset = 5;
constexpr double stripInsetX = 12;
constexpr double stripInsetY = 10;
constexpr double stripSpacing = 12;
constexpr double treadleColumnInset = 9;
constexpr double treadleColumnSpacing = 6;

// The compact panel.
constexpr double compactInset = 6;
constexpr double compactColumnSpacing = 6;
constexpr double compactTreadleMinimumWidth = 58;
constexpr double compactLeftSpacing = 4;
constexpr double compactHeaderSpacing = 4;
constexpr double compactPreviewSpacing = 5;
constexpr double compactCellSpacing = 4;
constexpr double compactTreadleInset = 4;
constexpr double compactTreadleSpacing = 4;
constexpr double compactToeHeight = 36;

// NaN, either infinity and any value at or below zero all become 0, so a broken size yields empty
// rectangles instead of negative ones.
double size(double value) {
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

// Four equal cells in a row, `spacing` apart.
std::array<QRectF, 4> cells(const QRectF& row, double spacing) {
    // A row 300 wide with spacing 8 gives cells 69 wide at offsets 0, 77, 154 and 231, the last
    // ending at 300; a row narrower than three spacings gives zero-width cells that are still
    // stepped by the spacing.
    const double width = std::max(0.0, (row.width() - 3 * spacing) / 4);
    std::array<QRectF, 4> result{};
    for (std::size_t index = 0; index < result.size(); ++index) {
        result[index] = QRectF(row.left() + static_cast<double>(index) * (width + spacing), row.top(), width,
                               row.height());
    }
    return result;
}

// A rectangle smaller than twice the inset collapses to zero size but keeps its corner shifted by
// dx and dy.
QRectF inset(const QRectF& rect, double dx, double dy) {
    const double width = std::max(0.0, rect.width() - 2 * dx);
    const double height = std::max(0.0, rect.height() - 2 * dy);
    return QRectF(rect.left() + dx, rect.top() + dy, width, height);
}

} // namespace

double clamped(double value, double low, double high) {
    // std::clamp passes NaN through, because every comparison with it is false, so NaN is caught
    // first.
    if (std::isnan(value)) {
        return low;
    }
    return std::clamp(value, low, high);
}

std::int64_t pedalPercentage(std::int64_t midiValue) {
    // Integer arithmetic: 64 x 100 / 127 = 50.39 gives 50, 1 gives 0.79 and so 1.
    const std::int64_t scaled = midiValue * 200 + (midiValue >= 0 ? 127 : -127);
    // The divisor 254 halves the doubled product, with truncation toward zero: 127 gives 25527 /
    // 254, so 100, and -64 gives -12927 / 254, so -50.
    return scaled / 254;
}

SwitchControlSizes SwitchControlSizes::forWidth(double width) {
    // At width 620 the cap is 40.3 and the label 16 (17.36 clamped), so labelHeight is 32; at the
    // compact width 360 they are 23.4 and 10.08.
    SwitchControlSizes sizes{};
    sizes.capDiameter = clamped(width * 0.065, 22, 44);
    sizes.labelSize = clamped(width * 0.028, 10, 16);
    sizes.labelHeight = 2 * sizes.labelSize;
    const QSizeF switchFrame = OstrelInteractiveMetalSwitch::idealFrameSize(
        sizes.capDiameter, OstrelInteractiveMetalSwitch::LightPlacement::above());
    sizes.idealHeight = 2 * controlInset + sizes.labelHeight + controlSpacing + switchFrame.height();
    return sizes;
}

QRectF FullPanel::toOffered(const QRectF& design) const {
    // Position and size are both multiplied by scale, then shifted by origin: design (10, 10, 100
    // x 50) at scale 0.5 from origin (20, 0) becomes (25, 5, 50 x 25).
    return QRectF(origin + design.topLeft() * scale, design.size() * scale);
}

FullPanel fullPanel(double offeredWidth, double offeredHeight, bool hasPrevious, bool hasNext,
                    double readoutLineHeightPerPoint) {
    FullPanel layout;
    const double offeredW = size(offeredWidth);
    const double offeredH = size(offeredHeight);
    layout.offered = QSizeF(offeredW, offeredH);
    // The largest 1.82 box that fits: 1000 x 400 offered gives w = 728, h = 400 and origin (136,
    // 0).
    layout.width = std::min(offeredW, offeredH * aspectRatio);
    layout.height = layout.width / aspectRatio;
    layout.origin = QPointF((offeredW - layout.width) / 2, (offeredH - layout.height) / 2);
    // Below 620 the layout is not squeezed but drawn smaller: w = 364 keeps W = 620 and gives
    // scale 0.587. An empty offered area gives w = 0 and scale 0, which the view checks before
    // drawing.
    const double W = std::max(layout.width, minimumDesignWidth);
    const double H = W / aspectRatio;
    layout.designWidth = W;
    layout.designHeight = H;
    layout.scale = layout.width / W;
    layout.panel = QRectF(0, 0, W, H);

    layout.presetNumberSize = clamped(W * 0.047, 23, 31);
    layout.presetNameSize = clamped(W * 0.035, 19, 23);
    layout.previewCodeSize = clamped(W * 0.024, 12, 16);
    layout.previewNameSize = clamped(W * 0.026, 14, 17);
    layout.readoutSize = clamped(W * 0.046, 27, 42);
    layout.treadleNumberSize = clamped(W * 0.052, 30, 48);
    layout.controls = SwitchControlSizes::forWidth(W);

    const QRectF inner = inset(layout.panel, panelInset, panelInset);
    // At W = 620 the treadle column is 111.6 wide and, from an inner width of 600, the left column
    // gets 478.4.
    const double treadleWidth = W * treadleColumnShare;
    const double leftWidth = std::max(0.0, inner.width() - columnSpacing - treadleWidth);
    layout.leftColumn = QRectF(inner.left(), inner.top(), leftWidth, inner.height());
    layout.treadleColumn =
        QRectF(layout.leftColumn.right() + columnSpacing, inner.top(), treadleWidth, inner.height());

    // The strip: the previews P wide on either side of the current preset.
    const double stripHeight = clamped(W * 0.13, 76, 118);
    // At W = 620 both the strip height and the preview width come to 80.6.
    layout.previewWidth = clamped(W * 0.13, 76, 116);
    layout.strip = QRectF(layout.leftColumn.topLeft(), QSizeF(leftWidth, stripHeight));
    const QRectF stripInner = layout.strip.adjusted(stripInsetX, stripInsetY, -stripInsetX, -stripInsetY);
    double left = stripInner.left();
    double right = stripInner.right();
    // Each present preview is taken off its end of the strip, and the current preset takes what
    // remains; an absent one leaves its optional empty and the current preset the space. At W =
    // 620, with both, the current preset is 454.4 - 2 x 92.6 = 269.2 wide.
    if (hasPrevious) {
        layout.previousPreview = QRectF(left, stripInner.top(), layout.previewWidth, stripInner.height());
        left += layout.previewWidth + stripSpacing;
    }
    if (hasNext) {
        layout.nextPreview =
            QRectF(right - layout.previewWidth, stripInner.top(), layout.previewWidth, stripInner.height());
        right -= layout.previewWidth + stripSpacing;
    }
    layout.currentPreset = QRectF(left, stripInner.top(), std::max(0.0, right - left), stripInner.height());

    // Two rows share what the strip and the divider leave.
    const double rowHeight = std::max(0.0, (layout.leftColumn.height() - stripHeight - dividerHeight) / 2);
    // Strip, upper row, divider and lower row stack without gaps, so the lower row ends on the
    // left column's bottom; at W = 620 each row is (320.66 - 80.6 - 5) / 2 = 117.5 high.
    layout.upperRowArea = QRectF(layout.leftColumn.left(), layout.strip.bottom(), leftWidth, rowHeight);
    layout.divider = QRectF(layout.leftColumn.left(), layout.upperRowArea.bottom(), leftWidth, dividerHeight);
    layout.lowerRowArea = QRectF(layout.leftColumn.left(), layout.divider.bottom(), leftWidth, rowHeight);
    layout.upperCells = cells(inset(layout.upperRowArea, rowInset, rowInset), cellSpacing);
    layout.lowerCells = cells(inset(layout.lowerRowArea, rowInset, rowInset), cellSpacing);
    // Only the top and bottom are inset; the bottom margin grows with W (9.3 at 620) and controlIn
    // takes these margins off a card.
    layout.cellContent = QMarginsF(0, cellTopInset, 0, clamped(W * 0.015, 8, 24));

    // The treadle column: the toe switch at its own height, the readout's line, the treadle below.
    const QRectF column = inset(layout.treadleColumn, treadleColumnInset, treadleColumnInset);
    // The toe switch gets the same ideal height as the row controls, sized from W.
    layout.toeSwitchControl = QRectF(column.topLeft(), QSizeF(column.width(), layout.controls.idealHeight));
    // The readout's font is readoutSize points, so its line is that size times the measured height
    // per point.
    const double readoutHeight = layout.readoutSize * size(readoutLineHeightPerPoint);
    layout.readout = QRectF(column.left(), layout.toeSwitchControl.bottom() + treadleColumnSpacing,
                            column.width(), readoutHeight);
    const double treadleTop = layout.readout.bottom() + treadleColumnSpacing;
    // The treadle takes what is left, and nothing when the toe switch and readout already overrun
    // the column.
    layout.treadleArea =
        QRectF(column.left(), treadleTop, column.width(), std::max(0.0, column.bottom() - treadleTop));
    return layout;
}

// Must follow compactPanel's widths step for step, so the name wraps at the width its block
// receives. At width 360: inner 348, treadle 64.8 (18% beats 58), left 277.2, block 277.2 - 64 =
// 213.2.
double compactPresetBlockWidth(double width) {
    const double inner = std::max(0.0, size(width) - 2 * compactInset);
    const double treadle = std::max(size(width) * treadleColumnShare, compactTreadleMinimumWidth);
    const double left = std::max(0.0, inner - compactColumnSpacing - treadle);
    return std::max(0.0, left - 2 * (compactChevronWidth + compactHeaderSpacing));
}

CompactPanel compactPanel(double width, double height, const CompactMeasures& measures) {
    CompactPanel layout;
    const double panelWidth = size(width);
    const double panelHeight = size(height);
    layout.panel = QRectF(0, 0, panelWidth, panelHeight);
    const QRectF inner = inset(layout.panel, compactInset, compactInset);
    // Unlike the full panel, the treadle column never falls below 58, so narrow panels take the
    // loss from the left part.
    const double treadleWidth = std::max(panelWidth * treadleColumnShare, compactTreadleMinimumWidth);
    const double leftWidth = std::max(0.0, inner.width() - compactColumnSpacing - treadleWidth);
    layout.leftPart = QRectF(inner.left(), inner.top(), leftWidth, inner.height());
    layout.treadlePart =
        QRectF(layout.leftPart.right() + compactColumnSpacing, inner.top(), treadleWidth, inner.height());

    const QRectF& left = layout.leftPart;
    // The header is never lower than a chevron, and grows with a name that wraps onto more lines.
    const double headerHeight = std::max(compactChevronHeight, size(measures.presetBlockHeight));
    layout.header = QRectF(left.left(), left.top(), leftWidth, headerHeight);
    // Both chevrons are centred vertically on the header, whatever its height.
    const double chevronTop = layout.header.center().y() - compactChevronHeight / 2;
    layout.previousChevron = QRectF(left.left(), chevronTop, compactChevronWidth, compactChevronHeight);
    layout.nextChevron =
        QRectF(left.right() - compactChevronWidth, chevronTop, compactChevronWidth, compactChevronHeight);
    // The block starts 4 after the previous chevron and, with the width from
    // compactPresetBlockWidth, ends 4 before the next one: 32 + 213.2 = 245.2 against 277.2 - 28 =
    // 249.2 at width 360.
    layout.presetBlock = QRectF(layout.previousChevron.right() + compactHeaderSpacing, layout.header.top(),
                                compactPresetBlockWidth(panelWidth), headerHeight);

    const double previewsTop = layout.header.bottom() + compactLeftSpacing;
    const double previewsHeight = size(measures.previewsLineHeight);
    // The previews line is split into two halves 5 apart, whether or not both previews are shown.
    const double previewWidth = std::max(0.0, (leftWidth - compactPreviewSpacing) / 2);
    layout.previousPreview = QRectF(left.left(), previewsTop, previewWidth, previewsHeight);
    layout.nextPreview = QRectF(layout.previousPreview.right() + compactPreviewSpacing, previewsTop,
                                previewWidth, previewsHeight);

    const double rowsTop = layout.previousPreview.bottom() + compactLeftSpacing;
    // Only the gap between the rows is subtracted here, the one above them being in rowsTop, so
    // the lower row ends on the left part's bottom.
    const double rowHeight = std::max(0.0, (left.bottom() - rowsTop - compactLeftSpacing) / 2);
    layout.upperCells = cells(QRectF(left.left(), rowsTop, leftWidth, rowHeight), compactCellSpacing);
    layout.lowerCells =
        cells(QRectF(left.left(), rowsTop + rowHeight + compactLeftSpacing, leftWidth, rowHeight),
              compactCellSpacing);

    const QRectF treadle = inset(layout.treadlePart, compactTreadleInset, compactTreadleInset);
    // In the compact panel the toe switch has a fixed height of 36, and the percentage line its
    // measured height.
    layout.toeSwitchControl = QRectF(treadle.topLeft(), QSizeF(treadle.width(), compactToeHeight));
    layout.percent = QRectF(treadle.left(), layout.toeSwitchControl.bottom() + compactTreadleSpacing,
                            treadle.width(), size(measures.percentLineHeight));
    const double areaTop = layout.percent.bottom() + compactTreadleSpacing;
    layout.treadleArea =
        QRectF(treadle.left(), areaTop, treadle.width(), std::max(0.0, treadle.bottom() - areaTop));
    return layout;
}

} // namespace PerformanceLayout
