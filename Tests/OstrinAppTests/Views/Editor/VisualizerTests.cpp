#include "Editor/OstrelEditExpressionDisplay.h"
#include "Editor/OstrelLiveDisplay.h"
#include "Editor/RigKontrolLayout.h"
#include "Editor/RigKontrolVisualizerView.h"
#include "Editor/RigSwitchCell.h"
#include "EditorTestSupport.h"
#include "Style/OstrelKeptSurface.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelSwitchCardBackground.h"
#include "Style/OstrelTreadle.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QImage>
#include <QVBoxLayout>

namespace {

class Visualizer : public editortest::EditorFixture {};

TEST_F(Visualizer, DisplayAndLampFollowTheConnection) {
    startWith({modeltest::dynamicPreset("Steps", 1)});
    select("Steps");
    OstrelManualAnimationClock clock;
    RigKontrolVisualizerView view(model(), false, std::nullopt, clock);

    const struct {
        ZI3ConnectionState state;
        const char* display;
        bool lit;
    } cases[] = {
        {ZI3ConnectionState::disconnected(), "----", false},
        {ZI3ConnectionState::connected(0), "D01", true},
        {ZI3ConnectionState::connecting(), "----", false},
        {ZI3ConnectionState::connected(4242), "D01", true},
    };
    for (const auto& row : cases) {
        deliver(ZI3TelemetryEvent::StateChanged{row.state});
        EXPECT_EQ(view.liveDisplay()->text(), row.display) << row.state.statusDescription();
        EXPECT_EQ(view.midiLamp()->isActive(), row.lit) << row.state.statusDescription();
    }
}

TEST_F(Visualizer, GivenHeightIsExactAndOtherwiseTheAspectHolds) {
    startWith({});
    QWidget& host = showWindow(QSize(1200, 900));
    auto* layout = new QVBoxLayout(&host);
    auto* view = new RigKontrolVisualizerView(model(), true, 600.0);
    layout->addWidget(view);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(view->height(), 600);
    EXPECT_GT(view->width(), 1100);

    view->setHeight(std::nullopt);
    EXPECT_TRUE(view->hasHeightForWidth());
    EXPECT_EQ(view->heightForWidth(1720), 1000);
    EXPECT_EQ(RigKontrolLayout::surfaceSize(QSizeF(2000, 500), std::nullopt), QSizeF(860, 500));
    EXPECT_EQ(RigKontrolLayout::surfaceSize(QSizeF(2000, 500), 600.0), QSizeF(2000, 600));
}

// The surface casts a shadow of black at 0.5, blurred by a radius of 16 and moved 9 down, onto what
// lies around it; the host it lies on draws it, beneath the surface.
TEST_F(Visualizer, CastsItsShadowOnTheHostAroundIt) {
    startWith({});
    OstrelManualAnimationClock clock;
    OstrelPanelHost host;
    host.resize(760, 460);
    auto* view = new RigKontrolVisualizerView(model(), false, std::nullopt, clock, &host);
    const QRect surface(80, 60, 600, 300);
    view->setGeometry(surface);
    const auto render = [&host] {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage image = render();
    const double middle = surface.center().x() + 0.5;
    const double bottom = surface.top() + surface.height();
    // At the offset below the edge, half the shadow's opacity; one deviation (8) further, about 16 %
    // of it; above the surface, the offset leaves less of it than below.
    EXPECT_NEAR(PixelProbe::at(image, {middle, bottom + 9}).red(), 191, 5)
        << PixelProbe::at(image, {middle, bottom + 9});
    EXPECT_NEAR(PixelProbe::at(image, {middle, bottom + 17}).red(), 235, 5)
        << PixelProbe::at(image, {middle, bottom + 17});
    EXPECT_GT(PixelProbe::at(image, {middle, surface.top() - 3.0}).red(),
              PixelProbe::at(image, {middle, bottom + 3.0}).red());
    EXPECT_LT(PixelProbe::at(image, {surface.left() - 4.0, surface.center().y() + 0.5}).red(), 250);

    view->hide();
    EXPECT_EQ(PixelProbe::at(render(), {middle, bottom + 9}), QColor(Qt::white));
}

// The surface in a window, where the edit layout puts it, with its parts laid out, on a plain widget or
// on the panel host that draws its shadow.
template <typename Host = QWidget>
struct PlacedSurface {
    Host host;
    RigKontrolVisualizerView* view;

    PlacedSurface(OstrinViewModel& model, const OstrelAnimationClock& clock)
        : view(new RigKontrolVisualizerView(model, false, 613.0, clock, &host)) {
        host.resize(1120, 760);
        view->setGeometry(20, 122, 1080, 613);
        // Rendering lays out the parts, as showing would.
        render(1, Qt::black);
    }

    QImage render(double scale, const QColor& beneath, const QRegion& region = {}, QImage image = {}) {
        if (image.isNull()) {
            image = QImage(host.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(beneath);
        }
        host.render(&image, region.boundingRect().topLeft(), region);
        return image;
    }

    QRect inHost(const QWidget& part) const { return {part.mapTo(&host, QPoint(0, 0)), part.size()}; }
};

// The host beneath the surface draws the surface's shadow and its panels; a repaint that lies wholly on
// the surface's face (a moving pedal's bands) leaves them out, as the face hides them. Every repaint of
// a part, on the face or across its edge, gives the pixels of the whole drawn anew.
TEST_F(Visualizer, RepaintedPartsOverTheHostEqualTheWhole) {
    startWith({});
    OstrelManualAnimationClock clock;
    PlacedSurface<OstrelPanelHost> placed(model(), clock);
    const QColor beneath(30, 34, 40);
    const QRect treadle = placed.inHost(*placed.view->expressionDisplay()->treadle());
    const QRect band(treadle.left(), treadle.top() + 40, treadle.width(), 30);
    const QRect surface = placed.view->geometry();
    const struct {
        const char* name;
        QRegion region;
    } parts[] = {
        {"a band of the treadle", QRegion(band)},
        {"two bands on the face", QRegion(band) + QRegion(surface.left() + 40, surface.top() + 200, 300, 20)},
        {"across the surface's bottom edge", QRegion(surface.left() + 200, surface.bottom() - 10, 300, 30)},
        {"a corner", QRegion(surface.left() - 5, surface.top() - 5, 30, 30)},
    };
    for (const double scale : {1.0, 2.0}) {
        const QImage whole = placed.render(scale, beneath);
        for (const auto& part : parts) {
            const QImage image = PixelProbe::cleared(whole, part.region, beneath);
            EXPECT_TRUE(placed.render(scale, beneath, part.region, image) == whole)
                << part.name << ", scale " << scale;
        }
    }
}

// A moving pedal repaints bands of the treadle and the value's area; beneath them the surface, the
// pedal's card and the readout's recess repaint from what they keep. Every repaint of a part must
// give the very pixels of the whole surface drawn anew, at either resolution, also where nothing can
// be kept (the rounded corners and the outline, over what lies beneath) and after the pedal's card
// changes colour.
TEST_F(Visualizer, RepaintedPartsEqualTheWholeSurface) {
    startWith({});
    OstrelManualAnimationClock clock;
    PlacedSurface placed(model(), clock);
    const QRect treadle = placed.inHost(*placed.view->expressionDisplay()->treadle());
    const QRect readout = placed.inHost(*placed.view->expressionDisplay());
    const QRect card = placed.inHost(*placed.view->card(9));
    const QRect surface = placed.view->geometry();
    const struct {
        const char* name;
        QRegion region;
    } parts[] = {
        {"two bands of the treadle", QRegion(treadle.left(), treadle.top() + 20, treadle.width(), 30) +
                                         QRegion(treadle.left(), treadle.top() + 150, treadle.width(), 12)},
        {"the readout's value, down to the treadle",
         QRegion(readout.right() - 80, readout.top(), 80, treadle.top() - readout.top())},
        {"across the pedal card's edge", QRegion(card.left() - 12, card.top() + 40, 30, 30)},
        {"across the whole surface", QRegion(0, surface.top() + 300, 1120, 20)},
        {"the header's name and label",
         QRegion(surface.left() + 10, surface.top() + 8, surface.width() - 20, 50)},
        {"the top right corner", QRegion(surface.right() - 39, surface.top() - 5, 45, 45)},
        {"the right edge", QRegion(surface.right() - 29, surface.top() + 100, 30, 300)},
        {"the bottom left corner", QRegion(surface.left() - 3, surface.bottom() - 30, 40, 34)},
    };
    const QColor beneath(30, 34, 40);
    for (const double scale : {1.0, 2.0}) {
        for (const bool recoloured : {false, true}) {
            if (recoloured) {
                placed.view->card(9)->setColor(scale == 1 ? OstrelVisualStyle::red()
                                                          : OstrelVisualStyle::cyan());
            }
            const QImage whole = placed.render(scale, beneath);
            // The first repaint of a part makes what is kept, the second copies it.
            for (int pass = 1; pass <= 2; ++pass) {
                for (const auto& part : parts) {
                    const QImage image = PixelProbe::cleared(whole, part.region, beneath);
                    EXPECT_TRUE(placed.render(scale, beneath, part.region, image) == whole)
                        << part.name << ", scale " << scale << (recoloured ? ", recoloured" : "") << ", pass "
                        << pass;
                }
            }
        }
    }
}

// The surface keeps (and copies when a part is repainted) only where its drawing covers what lies
// beneath it: drawn over black or over white, those pixels are the same. The pedal's card and the
// readout over it, translucent, keep what they leave over the surface, so that a band of the moving
// treadle is copied all the way down.
TEST_F(Visualizer, KeepsOnlyWhatCoversWhatLiesBeneath) {
    startWith({});
    OstrelManualAnimationClock clock;
    PlacedSurface placed(model(), clock);
    RigKontrolVisualizerView& view = *placed.view;
    const QRect treadle = placed.inHost(*view.expressionDisplay()->treadle());
    const QRegion band(treadle.left(), treadle.top() + 60, treadle.width(), 30);
    // A repaint of a band of the treadle, after the whole.
    placed.render(1, Qt::black, band, placed.render(1, Qt::black));

    for (QWidget* part : std::initializer_list<QWidget*>{&view, view.card(9), view.expressionDisplay()}) {
        const OstrelKeptSurface* kept = OstrelKeptSurface::find(*part);
        ASSERT_NE(kept, nullptr) << part->metaObject()->className();
        const QRegion partBand =
            band.translated(-part->mapTo(&placed.host, QPoint(0, 0))).intersected(part->rect());
        EXPECT_TRUE(partBand.subtracted(kept->keptRegion()).isEmpty()) << part->metaObject()->className();
    }

    const QRegion region = OstrelKeptSurface::find(view)->keptRegion();
    const auto alone = [&view](const QColor& beneath) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(beneath);
        view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    const QImage overBlack = alone(Qt::black);
    const QImage overWhite = alone(Qt::white);
    int differing = 0;
    for (const QRect& rect : region) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                differing += overBlack.pixel(x, y) != overWhite.pixel(x, y) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The rounded corners show what lies beneath; the straight edges do not.
    for (const QPoint& point : {QPoint(2, 2), QPoint(view.width() - 3, view.height() - 2)}) {
        EXPECT_NE(overBlack.pixel(point), overWhite.pixel(point)) << point.x() << "," << point.y();
        EXPECT_FALSE(region.contains(point)) << point.x() << "," << point.y();
    }
    EXPECT_TRUE(region.contains(QPoint(0, 300)));
    EXPECT_TRUE(region.contains(QPoint(view.width() - 1, 300)));
}

TEST(RigKontrolLayout, SwitchesSitInTheControllersOrderAndTheToeSwitchOnlyInThePedalColumn) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        const RigKontrolLayout layout = RigKontrolLayout::forSize(QSizeF(1200, 700), compact, 120);
        const RigKontrolLayout::Metrics metrics = RigKontrolLayout::metrics(compact);
        // 5 6 7 8 left to right over 1 2 3 4, every card of a row the same size.
        for (std::int64_t index : {5, 6, 7, 1, 2, 3}) {
            EXPECT_LT(layout.cell(index).right(), layout.cell(index + 1).left());
            EXPECT_EQ(layout.cell(index).size(), layout.cell(index + 1).size());
        }
        for (std::int64_t index = 1; index <= 4; ++index) {
            EXPECT_LT(layout.cell(index + 4).bottom(), layout.cell(index).top());
        }
        for (std::int64_t index = 1; index <= 8; ++index) {
            EXPECT_TRUE(layout.leftPart.contains(layout.cell(index)));
            EXPECT_FALSE(layout.pedalColumn.intersects(layout.cell(index)));
        }
        EXPECT_TRUE(layout.pedalColumn.contains(layout.cell(9)));
        EXPECT_DOUBLE_EQ(layout.pedalColumn.width(), 0.205 * 1200);
        EXPECT_DOUBLE_EQ(layout.header.height(), metrics.headerHeight);
        EXPECT_DOUBLE_EQ(layout.rail.height(), metrics.railHeight);
        EXPECT_DOUBLE_EQ(layout.toeCell.height(), metrics.toeCellHeight);
        EXPECT_DOUBLE_EQ(layout.inspector.height(), 120);
        EXPECT_DOUBLE_EQ(layout.inspector.bottom(), 700 - metrics.outerInset - metrics.pedalInset);
        EXPECT_DOUBLE_EQ(layout.readout.top(), layout.toeCell.bottom() + 5);
        EXPECT_DOUBLE_EQ(layout.pedalColumn.left() - layout.leftPart.right(), 8);
    }
}

TEST_F(Visualizer, CardsTakeTheResolvedColourOrGrey) {
    ZI3MIDIPreset preset = modeltest::dynamicPreset("Steps", 1);
    for (ZI3SwitchMapping& mapping : preset.switches) {
        if (mapping.index == 1) {
            mapping.color = ZI3SwitchColor::green;
        } else if (mapping.index == 2) {
            mapping.color = ZI3SwitchColor::yellow;
        } else if (mapping.index == 5) {
            mapping.color = ZI3SwitchColor::red;
        } else {
            mapping.color.reset();
        }
    }
    startWith({preset});
    select("Steps");
    RigKontrolVisualizerView view(model(), false);
    EXPECT_EQ(view.card(1)->color(), displayColor(ZI3SwitchColor::green));
    EXPECT_EQ(view.card(2)->color(), ostrelGrey(0.55)) << "yellow is kept for PREV and NEXT";
    EXPECT_EQ(view.card(5)->color(), OstrelVisualStyle::yellow());
    EXPECT_EQ(view.card(3)->color(), ostrelGrey(0.55));
    EXPECT_EQ(view.cell(9)->index(), 9);
    EXPECT_EQ(view.cell(10), nullptr);
}

} // namespace
