#include "Style/OstrelMetalSwitch.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShadowCache.h"
#include "Style/OstrelTreadle.h"
#include "Style/OstrelVisualStyle.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A glowing word: what it draws (the word, its colour, the glow) is what the tests change.
class GlowingWord final : public QWidget {
public:
    QString word = QStringLiteral("63");
    QColor color = OstrelVisualStyle::cyan();
    OstrelShadow glow{withOpacity(OstrelVisualStyle::cyan(), 0.5), 6, QPointF(0, 2)};

    // The same drawing on any painter.
    void draw(QPainter& painter) const {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(rect()), ostrelGrey(0.12));
        const QRectF text = QRectF(rect()).adjusted(12, 12, -12, -12);
        OstrelShadows::paintWithShadow(painter, text, glow, [&](QPainter& layer) {
            QFont font = layer.font();
            font.setPixelSize(28);
            layer.setFont(font);
            layer.setPen(color);
            layer.drawText(text, Qt::AlignCenter, word);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        draw(painter);
    }
};

// The drawing made on a picture of its own, where no shadow is kept.
QImage uncached(const GlowingWord& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.draw(painter);
    return image;
}

QImage painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

TEST(ShadowCache, KeptShadowsDrawExactlyAsShadowsDrawnAnew) {
    GlowingWord widget;
    widget.resize(120, 70);
    struct Step {
        const char* name;
        std::function<void(GlowingWord&)> change;
    };
    const Step steps[] = {
        {"first paint", [](GlowingWord&) {}},
        {"the same again", [](GlowingWord&) {}},
        {"another word", [](GlowingWord& word) { word.word = QStringLiteral("127"); }},
        {"the first word again", [](GlowingWord& word) { word.word = QStringLiteral("63"); }},
        {"another colour of glow",
         [](GlowingWord& word) { word.glow.color = withOpacity(OstrelVisualStyle::red(), 0.5); }},
        {"a wider glow", [](GlowingWord& word) { word.glow.radius = 9; }},
        {"larger", [](GlowingWord& word) { word.resize(160, 90); }},
        {"smaller", [](GlowingWord& word) { word.resize(90, 60); }},
    };
    for (const Step& step : steps) {
        step.change(widget);
        EXPECT_TRUE(painted(widget) == uncached(widget)) << step.name;
    }
}

TEST(ShadowCache, AnUnchangedDrawingReusesItsShadow) {
    GlowingWord widget;
    widget.resize(120, 70);
    painted(widget);
    const OstrelShadowCache& cache = OstrelShadowCache::of(widget);
    const std::size_t kept = cache.entryCount();
    EXPECT_EQ(kept, 1u);
    for (int paint = 0; paint < 5; ++paint) {
        painted(widget);
    }
    EXPECT_EQ(cache.entryCount(), kept) << "repaints of the same state keep no new shadow";
    widget.word = QStringLiteral("1");
    painted(widget);
    EXPECT_EQ(cache.entryCount(), kept + 1) << "a new state has a shadow of its own";
}

// A number shown for each position of a pedal: every value keeps its shadow through a sweep, and the
// shadows of layers cut short by partial repaints, which rarely come back, push none of them out.
TEST(ShadowCache, AWidgetShowingManyStatesInTurnKeepsAShadowForEach) {
    GlowingWord widget;
    widget.resize(120, 70);
    const OstrelShadowCache& cache = OstrelShadowCache::of(widget);
    for (int value = 0; value <= 127; ++value) {
        widget.word = QString::number(value);
        painted(widget);
    }
    const std::size_t kept = cache.entryCount();
    EXPECT_EQ(kept, 128u);
    for (int band = 0; band < 60; ++band) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(0, band % 50, widget.width(), 7 + band % 5));
    }
    EXPECT_LE(cache.entryCount(), kept + OstrelShadowCache::maximumCutEntries);
    const std::size_t withCut = cache.entryCount();
    for (int value = 127; value >= 0; --value) {
        widget.word = QString::number(value);
        EXPECT_TRUE(painted(widget) == uncached(widget)) << value;
    }
    EXPECT_EQ(cache.entryCount(), withCut) << "every value's shadow was still kept";
}

