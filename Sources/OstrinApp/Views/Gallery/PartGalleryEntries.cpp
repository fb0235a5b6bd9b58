/*
 * Registers pictures of single drawn parts: metal switches in each combination of navigation,
 * pressed, lit and fading, rows of every switch colour, treadle positions, switch cards, the matte
 * texture and its grain tile, and the brushed marks. Widget pictures pass through `widget` or
 * `row`, painted ones through `painting` with a callback that draws at fixed point sizes. Each
 * switch has its own manual animation clock, so a fade is shown at exactly the time asked for.
 */
#include "Gallery/GalleryRegistry.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelMatteTexture.h"
#include "Style/OstrelMetalSwitch.h"
#include "Style/OstrelSwitchCardBackground.h"
#include "Style/OstrelTreadle.h"
#include "Style/OstrelVisualStyle.h"

#include <QPainter>
#include <cmath>

namespace {

using namespace GalleryRendering;

struct SwitchState {
    bool navigation;
    bool pressed;
    bool energized;
    // Entries pass -1 for a switch that stays as `energized` says.
    double switchedOffAgo; // seconds since the lamp went off, or negative when it did not
};

QImage metalSwitch(double diameter, const QColor& lampColor, const SwitchState& state) {
    OstrelManualAnimationClock clock;
    // A fading switch starts lit, so that turning it off below begins a fade.
    OstrelMetalSwitch view(diameter, state.navigation, lampColor, state.pressed,
                           state.energized || state.switchedOffAgo >= 0, clock);
    if (state.switchedOffAgo >= 0) {
        // Turned off, then the clock moved on: 0.10 shows the lamp 0.1 seconds into its fade.
        view.setEnergized(false);
        clock.advance(state.switchedOffAgo);
    }
    return widget(view, background());
}

QImage switchColours(bool energized) {
    OstrelManualAnimationClock clock;
    std::vector<QWidget*> switches;
    switches.reserve(zi3::allSwitchColors.size());
    for (ZI3SwitchColor color : zi3::allSwitchColors) {
        switches.push_back(new OstrelMetalSwitch(56, false, displayColor(color), false, energized, clock));
    }
    // No spacing and no margin, so neighbouring switches touch.
    return row(switches, background(), 0, 0);
}

QImage treadle(double position) {
    OstrelTreadle view(position);
    // Its own size hint, since `widget` is told not to resize it.
    view.resize(view.sizeHint());
    return widget(view, background(), false);
}

QImage switchCards() {
    constexpr double width = 120;
    constexpr double height = 150;
    // Room for six cards: 12 + 132 × 6 = 804 points wide and 150 + 24 = 174 high.
    return painting(QSizeF(12 + (width + 12) * 6, height + 24), background(), [&](QPainter& painter) {
        for (size_t index = 0; index < zi3::allSwitchColors.size(); ++index) {
            // Each card starts 132 points after the last; index 2 begins at 12 + 2 × 132 = 276.
            const QRectF card(12 + index * (width + 12), 12, width, height);
            OstrelSwitchCardBackground::paint(painter, card, displayColor(zi3::allSwitchColors[index]));
            // Only the first card's switch is a navigation switch, and the last value alternates,
            // 1.0 on even cards and 0.0 on odd ones, so neighbouring cards differ.
            OstrelMetalSwitch::paint(painter, card.center(),
                                     {44, index == 0, displayColor(zi3::allSwitchColors[index]), false,
                                      index % 2 == 0 ? 1.0 : 0.0});
        }
    });
}

QImage matteTexture(double strength) {
    return painting(QSizeF(300, 160), background(), [&](QPainter& painter) {
        // A 10-point border of the background is left around the textured panel.
        const QRectF area(10, 10, 280, 140);
        painter.fillRect(area, OstrelVisualStyle::panelRaised());
        OstrelMatteTexture::paint(painter, area, strength);
    });
}

QImage grainTile() {
    return painting(QSizeF(128, 128), Qt::black, [](QPainter& painter) {
        // The grain image is stretched or shrunk to fill 128 by 128 points.
        painter.drawImage(QRectF(0, 0, 128, 128), OstrelMatteTexture::grain());
    });
}

QImage brushedMarks() {
    return painting(QSizeF(128, 128), ostrelGrey(0.6), [](QPainter& painter) {
        painter.drawImage(QRectF(0, 0, 128, 128), OstrelMetalSwitch::brushedMarks());
    });
}

} // namespace

void registerPartGalleryEntries(GalleryRegistry& registry) {
    const QColor& cyan = OstrelVisualStyle::cyan();
    const QColor& red = OstrelVisualStyle::red();
    // Fields in order are navigation, pressed, energized and seconds since switching off.
    registry.add("metal-switch", "dark", [=] { return metalSwitch(80, cyan, {false, false, false, -1}); });
    registry.add("metal-switch", "lit", [=] { return metalSwitch(80, cyan, {false, false, true, -1}); });
    registry.add("metal-switch", "pressed-dark", [=] {
        return metalSwitch(80, cyan, {false, true, false, -1});
    });
    registry.add("metal-switch", "pressed-lit", [=] {
        return metalSwitch(80, cyan, {false, true, true, -1});
    });
    registry.add("metal-switch", "fading-0.10s", [=] {
        return metalSwitch(80, cyan, {false, false, false, 0.10});
    });
    registry.add("metal-switch", "navigation-dark", [=] {
        return metalSwitch(80, red, {true, false, false, -1});
    });
    registry.add("metal-switch", "navigation-pressed-lit", [=] {
        return metalSwitch(80, red, {true, true, true, -1});
    });
    registry.add("metal-switch", "navigation-small", [=] {
        return metalSwitch(16, red, {true, false, true, -1});
    });
    registry.add("metal-switch", "large-lit", [=] {
        return metalSwitch(180, displayColor(ZI3SwitchColor::purple), {false, false, true, -1});
    });
    registry.add("metal-switch", "colours-lit", [] { return switchColours(true); });
    registry.add("metal-switch", "colours-dark", [] { return switchColours(false); });
    // A plain function converts to the std::function that `add` takes.
    registry.add("metal-switch", "brushed-marks", brushedMarks);
    registry.add("treadle", "heel-down", [] { return treadle(0); });
    registry.add("treadle", "half", [] { return treadle(0.5); });
    registry.add("treadle", "toe-down", [] { return treadle(1); });
    // A position that is not a number, to show how the treadle draws one.
    registry.add("treadle", "not-a-number", [] { return treadle(std::nan("")); });
    registry.add("switch-card", "colours", switchCards);
    registry.add("matte-texture", "strength-0.35", [] { return matteTexture(0.35); });
    registry.add("matte-texture", "strength-1", [] { return matteTexture(1); });
    registry.add("matte-texture", "grain-tile", grainTile);
}
