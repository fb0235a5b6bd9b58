/*
 * Exercises the live pedal view through LiveViewFixture. The fixture takes a preset list, the
 * index of the starting preset, a compact flag and an optional window size, and it collects the
 * requests the view makes. Each test acts either on the view or on the model directly. Actions on
 * the view are mouse events at computed window points, accessibility actions and clicks. The test
 * then checks widgets, accessible text, the model's live state and the collected requests. The
 * helpers below build preset groups, read accessible names and values, and turn a fraction of the
 * treadle's height into a window point.
 */
#include "Gallery/GalleryRegistry.h"
#include "LiveViewTestSupport.h"
#include "Support/PlainTextProbe.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <gtest/gtest.h>
#include <limits>

using namespace livetest;
using nlohmann::json;

namespace {

// Built anew on each call, so a test can pass one element, as fourPresets()[2] does below, to name
// one of the fixture's presets. They are numbered 1 to 4 and show as D01 to D04.
std::vector<ZI3MIDIPreset> fourPresets() {
    return {dynamicPreset("Alpha", 1), dynamicPreset("Beta", 2), dynamicPreset("Gamma", 3),
            dynamicPreset("Delta", 4)};
}

// The built-in dynamic presets are stored as static user copies, so the dynamic group is exactly the
// given presets.
std::vector<ZI3MIDIPreset> onlyThese(std::vector<ZI3MIDIPreset> presets) {
    // builtIn is a copy, so clearing its PREV and NEXT indices leaves the library defaults alone.
    // The appended copies carry no navigation switches, and the neighbour and chevron tests walk
    // only the given presets.
    for (ZI3MIDIPreset builtIn : {ZI3MIDIPreset::defaultDynamic(), ZI3MIDIPreset::defaultDynamic2()}) {
        builtIn.prevSwitchIndex.reset();
        builtIn.nextSwitchIndex.reset();
        presets.push_back(builtIn);
    }
    return presets;
}

// A null interface gives an empty string, so a check against an expected name fails instead of
// crashing.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element != nullptr ? element->text(QAccessible::Name) : QString();
}

// Works like accessibleName but reads the Value text, such as "64 of 127, 50 percent" for the full
// layout's readout.
QString accessibleValue(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element != nullptr ? element->text(QAccessible::Value) : QString();
}

// A point of the treadle at `fraction` of its height from the top, in the window.
QPoint treadlePoint(LiveViewFixture& fixture, double fraction) {
    // The area's frame is in design units and the view draws it scaled, so both coordinates are
    // multiplied by the layout's scale before mapping to the window. Fraction 0 is the top edge
    // and 1 the bottom; values outside 0..1 reach beyond the treadle. For example, with scale 1, a
    // frame top of 100 and a height of 200, fraction -0.5 gives y 0. toPoint rounds to whole
    // pixels.
    PerformanceTreadleArea* area = fixture.view().treadleArea();
    const QRectF frame = area->frameRect();
    const double scale = fixture.view().fullLayout().scale;
    const QPointF inArea(frame.center().x() * scale, (frame.top() + frame.height() * fraction) * scale);
    return area->mapTo(&fixture.window(), inArea.toPoint());
}

} // namespace

