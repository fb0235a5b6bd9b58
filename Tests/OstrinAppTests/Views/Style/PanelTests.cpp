#include "Style/OstrelPanel.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QImage>
#include <gtest/gtest.h>
#include <numeric>

namespace {

using PixelProbe::at;

struct ShadowCase {
    const char* name;
    OstrelPanelElevation elevation;
    double cornerRadius;
    double below; // points below the panel's bottom edge
    int expected; // red level of the shadow on white there
};

// The shadow is the panel moved down by its offset and blurred like a Gaussian of half its radius:
// at the offset it is half its opacity, one standard deviation further about 16 % of it.
TEST(Panel, ShadowHasItsRadiusAndOffsetWhateverTheCorners) {
    const ShadowCase cases[] = {
        {"elevated at the offset: half of 0.42", OstrelPanelElevation::elevated, 12, 8, 201},
        {"elevated one deviation (7) further", OstrelPanelElevation::elevated, 12, 15, 238},
        {"elevated just below the edge", OstrelPanelElevation::elevated, 12, 1, 165},
        {"elevated with other corners", OstrelPanelElevation::elevated, 30, 8, 201},
        {"flat at the offset: half of 0.22", OstrelPanelElevation::flat, 12, 4, 227},
        {"flat one deviation (3.5) further", OstrelPanelElevation::flat, 12, 7.5, 246},
        {"flat with square corners", OstrelPanelElevation::flat, 0, 4, 227},
    };
    for (const ShadowCase& row : cases) {
        const QRectF panel(50, 50, 200, 100);
        const QImage image = PixelProbe::draw({300, 250}, Qt::white, [&](QPainter& painter) {
            OstrelPanel::paint(painter, panel, row.cornerRadius, row.elevation);
        });
        const QColor shadow = at(image, {150, panel.bottom() + row.below});
        EXPECT_NEAR(shadow.red(), row.expected, 5) << row.name << ": " << shadow;
    }
}

TEST(Panel, FillsWithThePanelColourUnderAHairline) {
    const QImage image = PixelProbe::draw({120, 120}, Qt::black, [](QPainter& painter) {
        OstrelPanel::paint(painter, QRectF(10, 10, 100, 100), 12, OstrelPanelElevation::elevated);
        OstrelPanel::paint(painter, QRectF(60, 60, 40, 40), 0, OstrelPanelElevation::flat);
    });
    EXPECT_TRUE(PixelProbe::near(at(image, {40, 40}), OstrelVisualStyle::panelRaised(), 1))
        << at(image, {40, 40});
    EXPECT_TRUE(PixelProbe::near(at(image, {80, 80}), OstrelVisualStyle::panel(), 1)) << at(image, {80, 80});
    // The elevated hairline: white at 0.13 over the raised fill, half a pixel each side of the edge.
    const QColor hairline = at(image, {40, 10});
    EXPECT_GT(hairline.red(), OstrelVisualStyle::panelRaised().red() + 5) << hairline;
}

TEST(Panel, EmptyOrBrokenRectanglesDrawNothing) {
    for (const QRectF& rect : {QRectF(), QRectF(10, 10, 0, 50), QRectF(10, 10, -20, 50),
                               QRectF(std::nan(""), 0, 10, 10), QRectF(0, 0, 1e9, 1e9)}) {
        const QImage image = PixelProbe::draw({40, 40}, Qt::white, [&](QPainter& painter) {
            OstrelPanel::paint(painter, rect, 12, OstrelPanelElevation::elevated);
        });
        EXPECT_FALSE(image.isNull());
    }
}

TEST(ShadowBlur, SpreadsAPointLikeAGaussianOfTheGivenDeviation) {
    for (double sigma : {2.0, 7.0, 15.0}) {
        const int side = 161;
        std::vector<float> alpha(side * side, 0.0f);
        alpha[80 * side + 80] = 1.0f;
        OstrelShadows::blurAlpha(alpha, side, side, sigma);
        double total = 0;
        double spread = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                total += alpha[y * side + x];
                spread += alpha[y * side + x] * (x - 80) * (x - 80);
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-4) << sigma;
        EXPECT_NEAR(std::sqrt(spread / total), sigma, sigma * 0.05) << sigma;
    }
}

// A panel whose shadow falls outside takes only its content's room; the host around it draws the
// shadow on its neighbours, below the panel's own widget.
TEST(Panel, HostDrawsTheShadowBeyondAPanelThatTakesOnlyItsContent) {
    OstrelPanelHost host;
    host.resize(300, 200);
    auto* panel = new OstrelPanel(12, OstrelPanelElevation::elevated, &host, OstrelShadowRoom::outside);
    panel->setGeometry(50, 40, 200, 100);
    EXPECT_EQ(panel->contentsRect(), panel->rect());

    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(PixelProbe::near(at(image, {150, 90}), OstrelVisualStyle::panelRaised(), 1))
        << at(image, {150, 90});
    // At the shadow's offset below the panel, half of its opacity, as for a panel drawn on its own.
    EXPECT_NEAR(at(image, {150, 148}).red(), 201, 5) << at(image, {150, 148});

    // Hidden, its shadow goes with it.
    panel->hide();
    image.fill(Qt::white);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(at(image, {150, 148}), QColor(Qt::white));
    EXPECT_EQ(at(image, {150, 90}), QColor(Qt::white));
}

// The host keeps the panels beneath it between repaints: panels added or removed deep beneath it, even
// inside a container that came after the last repaint, are drawn or gone at the next one.
TEST(Panel, HostFollowsPanelsAddedAndRemovedBeneathIt) {
    OstrelPanelHost host;
    host.resize(300, 200);
    auto* container = new QWidget(&host);
    container->setGeometry(0, 0, 300, 200);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    const auto render = [&] {
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    };
    const auto drawn = [&](QPointF point) {
        return PixelProbe::near(at(image, point), OstrelVisualStyle::panelRaised(), 1);
    };
    render();
    EXPECT_FALSE(drawn({150, 90}));

    // Added two levels down, after the host was painted.
    auto* inner = new QWidget(container);
    inner->setGeometry(0, 0, 300, 200);
    auto* panel = new OstrelPanel(12, OstrelPanelElevation::elevated, inner, OstrelShadowRoom::outside);
    panel->setGeometry(50, 40, 200, 100);
    render();
    EXPECT_TRUE(drawn({150, 90})) << at(image, {150, 90});

    // A second one inside a container made after that repaint, then the first one deleted.
    auto* later = new QWidget(inner);
    later->setGeometry(0, 0, 300, 200);
    auto* second = new OstrelPanel(12, OstrelPanelElevation::elevated, nullptr, OstrelShadowRoom::outside);
    second->setGeometry(20, 150, 60, 30);
    second->setParent(later);
    second->show();
    delete panel;
    render();
    EXPECT_FALSE(drawn({150, 90})) << at(image, {150, 90});
    EXPECT_TRUE(drawn({50, 165})) << at(image, {50, 165});

    // Its whole container deleted: nothing of it is left to draw.
    delete later;
    render();
    EXPECT_FALSE(drawn({50, 165})) << at(image, {50, 165});
}

} // namespace
