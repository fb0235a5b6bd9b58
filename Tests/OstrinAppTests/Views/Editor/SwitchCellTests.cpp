/*
 * Tests RigSwitchCell, which shows and edits one switch's mapping in the current preset and holds
 * an on-screen switch. cell() places it in the fixture's window and shares one manual animation
 * clock. The tests cover adding a default mapping, colours and roles that depend on the preset,
 * navigation and toe roles, edits refused by the model snapping the control back, message
 * settings, colour choice, renaming and the on-screen switch sending requests. Rows that build a
 * fresh preset reset the window between rounds, so each cell is gone before the next startWith.
 */
#include "Controls/OstrelColorPicker.h"
#include "Controls/OstrelLiveMetalSwitch.h"
#include "Editor/OstrelEditSwitchName.h"
#include "Editor/RigSwitchCell.h"
#include "EditorTestSupport.h"

#include <QLineEdit>

namespace {

using modeltest::mappingAt;
using Color = ZI3SwitchColor;

class SwitchCell : public editortest::EditorFixture {
protected:
    // The window is activated only when asked, for tests that need real keyboard focus; otherwise
    // it is just shown.
    RigSwitchCell& cell(std::int64_t index, bool activateWindow = false) {
        QWidget& host = showWindow();
        // Each cell is a child of the fixture's window, so window.reset() destroys it.
        auto* made = new RigSwitchCell(model(), index, false, clock, &host);
        made->setGeometry(0, 0, 240, 260);
        if (activateWindow) {
            activate();
        } else {
            host.show();
        }
        return *made;
    }

    // Gives null when the current preset has no mapping at that index.
    const ZI3SwitchMapping* current(std::int64_t index) { return mappingAt(model().currentPreset(), index); }

    // Every cell holds this clock by reference, and the fixture outlives the cells.
    OstrelManualAnimationClock clock;
};

// Removes every mapping whose index appears in the list; for example, {1, 9} leaves switches 1 and
// 9 without MIDI.
ZI3MIDIPreset withoutMappings(ZI3MIDIPreset preset, std::initializer_list<std::int64_t> indices) {
    std::erase_if(preset.switches, [&](const ZI3SwitchMapping& mapping) {
        return std::find(indices.begin(), indices.end(), mapping.index) != indices.end();
    });
    return preset;
}

TEST_F(SwitchCell, AddMIDIGivesTheDefaultMappingOnThePresetsChannel) {
    // Covers switches 1 and 9; the added controller number is index + 19, so 20 and 28.
    for (const std::int64_t index : {1, 9}) {
        SCOPED_TRACE(index);
        ZI3MIDIPreset preset = withoutMappings(modeltest::dynamicPreset("Bare", 1), {1, 9});
        preset.defaultChannel = 3;
        startWith({preset});
        select("Bare");
        RigSwitchCell& view = cell(index);
        ASSERT_FALSE(view.addMIDIButton()->isHidden());
        // Without a mapping, the name button is disabled and the settings are hidden.
        EXPECT_FALSE(view.nameButton()->isEnabled());
        EXPECT_TRUE(view.settings()->isHidden());

        QTest::mouseClick(view.addMIDIButton(), Qt::LeftButton);

        const ZI3SwitchMapping* added = current(index);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->type, ZI3MIDIAction::cc);
        EXPECT_EQ(added->behavior, ZI3SwitchBehavior::momentary);
        EXPECT_EQ(added->channel, 3);
        EXPECT_EQ(added->number, index + 19);
        EXPECT_EQ(added->onValue, 127);
        EXPECT_EQ(added->offValue, 0);
        EXPECT_TRUE(view.addMIDIButton()->isHidden());
        EXPECT_TRUE(view.nameButton()->isEnabled());
        EXPECT_FALSE(view.settings()->isHidden());
        // Destroys this round's cell before the next round loads a fresh preset.
        window.reset();
    }
}