TEST(PerformancePedalView, PartsArePlacedAtTheScaledDesignRectangles) {
    LiveViewFixture fixture(fourPresets(), 1, false, QSize(496, 400));
    const PerformanceLayout::FullPanel& layout = fixture.view().fullLayout();
    // At 496 wide the panel keeps its 620 design width and draws at 496 / 620 = 0.8. The control
    // reports the same pair through drawingScale and sizingWidth.
    ASSERT_DOUBLE_EQ(layout.scale, 0.8);
    ASSERT_DOUBLE_EQ(layout.designWidth, 620);
    PerformanceSwitchControl* control = fixture.view().switchControl(3);
    EXPECT_DOUBLE_EQ(control->drawingScale(), 0.8);
    EXPECT_DOUBLE_EQ(control->sizingWidth(), 620);
    // The control's frame is the third lower card less its insets, scaled from the panel's corner.
    const QRectF expected = layout.toOffered(layout.controlIn(layout.lowerCells[2]));
    const QRectF frame = control->frameRect();
    // The widget's frame is in design units, offset from the widget's own position. So the offset
    // and size are scaled by 0.8 before comparing with the offered rectangle. The tolerance of 1
    // absorbs rounding to whole pixels.
    const QRectF placed(QPointF(control->pos()) + frame.topLeft() * 0.8, frame.size() * 0.8);
    EXPECT_NEAR(placed.left(), expected.left(), 1);
    EXPECT_NEAR(placed.top(), expected.top(), 1);
    EXPECT_NEAR(placed.width(), expected.width(), 1);
    EXPECT_NEAR(placed.height(), expected.height(), 1);
    // 40.3 is the cap diameter SwitchControlSizes gives for the 620 design width, not for the 496
    // on screen.
    EXPECT_DOUBLE_EQ(control->metalSwitch()->configuration().diameter, 40.3);
    // The compact layout's controls take their sizes from 360.
    fixture.view().setCompact(true);
    // 23.4 is the cap diameter for width 360, which the compact layout sizes from.
    EXPECT_DOUBLE_EQ(fixture.view().switchControl(3)->metalSwitch()->configuration().diameter, 23.4);
}

TEST(PerformancePedalView, NeighboursWrapAroundAndAClickGoesToTheNeighbourOfThatMoment) {
    // onlyThese makes the dynamic group exactly Alpha to Delta. So from index 0 the previous
    // neighbour wraps round to the last preset, Delta, shown with code D04.
    LiveViewFixture fixture(onlyThese(fourPresets()), 0, false);
    PerformancePresetPreview* previous = fixture.view().preview(PerformanceDirection::previous);
    PerformancePresetPreview* next = fixture.view().preview(PerformanceDirection::next);
    ASSERT_FALSE(previous->isHidden());
    EXPECT_EQ(previous->name(), "Delta") << "the first preset's previous preview is the last preset";
    EXPECT_EQ(previous->code(), "D04");
    EXPECT_EQ(next->name(), "Beta");
    EXPECT_EQ(accessibleName(previous), "Previous preset: Delta");
    EXPECT_EQ(accessibleName(next), "Next preset: Beta");
    EXPECT_EQ(previous->toolTip(), "Delta");
    EXPECT_EQ(accessibleName(fixture.view().currentPresetBlock()), "Current preset: D01, Alpha");

    // The model moves on without the view hearing of it: the click asks the model, not the preview.
    fixture.model().blockSignals(true);
    // Index 2 is Gamma. With signals blocked, the next preview still reads Beta. Yet the click
    // lands on Delta, which is Gamma's next neighbour. Afterwards the preview shows Alpha, Delta's
    // next neighbour after wrapping.
    fixture.model().selectPreset(fourPresets()[2]);
    fixture.model().blockSignals(false);
    EXPECT_EQ(next->name(), "Beta");
    next->click();
    EXPECT_EQ(fixture.model().currentPreset().name, "Delta");
    EXPECT_EQ(next->name(), "Alpha");
    EXPECT_EQ(accessibleName(fixture.view().currentPresetBlock()), "Current preset: D04, Delta");
}