// A shadow beneath an opaque drawing leaves out what cannot be seen: what the drawing hides, and what
// falls outside the area repainted. Kept from a repaint that ends a little above the shadow's end (the
// drawing's layer is the same whole one), it must not stand in for a repaint that shows all of it.
TEST(ShadowCache, AShadowKeptForOneRepaintedAreaIsNotLaidForAnotherThatShowsMore) {
    class DroppedBlock final : public QWidget {
    public:
        void draw(QPainter& painter) const {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillRect(QRectF(rect()), ostrelGrey(0.5));
            const QRectF block(20, 20, 80, 60);
            OstrelShadows::paintWithShadow(painter, block, {ostrelGrey(0, 0.7), 4, QPointF(0, 4)},
                                           [&](QPainter& layer) { layer.fillRect(block, ostrelGrey(0.2)); });
        }

    protected:
        // Painted as the treadle paints its bands: clipped to the area repainted.
        void paintEvent(QPaintEvent* event) override {
            QPainter painter(this);
            painter.setClipRegion(event->region());
            draw(painter);
        }
    };
    DroppedBlock widget;
    widget.resize(120, 110);
    // The block's shadow reaches to 90 (its bottom, 6 of blur and 4 of offset); a repaint ending at 84
    // takes in the whole layer all the same.
    for (const int bottom : {84, 86, 88}) {
        QImage part(widget.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        widget.render(&part, QPoint(), QRegion(0, 0, widget.width(), bottom));
    }
    QImage expected(widget.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        widget.draw(painter);
    }
    EXPECT_TRUE(painted(widget) == expected);
}

// The shadow of a layer cut short by a band is laid again only for a drawing of the same alpha, at the
// same place, whatever its colours; a drawing changed after it was kept does not change what was kept.
TEST(ShadowCache, ACutLayersShadowIsLaidOnlyForTheSameAlphaAtTheSamePlace) {
    QWidget widget;
    OstrelShadowCache& cache = OstrelShadowCache::of(widget);
    const OstrelShadowCache::Key key{
        QRectF(4, 6, 20, 12), QSize(20, 12), 1, QColor(Qt::black).rgba64(), 4, QPointF(0, 2), false, QRect()};
    const auto drawing = [](int x, int y, QRgb pixel) {
        QImage image(20, 12, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setPixel(x, y, pixel);
        return image;
    };
    const auto shadow = [](int marker) {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(marker, 0, 0, 255));
        return OstrelShadowCache::Shadow{{{image, QRectF(0, 0, 1, 1)}}, false};
    };
    const auto laid = [&](const OstrelShadowCache::Key& at, const QImage& image) -> int {
        const OstrelShadowCache::Shadow* found = cache.findCut(at, image);
        return found == nullptr ? -1 : qRed(found->parts.front().image.pixel(0, 0));
    };
    QImage first = drawing(3, 4, qRgba(40, 40, 40, 128));
    cache.storeCut(key, first, shadow(1));
    cache.storeCut(key, drawing(19, 11, qRgba(40, 40, 40, 128)), shadow(2));
    OstrelShadowCache::Key elsewhere = key;
    elsewhere.bounds.translate(0, 0.5);
    struct Case {
        const char* name;
        OstrelShadowCache::Key key;
        QImage drawing;
        int expected;
    };
    const Case cases[] = {
        {"the first drawing", key, first, 1},
        {"its alpha in other colours", key, drawing(3, 4, qRgba(120, 0, 90, 128)), 1},
        {"the second drawing", key, drawing(19, 11, qRgba(40, 40, 40, 128)), 2},
        {"one pixel's alpha apart, at the last pixel", key, drawing(19, 11, qRgba(40, 40, 40, 127)), -1},
        {"nothing drawn", key, drawing(0, 0, qRgba(0, 0, 0, 0)), -1},
        {"the first drawing half a point lower", elsewhere, first, -1},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(laid(entry.key, entry.drawing), entry.expected) << entry.name;
    }
    // The layer is drawn on again after its shadow was kept: what was kept stays as it was.
    const QImage original = first.copy();
    first.setPixel(0, 0, qRgba(255, 255, 255, 255));
    EXPECT_EQ(laid(key, first), -1);
    EXPECT_EQ(laid(key, original), 1);
}

// Over the bytes it may hold, the cache lets the shadows of cut layers go before any other.
TEST(ShadowCache, WhenTooLargeTheShadowsOfCutLayersGoFirst) {
    QWidget widget;
    OstrelShadowCache& cache = OstrelShadowCache::of(widget);
    // About an eighth of what the cache may hold each.
    const int side = static_cast<int>(std::sqrt(OstrelShadowCache::maximumBytes / 8.0 / 4.0));
    const auto shadow = [side] {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return OstrelShadowCache::Shadow{{{image, QRectF(0, 0, side, side)}}, false};
    };
    const auto keyAt = [](int place) {
        return OstrelShadowCache::Key{QRectF(place, 0, 10, 10),
                                      QSize(10, 10),
                                      1,
                                      QColor(Qt::black).rgba64(),
                                      4,
                                      QPointF(),
                                      false,
                                      QRect()};
    };
    const std::vector<unsigned char> alpha(100, 1);
    QImage drawing(10, 10, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(qRgba(0, 0, 0, 1));
    cache.storeCut(keyAt(100), drawing, shadow());
    cache.storeCut(keyAt(101), drawing, shadow());
    for (int place = 0; place < 7; ++place) {
        cache.store(keyAt(place), alpha, shadow());
    }
    for (int place = 0; place < 7; ++place) {
        EXPECT_NE(cache.find(keyAt(place), alpha), nullptr) << "whole shadow " << place;
    }
    EXPECT_EQ(cache.findCut(keyAt(100), drawing), nullptr) << "the oldest cut shadow went";
}

// A drawing for each value of the pedal stays kept through a sweep; past the count or the bytes
// allowed, the least recently used go. The few drawings of parts that never move are kept apart, and a
// part that draws many of those (a lamp's levels) keeps no more than a few.
TEST(ShadowCache, KeptDrawingsGoLeastRecentlyUsedFirstPastTheirCountOrBytes) {
    QWidget widget;
    OstrelShadowCache& cache = OstrelShadowCache::of(widget);
    using Drawings = OstrelShadowCache::Drawings;
    const auto nameOf = [](int value) { return QStringLiteral("value %1").arg(value); };
    const auto image = [](int side) {
        QImage made(side, side, QImage::Format_ARGB32_Premultiplied);
        made.fill(Qt::transparent);
        return made;
    };
    cache.storeDrawing(QStringLiteral("fixed"), image(4));
    const int count = static_cast<int>(OstrelShadowCache::maximumValueDrawings);
    for (int value = 0; value < count; ++value) {
        cache.storeDrawing(nameOf(value), image(4), Drawings::perValue);
    }
    // Every value of a sweep is found again, the first of them last used now.
    for (int value = 0; value < count; ++value) {
        ASSERT_NE(cache.drawing(nameOf(value), Drawings::perValue), nullptr) << "value " << value;
    }
    ASSERT_NE(cache.drawing(nameOf(0), Drawings::perValue), nullptr);
    cache.storeDrawing(nameOf(count), image(4), Drawings::perValue);
    EXPECT_EQ(cache.drawing(nameOf(1), Drawings::perValue), nullptr) << "the least recently used went";
    EXPECT_NE(cache.drawing(nameOf(0), Drawings::perValue), nullptr);
    EXPECT_NE(cache.drawing(nameOf(count), Drawings::perValue), nullptr);
    EXPECT_NE(cache.drawing(QStringLiteral("fixed")), nullptr) << "the values pushed out no fixed part";
    EXPECT_EQ(cache.drawing(nameOf(0)), nullptr) << "a value is not found among the fixed parts";

    const int few = static_cast<int>(OstrelShadowCache::maximumDrawings);
    for (int level = 0; level < few; ++level) {
        cache.storeDrawing(QStringLiteral("level %1").arg(level), image(4));
    }
    EXPECT_EQ(cache.drawing(QStringLiteral("fixed")), nullptr) << "past a few fixed parts, the oldest went";
    EXPECT_NE(cache.drawing(QStringLiteral("level 0")), nullptr);

    // About a third of the bytes allowed each: the fourth pushes out the oldest.
    const int side = static_cast<int>(std::sqrt(OstrelShadowCache::maximumValueDrawingBytes / 3.2 / 4.0));
    for (int large = 0; large < 4; ++large) {
        cache.storeDrawing(QStringLiteral("large %1").arg(large), image(side), Drawings::perValue);
    }
    EXPECT_EQ(cache.drawing(QStringLiteral("large 0"), Drawings::perValue), nullptr);
    for (int large = 1; large < 4; ++large) {
        EXPECT_NE(cache.drawing(QStringLiteral("large %1").arg(large), Drawings::perValue), nullptr)
            << "large " << large;
    }
    // One larger than all that is allowed is not kept, and pushes nothing out.
    cache.storeDrawing(QStringLiteral("too large"), image(side * 2), Drawings::perValue);
    EXPECT_EQ(cache.drawing(QStringLiteral("too large"), Drawings::perValue), nullptr);
    EXPECT_NE(cache.drawing(QStringLiteral("large 3"), Drawings::perValue), nullptr);
}

TEST(ShadowCache, TreadleDrawnWithItsKeptPartsEqualsOneDrawnAnew) {
    OstrelTreadle treadle(0.2);
    treadle.resize(treadle.sizeHint());
    const auto anew = [&treadle] {
        QImage image(treadle.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        OstrelTreadle::paint(painter, treadle.treadleRect(), treadle.position());
        return image;
    };
    for (double position : {0.2, 0.7, 0.2, 1.0, 0.0}) {
        treadle.setPosition(position);
        EXPECT_TRUE(painted(treadle) == anew()) << position;
    }
    treadle.resize(treadle.sizeHint() + QSize(30, 10));
    EXPECT_TRUE(painted(treadle) == anew()) << "resized";
}

} // namespace

namespace {

TEST(ShadowCache, TreadleRepaintedWhereItChangedEqualsTheWholeNewTreadle) {
    struct Move {
        double from;
        double to;
    };
    const Move moves[] = {{0.2, 0.25}, {0.25, 0.9}, {0.9, 0.1}, {0.0, 1.0}, {1.0, 0.999}};
    const QColor beneath(200, 120, 40);
    for (const Move& move : moves) {
        OstrelTreadle treadle(move.from);
        treadle.resize(treadle.sizeHint() + QSize(20, 40));
        QImage image(treadle.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(beneath);
        treadle.render(&image);
        treadle.setPosition(move.to);
        const QRect changed = OstrelTreadle::changedArea(treadle.treadleRect(), move.from, move.to)
                                  .toAlignedRect()
                                  .intersected(treadle.rect());
        {
            QPainter painter(&image);
            painter.fillRect(changed, beneath);
        }
        treadle.render(&image, changed.topLeft(), QRegion(changed));
        QImage whole(treadle.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(beneath);
        treadle.render(&whole);
        EXPECT_TRUE(image == whole) << move.from << " to " << move.to;
    }
}

} // namespace

namespace {

// The switch as its widget paints it, with the kept cap, against one painted anew on a picture of
// its own where nothing is kept; and a repaint of a band of it against the whole new drawing.
TEST(ShadowCache, SwitchDrawnWithItsKeptCapEqualsOneDrawnAnew) {
    // States in turn on the same widget, so that a kept cap of an earlier state would show.
    struct State {
        const char* name;
        bool navigation;
        bool pressed;
        bool energized;
    };
    // The lamp goes on last: once off again it would fade while the test draws.
    const State states[] = {
        {"at rest", false, false, false},
        {"pressed", false, true, false},
        {"released", false, false, false},
        {"navigation switch", true, false, false},
        {"lit navigation switch", true, false, true},
        {"pressed and lit", true, true, true},
        {"released and lit", false, false, true},
    };
    const QColor beneath(30, 34, 40);
    for (const double diameter : {44.0, 27.5}) {
        OstrelMetalSwitch widget(diameter, false, OstrelVisualStyle::red(), false, false);
        widget.resize(widget.sizeHint() + QSize(3, 1));
        for (const State& state : states) {
            widget.setNavigation(state.navigation);
            widget.setPressed(state.pressed);
            widget.setEnergized(state.energized);
            QImage whole(widget.size(), QImage::Format_ARGB32_Premultiplied);
            whole.fill(beneath);
            {
                QPainter painter(&whole);
                OstrelMetalSwitch::paint(painter, QRectF(widget.rect()).center(),
                                         {diameter, state.navigation, OstrelVisualStyle::red(), state.pressed,
                                          widget.intensity()});
            }
            for (int paint = 0; paint < 2; ++paint) {
                QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(beneath);
                widget.render(&image);
                EXPECT_TRUE(image == whole) << diameter << ", " << state.name << ", paint " << paint;
            }
            // Bands across the cap's top, middle and lower edge, as a moving neighbour repaints them.
            for (const double from : {0.2, 0.45, 0.7}) {
                QImage image = whole;
                const QRect band(0, static_cast<int>(widget.height() * from), widget.width(), 9);
                {
                    QPainter painter(&image);
                    painter.fillRect(band, beneath);
                }
                widget.render(&image, band.topLeft(), QRegion(band));
                EXPECT_TRUE(image == whole) << diameter << ", " << state.name << ", band from " << from;
            }
        }
    }
}

} // namespace
