/*
 * Builds the style gallery's pictures. Each builder paints straight into an image through
 * GalleryRendering's painting helper, or builds widgets and hands them to its row or widget
 * helpers. The status lights, the second palette row and both swatch pictures take their colours
 * from zi3::allSwitchColors through displayColor, one cell per switch colour. The animated pieces
 * (status lights and lamp text) each get their own OstrelManualAnimationClock: they are switched
 * off, then advanced by a set number of seconds, so the afterglow is pictured at a fixed moment.
 * Nothing is shared between entries, so any entry can be built on its own.
 */
#include "Gallery/GalleryRegistry.h"
#include "Style/OstrelColorMenuImages.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelLampText.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelPrimaryButton.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"
#include "Style/OstrelWordmarkView.h"

#include <QPainter>
#include <QVBoxLayout>
#include <memory>

namespace {

using namespace GalleryRendering;

// Draws a small caption in the secondary label colour, centred unless told otherwise. The font is
// built for the painter's own device, so captions match whatever image the caller is painting.
void paintLabel(QPainter& painter, const QRectF& rect, const QString& text, int alignment = Qt::AlignCenter) {
    painter.setFont(OstrelFonts::system(10, QFont::Normal, *painter.device()));
    painter.setPen(OstrelSystemColor::secondaryLabel());
    painter.drawText(rect, alignment, text);
}

// Lays out three rows. The first holds the nine named style colours, the second one swatch per
// switch colour, and the third the two gradients side by side. Each row is a cell plus an 18-point
// caption. With a margin of 12 and cells of 72, the picture is 12·2 + 72·9 = 672 wide and 12·2 +
// 3·(72 + 18) = 294 high.
QImage palette() {
    struct Sample {
        QString name;
        QColor color;
    };
    const std::vector<Sample> members{
        {"canvas", OstrelVisualStyle::canvas()}, {"canvasTop", OstrelVisualStyle::canvasTop()},
        {"panel", OstrelVisualStyle::panel()},   {"panelRaised", OstrelVisualStyle::panelRaised()},
        {"recess", OstrelVisualStyle::recess()}, {"cyan", OstrelVisualStyle::cyan()},
        {"yellow", OstrelVisualStyle::yellow()}, {"red", OstrelVisualStyle::red()},
        {"green", OstrelVisualStyle::green()},
    };
    constexpr double cell = 72;
    constexpr double margin = 12;
    return painting(
        QSizeF(margin * 2 + cell * 9, margin * 2 + 3 * (cell + 18)), ostrelGrey(0.3), [&](QPainter& painter) {
            for (size_t index = 0; index < members.size(); ++index) {
                // Each swatch is 8 points smaller than its cell, which leaves a gap; index 2
                // starts at 12 + 144 = 156 and covers 64 by 64. The caption box starts 4 points
                // left of the swatch and is a full cell wide, so the name stays centred under it.
                const QRectF swatch(margin + index * cell, margin, cell - 8, cell - 8);
                painter.fillRect(swatch, members[index].color);
                paintLabel(painter, QRectF(swatch.left() - 4, swatch.bottom(), cell, 18),
                           members[index].name);
            }
            // The second row starts one cell plus its caption lower, at 12 + 90 = 102. It shows
            // each switch colour's display colour under that colour's label.
            for (size_t index = 0; index < zi3::allSwitchColors.size(); ++index) {
                const ZI3SwitchColor color = zi3::allSwitchColors[index];
                const QRectF swatch(margin + index * cell, margin + cell + 18, cell - 8, cell - 8);
                painter.fillRect(swatch, displayColor(color));
                paintLabel(painter, QRectF(swatch.left() - 4, swatch.bottom(), cell, 18),
                           QString::fromUtf8(zi3::label(color).data()));
            }
            // The third row's top is 12 + 2·90 = 192. Each gradient spans four cells less the
            // 8-point gap, 280 wide, and the hardware one starts four cells along, at 300.
            const double top = margin + 2 * (cell + 18);
            const QRectF canvasArea(margin, top, 4 * cell - 8, cell);
            painter.fillRect(canvasArea, OstrelVisualStyle::canvasGradient());
            paintLabel(painter, QRectF(canvasArea.left(), canvasArea.bottom(), canvasArea.width(), 18),
                       "canvasGradient");
            const QRectF hardwareArea(margin + 4 * cell, top, 4 * cell - 8, cell);
            painter.fillRect(hardwareArea, OstrelVisualStyle::hardwareGradient());
            paintLabel(painter, QRectF(hardwareArea.left(), hardwareArea.bottom(), hardwareArea.width(), 18),
                       "hardwareGradient");
        });
}

QImage panel(OstrelPanelElevation elevation) {
    return painting(QSizeF(280, 160), background(), [&](QPainter& painter) {
        // The panel and its caption share one rectangle, 30 in and 24 down in the 280 by 160
        // picture, so the text sits centred on the panel.
        OstrelPanel::paint(painter, QRectF(30, 24, 220, 100), 12, elevation);
        painter.setFont(OstrelFonts::system(13, QFont::DemiBold, *painter.device()));
        painter.setPen(Qt::white);
        painter.drawText(QRectF(30, 24, 220, 100), Qt::AlignCenter,
                         elevation == OstrelPanelElevation::elevated ? "Elevated panel" : "Flat panel");
    });
}

// Status lights of every switch colour at one moment of the afterglow: `switchedOffAgo` seconds after
// the lamp went off, or lit when negative.
QImage statusLights(double switchedOffAgo, double diameter) {
    // A clock of this picture's own; the single advance below sets the moment shown.
    OstrelManualAnimationClock clock;
    std::vector<QWidget*> lights;
    lights.reserve(zi3::allSwitchColors.size());
    // The lights stay in unique_ptrs while they are set up and are released only when the list for
    // row is built, so none leaks if an earlier step throws.
    std::vector<std::unique_ptr<OstrelStatusLight>> owned;
    owned.reserve(zi3::allSwitchColors.size());
    for (ZI3SwitchColor color : zi3::allSwitchColors) {
        owned.push_back(std::make_unique<OstrelStatusLight>(displayColor(color), true, diameter, clock));
        // A negative delay leaves every light as constructed with true; the lit entries pass -1.
        // Otherwise each light is switched off, so that the advance below places it that far into
        // its fade.
        if (switchedOffAgo >= 0) {
            owned.back()->setActive(false);
        }
    }
    // Clamped at zero, so a negative delay advances the clock by nothing. For example, 0.19 puts
    // every light 0.19 seconds past switch-off.
    clock.advance(std::max(switchedOffAgo, 0.0));
    for (auto& light : owned) {
        lights.push_back(light.release());
    }
    return row(lights, background(), 4, 4);
}

// The unlit counterpart: each light is built with false instead of true, and the clock is never
// advanced.
QImage darkStatusLights(double diameter) {
    OstrelManualAnimationClock clock;
    std::vector<QWidget*> lights;
    lights.reserve(zi3::allSwitchColors.size());
    for (ZI3SwitchColor color : zi3::allSwitchColors) {
        lights.push_back(new OstrelStatusLight(displayColor(color), false, diameter, clock));
    }
    return row(lights, background(), 4, 4);
}

QImage lampText(double switchedOffAgo, bool lit) {
    OstrelManualAnimationClock clock;
    // A bare widget that serves only as the paint device the lamp fonts are built for.
    QWidget probe;
    const OstrelLampText::Look look{OstrelVisualStyle::cyan(), ostrelGrey(1, 0.35)};
    auto* text = new OstrelLampText("NEXT", OstrelFonts::system(24, QFont::Bold, probe), look, lit, clock);
    auto* small = new OstrelLampText("CC 64 · 127", OstrelFonts::system(13, QFont::DemiBold, probe),
                                     {OstrelVisualStyle::yellow(), ostrelGrey(1, 0.35)}, lit, clock);
    // Both lamps are switched off together and the clock is advanced once, so they show the same
    // moment of the fade. With -1 they stay as constructed, lit or idle according to `lit`.
    if (switchedOffAgo >= 0) {
        text->setActive(false);
        small->setActive(false);
        clock.advance(switchedOffAgo);
    }
    return row({text, small}, background(), 8, 4);
}

QImage primaryButtons(bool pressed) {
    auto* capture = new OstrelPrimaryButton("Capture");
    auto* next = new OstrelPrimaryButton("Next Step");
    // Both buttons get the same down state, so one picture shows either the normal or the pressed
    // look of each label.
    capture->setDown(pressed);
    next->setDown(pressed);
    return row({capture, next}, OstrelVisualStyle::panelRaised(), 8, 8);
}

// One column per switch colour, with the plain swatch at y = 12 and the selected one at 12 + 30 =
// 42. Each is OstrelColorMenuImages::side square and is painted directly, not through an icon.
QImage swatches() {
    constexpr double side = OstrelColorMenuImages::side;
    constexpr double step = 30;
    return painting(
        QSizeF(12 + step * 6, 12 + step * 2 + 4), OstrelVisualStyle::panelRaised(), [&](QPainter& painter) {
            for (size_t index = 0; index < zi3::allSwitchColors.size(); ++index) {
                for (int selected = 0; selected < 2; ++selected) {
                    OstrelColorMenuImages::paint(painter,
                                                 QRectF(12 + index * step, 12 + selected * step, side, side),
                                                 zi3::allSwitchColors[index], selected == 1);
                }
            }
        });
}

QImage swatchIcons() {
    // Through the icon, as a menu shows it, at twice the size to check it is drawn, not scaled.
    constexpr int side = 36;
    return painting(
        QSizeF(12 + 44 * 6, 12 + side + 12), OstrelVisualStyle::panelRaised(), [&](QPainter& painter) {
            for (size_t index = 0; index < zi3::allSwitchColors.size(); ++index) {
                // Every other icon is the selected variant, starting with index 0, so both looks
                // appear in one row. Icons are placed 44 apart, which leaves 8 points between the
                // 36-point squares.
                const QIcon icon = OstrelColorMenuImages::swatch(zi3::allSwitchColors[index], index % 2 == 0);
                icon.paint(&painter, QRect(12 + static_cast<int>(index) * 44, 12, side, side));
            }
        });
}

QImage wordmark(double height, bool byline, bool withImage) {
    QWidget host;
    host.setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(&host);
    // The wordmark keeps a 16-point margin on each side inside its host.
    layout->setContentsMargins(16, 16, 16, 16);
    // Without an image, the view is given a loader that returns an empty QImage, as the fallback
    // entries ask. Otherwise the two-argument constructor is used.
    OstrelWordmarkView* view = withImage ? new OstrelWordmarkView(height, byline)
                                         : new OstrelWordmarkView(height, byline, [] { return QImage(); });
    layout->addWidget(view);
    return widget(host, background());
}

// Lays the symbols out seven to a row. Cells are at least 190 wide: at size 18 a cell is max(28.8,
// 190) = 190 wide and 18·1.6 + 20 = 48.8 high.
QImage symbols(double size, QFont::Weight weight) {
    const std::vector<OstrelSymbol>& all = OstrelSymbols::all();
    constexpr int columns = 7;
    const double cellWidth = std::max(size * 1.6, 190.0);
    const double cellHeight = size * 1.6 + 20;
    // Rounds up, so 15 symbols make (15 + 6) / 7 = 3 rows, the last holding one.
    const int rows = static_cast<int>((all.size() + columns - 1) / columns);
    return painting(QSizeF(cellWidth * columns + 16, cellHeight * rows + 16), OstrelVisualStyle::panel(),
                    [&](QPainter& painter) {
                        for (size_t index = 0; index < all.size(); ++index) {
                            const size_t row = index / columns;
                            const size_t column = index % columns;
                            const double left = 8 + column * cellWidth;
                            const double top = 8 + row * cellHeight;
                            // The symbol's centre sits 0.8·size below the cell top, and its
                            // caption starts at 1.6·size. The cell's extra 20 points hold the
                            // 18-point caption.
                            const QPointF centre(left + cellWidth / 2, top + size * 0.8);
                            painter.setPen(QPen(ostrelGrey(1, 0.12), 0.5));
                            painter.drawRect(OstrelShapes::circleFrame(centre, size));
                            OstrelSymbols::paint(painter, all[index], centre, {size, weight, Qt::white});
                            paintLabel(painter, QRectF(left, top + size * 1.6, cellWidth, 18),
                                       OstrelSymbols::name(all[index]));
                        }
                    });
}

} // namespace