TEST(PerformancePedalView, ALonePresetHasNoNeighbours) {
    for (bool compact : {false, true}) {
        // loneStaticLibrary holds a single preset named Only One. Each layout gets its own window
        // size: 360 by 230 for compact, 620 by 341 for full.
        LiveViewFixture fixture(loneStaticLibrary(), 0, compact, compact ? QSize(360, 230) : QSize(620, 341));
        PerformancePresetPreview* previous = fixture.view().preview(PerformanceDirection::previous);
        PerformancePresetPreview* next = fixture.view().preview(PerformanceDirection::next);
        EXPECT_TRUE(previous->isHidden()) << compact;
        EXPECT_TRUE(next->isHidden()) << compact;
        // A click that comes anyway finds no neighbour and does nothing.
        next->click();
        // settle runs before the checks, so any delayed effect of the click would show up in the
        // preset or the requests.
        fixture.settle();
        EXPECT_EQ(fixture.model().currentPreset().name, "Only One") << compact;
        EXPECT_TRUE(fixture.takeRequests().empty()) << compact;
        if (compact) {
            EXPECT_FALSE(fixture.view().chevron(PerformanceDirection::previous)->isEnabled());
            EXPECT_FALSE(fixture.view().chevron(PerformanceDirection::next)->isEnabled());
            EXPECT_DOUBLE_EQ(fixture.view().compactLayout().previousPreview.height(), 11);
        } else {
            EXPECT_FALSE(fixture.view().fullLayout().previousPreview);
            EXPECT_FALSE(fixture.view().fullLayout().nextPreview);
        }
    }
}

TEST(PerformancePedalView, ChevronsStepThroughTheGroup) {
    // The test starts at Beta, index 1. Previous goes to Alpha, and a second press wraps to Delta.
    // Clicking the next preview then returns to Alpha.
    LiveViewFixture fixture(onlyThese(fourPresets()), 1, true, QSize(360, 230));
    PerformanceChevronButton* previous = fixture.view().chevron(PerformanceDirection::previous);
    PerformanceChevronButton* next = fixture.view().chevron(PerformanceDirection::next);
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_EQ(accessibleName(previous), "Previous preset");
    EXPECT_EQ(accessibleName(next), "Next preset");
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(fixture.model().currentPreset().name, "Alpha");
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(fixture.model().currentPreset().name, "Delta");
    QTest::mouseClick(fixture.view().preview(PerformanceDirection::next), Qt::LeftButton);
    EXPECT_EQ(fixture.model().currentPreset().name, "Alpha");
    // In the compact layout the preview's accessible name is the text compactText builds from
    // direction, code and name. Here that is Delta, as Alpha's previous neighbour.
    EXPECT_EQ(fixture.view().preview(PerformanceDirection::previous)->accessibleName(),
              PerformancePresetPreview::compactText(PerformanceDirection::previous, "D04", "Delta"));
}

TEST(PerformancePedalView, TreadleSendsTheHeightUnderThePointer) {
    // A single dynamic preset at the fixture's default size, which the assertion pins to scale 1,
    // so the scaling in treadlePoint is the identity.
    LiveViewFixture fixture({dynamicPreset("Pedal", 1)}, 0, false);
    ASSERT_DOUBLE_EQ(fixture.view().fullLayout().scale, 1);

    fixture.mousePress(treadlePoint(fixture, 0));
    // The top edge is the full position and is sent as expression 1.0.
    EXPECT_EQ(fixture.takeRequests(), std::vector<json>{setExpression(1.0)}) << "the top edge";
    // The same value again within 0.2 s is not sent again.
    fixture.harness.clock->advance(std::chrono::milliseconds(100));
    fixture.mouseMove(treadlePoint(fixture, 0));
    EXPECT_TRUE(fixture.takeRequests().empty());
    // Dragging above the treadle: the model limits the position.
    fixture.harness.clock->advance(std::chrono::milliseconds(50));
    fixture.mouseMove(treadlePoint(fixture, -0.5));
    EXPECT_TRUE(fixture.takeRequests().empty());
    EXPECT_DOUBLE_EQ(fixture.model().liveState().position(), 1.0);
    // Now 450 ms have passed since the first send, past the 0.2 s window, and the value is new.
    // The bottom edge sends 0.0 and leaves the MIDI value at 0.
    fixture.harness.clock->advance(std::chrono::milliseconds(300));
    fixture.mouseMove(treadlePoint(fixture, 1));
    EXPECT_EQ(fixture.takeRequests(), std::vector<json>{setExpression(0.0)}) << "the bottom edge";
    EXPECT_EQ(fixture.model().liveState().midiValue(), 0);
    fixture.mouseRelease(treadlePoint(fixture, 1));
    // The release keeps the last value on show: 0 of 127 reads 0%.
    EXPECT_EQ(fixture.view().readout()->text(), "0%");
}

