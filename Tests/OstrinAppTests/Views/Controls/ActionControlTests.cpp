/*
 * Tests three action controls against what their owners see. The segmented control is driven by
 * clicks on its segment buttons, and the owner's state comes back through setDescription. A click
 * therefore shows at once, but the owner decides what stays. The switch-actions menu and the reset
 * control run on the EditingModel fixture, which supplies the model, presets set through startWith
 * and select, and the request log. Menu items are found by title and run through choose(), as a
 * user's pick would be.
 */
#include "Controls/OstrelMenuChoices.h"
#include "Controls/OstrelResetControl.h"
#include "Controls/OstrelSegmentedControl.h"
#include "Controls/OstrelSwitchActionsMenu.h"
#include "EditingTestSupport.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using modeltest::EditingModel;

// Holds a segmented control parented to a plain widget, which deletes it, and a log of every index
// the control's callback receives.
struct SegmentsFixture {
    QWidget parent;
    std::vector<int> chosen;
    OstrelSegmentedControl* control = nullptr;

    // Builds the control from description() and shows the parent before any click; the control
    // spans the parent's 240-pixel width at the control's own fixed height.
    explicit SegmentsFixture(int selection, std::set<int> disabled = {}) {
        control = new OstrelSegmentedControl(description(selection, std::move(disabled)), &parent);
        parent.resize(240, 40);
        control->setGeometry(0, 0, 240, OstrelSegmentedControl::height);
        parent.show();
    }

    // Labels Live and Edit with the accessible name Mode. The callback captures this fixture, and
    // tests call this again to hand the control the owner's state.
    OstrelSegmentedControl::Description description(int selection, std::set<int> disabled = {}) {
        return {{"Live", "Edit"}, selection, "Mode", std::move(disabled), [this](int index) {
                    chosen.push_back(index);
                }};
    }

    void click(int segment) { QTest::mouseClick(control->segment(segment), Qt::LeftButton); }
};

// The click logs 0 and selects segment 0 at once. A later description still holding 1 puts the
// selection back, and -1 leaves no segment selected.
TEST(SegmentedControl, ClickShowsAtOnceAndTheOwnersSelectionReturnsOnTheNextUpdate) {
    SegmentsFixture fixture(1);
    EXPECT_EQ(fixture.control->selectedSegment(), 1);

    fixture.click(0);
    EXPECT_EQ(fixture.chosen, std::vector<int>{0});
    EXPECT_EQ(fixture.control->selectedSegment(), 0);

    // The owner refused: its state still says 1.
    fixture.control->setDescription(fixture.description(1));
    EXPECT_EQ(fixture.control->selectedSegment(), 1);
    fixture.control->setDescription(fixture.description(-1));
    EXPECT_EQ(fixture.control->selectedSegment(), -1);
}

// Segment 0 is in the disabled set, so its click logs nothing and the selection stays at 1.
// Re-enabling the parent brings segment 1 back but leaves segment 0 off; only a description
// without it enables segment 0 again.
TEST(SegmentedControl, DisabledSegmentNeverCallsBackAndSurvivesTheParentsEnabling) {
    SegmentsFixture fixture(1, {0});
    fixture.click(0);
    EXPECT_TRUE(fixture.chosen.empty());
    EXPECT_EQ(fixture.control->selectedSegment(), 1);

    fixture.parent.setEnabled(false);
    EXPECT_FALSE(fixture.control->segment(1)->isEnabled());
    fixture.parent.setEnabled(true);
    EXPECT_TRUE(fixture.control->segment(1)->isEnabled());
    EXPECT_FALSE(fixture.control->segment(0)->isEnabled());

    fixture.control->setDescription(fixture.description(1));
    EXPECT_TRUE(fixture.control->segment(0)->isEnabled());
}

// Going from three labels to two keeps the first button object, relabels the second and takes the
// accessible name from the new description. After a resize the two segments' widths differ by at
// most a pixel.
TEST(SegmentedControl, FollowsItsLabelsAndSharesTheWidth) {
    QWidget parent;
    OstrelSegmentedControl control({{"MIDI", "PREV", "NEXT"}, 2, "Function", {}, {}}, &parent);
    control.setGeometry(0, 0, 300, 20);
    QPushButton* first = control.segment(0);
    control.setDescription({{"MIDI", "RECALL"}, 0, "Toe switch function", {}, {}});
    EXPECT_EQ(control.segmentCount(), 2);
    EXPECT_EQ(control.segment(0), first);
    EXPECT_EQ(control.segment(1)->text(), "RECALL");
    EXPECT_EQ(control.accessibleName(), "Toe switch function");
    EXPECT_EQ(control.sizeHint().height(), 20);
    parent.resize(320, 40);
    parent.show();
    control.resize(300, 20);
    QApplication::processEvents();
    EXPECT_NEAR(control.segment(0)->width(), control.segment(1)->width(), 1);
}

class SwitchActionsMenu : public EditingModel {};