// Each entry pairs a group and a variant name with a builder. The lambdas defer all building until
// the registry calls them, and their fixed arguments make each picture repeatable.
void registerStyleGalleryEntries(GalleryRegistry& registry) {
    registry.add("palette", "colours", palette);
    registry.add("panel", "flat", [] { return panel(OstrelPanelElevation::flat); });
    registry.add("panel", "elevated", [] { return panel(OstrelPanelElevation::elevated); });
    registry.add("status-light", "dark", [] { return darkStatusLights(12); });
    // -1 pictures the lights lit, and the positive values are seconds since switch-off, catching
    // the afterglow at three moments. The second argument is the light's diameter, 12 or 7.
    registry.add("status-light", "lit", [] { return statusLights(-1, 12); });
    registry.add("status-light", "fading-0.10s", [] { return statusLights(0.10, 12); });
    registry.add("status-light", "fading-0.19s", [] { return statusLights(0.19, 12); });
    registry.add("status-light", "faded-0.38s", [] { return statusLights(0.38, 12); });
    registry.add("status-light", "lit-small", [] { return statusLights(-1, 7); });
    registry.add("lamp-text", "idle", [] { return lampText(-1, false); });
    registry.add("lamp-text", "lit", [] { return lampText(-1, true); });
    registry.add("lamp-text", "fading-0.10s", [] { return lampText(0.10, true); });
    registry.add("primary-button", "normal", [] { return primaryButtons(false); });
    registry.add("primary-button", "pressed", [] { return primaryButtons(true); });
    registry.add("swatch", "plain-and-selected", swatches);
    registry.add("swatch", "icons", swatchIcons);
    registry.add("wordmark", "image-20", [] { return wordmark(20, false, true); });
    registry.add("wordmark", "image-30-byline", [] { return wordmark(30, true, true); });
    registry.add("wordmark", "image-60-byline", [] { return wordmark(60, true, true); });
    registry.add("wordmark", "fallback-20", [] { return wordmark(20, false, false); });
    registry.add("wordmark", "fallback-60-byline", [] { return wordmark(60, true, false); });
    registry.add("symbols", "regular-18", [] { return symbols(18, QFont::Normal); });
    registry.add("symbols", "semibold-44", [] { return symbols(44, QFont::DemiBold); });
    registry.add("symbols", "bold-10", [] { return symbols(10, QFont::Bold); });
}
