/*
 * Checks the wordmark view: the layout it computes for a given height, with and without a byline,
 * and the aspect ratio it takes from an injected picture or falls back to. It also checks what it
 * draws, how it presents itself to accessibility, and how it handles unusable heights. Pictures
 * are injected through lookup functions, so the tests never depend on a stored asset.
 */
#include "Style/OstrelWordmarkView.h"
#include "Support/PixelProbe.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace {

// A lookup that yields a null image, so the view behaves as if it had no picture.
const OstrelWordmarkView::ImageLookup missing = [] { return QImage(); };

// A lookup that yields an opaque red picture of the given size, so its drawn area is easy to find.
OstrelWordmarkView::ImageLookup solidImage(int width, int height) {
    return [=] {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    };
}

// The expected numbers at height 20 are these. The block is 4.12 times 20, or 82.4, and the
// spacing is 3.6, so "MIDI" starts at 86. The suffix font is 6, and the fallback font is 18. The
// total width is 86 plus the suffix's measured width.
TEST(Wordmark, WithoutThePictureAtHeightTwenty) {
    OstrelWordmarkView view(20, false, missing);
    EXPECT_FALSE(view.hasImage());
    EXPECT_DOUBLE_EQ(view.aspectRatio(), 4.12);
    const OstrelWordmarkLayout layout = view.layout();
    EXPECT_NEAR(layout.block.width(), 82.4, 1e-9);
    EXPECT_DOUBLE_EQ(layout.block.height(), 20);
    EXPECT_NEAR(layout.wordmark.width(), 82.4, 1e-9);
    EXPECT_NEAR(layout.spacing, 3.6, 1e-9);
    EXPECT_NEAR(layout.suffix.left(), 86.0, 1e-9);
    EXPECT_DOUBLE_EQ(layout.suffix.height(), 20);
    EXPECT_NEAR(layout.suffixFontSize, 6, 1e-9);
    EXPECT_NEAR(layout.suffixTracking, 0.8, 1e-9);
    EXPECT_NEAR(layout.fallbackFontSize, 18, 1e-9);
    EXPECT_NEAR(layout.fallbackTracking, -0.5, 1e-9);
    EXPECT_FALSE(layout.byline.has_value());
    EXPECT_GT(layout.suffix.width(), 10) << "MIDI measured in its own font";
    EXPECT_NEAR(layout.size.width(), 86.0 + layout.suffix.width(), 1e-9);
    EXPECT_DOUBLE_EQ(layout.size.height(), 20);
}

// The byline adds 9 to the height: the wordmark stays 30, the block and view become 39, and the
// byline starts at 21 from the left edge. Its width is measured text, checked to 0.001.
TEST(Wordmark, WithTheBylineAtHeightThirty) {
    OstrelWordmarkView view(30, true, missing);
    const OstrelWordmarkLayout layout = view.layout();
    EXPECT_NEAR(layout.size.height(), 39, 1e-9);
    EXPECT_NEAR(layout.block.height(), 39, 1e-9);
    EXPECT_DOUBLE_EQ(layout.wordmark.height(), 30);
    ASSERT_TRUE(layout.byline.has_value());
    EXPECT_NEAR(layout.bylineFontSize, 8, 1e-9);
    EXPECT_NEAR(layout.bylineTracking, 1.1, 1e-9);
    EXPECT_NEAR(layout.byline->width(), 110.4956, 1e-3);
    EXPECT_NEAR(layout.byline->top(), 21, 1e-9);
    EXPECT_DOUBLE_EQ(layout.byline->left(), 0);
    EXPECT_EQ(view.sizeHint().height(), 39);
}

struct RatioCase {
    const char* name;
    std::optional<QSizeF> imageSize;
    double ratio;
};

// The ratio is the picture's width over its height: 1000 by 250 gives 4.0. A missing picture, a
// zero width or height, or a not-a-number width all fall back to 4.12.
TEST(Wordmark, AspectRatioComesFromThePictureWhenItHasAHeight) {
    const RatioCase cases[] = {
        {"1000 x 250", QSizeF(1000, 250), 4.0},  {"824 x 200", QSizeF(824, 200), 4.12},
        {"1648 x 400", QSizeF(1648, 400), 4.12}, {"zero height", QSizeF(1000, 0), 4.12},
        {"missing", std::nullopt, 4.12},         {"not a number", QSizeF(std::nan(""), 10), 4.12},
        {"zero width", QSizeF(0, 10), 4.12},
    };
    for (const RatioCase& row : cases) {
        EXPECT_NEAR(OstrelWordmarkView::aspectRatioFor(row.imageSize), row.ratio, 1e-9) << row.name;
    }
}

TEST(Wordmark, AnInjectedPictureSetsTheBlockAndIsDrawnInIt) {
    // 1000 by 250 gives a ratio of 4.0, so at height 20 the block is 80 wide and the spacing
    // begins at 80.
    OstrelWordmarkView view(20, false, solidImage(1000, 250));
    EXPECT_TRUE(view.hasImage());
    EXPECT_DOUBLE_EQ(view.aspectRatio(), 4.0);
    EXPECT_NEAR(view.layout().block.width(), 80, 1e-9);
    view.resize(view.sizeHint());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image);
    // x 40 is the block's middle; x 82 falls in the spacing after it.
    EXPECT_EQ(PixelProbe::at(image, {40, 10}), QColor(Qt::red));
    EXPECT_NE(PixelProbe::at(image, {82, 10}), QColor(Qt::red)) << "the spacing stays clear";

    // A lookup that yields no image keeps the default ratio.
    OstrelWordmarkView unreadable(20, false, missing);
    EXPECT_DOUBLE_EQ(unreadable.aspectRatio(), 4.12);
}

TEST(Wordmark, IsOneAccessibleElementNamedTambrookMIDI) {
    // The byline must not add a second accessible element or change the name.
    for (bool byline : {false, true}) {
        OstrelWordmarkView view(30, byline, missing);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&view);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), "Tambrook MIDI");
        EXPECT_EQ(element->childCount(), 0);
    }
}

TEST(Wordmark, BadHeightsDrawNothingAndNeverFail) {
    // Not a number, negative, zero and infinite heights must all give an empty size hint. A forced
    // 10 by 10 view must still grab into a valid image.
    for (double height : {std::nan(""), -10.0, 0.0, std::numeric_limits<double>::infinity()}) {
        OstrelWordmarkView view(height, true, missing);
        EXPECT_EQ(view.sizeHint(), QSize(0, 0)) << height;
        view.resize(10, 10);
        EXPECT_FALSE(view.grab().isNull());
    }
}

// Samples one column at the middle of the spacing. Every row there must stay black, so neither the
// fallback text nor the suffix runs into the gap.
TEST(Wordmark, FallbackStaysInsideItsBlock) {
    OstrelWordmarkView view(40, false, missing);
    view.resize(view.sizeHint());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image);
    const OstrelWordmarkLayout layout = view.layout();
    // Nothing drawn in the spacing between the block and "MIDI".
    const int gap = static_cast<int>(layout.block.right() + layout.spacing / 2);
    for (int y = 0; y < image.height(); ++y) {
        EXPECT_EQ(image.pixel(gap, y), QColor(Qt::black).rgb()) << y;
    }
}

} // namespace
