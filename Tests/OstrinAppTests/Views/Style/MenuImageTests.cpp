/*
 * Checks the colour swatches used in menus and the symbol set. Swatches are painted into an
 * 18-point square, or taken as an icon from swatch(), and probed for their fill, margin, rounded
 * corner and tick. Every symbol must map to and from its name and ink a fair number of pixels
 * without leaving its 18-point box. Chevrons must point the right way, and sizes that are not
 * usable must draw nothing.
 */
#include "Style/OstrelColorMenuImages.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <gtest/gtest.h>

namespace {

using PixelProbe::at;

// Drawn at scale 4, so probes at fractions of a point such as 0.5 and 1.2 fall on distinct device
// pixels.
QImage drawSwatch(ZI3SwitchColor color, bool selected) {
    return PixelProbe::draw(
        {18, 18}, Qt::transparent,
        [&](QPainter& painter) {
            OstrelColorMenuImages::paint(painter, QRectF(0, 0, 18, 18), color, selected);
        },
        4.0);
}

TEST(Swatch, IsARoundedSquareOfTheDisplayColourWithAnUprightTick) {
    const QImage plain = drawSwatch(ZI3SwitchColor::yellow, false);
    EXPECT_TRUE(PixelProbe::near(at(plain, {9, 9}), displayColor(ZI3SwitchColor::yellow), 1));
    EXPECT_EQ(at(plain, {0.5, 0.5}).alpha(), 0) << "a 1-point margin";
    EXPECT_EQ(at(plain, {1.2, 1.2}).alpha(), 0) << "rounded corner";

    const QImage ticked = drawSwatch(ZI3SwitchColor::yellow, true);
    // The tick goes down from (4, 9) to (7, 12), then up to (14, 5): its low point is at the bottom.
    EXPECT_LT(at(ticked, {7, 11.5}).red(), 100) << at(ticked, {7, 11.5});
    EXPECT_GT(at(ticked, {7, 6.5}).red(), 200) << "nothing where an upside-down tick would be";
    EXPECT_LT(at(ticked, {13.5, 5.5}).red(), 100);
    EXPECT_GT(at(ticked, {13.5, 12.5}).red(), 200);
}

TEST(Swatch, IconDrawsAtTheSizeAskedFor) {
    const QIcon icon = OstrelColorMenuImages::swatch(ZI3SwitchColor::purple, false);
    const QPixmap large = icon.pixmap(QSize(36, 36));
    ASSERT_EQ(large.size(), QSize(36, 36));
    const QImage image = large.toImage();
    EXPECT_TRUE(PixelProbe::near(image.pixelColor(18, 18), displayColor(ZI3SwitchColor::purple), 1));
    // A 1-point margin of the 18-point design is 2 pixels at this size.
    EXPECT_EQ(image.pixelColor(1, 18).alpha(), 0);
    EXPECT_GT(image.pixelColor(3, 18).alpha(), 200);
}

TEST(Symbols, EveryNameRoundTripsAndEverySymbolDraws) {
    // The count is fixed at 14, so a symbol added to all() must also raise this number.
    ASSERT_EQ(OstrelSymbols::all().size(), 14u);
    for (OstrelSymbol symbol : OstrelSymbols::all()) {
        const QString name = OstrelSymbols::name(symbol);
        EXPECT_EQ(OstrelSymbols::named(name), symbol) << name.toStdString();
        const QImage image = PixelProbe::draw({24, 24}, Qt::transparent, [&](QPainter& painter) {
            OstrelSymbols::paint(painter, symbol, {12, 12}, {18, QFont::DemiBold, Qt::white});
        });
        int inked = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                // Pixels over half opacity count as inked; more than 15 are needed below, which
                // catches a symbol that paints next to nothing.
                inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
                // Drawn within the 18-point square around the centre, strokes included.
                if (x < 2 || x > 21 || y < 2 || y > 21) {
                    EXPECT_LT(qAlpha(image.pixel(x, y)), 40) << name.toStdString() << " at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(inked, 15) << name.toStdString();
    }
    // A name outside the set gives no symbol rather than a default one.
    EXPECT_EQ(OstrelSymbols::named("chevron.sideways"), std::nullopt);
}

TEST(Symbols, ChevronsPointTheirWay) {
    struct Case {
        OstrelSymbol symbol;
        QPointF tip;  // inked
        QPointF open; // the open side, blank
    };
    // The tip is 0.17 of the size from the centre towards the point and the open side is 0.14 the
    // other way; for chevronLeft at size 20 that gives x = 8.6 inked and x = 14.8 blank.
    const Case cases[] = {
        {OstrelSymbol::chevronLeft, {12 - 0.17 * 20, 12}, {12 + 0.14 * 20, 12}},
        {OstrelSymbol::chevronRight, {12 + 0.17 * 20, 12}, {12 - 0.14 * 20, 12}},
        {OstrelSymbol::chevronUp, {12, 12 - 0.17 * 20}, {12, 12 + 0.14 * 20}},
        {OstrelSymbol::chevronDown, {12, 12 + 0.17 * 20}, {12, 12 - 0.14 * 20}},
    };
    for (const Case& row : cases) {
        const QImage image = PixelProbe::draw({24, 24}, Qt::transparent, [&](QPainter& painter) {
            OstrelSymbols::paint(painter, row.symbol, {12, 12}, {20, QFont::Normal, Qt::white});
        });
        EXPECT_GT(at(image, row.tip).alpha(), 128) << OstrelSymbols::name(row.symbol).toStdString();
        EXPECT_EQ(at(image, row.open).alpha(), 0) << OstrelSymbols::name(row.symbol).toStdString();
    }
}

TEST(Symbols, BadSizesDrawNothing) {
    // Covers not-a-number, zero, negative and absurdly large sizes.
    for (double size : {std::nan(""), 0.0, -3.0, 1e9}) {
        const QImage image = PixelProbe::draw({24, 24}, Qt::transparent, [&](QPainter& painter) {
            OstrelSymbols::paint(painter, OstrelSymbol::checkmarkCircleFill, {12, 12},
                                 {size, QFont::Bold, Qt::white});
        });
        // Only the centre is probed, where a filled circle would surely ink.
        EXPECT_EQ(at(image, {12, 12}).alpha(), 0) << size;
    }
}

} // namespace