TEST_F(SwitchCell, ColoursAndRolesFollowThePresetsGroup) {
    startWith({modeltest::staticPreset("Flat", 1), modeltest::dynamicPreset("Steps", 2)});
    const std::vector<Color> all{Color::red,   Color::orange, Color::yellow,
                                 Color::green, Color::cyan,   Color::purple};
    const std::vector<Color> noYellow{Color::red, Color::orange, Color::green, Color::cyan, Color::purple};

    select("Flat");
    RigSwitchCell& view = cell(1);
    // A static preset offers all six colours and hides the role control.
    EXPECT_EQ(view.colorPicker()->description().allowedColors, all);
    EXPECT_TRUE(view.roleControl()->isHidden());

    // The same cell follows the selection: a dynamic preset drops yellow and shows three roles,
    // with NEXT third.
    select("Steps");
    EXPECT_EQ(view.colorPicker()->description().allowedColors, noYellow);
    ASSERT_FALSE(view.roleControl()->isHidden());
    EXPECT_EQ(view.roleControl()->segmentCount(), 3);
    EXPECT_EQ(view.roleControl()->segment(2)->text(), "NEXT");
    EXPECT_EQ(view.roleControl()->selectedSegment(), 0);
}

TEST_F(SwitchCell, NavigationSwitchLocksItsColourAndHidesItsSettingsInTheirPlace) {
    startWith({modeltest::dynamicPreset("Steps", 1)});
    select("Steps");
    QWidget& host = showWindow(QSize(500, 300));
    auto* midi = new RigSwitchCell(model(), 1, false, clock, &host);
    // Switch 6 of the dynamic preset is its NEXT switch, as the role check below shows.
    auto* next = new RigSwitchCell(model(), 6, false, clock, &host);
    host.show();

    EXPECT_FALSE(next->colorPicker()->isEnabled());
    EXPECT_EQ(next->colorPicker()->toolTip(), "Yellow is reserved for PREV/NEXT");
    EXPECT_EQ(next->colorPicker()->description().defaultColor, Color::yellow);
    EXPECT_TRUE(next->settings()->isHidden());
    EXPECT_EQ(next->roleControl()->selectedSegment(), 2);
    // Hiding the settings must not change the cell's height, so both cells line up.
    EXPECT_EQ(next->sizeHint().height(), midi->sizeHint().height());
    EXPECT_TRUE(midi->colorPicker()->isEnabled());
    EXPECT_EQ(next->nameButton()->look().idleColor, next->nameButton()->look().color);
}

TEST_F(SwitchCell, RefusedRoleChangeShowsTheOldRoleAgain) {
    startWith({modeltest::dynamicPreset("Steps", 1)});
    select("Steps");
    RigSwitchCell& next = cell(6);

    // Taking NEXT off the only NEXT switch is refused with a warning; the preset keeps NEXT on 6
    // and the control shows segment 2 again.
    clickSegment(next.roleControl(), 0);

    EXPECT_EQ(model().navigationWarning(),
              "Dynamic presets need a NEXT button. Assign NEXT to another button before removing it here.");
    EXPECT_EQ(model().currentPreset().nextSwitchIndex, 6);
    EXPECT_EQ(next.roleControl()->selectedSegment(), 2);
}

TEST_F(SwitchCell, NextChosenOnThePrevSwitchMovesNextThere) {
    startWith({modeltest::dynamicPreset("Steps", 1)});
    select("Steps");
    RigSwitchCell& prev = cell(5);

    // Choosing NEXT on switch 5 moves NEXT there and clears the PREV index.
    clickSegment(prev.roleControl(), 2);

    EXPECT_EQ(model().currentPreset().nextSwitchIndex, 5);
    EXPECT_EQ(model().currentPreset().prevSwitchIndex, std::nullopt);
    EXPECT_EQ(prev.roleControl()->selectedSegment(), 2);
}