TEST(PerformancePedalView, TreadlePositionsAreNotLimitedByTheView) {
    struct Row {
        double y, height, position;
    };
    // The rows fit position = 1 - y / height with no clamping: 50 of 200 gives 0.75, -100 gives
    // 1.5, and 300 gives -0.5. A zero height gives 0.5 instead of a division by zero.
    for (const Row& row : {Row{0, 200, 1}, Row{200, 200, 0}, Row{50, 200, 0.75}, Row{-100, 200, 1.5},
                           Row{300, 200, -0.5}, Row{0.5, 0, 0.5}}) {
        EXPECT_DOUBLE_EQ(PerformanceTreadleArea::positionAt(row.y, row.height), row.position)
            << row.y << " of " << row.height;
    }
}

TEST(PerformancePedalView, ReadoutsShowThePedal) {
    // Each row sets the MIDI value through the model, then reads the readout text, its accessible
    // value and the treadle's stored value. The percentage rounds value / 127, so 64 (50.4) shows
    // 50 and 1 (0.79) shows 1.
    LiveViewFixture fixture(onlyThese({dynamicPreset("Pedal", 1)}), 0, false);
    struct Row {
        std::uint8_t midiValue;
        const char* percent;
        const char* value;
    };
    for (const Row& row :
         {Row{64, "50%", "64 of 127, 50 percent"}, Row{127, "100%", "127 of 127, 100 percent"},
          Row{0, "0%", "0 of 127, 0 percent"}, Row{1, "1%", "1 of 127, 1 percent"}}) {
        fixture.model().setPedalMidiValue(row.midiValue);
        EXPECT_EQ(fixture.view().readout()->text(), row.percent);
        EXPECT_EQ(accessibleName(fixture.view().readout()), "Expression pedal");
        EXPECT_EQ(accessibleValue(fixture.view().readout()), row.value);
        EXPECT_EQ(fixture.view().treadleArea()->midiValue(), row.midiValue);
    }
    // The full layout's pedal element is the readout; its treadle is not an element of its own.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&fixture.view());
    ASSERT_NE(view, nullptr);
    QStringList names;
    // Only the view's direct children are counted, so a separate treadle element would appear here
    // as a twelfth name.
    for (int index = 0; index < view->childCount(); ++index) {
        names << view->child(index)->text(QAccessible::Name);
    }
    EXPECT_EQ(names.count("Expression pedal"), 1) << names.join(", ").toStdString();
    EXPECT_EQ(names.size(), 11) << names.join(", ").toStdString(); // current preset, 9 switches, pedal
}

TEST(PerformancePedalView, CompactTreadleIsAdjustableByOneStep) {
    // Compact layout at 360 by 230. The first value read shows the pedal starts at 64.
    LiveViewFixture fixture({dynamicPreset("Pedal", 1)}, 0, true, QSize(360, 230));
    PerformanceTreadleArea* treadle = fixture.view().treadleArea();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(treadle);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Expression pedal");
    EXPECT_EQ(element->text(QAccessible::Value), "64 of 127");
    ASSERT_NE(element->actionInterface(), nullptr);
    // Each action moves one MIDI step and sends it straight away: 65, then 64 and 63. That makes
    // three requests, each of value / 127.
    element->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(fixture.model().liveState().midiValue(), 65);
    EXPECT_EQ(element->text(QAccessible::Value), "65 of 127");
    element->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    element->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(fixture.model().liveState().midiValue(), 63);
    EXPECT_EQ(fixture.takeRequests(), (std::vector<json>{setExpression(65 / 127.0), setExpression(64 / 127.0),
                                                         setExpression(63 / 127.0)}));
    // 63 / 127 is 49.6 percent, which rounds to the same 50% as 64 does.
    EXPECT_EQ(fixture.view().readout()->text(), "50%");
    // The full layout's pedal is not adjustable.
    fixture.view().setCompact(false);
    QAccessibleInterface* full = QAccessible::queryAccessibleInterface(fixture.view().treadleArea());
    // After the switch to the full layout, the treadle area is queried anew. The check passes with
    // either no action interface or one that lists no actions.
    EXPECT_TRUE(full->actionInterface() == nullptr || full->actionInterface()->actionNames().isEmpty());
}

