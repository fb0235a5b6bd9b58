// The window-wide alerts: the preset navigation warning, shown once whichever way it is closed, the
// MIDI service's error and the confirmation before the service is repaired.
#include "Main/MainWindowTestSupport.h"
#include "Main/OstrelServiceControl.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// The exact wording the model must hold and the alert must show.
const std::string dynamicText =
    "Dynamic presets need a NEXT button. Assign NEXT to another button before removing it here.";

// A dynamic preset of the user's, current, so that taking its NEXT away is refused with a warning.
struct NavigationWarning {
    // The same selection by name as for the dark windows, but without editing, and the view is
    // made and shown at once.
    NavigationWarning() : window({dynamicPreset("Steps", 1)}) {
        OstrinViewModel& model = window.harness.model();
        for (const ZI3MIDIPreset& preset : model.availablePresets()) {
            if (preset.name == "Steps") {
                model.selectPreset(preset);
            }
        }
        view = window.makeView();
        view->show();
    }

    void warn() {
        // Taking NEXT away from the current dynamic preset is refused with this warning. A failed
        // assertion inside this helper returns only from the helper, so the test goes on.
        window.harness.model().setNavigationSwitches(5, std::nullopt);
        ASSERT_EQ(window.harness.model().navigationWarning(), dynamicText);
    }

    MainWindowFixture window;
    std::unique_ptr<MainWindowView> view;
};

struct CloseCase {
    const char* way;
    std::function<void(QMessageBox*)> close;
};

TEST(PresetNavigationAlert, EveryWayOfClosingItClearsTheWarningAndTheNextWarningOpensItAgain) {
    const CloseCase cases[] = {
        {"OK", [](QMessageBox* alert) { alertButton(alert, "OK")->click(); }},
        {"Escape", [](QMessageBox* alert) { QTest::keyClick(alert, Qt::Key_Escape); }},
        {"Return", [](QMessageBox* alert) { QTest::keyClick(alert, Qt::Key_Return); }},
        {"the close box", [](QMessageBox* alert) { alert->close(); }},
    };
    for (const CloseCase& row : cases) {
        SCOPED_TRACE(row.way);
        // A fresh fixture per row, so a warning from one way of closing never reaches the next.
        NavigationWarning fixture;
        EXPECT_FALSE(fixture.view->navigationAlert());
        fixture.warn();
        QMessageBox* alert = fixture.view->navigationAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowTitle(), "Preset navigation");
        EXPECT_EQ(alert->text(), QString::fromStdString(dynamicText));
        EXPECT_EQ(alertButtonTitles(alert), QStringList{"OK"});

        // Whichever way it is closed, the model's warning must be cleared; once closed alerts are
        // deleted, the view no longer points at one.
        row.close(alert);
        EXPECT_FALSE(fixture.window.harness.model().navigationWarning());
        deleteClosed();
        EXPECT_FALSE(fixture.view->navigationAlert());

        // The same warning again must open a new, visible alert.
        fixture.warn();
        ASSERT_TRUE(fixture.view->navigationAlert());
        EXPECT_TRUE(fixture.view->navigationAlert()->isVisible());
        EXPECT_EQ(fixture.view->navigationAlert()->text(), QString::fromStdString(dynamicText));
    }
}

TEST(PresetNavigationAlert, AWarningThatComesBeforeTheClosedAlertIsGoneIsShown) {
    NavigationWarning fixture;
    fixture.warn();
    alertButton(fixture.view->navigationAlert(), "OK")->click();
    // The closed alert is still waiting to be deleted when the next warning comes.
    fixture.warn();
    QMessageBox* alert = fixture.view->navigationAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QString::fromStdString(dynamicText));
    // Deleting the old alert must leave the new one, and the view's pointer to it, in place.
    deleteClosed();
    ASSERT_TRUE(fixture.view->navigationAlert());
    EXPECT_TRUE(fixture.view->navigationAlert()->isVisible());
}

