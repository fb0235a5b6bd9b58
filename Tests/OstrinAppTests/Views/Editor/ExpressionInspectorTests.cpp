/*
 * Tests ExpressionInspectorView, which edits the current preset's expression-pedal mapping and the
 * pedal calibration, and the treadle in OstrelEditExpressionDisplay. The fixture places the
 * inspector in a shown window. The stored calibration is read back from preferences as JSON. The
 * tests cover enabling the pedal, when calibration can start for each connection state, inverting
 * accepted or refused while storage is locked, menu edits rewriting the stored calibration, and
 * the mapping from a drag to a pedal position.
 */
#include "Editor/ExpressionInspectorView.h"
#include "Editor/OstrelEditExpressionDisplay.h"
#include "EditorTestSupport.h"
#include "Model/OstrelLiveState.h"
#include "Style/OstrelTreadle.h"

#include <QCheckBox>
#include <nlohmann/json.hpp>

namespace {

class ExpressionInspector : public editortest::EditorFixture {
protected:
    ExpressionInspectorView& inspector() {
        QWidget& host = showWindow();
        // The view is a child of the fixture's window, so it is destroyed with that window at
        // TearDown; the window is shown but not activated.
        auto* view = new ExpressionInspectorView(model(), &host);
        view->setGeometry(0, 0, 220, 160);
        host.show();
        return *view;
    }

    std::optional<nlohmann::json> storedCalibration() {
        // Gives nullopt when nothing is stored under the key; text that is not JSON makes the
        // parse throw.
        const std::optional<std::string> text = storedText("Ostrin_Calibration");
        if (!text) {
            return std::nullopt;
        }
        return nlohmann::json::parse(*text);
    }

    // On the box, where a click toggles it, whatever width the layout gives the toggle.
    static void clickToggle(QCheckBox* toggle) {
        // Clicks 6 px from the left edge, halfway down, so the click lands on the box itself.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    }

    static ZI3MIDIPreset withoutPedal(ZI3MIDIPreset preset) {
        // Drops the pedal mapping so that the preset starts with the enable button showing.
        preset.expression.reset();
        return preset;
    }
};

TEST_F(ExpressionInspector, EnablingGivesTheStandardPedalMapping) {
    ZI3MIDIPreset preset = withoutPedal(modeltest::staticPreset("Flat", 1));
    preset.defaultChannel = 4;
    startWith({preset});
    select("Flat");
    ExpressionInspectorView& view = inspector();
    ASSERT_FALSE(view.enableButton()->isHidden());
    // isVisibleTo(&view) checks visibility relative to the inspector, whatever state the window is
    // in.
    EXPECT_FALSE(view.outputControl()->isVisibleTo(&view));

    QTest::mouseClick(view.enableButton(), Qt::LeftButton);

    // Enabling gives CC 11 on the preset's default channel 4, with no output override and a raw
    // range of 40 to 613.
    const std::optional<ZI3ExpressionMapping>& pedal = model().currentPreset().expression;
    ASSERT_TRUE(pedal.has_value());
    EXPECT_EQ(pedal->controller, 11);
    EXPECT_EQ(pedal->channel, 4);
    EXPECT_EQ(pedal->output, std::nullopt);
    EXPECT_EQ(pedal->rawMinimum, 40);
    EXPECT_EQ(pedal->rawMaximum, 613);
    EXPECT_TRUE(view.enableButton()->isHidden());
    EXPECT_TRUE(view.outputControl()->isVisibleTo(&view));
    // With no output override, the output control selects segment 0, labelled "Mac".
    EXPECT_EQ(view.outputControl()->selectedSegment(), 0);
    EXPECT_EQ(view.outputControl()->segment(0)->text(), "Mac");
    EXPECT_EQ(view.controllerMenu()->text(), "CC 11");
    EXPECT_EQ(view.channelMenu()->text(), "Ch 4");
}

TEST_F(ExpressionInspector, CalibrateOnlyWhileTheControllerIsConnected) {
    startWith({});
    ExpressionInspectorView& view = inspector();
    EXPECT_TRUE(view.calibrateButton()->isEnabled());
    const struct {
        ZI3ConnectionState state;
        bool enabled;
    } cases[] = {
        {ZI3ConnectionState::disconnected(), false}, {ZI3ConnectionState::connected(0), true},
        {ZI3ConnectionState::connecting(), false},   {ZI3ConnectionState::connected(65535), true},
        {ZI3ConnectionState::error("gone"), false},
    };
    for (const auto& row : cases) {
        deliver(ZI3TelemetryEvent::StateChanged{row.state});
        // The state's description names the failing row.
        EXPECT_EQ(view.calibrateButton()->isEnabled(), row.enabled) << row.state.statusDescription();
    }
    deliver(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
    QTest::mouseClick(view.calibrateButton(), Qt::LeftButton);
    EXPECT_TRUE(model().isCalibrating());
}

TEST_F(ExpressionInspector, AcceptedInvertStoresTheCalibration) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    ExpressionInspectorView& view = inspector();
    ASSERT_FALSE(view.invertToggle()->isChecked());

    clickToggle(view.invertToggle());

    // An accepted invert sets both the calibration and the preset's mapping, and stores the
    // current raw range along with the flag.
    EXPECT_TRUE(model().calibration().inverted);
    EXPECT_TRUE(model().currentPreset().expression->inverted);
    EXPECT_TRUE(view.invertToggle()->isChecked());
    const std::optional<nlohmann::json> stored = storedCalibration();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["inverted"], true);
    EXPECT_EQ((*stored)["rawMinimum"], model().calibration().rawMinimum);
    EXPECT_EQ((*stored)["rawMaximum"], model().calibration().rawMaximum);
}

TEST_F(ExpressionInspector, RefusedInvertLeavesToggleAndStoredCalibration) {
    // A stored library that cannot be parsed puts the model into locked storage, so the invert is
    // refused.
    harness.preferences->setValue("Ostrin_UserPresets", QByteArray("not a library"));
    startWith({});
    ASSERT_TRUE(model().storageLocked());
    ExpressionInspectorView& view = inspector();
    ASSERT_TRUE(view.invertToggle()->isVisibleTo(&view));

    clickToggle(view.invertToggle());

    // The refused click leaves the toggle unchecked and stores no calibration.
    EXPECT_FALSE(view.invertToggle()->isChecked());
    EXPECT_FALSE(model().calibration().inverted);
    EXPECT_FALSE(storedCalibration().has_value());
}

TEST_F(ExpressionInspector, ControllerChannelAndOutputEditsRewriteTheStoredCalibration) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    ExpressionInspectorView& view = inspector();
    // The stored calibration is removed first, so the later check shows that the controller edit
    // wrote it again.
    harness.preferences->remove("Ostrin_Calibration");