TEST_F(SwitchCell, RefusedEditInRecoveryModeShowsTheOldValueAgain) {
    // A stored library that cannot be parsed locks storage, so every edit is refused.
    harness.preferences->setValue("Ostrin_UserPresets", QByteArray("not a library"));
    startWith({});
    ASSERT_TRUE(model().storageLocked());
    RigSwitchCell& view = cell(1);
    const int before = view.behaviorControl()->selectedSegment();

    // 1 - before picks whichever of the two behaviour segments is not selected.
    clickSegment(view.behaviorControl(), 1 - before);

    // The refused edit snaps the control back to the old segment and reports a recovery-mode
    // error.
    EXPECT_EQ(view.behaviorControl()->selectedSegment(), before);
    EXPECT_EQ(model().storageError(), "Library is in recovery mode. The original data has been preserved.");
}

TEST_F(SwitchCell, MessageSettingsEditTheMapping) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    RigSwitchCell& view = cell(2);

    // Switching to a note retitles the number menu, shows note names and makes 1 the lowest on
    // value.
    clickSegment(view.typeControl(), 1);
    EXPECT_EQ(current(2)->type, ZI3MIDIAction::note);
    EXPECT_EQ(view.numberMenu()->description().title, "Note");
    EXPECT_TRUE(view.numberMenu()->description().noteNames);
    EXPECT_EQ(view.onMenu()->description().lowest, 1);

    chooseValue(view.numberMenu(), 64);
    chooseValue(view.channelMenu(), 9);
    chooseValue(view.offMenu(), 5);
    clickSegment(view.outputControl(), 1);
    clickSegment(view.behaviorControl(), 1);
    EXPECT_EQ(current(2)->number, 64);
    EXPECT_EQ(current(2)->channel, 9);
    EXPECT_EQ(current(2)->offValue, 5);
    EXPECT_EQ(current(2)->output, ZI3MIDIOutput::din);
    EXPECT_EQ(current(2)->behavior, ZI3SwitchBehavior::toggle);
    // Note number 64 is shown by name.
    EXPECT_EQ(view.numberMenu()->text(), "Note E4");

    clickSegment(view.outputControl(), 0);
    EXPECT_EQ(current(2)->output, std::nullopt);

    // For a program change the behaviour, on and off controls are disabled, since only the number
    // applies.
    clickSegment(view.typeControl(), 2);
    EXPECT_EQ(current(2)->type, ZI3MIDIAction::programChange);
    EXPECT_EQ(view.numberMenu()->description().title, "No");
    EXPECT_FALSE(view.behaviorControl()->isEnabled());
    EXPECT_FALSE(view.onMenu()->isEnabled());
    EXPECT_FALSE(view.offMenu()->isEnabled());
    EXPECT_EQ(view.typeControl()->selectedSegment(), 2);
}

TEST_F(SwitchCell, ColourChoiceStoresTheColour) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    RigSwitchCell& view = cell(3);
    // The menu is built from the picker's description, and the item labelled "Purple" is chosen
    // through the picker.
    const std::unique_ptr<QMenu> menu = OstrelColorPicker::makeMenu(view.colorPicker()->description());
    for (const QAction* action : menu->actions()) {
        if (action->text() == "Purple") {
            view.colorPicker()->choose(action);
        }
    }
    EXPECT_EQ(current(3)->color, Color::purple);
    EXPECT_EQ(view.colorPicker()->description().color, Color::purple);
    EXPECT_EQ(view.colorPicker()->toolTip(), "Button color: Purple");
}