TEST(PerformancePedalView, BadInputDrawsWithoutACrash) {
    // bare has a 600-character name, no switch mappings and no expression. words has a name with
    // 400 spaces inside and 300-character switch names.
    ZI3MIDIPreset bare = dynamicPreset(std::string(600, 'x'), 1);
    bare.switches.clear();
    bare.expression.reset();
    ZI3MIDIPreset words = staticPreset("Many words " + std::string(400, ' ') + "end", 2);
    for (ZI3SwitchMapping& mapping : words.switches) {
        mapping.name = std::string(300, 'n');
    }
    struct Row {
        const char* name;
        std::vector<ZI3MIDIPreset> presets;
        QSize size;
    };
    // The sizes run from a normal panel down to an empty one and a 3-wide sliver. Each size is
    // tried in both layouts.
    const Row rows[] = {
        {"no mappings, no colours, a long name", {bare, dynamicPreset("B", 2)}, QSize(620, 341)},
        {"long names", {words, staticPreset("C", 3)}, QSize(500, 300)},
        {"zero-sized", {bare}, QSize(0, 0)},
        {"a sliver", {words}, QSize(3, 900)},
    };
    for (const Row& row : rows) {
        for (bool compact : {false, true}) {
            LiveViewFixture fixture(row.presets, 0, compact, row.size);
            // An empty switch store, a MIDI value of 255 (above 127) and a NaN position all go in
            // before any drawing.
            fixture.model().switchStateStore().setStates({});
            fixture.model().setPedalMidiValue(255);
            fixture.model().setPedalPosition(std::numeric_limits<double>::quiet_NaN());
            if (row.size.isEmpty()) {
                continue; // nothing to draw or press
            }
            // Rendering must yield an image of exactly GalleryRendering::scale times the window
            // size. Then a press and release on switch 1 must go through.
            const QImage image = GalleryRendering::widget(fixture.view(), Qt::black, false);
            EXPECT_EQ(image.size(), row.size * GalleryRendering::scale)
                << row.name << (compact ? " compact" : "");
            const QPoint centre = fixture.switchCentre(1);
            fixture.mousePress(centre);
            fixture.mouseRelease(centre);
        }
    }
}

// Preset names come from files: the strip's tooltips show them as written, never as markup.
TEST(PerformancePedalView, NamesThatLookLikeMarkupShowWordForWordInTheTooltips) {
    for (const QString& name : PlainTextProbe::hostileNames) {
        SCOPED_TRACE(name.toStdString());
        // Each name is the current preset, at index 1, and its neighbours get the suffixes "
        // before" and " after". So every tooltip holds different text and is checked against its
        // own name.
        const std::string previousName = name.toStdString() + " before";
        const std::string nextName = name.toStdString() + " after";
        LiveViewFixture fixture(onlyThese({dynamicPreset(previousName, 1),
                                           dynamicPreset(name.toStdString(), 2), dynamicPreset(nextName, 3)}),
                                1, false);
        EXPECT_TRUE(PlainTextProbe::readsWordForWord(
            PlainTextProbe::shownToolTip(*fixture.view().currentPresetBlock()), name));
        EXPECT_TRUE(PlainTextProbe::readsWordForWord(
            PlainTextProbe::shownToolTip(*fixture.view().preview(PerformanceDirection::previous)),
            QString::fromStdString(previousName)));
        EXPECT_TRUE(PlainTextProbe::readsWordForWord(
            PlainTextProbe::shownToolTip(*fixture.view().preview(PerformanceDirection::next)),
            QString::fromStdString(nextName)));
        // The property keeps the words themselves, for whoever reads it.
        EXPECT_EQ(fixture.view().currentPresetBlock()->toolTip(), name);
    }
}