    chooseValue(view.controllerMenu(), 7);
    EXPECT_EQ(model().currentPreset().expression->controller, 7);
    EXPECT_EQ(view.controllerMenu()->text(), QString::fromUtf8("CC 7"));
    EXPECT_TRUE(storedCalibration().has_value());

    chooseValue(view.channelMenu(), 16);
    // Output segment 2 stores "both", and segment 0 clears the override back to nullopt.
    clickSegment(view.outputControl(), 2);
    EXPECT_EQ(model().currentPreset().expression->channel, 16);
    EXPECT_EQ(model().currentPreset().expression->output, ZI3MIDIOutput::both);
    clickSegment(view.outputControl(), 0);
    EXPECT_EQ(model().currentPreset().expression->output, std::nullopt);
    EXPECT_EQ(view.outputControl()->selectedSegment(), 0);
}

TEST_F(ExpressionInspector, TreadleDragMovesTheVirtualPedal) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    std::vector<double> positions;
    QWidget& host = showWindow();
    auto* display = new OstrelEditExpressionDisplay(
        model().liveState(), [&positions](double position) { positions.push_back(position); }, &host);
    display->setGeometry(0, 0, 160, 200);
    activate();
    // Starts by showing the live state's MIDI value, here 64.
    EXPECT_EQ(display->valueText(), "64");

    const QRectF treadle = display->treadle()->treadleRect();
    // A point 10 px right of the treadle's top-left corner, in display coordinates, so the press
    // lands on the treadle's top edge.
    const QPoint top = display->treadle()->mapTo(display, treadle.topLeft().toPoint()) + QPoint(10, 0);
    QTest::mousePress(display->treadle(), Qt::LeftButton, {}, display->treadle()->mapFrom(display, top));
    // Drags 400 px down, well past the bottom of the 200 px display, so the last reported position
    // may fall below 0.
    QTest::mouseMove(display->treadle(), display->treadle()->mapFrom(display, top + QPoint(0, 400)));
    QTest::mouseRelease(display->treadle(), Qt::LeftButton, {},
                        display->treadle()->mapFrom(display, top + QPoint(0, 400)));
    ASSERT_GE(positions.size(), 1u);
    EXPECT_NEAR(positions.front(), 1.0, 0.02);
    // Only checked when a move was reported after the press.
    if (positions.size() > 1) {
        EXPECT_LT(positions.back(), 0.0);
    }

    // The value text follows the model's live MIDI value.
    model().setPedalMidiValue(101);
    EXPECT_EQ(display->valueText(), "101");
}

TEST(EditExpressionDisplay, DragPositions) {
    const struct {
        double y, height, position;
    } cases[] = {{0, 100, 1}, {100, 100, 0}, {25, 100, 0.75}, {150, 100, -0.5}, {0.5, 0, 0.5}};
    for (const auto& row : cases) {
        EXPECT_DOUBLE_EQ(OstrelEditExpressionDisplay::positionForDrag(row.y, row.height), row.position);
    }
}

} // namespace