TEST_F(SwitchCell, RenamingTrimsCutsAndKeepsOrDropsTheDraft) {
    const struct {
        const char* what;
        QString typed;
        std::function<void(RigSwitchCell&, QWidget&)> finish;
        std::optional<std::string> stored;
    } cases[] = {
        {"Return trims and cuts to 32", "  " + QString(40, 'x') + "  ",
         [](RigSwitchCell& v, QWidget&) { QTest::keyClick(v.nameField(), Qt::Key_Return); },
         std::string(32, 'x')},
        {"the checkmark saves", "Loop",
         [](RigSwitchCell& v, QWidget&) { QTest::mouseClick(v.saveNameButton(), Qt::LeftButton); }, "Loop"},
        {"spaces clear the name", "    ",
         [](RigSwitchCell& v, QWidget&) { QTest::keyClick(v.nameField(), Qt::Key_Return); }, std::nullopt},
        {"Escape keeps the old name", "Discarded",
         [](RigSwitchCell& v, QWidget&) { QTest::keyClick(v.nameField(), Qt::Key_Escape); }, "Old"},
        {"leaving the field saves", "Left",
         [](RigSwitchCell&, QWidget& elsewhere) { elsewhere.setFocus(Qt::MouseFocusReason); }, "Left"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ZI3MIDIPreset preset = modeltest::staticPreset("Flat", 1);
        // Gives switch 2 the name "Old", so each row starts from an existing name.
        for (ZI3SwitchMapping& mapping : preset.switches) {
            if (mapping.index == 2) {
                mapping.name = "Old";
            }
        }
        startWith({preset});
        select("Flat");
        // The window is activated so that the name field can really hold and then lose focus.
        RigSwitchCell& view = cell(2, true);
        auto* elsewhere = new QLineEdit(window.get());
        // Placed below the cell's 260 px height, so focus can move to a field outside the cell.
        elsewhere->setGeometry(0, 265, 100, 20);
        elsewhere->show();

        QTest::mouseClick(view.nameButton(), Qt::LeftButton);
        ASSERT_TRUE(view.editingName());
        EXPECT_EQ(view.nameField()->text(), "Old");
        EXPECT_TRUE(view.nameField()->hasFocus());
        view.nameField()->setText(row.typed);
        row.finish(view, *elsewhere);

        EXPECT_FALSE(view.editingName());
        EXPECT_EQ(current(2)->name, row.stored);
        EXPECT_FALSE(view.nameButton()->isHidden());
        // Destroys the cell and the extra field before the next row.
        window.reset();
    }
}

TEST_F(SwitchCell, AnotherPresetEndsRenamingWithoutSaving) {
    startWith({modeltest::staticPreset("Flat", 1), modeltest::staticPreset("Other", 2)});
    select("Flat");
    RigSwitchCell& view = cell(2, true);
    QTest::mouseClick(view.nameButton(), Qt::LeftButton);
    view.nameField()->setText("Never");
    // Selecting another preset ends the edit and discards the draft, so neither preset gets the
    // typed name.
    select("Other");
    EXPECT_FALSE(view.editingName());
    EXPECT_EQ(mappingAt(named("Flat"), 2)->name, std::nullopt);
    EXPECT_EQ(current(2)->name, std::nullopt);
}

TEST_F(SwitchCell, OnScreenSwitchPressesTheRealOne) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    RigSwitchCell& view = cell(4);
    // Pressing and releasing the on-screen switch sends down and up requests for switch 4 and
    // leaves the preset unchanged.
    view.metalSwitch()->interactiveSwitch().handlePress(true);
    view.metalSwitch()->interactiveSwitch().handlePress(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"setSwitch 4 down", "setSwitch 4 up"}));
    EXPECT_EQ(model().currentPreset(), named("Flat"));
}

TEST_F(SwitchCell, ToeSwitchOffersRecall) {
    startWith({modeltest::staticPreset("Flat", 1)});
    select("Flat");
    RigSwitchCell& toe = cell(9);
    // The toe switch has two roles, and its second role is recall.
    ASSERT_EQ(toe.roleControl()->segmentCount(), 2);
    EXPECT_EQ(toe.roleControl()->selectedSegment(), 0);
    clickSegment(toe.roleControl(), 1);
    // Choosing recall sets the reset index to 9 and hides the settings; choosing the first role
    // clears the index again.
    EXPECT_EQ(model().currentPreset().resetSwitchIndex, 9);
    EXPECT_EQ(toe.roleControl()->selectedSegment(), 1);
    EXPECT_TRUE(toe.settings()->isHidden());
    clickSegment(toe.roleControl(), 0);
    EXPECT_EQ(model().currentPreset().resetSwitchIndex, std::nullopt);
}

} // namespace
