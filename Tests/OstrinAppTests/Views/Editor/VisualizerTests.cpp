#include "Editor/OstrelLiveDisplay.h"
#include "Editor/RigKontrolLayout.h"
#include "Editor/RigKontrolVisualizerView.h"
#include "Editor/RigSwitchCell.h"
#include "EditorTestSupport.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelSwitchCardBackground.h"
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