TEST(PresetNavigationAlert, AWarningAlreadyThereWhenTheWindowIsMadeIsShown) {
    NavigationWarning fixture;
    fixture.warn();
    // The view and its open alert go away without the user closing the alert.
    fixture.view.reset();
    // Not closed by the user: the warning waits for the next window.
    ASSERT_TRUE(fixture.window.harness.model().navigationWarning());
    // The new view shows the pending warning as soon as it is made, before it is even shown;
    // clicking OK then clears it.
    fixture.view = fixture.window.makeView();
    ASSERT_TRUE(fixture.view->navigationAlert());
    alertButton(fixture.view->navigationAlert(), "OK")->click();
    EXPECT_FALSE(fixture.window.harness.model().navigationWarning());
}

TEST(ServiceErrorAlert, ANewErrorRightAfterTheAlertClosedOpensItAgain) {
    MainWindowFixture window;
    auto view = window.makeView();
    view->show();
    window.service->setErrorMessage(QString("The installer failed."));
    ASSERT_TRUE(view->serviceErrorAlert());
    alertButton(view->serviceErrorAlert(), "OK")->click();
    // The closed alert is still waiting to be deleted when the next error comes.
    window.service->setErrorMessage(QString("Not authorized."));
    QMessageBox* alert = view->serviceErrorAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), "MIDI");
    EXPECT_EQ(alert->text(), "Not authorized.");
    deleteClosed();
    ASSERT_TRUE(view->serviceErrorAlert());
    EXPECT_TRUE(view->serviceErrorAlert()->isVisible());
}

struct RepairCase {
    const char* way;
    std::function<void(QMessageBox*)> answer;
    // The installer runs expected: none when the repair is refused, a single "repair" when it is
    // confirmed.
    std::vector<std::string> runs;
};

TEST(RepairAlert, AsksBeforeRepairingAndRepairsOnlyOnConfirmation) {
    const QString message =
        "Tambrook MIDI will reinstall and start its MIDI service. MIDI may pause briefly. "
        "Your presets and calibration are kept. Your system may ask for administrator "
        "authorization.";
    const RepairCase cases[] = {
        {"Cancel", [](QMessageBox* alert) { alertButton(alert, "Cancel")->click(); }, {}},
        {"Escape", [](QMessageBox* alert) { QTest::keyClick(alert, Qt::Key_Escape); }, {}},
        {"the close box", [](QMessageBox* alert) { alert->close(); }, {}},
        {"Repair MIDI", [](QMessageBox* alert) { alertButton(alert, "Repair MIDI")->click(); }, {"repair"}},
        {"Return, the default",
         [](QMessageBox* alert) { QTest::keyClick(alert, Qt::Key_Return); },
         {"repair"}},
    };
    for (const RepairCase& row : cases) {
        SCOPED_TRACE(row.way);
        MainWindowFixture window;
        // The header's control then offers "Repair MIDI…", which the next assertions require.
        window.installUnansweringService();
        auto view = window.makeView();
        view->show();
        OstrelServiceControl* control = view->headerServiceControl();
        ASSERT_EQ(control->button()->text(), "Repair MIDI…");
        EXPECT_TRUE(control->button()->isVisibleTo(control));
        // Clicking only asks; nothing runs until the alert is answered.
        control->button()->click();

        QMessageBox* alert = view->repairAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowTitle(), "Repair MIDI service?");
        EXPECT_EQ(alert->informativeText(), message);
        EXPECT_EQ(alertButtonTitles(alert), (QStringList{"Cancel", "Repair MIDI"}));
        ASSERT_TRUE(alert->defaultButton());
        // Repair is the default, so Return confirms it.
        EXPECT_EQ(alert->defaultButton()->text(), "Repair MIDI");

        row.answer(alert);
        EXPECT_FALSE(alert->isVisible());
        // A confirmed repair leaves the service busy until the run is finished.
        if (!row.runs.empty()) {
            EXPECT_TRUE(window.service->isBusy());
            window.finishRun();
        }
        EXPECT_FALSE(window.service->isBusy());
        // The three ways of refusing give no runs; the two ways of confirming give exactly one.
        EXPECT_EQ(window.installerRuns(), row.runs);
        deleteClosed();
        // Once the closed alert is deleted, the view's pointer to it is cleared.
        EXPECT_FALSE(view->repairAlert());
    }
}

} // namespace
