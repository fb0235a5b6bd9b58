/*
 * Tests of the pedal calibration wizard on the editing model. Two captured raw readings are
 * ordered into a minimum and a maximum, and applying them rewrites the pedal range of each user
 * preset that has a pedal, stores the library and the calibration, and sends the current preset
 * once. A refused apply leaves the wizard open at its step, with nothing stored or sent. Captures
 * jump to their own step in any order, and cancelling drops the readings and takes the invert
 * option back from the saved calibration.
 */
#include "EditingTestSupport.h"

using namespace modeltest;

using ModelCalibrationApply = EditingModel;

namespace {

// The one text every refused apply reports, whichever reading is wrong.
const std::string twoReadingsText = "Capture two different pedal positions before saving calibration.";

// Opens the wizard and takes the two readings.
void capture(OstrinViewModel& model, std::int64_t heel, std::int64_t toe) {
    model.setPedalRaw(heel);
    model.startCalibration();
    model.captureHeel();
    model.setPedalRaw(toe);
    model.captureToe();
}

} // namespace

TEST_F(ModelCalibrationApply, ApplyingRewritesEveryUserPedalAndSendsTheActivePresetOnce) {
    ZI3MIDIPreset noPedal = staticPreset("No pedal", 2);
    // Three user presets cover the cases: one dynamic preset with the standard pedal, one with no
    // pedal at all, and one with its own pedal mapping and inversion.
    noPedal.expression.reset();
    ZI3MIDIPreset ownPedal = staticPreset("Own pedal", 3);
    ownPedal.expression = ZI3ExpressionMapping(4, 7, 1, 2, true);
    startWith({dynamicPreset("Mine", 1), noPedal, ownPedal});
    capture(model(), 620, 35);
    SignalCounter available(&model(), &OstrinViewModel::availablePresetsChanged);

    model().applyCalibration();

    // Heel 620 and toe 35 are sorted into minimum 35 and maximum 620. Inverted stays false because
    // the wizard option was never set, so the order of the readings does not decide the direction.
    EXPECT_EQ(model().calibration(), (ZI3CalibrationSettings{35, 620, false}));
    EXPECT_EQ(model().currentPreset().expression, ZI3ExpressionMapping(1, 11, 35, 620, false));
    // Only the last three fields of each mapping take the calibration. "Own pedal" keeps its 4 and
    // 7 but loses its range 1–2 and its inversion, while the preset without a pedal is not given
    // one.
    EXPECT_EQ(model().userPresets()[0].expression, ZI3ExpressionMapping(1, 11, 35, 620, false));
    EXPECT_FALSE(model().userPresets()[1].expression);
    EXPECT_EQ(model().userPresets()[2].expression, ZI3ExpressionMapping(4, 7, 35, 620, false));
    EXPECT_TRUE(ostrin_detail::identical(storedUserPresets(), model().userPresets()));
    EXPECT_EQ(harness.preferences->value("Ostrin_Calibration").toByteArray(),
              QByteArray(R"({"inverted":false,"rawMaximum":620,"rawMinimum":35})"));
    // The built-in presets take the calibration only when they become current.
    EXPECT_EQ(named("Default Static"), ZI3MIDIPreset::defaultStatic());
    // The whole apply raises the list signal once, not once per rewritten preset.
    EXPECT_EQ(available.count(), 1);
    EXPECT_TRUE(ostrin_detail::identical(named("Own pedal"), model().userPresets()[2]));

    const std::vector<ZI3IPCRequest> sent = fullRequests();
    // Only the current preset goes to the device, even though three user presets changed.
    ASSERT_EQ(describe(sent), std::vector<std::string>{"setPreset"});
    EXPECT_EQ(std::get<ZI3IPCRequest::SetPreset>(sent[0].value).preset.expression,
              ZI3ExpressionMapping(1, 11, 35, 620, false));

    EXPECT_FALSE(model().isCalibrating());
    // The wizard closes and its step returns to 1.
    EXPECT_EQ(model().calibrationStep(), 1);
    // The readings stay until the wizard opens or is cancelled again.
    EXPECT_EQ(model().wizardMeasuredMin(), 620);
    EXPECT_EQ(model().wizardMeasuredMax(), 35);

    // The next preset to become current takes it too.
    select("Default Static");
    EXPECT_EQ(model().currentPreset().expression, ZI3ExpressionMapping(1, 11, 35, 620, false));
}

