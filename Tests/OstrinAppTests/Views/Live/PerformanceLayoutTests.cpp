#include "Live/PerformanceLayout.h"

#include <gtest/gtest.h>
#include <limits>

using namespace PerformanceLayout;

namespace {

// The monospaced bold font's line height per point, as DejaVu Sans Mono has it near enough.
constexpr double lineRatio = 1.17;

FullPanel laidOut(double width, double height, bool previews = true) {
    return fullPanel(width, height, previews, previews, lineRatio);
}

} // namespace

TEST(PerformanceLayout, NarrowSpaceDrawsThePanelAtItsDesignWidthReduced) {
    const FullPanel layout = laidOut(496, 1000);
    EXPECT_DOUBLE_EQ(layout.designWidth, 620);
    EXPECT_NEAR(layout.designHeight, 340.66, 0.005);
    EXPECT_DOUBLE_EQ(layout.scale, 0.8);
    EXPECT_DOUBLE_EQ(layout.width, 496);
    // Centred in the space offered, drawn from its top-left corner.
    EXPECT_NEAR(layout.origin.y(), (1000 - 496 / aspectRatio) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(layout.origin.x(), 0);
    const QRectF toe = layout.toOffered(layout.toeSwitchControl);
    EXPECT_NEAR(toe.left(), layout.origin.x() + layout.toeSwitchControl.left() * 0.8, 1e-9);
    EXPECT_NEAR(toe.width(), layout.toeSwitchControl.width() * 0.8, 1e-9);
}

TEST(PerformanceLayout, SpaceTooFlatForTheRatioIsFilledInHeightAndCentredAcross) {
    const FullPanel layout = laidOut(2000, 400);
    EXPECT_DOUBLE_EQ(layout.width, 400 * aspectRatio);
    EXPECT_DOUBLE_EQ(layout.height, 400);
    EXPECT_DOUBLE_EQ(layout.origin.x(), (2000 - 728) / 2);
    EXPECT_DOUBLE_EQ(layout.origin.y(), 0);
    EXPECT_DOUBLE_EQ(layout.designWidth, 728);
    EXPECT_DOUBLE_EQ(layout.scale, 1);
}

TEST(PerformanceLayout, FontsAndSizesFollowTheDesignWidthWithinTheirBounds) {
    struct Row {
        double width;
        double number, name, previewCode, previewName, readout, treadleNumber, strip, previewWidth,
            cellBottom;
    };
    const Row rows[] = {
        // The smallest design width: every size between its bounds.
        {620, 29.14, 21.7, 14.88, 16.12, 28.52, 32.24, 80.6, 80.6, 9.3},
        // Upper bounds.
        {1240, 31, 23, 16, 17, 42, 48, 118, 116, 18.6},
        {2000, 31, 23, 16, 17, 42, 48, 118, 116, 24},
    };
    for (const Row& row : rows) {
        const FullPanel layout = laidOut(row.width, 10'000);
        EXPECT_NEAR(layout.presetNumberSize, row.number, 1e-9) << row.width;
        EXPECT_NEAR(layout.presetNameSize, row.name, 1e-9) << row.width;
        EXPECT_NEAR(layout.previewCodeSize, row.previewCode, 1e-9) << row.width;
        EXPECT_NEAR(layout.previewNameSize, row.previewName, 1e-9) << row.width;
        EXPECT_NEAR(layout.readoutSize, row.readout, 1e-9) << row.width;
        EXPECT_NEAR(layout.treadleNumberSize, row.treadleNumber, 1e-9) << row.width;
        EXPECT_NEAR(layout.strip.height(), row.strip, 1e-9) << row.width;
        EXPECT_NEAR(layout.previewWidth, row.previewWidth, 1e-9) << row.width;
        EXPECT_NEAR(layout.cellContent.bottom(), row.cellBottom, 1e-9) << row.width;
        EXPECT_DOUBLE_EQ(layout.cellContent.top(), 5) << row.width;
    }
    EXPECT_NEAR(laidOut(1240, 10'000).designHeight, 681.32, 0.005);
}

TEST(PerformanceLayout, SwitchControlSizes) {
    struct Row {
        double width, cap, label;
    };
    for (const Row& row : {Row{620, 40.3, 16}, Row{360, 23.4, 10.08}, Row{200, 22, 10}, Row{700, 44, 16}}) {
        const SwitchControlSizes sizes = SwitchControlSizes::forWidth(row.width);
        EXPECT_NEAR(sizes.capDiameter, row.cap, 1e-9) << row.width;
        EXPECT_NEAR(sizes.labelSize, row.label, 1e-9) << row.width;
        EXPECT_NEAR(sizes.labelHeight, 2 * row.label, 1e-9) << row.width;
    }
    // 620: 3 + 32 (the label's two lines) + 4 + the lamp 5.642 + 4 + the cap's 45.942 + 3.
    EXPECT_NEAR(SwitchControlSizes::forWidth(620).idealHeight, 3 + 32 + 4 + 5.642 + 4 + 45.942 + 3, 1e-9);
}

TEST(PerformanceLayout, PanelPartsFitTogether) {
    const FullPanel layout = laidOut(620, 620 / aspectRatio);
    // Inset 10, columns 10 apart, the treadle column 18 % wide.
    EXPECT_DOUBLE_EQ(layout.leftColumn.left(), 10);
    EXPECT_NEAR(layout.treadleColumn.width(), 111.6, 1e-9);
    EXPECT_NEAR(layout.treadleColumn.right(), 610, 1e-9);
    EXPECT_NEAR(layout.treadleColumn.left() - layout.leftColumn.right(), 10, 1e-9);
    // Strip, upper row, 5-point divider, lower row, down to the inset.
    EXPECT_DOUBLE_EQ(layout.upperRowArea.top(), layout.strip.bottom());
    EXPECT_DOUBLE_EQ(layout.divider.height(), 5);
    EXPECT_NEAR(layout.lowerRowArea.bottom(), layout.designHeight - 10, 1e-9);
    EXPECT_DOUBLE_EQ(layout.upperRowArea.height(), layout.lowerRowArea.height());
    // Four cards a row, 8 apart, inset 6.
    EXPECT_NEAR(layout.upperCells[0].left(), 16, 1e-9);
    EXPECT_NEAR(layout.upperCells[1].left() - layout.upperCells[0].right(), 8, 1e-9);
    EXPECT_NEAR(layout.upperCells[3].right(), layout.leftColumn.right() - 6, 1e-9);
    // Previews P wide beside the current preset, 12 apart, inside an inset of 12 by 10.
    ASSERT_TRUE(layout.previousPreview && layout.nextPreview);
    EXPECT_NEAR(layout.previousPreview->left(), layout.strip.left() + 12, 1e-9);
    EXPECT_NEAR(layout.previousPreview->height(), layout.strip.height() - 20, 1e-9);
    EXPECT_NEAR(layout.currentPreset.left() - layout.previousPreview->right(), 12, 1e-9);
    EXPECT_NEAR(layout.nextPreview->right(), layout.strip.right() - 12, 1e-9);
    // The treadle column: the toe switch at its own height, 6 apart from the readout's line and the
    // treadle, which takes what is left down to the inset of 9.
    EXPECT_NEAR(layout.toeSwitchControl.height(), SwitchControlSizes::forWidth(620).idealHeight, 1e-9);
    EXPECT_NEAR(layout.readout.height(), layout.readoutSize * lineRatio, 1e-9);
    EXPECT_NEAR(layout.treadleArea.top() - layout.readout.bottom(), 6, 1e-9);
    EXPECT_NEAR(layout.treadleArea.bottom(), layout.treadleColumn.bottom() - 9, 1e-9);
}

TEST(PerformanceLayout, WithoutNeighboursTheCurrentPresetTakesTheStrip) {
    const FullPanel layout = laidOut(620, 400, false);
    EXPECT_FALSE(layout.previousPreview);
    EXPECT_FALSE(layout.nextPreview);
    EXPECT_NEAR(layout.currentPreset.width(), layout.strip.width() - 24, 1e-9);
}

TEST(PerformanceLayout, UnusableSpacesLayOutEmpty) {
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [width, height] :
         {std::pair{0.0, 0.0}, std::pair{-5.0, 300.0}, std::pair{notANumber, 200.0},
          std::pair{300.0, std::numeric_limits<double>::infinity()}}) {
        const FullPanel layout = laidOut(width, height);
        EXPECT_GE(layout.scale, 0) << width << " x " << height;
        EXPECT_TRUE(std::isfinite(layout.scale)) << width << " x " << height;
        EXPECT_DOUBLE_EQ(layout.designWidth, 620) << width << " x " << height;
        const CompactPanel compact = compactPanel(width, height, {30, 11, 15});
        EXPECT_GE(compact.treadleArea.height(), 0) << width << " x " << height;
        EXPECT_GE(compact.upperCells[0].width(), 0) << width << " x " << height;
    }
}

TEST(PerformanceLayout, CompactPanelSharesItsSpace) {
    const CompactPanel layout = compactPanel(360, 230, {30, 11, 15});
    // The treadle part is 18 % wide but at least 58; 6 apart from the left part, inset 6.
    EXPECT_NEAR(layout.treadlePart.width(), 64.8, 1e-9);
    EXPECT_NEAR(compactPanel(300, 230, {30, 11, 15}).treadlePart.width(), 58, 1e-9);
    EXPECT_NEAR(layout.treadlePart.right(), 354, 1e-9);
    EXPECT_NEAR(layout.treadlePart.left() - layout.leftPart.right(), 6, 1e-9);
    // The header as tall as the preset block, the previews line below it, the rows sharing the rest.
    EXPECT_DOUBLE_EQ(layout.header.height(), 30);
    EXPECT_DOUBLE_EQ(layout.previousPreview.top(), layout.header.bottom() + 4);
    EXPECT_DOUBLE_EQ(layout.previousPreview.height(), 11);
    EXPECT_NEAR(layout.nextPreview.left() - layout.previousPreview.right(), 5, 1e-9);
    EXPECT_NEAR(layout.lowerCells[0].bottom(), 224, 1e-9);
    EXPECT_NEAR(layout.upperCells[0].height(), layout.lowerCells[0].height(), 1e-9);
    // The toe key 36 high, the percentage's line, the treadle below, 4 apart, inset 4.
    EXPECT_DOUBLE_EQ(layout.toeSwitchControl.height(), 36);
    EXPECT_DOUBLE_EQ(layout.percent.top(), layout.toeSwitchControl.bottom() + 4);
    EXPECT_DOUBLE_EQ(layout.treadleArea.top(), layout.percent.bottom() + 4);
    EXPECT_NEAR(layout.treadleArea.bottom(), 220, 1e-9);
    // The preset block lies between the chevrons.
    EXPECT_NEAR(layout.presetBlock.left(), layout.previousChevron.right() + 4, 1e-9);
    EXPECT_NEAR(layout.presetBlock.right(), layout.nextChevron.left() - 4, 1e-9);
}

TEST(PerformanceLayout, PedalPercentageRoundsHalvesAwayFromZero) {
    struct Row {
        std::int64_t value, percent;
    };
    for (const Row& row :
         {Row{64, 50}, Row{127, 100}, Row{0, 0}, Row{1, 1}, Row{63, 50}, Row{255, 201}, Row{-1, -1}}) {
        EXPECT_EQ(pedalPercentage(row.value), row.percent) << row.value;
    }
}
