/*
 * Tests CalibrationWizardView and CalibrationWizardPresenter against the editing model from
 * EditorFixture. The wizard is driven through its footer button. Step 1 captures the heel reading
 * from the model's raw pedal value and step 2 captures the toe reading. Step 3 shows the range and
 * saves it. The tests check step texts, when saving is allowed, the live pedal display, that keys
 * do nothing, and that cancelling or closing ends calibration without changing the stored
 * settings.
 */
#include "Editor/CalibrationWizardView.h"
#include "EditorTestSupport.h"
#include "Style/OstrelPrimaryButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

namespace {

class CalibrationWizard : public editortest::EditorFixture {
protected:
    // Readings taken as the wizard's buttons take them, the pedal at `heel` and then at `toe`.
    CalibrationWizardView& capture(std::int64_t heel, std::int64_t toe) {
        // The raw value is set before calibration starts, and the first click captures whatever
        // value is live at that moment.
        model().setPedalRaw(heel);
        model().startCalibration();
        // Kept in m_wizard so that a later call in a loop replaces the previous wizard.
        m_wizard = std::make_unique<CalibrationWizardView>(model());
        m_wizard->show();
        QTest::mouseClick(m_wizard->footerButton(), Qt::LeftButton);
        model().setPedalRaw(toe);
        QTest::mouseClick(m_wizard->footerButton(), Qt::LeftButton);
        return *m_wizard;
    }

    void TearDown() override {
        // The wizard is destroyed before the base fixture tears down its window.
        m_wizard.reset();
        EditorFixture::TearDown();
    }

    std::unique_ptr<CalibrationWizardView> m_wizard;
};

TEST_F(CalibrationWizard, ReversedReadingsShowInCaptureOrderAndSaveSorted) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    // Heel 613 and toe 40 are captured in reversed order on purpose.
    CalibrationWizardView& wizard = capture(613, 40);

    EXPECT_EQ(wizard.shownStep(), 3);
    // The range text keeps capture order ("613 ... 40"), but saving stores the sorted pair:
    // minimum 40, maximum 613.
    EXPECT_EQ(wizard.rangeText()->text(), "613 ... 40");
    ASSERT_NE(wizard.footerButton(), nullptr);
    EXPECT_EQ(wizard.footerButton()->text(), "Save & Apply Calibration");
    ASSERT_TRUE(wizard.footerButton()->isEnabled());

    QTest::mouseClick(wizard.footerButton(), Qt::LeftButton);

    EXPECT_FALSE(model().isCalibrating());
    EXPECT_EQ(model().calibration().rawMinimum, 40);
    EXPECT_EQ(model().calibration().rawMaximum, 613);
}

TEST_F(CalibrationWizard, SaveStaysDisabledWithoutAUsableRange) {
    // None of these rows gives a usable range: equal readings give no span, and the others fall
    // outside 0 to 65535.
    const struct {
        const char* what;
        std::int64_t heel, toe;
    } cases[] = {
        {"equal readings", 300, 300},
        {"a reading above 65535", 40, 70000},
        {"a negative reading", -5, 600},
    };
    startWith({});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        CalibrationWizardView& wizard = capture(row.heel, row.toe);
        EXPECT_EQ(wizard.rangeText()->text(), QString::number(row.heel) + " ... " + QString::number(row.toe));
        EXPECT_FALSE(wizard.footerButton()->isEnabled());
        // Cancelled so that the next row's capture starts a new calibration.
        model().cancelCalibration();
    }
}

TEST_F(CalibrationWizard, StepsFollowTheModelAndTheLivePedal) {
    startWith({});
    model().setPedalRaw(111);
    model().startCalibration();
    CalibrationWizardView wizard(model());
    EXPECT_EQ(wizard.shownStep(), 1);
    EXPECT_EQ(wizard.footerButton()->text(), "Capture Heel Position");
    // Shows the live raw value and follows later changes, so the heel captured on the next click
    // is 222 rather than 111.
    EXPECT_EQ(wizard.rawReading()->text(), "111");
    model().setPedalRaw(222);
    EXPECT_EQ(wizard.rawReading()->text(), "222");

    QTest::mouseClick(wizard.footerButton(), Qt::LeftButton);
    EXPECT_EQ(wizard.shownStep(), 2);
    EXPECT_EQ(wizard.footerButton()->text(), "Capture Toe Position");
    model().setPedalRaw(900);
    QTest::mouseClick(wizard.footerButton(), Qt::LeftButton);
    EXPECT_EQ(wizard.shownStep(), 3);
    EXPECT_EQ(wizard.rangeText()->text(), "222 ... 900");

    // Pedal positions 0.0 and 1.0 map to the live bar's minimum and maximum.
    model().setPedalPosition(0.0);
    EXPECT_EQ(wizard.liveBar()->value(), wizard.liveBar()->minimum());
    model().setPedalPosition(1.0);
    EXPECT_EQ(wizard.liveBar()->value(), wizard.liveBar()->maximum());

    QTest::mouseClick(wizard.invertToggle(), Qt::LeftButton);
    EXPECT_TRUE(model().wizardInverted());
    // Cancelling also clears the inverted flag that the toggle set during the wizard.
    QTest::mouseClick(wizard.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(model().isCalibrating());
    EXPECT_FALSE(model().wizardInverted());
}

TEST_F(CalibrationWizard, NoKeyActsAndClosingTheWindowCancels) {
    startWith({});
    CalibrationWizardView& wizard = capture(100, 700);
    wizard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    wizard.footerButton()->setFocus();
    const ZI3CalibrationSettings before = model().calibration();

    // Each key goes both to the wizard and to the focused footer button; none may save, cancel or
    // close.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(&wizard, key);
        QTest::keyClick(wizard.footerButton(), key);
    }
    EXPECT_TRUE(model().isCalibrating());
    EXPECT_EQ(model().calibration(), before);
    EXPECT_TRUE(wizard.isVisible());

    // Closing the window cancels calibration and leaves the settings as they were before.
    wizard.close();
    EXPECT_FALSE(model().isCalibrating());
    EXPECT_EQ(model().calibration(), before);
}

// The presenter makes a window-modal wizard over the host when calibration starts and drops it
// once it is cancelled.
TEST_F(CalibrationWizard, PresenterOpensAndClosesWithTheModel) {
    startWith({});
    QWidget& host = showWindow();
    host.show();
    CalibrationWizardPresenter presenter(model(), host);
    EXPECT_EQ(presenter.wizard(), nullptr);

    model().startCalibration();
    ASSERT_NE(presenter.wizard(), nullptr);
    EXPECT_TRUE(presenter.wizard()->isVisible());
    EXPECT_EQ(presenter.wizard()->windowModality(), Qt::WindowModal);

    QTest::mouseClick(presenter.wizard()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(presenter.wizard(), nullptr);
}

} // namespace