TEST_F(ModelCalibrationApply, TheInvertOptionDecidesTheDirection) {
    startWith({dynamicPreset("Mine", 1)});
    capture(model(), 35, 620);
    // Heel 35 below toe 620 with the option set gives inverted true, so the direction comes from
    // the option alone.
    model().setWizardInverted(true);
    model().applyCalibration();
    EXPECT_EQ(model().calibration(), (ZI3CalibrationSettings{35, 620, true}));
    EXPECT_EQ(model().userPresets()[0].expression, ZI3ExpressionMapping(1, 11, 35, 620, true));
}

TEST_F(ModelCalibrationApply, EqualOrMissingReadingsAreRefusedWithTheWizardLeftOpen) {
    const struct {
        const char* what;
        std::function<void(OstrinViewModel&)> prepare;
        std::int64_t step;
    } cases[] = {
        {"equal readings", [](OstrinViewModel& m) { capture(m, 400, 400); }, 3},
        {"no toe reading",
         [](OstrinViewModel& m) {
             m.setPedalRaw(400);
             m.startCalibration();
         },
         1},
        {"a reading beyond the range", [](OstrinViewModel& m) { capture(m, 100, 70000); }, 3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The fixture restarts the same harness for each case, so the library saved by the
        // previous case is removed first.
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({dynamicPreset("Mine", 1)});
        testCase.prepare(model());
        // A snapshot of every preference, compared after the refusal to prove nothing was written.
        const QVariantMap preferences = harness.preferences->values();

        model().applyCalibration();

        EXPECT_EQ(model().appError(), twoReadingsText);
        EXPECT_TRUE(model().isCalibrating());
        EXPECT_EQ(model().calibrationStep(), testCase.step);
        // The model's calibration is still the standard one, so a refused apply changes neither
        // the model nor its storage.
        EXPECT_EQ(model().calibration(), ZI3CalibrationSettings::standard());
        EXPECT_EQ(harness.preferences->values(), preferences);
        EXPECT_TRUE(requests().empty());
        // Clears the error so the next case checks its own text.
        model().dismissOperationErrors();
    }
}

TEST_F(ModelCalibrationApply, CapturesMoveToTheirStepFromAnyStep) {
    startWith({dynamicPreset("Mine", 1)});
    model().setPedalRaw(100);
    model().startCalibration();
    model().setPedalRaw(500);
    // Capturing the toe straight from step 1 jumps to step 3, and the heel reading keeps the value
    // the wizard opened with, 100.
    model().captureToe();
    EXPECT_EQ(model().calibrationStep(), 3);
    EXPECT_EQ(model().wizardMeasuredMin(), 100);
    EXPECT_EQ(model().wizardMeasuredMax(), 500);

    model().setPedalRaw(200);
    // Capturing the heel afterwards goes back to step 2 and replaces only the minimum, giving the
    // pending calibration {200, 500, false}.
    model().captureHeel();
    EXPECT_EQ(model().calibrationStep(), 2);
    EXPECT_EQ(model().wizardMeasuredMin(), 200);
    EXPECT_EQ(model().wizardCalibration(), (ZI3CalibrationSettings{200, 500, false}));
}

TEST_F(ModelCalibrationApply, CancellingTakesTheInversionFromTheCalibration) {
    // The saved calibration lists its keys in a different order from the one the model writes, and
    // it still loads.
    harness.preferences->setValue("Ostrin_Calibration",
                                  QByteArray(R"({"rawMinimum":100,"rawMaximum":500,"inverted":true})"));
    startWith({dynamicPreset("Mine", 1)});
    capture(model(), 10, 20);
    // The option is changed away from the saved value so that cancelling has something to restore.
    model().setWizardInverted(false);
    model().cancelCalibration();
    EXPECT_TRUE(model().wizardInverted());
    EXPECT_FALSE(model().wizardMeasuredMin());
    EXPECT_FALSE(model().wizardMeasuredMax());
    // Cancelling touches only the wizard. The saved range and inversion stay in force.
    EXPECT_EQ(model().calibration(), (ZI3CalibrationSettings{100, 500, true}));
}
