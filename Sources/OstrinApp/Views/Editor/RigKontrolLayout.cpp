/*
 * Computes every rectangle of the editor surface from its size in one pass; cell then maps a
 * switch number onto those rectangles. Widths and heights are clamped at zero, so a surface too
 * small for its insets gives empty rectangles, never negative ones.
 */
#include "Editor/RigKontrolLayout.h"

#include <algorithm>

RigKontrolLayout::Metrics RigKontrolLayout::metrics(bool compact) {
    // In field order: outer inset, header height, row vertical inset, rail height, toe cell
    // height, pedal inset.
    return compact ? Metrics{6, 38, 4, 6, 204, 8} : Metrics{10, 54, 6, 9, 216, 12};
}

QSizeF RigKontrolLayout::surfaceSize(const QSizeF& offered, std::optional<double> height) {
    if (height) {
        return {offered.width(), *height};
    }
    // The width fits both ways: offered 1000 × 500 gives min(1000, 860) = 860 wide, 500 high;
    // offered 1000 × 700 gives 1000 wide, about 581 high.
    const double width = std::min(offered.width(), offered.height() * aspectRatio);
    return {width, width / aspectRatio};
}

namespace {

std::array<QRectF, 4> cellsOf(const QRectF& row, double verticalInset) {
    const QRectF inner = row.adjusted(RigKontrolLayout::rowHorizontalInset, verticalInset,
                                      -RigKontrolLayout::rowHorizontalInset, -verticalInset);
    // Four cells share the inner width less three gaps: an inner width of 400 gives cells (400 −
    // 24) / 4 = 94 wide.
    const double width = std::max(0.0, (inner.width() - 3 * RigKontrolLayout::rowSpacing) / 4);
    std::array<QRectF, 4> cells;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        cells[index] =
            QRectF(inner.left() + static_cast<double>(index) * (width + RigKontrolLayout::rowSpacing),
                   inner.top(), width, std::max(0.0, inner.height()));
    }
    return cells;
}

} // namespace

RigKontrolLayout RigKontrolLayout::forSize(const QSizeF& size, bool compact, double inspectorHeight) {
    const Metrics measures = metrics(compact);
    RigKontrolLayout layout;
    const QRectF content =
        QRectF(QPointF(0, 0), size)
            .adjusted(measures.outerInset, measures.outerInset, -measures.outerInset, -measures.outerInset);
    // The pedal column's share is of the whole width, not of the inset content: 1000 px gives a
    // column 205 px wide.
    const double pedalWidth = pedalColumnShare * size.width();
    layout.pedalColumn = QRectF(content.right() - pedalWidth, content.top(), pedalWidth, content.height());
    layout.leftPart = QRectF(content.left(), content.top(),
                             std::max(0.0, content.width() - columnSpacing - pedalWidth), content.height());

    layout.header =
        QRectF(layout.leftPart.left(), layout.leftPart.top(), layout.leftPart.width(), measures.headerHeight);
    // The two rows split what is left under the header, minus the rail, equally.
    const double rowHeight =
        std::max(0.0, (layout.leftPart.height() - measures.headerHeight - measures.railHeight) / 2);
    layout.upperRow =
        QRectF(layout.leftPart.left(), layout.header.bottom(), layout.leftPart.width(), rowHeight);
    layout.rail = QRectF(layout.leftPart.left(), layout.upperRow.bottom(), layout.leftPart.width(),
                         measures.railHeight);
    layout.lowerRow =
        QRectF(layout.leftPart.left(), layout.rail.bottom(), layout.leftPart.width(), rowHeight);
    layout.upperCells = cellsOf(layout.upperRow, measures.rowVerticalInset);
    layout.lowerCells = cellsOf(layout.lowerRow, measures.rowVerticalInset);

    const QRectF pedal = layout.pedalColumn.adjusted(measures.pedalInset, measures.pedalInset,
                                                     -measures.pedalInset, -measures.pedalInset);
    // The toe cell keeps its fixed height unless the pedal column is shorter.
    const double toeHeight = std::min(measures.toeCellHeight, std::max(0.0, pedal.height()));
    layout.toeCell = QRectF(pedal.left(), pedal.top(), pedal.width(), toeHeight);
    // Below the toe cell, less one spacing above the readout and one between the readout and the
    // settings.
    const double below = std::max(0.0, pedal.bottom() - layout.toeCell.bottom() - 2 * pedalSpacing);
    // The settings get their asked height when it fits; the readout takes the rest, which may be
    // zero.
    const double settings = std::min(inspectorHeight, below);
    layout.inspector = QRectF(pedal.left(), pedal.bottom() - settings, pedal.width(), settings);
    layout.readout = QRectF(pedal.left(), layout.toeCell.bottom() + pedalSpacing, pedal.width(),
                            std::max(0.0, below - settings));
    return layout;
}

QRectF RigKontrolLayout::cell(std::int64_t index) const {
    // Both rows are searched; switch 9 gives the toe cell and any other number an empty rectangle.
    for (std::size_t place = 0; place < upperSwitches.size(); ++place) {
        if (upperSwitches[place] == index) {
            return upperCells[place];
        }
        if (lowerSwitches[place] == index) {
            return lowerCells[place];
        }
    }
    return index == 9 ? toeCell : QRectF();
}
