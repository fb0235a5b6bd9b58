/*
 * Checks how PresetNameFit::fit fits a preset name to a width. The font is expected to shrink from
 * 28 points to no less than 19.6, which is seventy percent of 28, and only at that floor is the
 * text cut with an ellipsis. The result always stays on one line. Each case takes its width from
 * widthAt, which measures the name with the bar's own font, so the expectations follow the
 * machine's font rather than fixed pixel counts.
 */
#include "Main/PresetNameFit.h"
#include "Style/OstrelFonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// The width of `text` on one line at `size` points, as the bar draws it.
double widthAt(const QString& text, double size, const QPaintDevice& device) {
    return QFontMetricsF(OstrelFonts::system(size, QFont::DemiBold, device)).horizontalAdvance(text);
}

TEST(PresetNameFit, ShrinksToSeventyPercentBeforeItCuts) {
    const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QString name = QStringLiteral("Ambient Pad with Long Tail");
    // Text widths do not grow exactly in proportion to the size, so a size is expected within a point.
    struct Case {
        const char* what;
        double width;
        double size;
        bool cut;
    };
    const Case cases[] = {
        {"room to spare: full size", widthAt(name, 28, device) + 40, 28, false},
        {"exactly its width: full size", widthAt(name, 28, device), 28, false},
        {"a little short: just below full size", widthAt(name, 26, device), 26, false},
        {"four fifths: about 22.4 points", widthAt(name, 22.4, device), 22.4, false},
        {"seventy percent: 19.6 points, whole", widthAt(name, 19.6, device) + 0.05, 19.6, false},
        {"narrower than seventy percent: 19.6 points, cut", widthAt(name, 19.6, device) - 10, 19.6, true},
        {"no room at all: the smallest size, cut", 4, 19.6, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const OstrelFittedText fitted = PresetNameFit::fit(name, row.width, device);
        EXPECT_NEAR(fitted.size, row.size, 0.9);
        // Whatever the width, the size stays within 19.6 to 28 points; the 1e-9 absorbs
        // floating-point error.
        EXPECT_GE(fitted.size, 19.6 - 1e-9);
        EXPECT_LE(fitted.size, 28 + 1e-9);
        ASSERT_EQ(fitted.lines.size(), 1);
        // A line that differs from the whole name counts as cut, so an uncut case must return the
        // name unchanged.
        EXPECT_EQ(fitted.lines.first() != name, row.cut) << fitted.lines.first().toStdString();
        if (row.cut) {
            EXPECT_DOUBLE_EQ(fitted.size, 19.6);
            // A cut line is either empty or ends with the ellipsis character U+2026.
            EXPECT_TRUE(fitted.lines.first().isEmpty() || fitted.lines.first().endsWith(QChar(0x2026)))
                << fitted.lines.first().toStdString();
        } else {
            // An uncut result must not be wider than the room it was given, allowing 0.01 for
            // rounding.
            EXPECT_LE(fitted.width, row.width + 0.01);
        }
    }
}

} // namespace