// Returns the first top-level action whose text matches exactly, or nullptr; submenu items are not
// searched.
QAction* titled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// Every available preset takes nine tags before the four closing items. With two presets, Copy
// settings carries 18, Reset carries 21, and the button reports 22 actions. Nothing is copied yet,
// so both pastes are off. In each Copy to… submenu, other presets begin with a note that a copy is
// made, and the own preset lists one non-choice item: the switch's own destination label.
TEST_F(SwitchActionsMenu, TagsFollowTheCopyActionsOfEveryAvailablePreset) {
    const ZI3MIDIPreset own = modeltest::dynamicPreset("Verse", 1);
    startWith({own});
    select("Verse");
    int resets = 0;
    OstrelSwitchActionsMenu button({&model(), 3, true, [&resets] { ++resets; }});
    const std::unique_ptr<QMenu> menu = button.makeMenu();
    const std::size_t presets = model().availablePresets().size();

    const QStringList tail{"Copy settings", "Paste settings", "Paste settings + name", "Reset"};
    for (int offset = 0; offset < tail.size(); ++offset) {
        const QAction* item = titled(*menu, tail[offset]);
        ASSERT_NE(item, nullptr) << tail[offset].toStdString();
        EXPECT_EQ(item->data().toInt(), static_cast<int>(9 * presets) + offset);
    }
    EXPECT_EQ(button.actionCount(), 9 * presets + 4);
    EXPECT_TRUE(titled(*menu, "Reset")->isEnabled());
    EXPECT_FALSE(titled(*menu, "Paste settings")->isEnabled());
    EXPECT_FALSE(titled(*menu, "Paste settings + name")->isEnabled());

    const QMenu* copyTo = titled(*menu, "Copy to…")->menu();
    ASSERT_EQ(copyTo->actions().size(), static_cast<qsizetype>(presets));
    for (const QAction* presetItem : copyTo->actions()) {
        const QList<QAction*> items = presetItem->menu()->actions();
        const bool isOwn = presetItem->text().endsWith(" · Verse");
        SCOPED_TRACE(presetItem->text().toStdString());
        EXPECT_EQ(items.first()->text() == "Creates an editable copy", !isOwn);
        QStringList disabled;
        for (const QAction* item : items) {
            if (OstrelMenuChoices::isChoice(item) == false && !item->isSeparator() &&
                item->text() != "Creates an editable copy") {
                disabled << item->text();
            }
        }
        EXPECT_EQ(disabled, isOwn ? QStringList{QString::fromStdString(model().copyDestinationLabel(own, 3))}
                                  : QStringList{});
    }
    EXPECT_EQ(copyTo->actions().first()->text().section(" · ", 0, 0).size(), 3);

    // choose() on the Reset item runs the owner's reset callback exactly once.
    button.choose(titled(*menu, "Reset"));
    EXPECT_EQ(resets, 1);
}

// Copying on switch 2 records it as the copied switch. A menu for switch 1, built with its third
// field false, offers Paste but neither copy item. After forgetActions the old menu's Paste
// changes nothing, while a freshly built menu's Paste moves the copied number into slot 1.
TEST_F(SwitchActionsMenu, CopyAndPasteRunThroughTheTableAndNothingRunsOnceItIsEmptied) {
    startWith({modeltest::dynamicPreset("Verse", 1)});
    select("Verse");
    OstrelSwitchActionsMenu button({&model(), 2, true, {}});
    std::unique_ptr<QMenu> menu = button.makeMenu();
    button.choose(titled(*menu, "Copy settings"));
    ASSERT_TRUE(model().copiedSwitch().has_value());
    EXPECT_EQ(model().copiedSwitch()->index, 2);

    OstrelSwitchActionsMenu target({&model(), 1, false, {}});
    menu = target.makeMenu();
    EXPECT_FALSE(titled(*menu, "Copy to…")->isEnabled());
    EXPECT_FALSE(titled(*menu, "Copy settings")->isEnabled());
    ASSERT_TRUE(titled(*menu, "Paste settings")->isEnabled());
    const std::int64_t copiedNumber = model().copiedSwitch()->number;
    target.forgetActions();
    target.choose(titled(*menu, "Paste settings"));
    EXPECT_NE(modeltest::mappingAt(model().currentPreset(), 1)->number, copiedNumber);

    menu = target.makeMenu();
    target.choose(titled(*menu, "Paste settings"));
    EXPECT_EQ(modeltest::mappingAt(model().currentPreset(), 1)->number, copiedNumber);
}

class ResetControl : public EditingModel {};

// The state lambda joins both titles and both enabled flags. Each click retitles its own button
// and turns both buttons off until harness.settle() lets the request finish. The request log then
// holds recall before reset.
TEST_F(ResetControl, TitlesAndStatesFollowTheRunningAction) {
    startWith({});
    OstrelResetControl control(model());
    const auto state = [&] {
        return (control.recallButton()->text() + "|" + control.resetButton()->text() + "|" +
                (control.recallButton()->isEnabled() ? "on" : "off") + "|" +
                (control.resetButton()->isEnabled() ? "on" : "off"))
            .toStdString();
    };
    EXPECT_EQ(state(), "Recall Saved|Reset Toggles|on|on");

    QTest::mouseClick(control.recallButton(), Qt::LeftButton);
    EXPECT_EQ(state(), "Recalling…|Reset Toggles|off|off");
    harness.settle();
    EXPECT_EQ(state(), "Recall Saved|Reset Toggles|on|on");

    QTest::mouseClick(control.resetButton(), Qt::LeftButton);
    EXPECT_EQ(state(), "Recall Saved|Resetting…|off|off");
    harness.settle();
    EXPECT_EQ(state(), "Recall Saved|Reset Toggles|on|on");
    EXPECT_EQ(requests(), (std::vector<std::string>{"recallCurrentPreset", "resetCurrentToggles"}));
}

} // namespace
