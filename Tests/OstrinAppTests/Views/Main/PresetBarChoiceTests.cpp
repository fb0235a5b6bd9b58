// The preset bar's choices: the picker of the current group, the Dynamic / Static group control and
// the MIDI channel menu, each checked by what the model holds afterwards.
#include "Controls/OstrelSegmentedControl.h"
#include "EditingTestSupport.h"
#include "Main/MainWindowTestSupport.h"
#include "Main/OstrelPresetBar.h"
#include "Main/OstrelPresetPickerRow.h"
#include "Model/ZI3PresetGroup.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

using modeltest::names;

// The bar alone in a shown window, over a model whose library lists these presets first.
struct PresetBarFixture {
    // The window is built first, as its member is declared before bar. The bar is then built over
    // the window's model, sized and shown so that popups and layout get real geometry.
    explicit PresetBarFixture(const std::vector<ZI3MIDIPreset>& presets) : window(presets) {
        bar = std::make_unique<OstrelPresetBar>(model());
        bar->resize(1080, 80);
        bar->show();
    }

    // All model access goes through the window's harness, so the fixture and the bar see one
    // model.
    OstrinViewModel& model() { return window.harness.model(); }

    // Selects the first preset in availablePresets with exactly this name. A missing name records
    // a failure but does not end the test.
    void select(const std::string& name) {
        for (const ZI3MIDIPreset& preset : model().availablePresets()) {
            if (preset.name == name) {
                model().selectPreset(preset);
                return;
            }
        }
        ADD_FAILURE() << "no preset " << name;
    }

    // The picker's rows, top to bottom.
    std::vector<QPushButton*> pickerRows() const {
        // Sorted by y because findChildren order need not follow the layout. The result is empty
        // when no picker is open.
        std::vector<QPushButton*> rows;
        if (bar->picker()) {
            for (QPushButton* row : bar->picker()->findChildren<QPushButton*>()) {
                rows.push_back(row);
            }
            std::sort(rows.begin(), rows.end(),
                      [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
        }
        return rows;
    }

    QPushButton* pickerRow(const std::string& name) const {
        for (QPushButton* row : pickerRows()) {
            // Rows are found by their presetName property, not their button text.
            if (row->property("presetName").toString() == QString::fromStdString(name)) {
                return row;
            }
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }

    std::vector<std::string> pickerNames() const {
        std::vector<std::string> result;
        for (QPushButton* row : pickerRows()) {
            result.push_back(row->property("presetName").toString().toStdString());
        }
        return result;
    }

    void openPicker() {
        // Clicking the active preset button opens the picker. processEvents lets posted layout
        // work finish before rows are measured.
        bar->activePresetButton()->click();
        // An ASSERT in a void helper only returns from the helper; the calling test carries on.
        ASSERT_TRUE(bar->picker());
        ASSERT_TRUE(bar->picker()->isVisible());
        QCoreApplication::processEvents();
    }

    MainWindowFixture window;
    std::unique_ptr<OstrelPresetBar> bar;
};

TEST(PresetPicker, ListsTheCurrentGroupAndChoosingARowSelectsItAndCloses) {
    // Two dynamic and two static presets, so each case can choose another preset within its own
    // group.
    PresetBarFixture fixture({dynamicPreset("Verse", 1), dynamicPreset("Chorus", 2), staticPreset("Pad", 3),
                              staticPreset("Drone", 4)});
    struct Case {
        const char* current;
        const char* choose;
    };
    const Case cases[] = {{"Verse", "Chorus"}, {"Pad", "Drone"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.current);
        fixture.select(row.current);
        // The expected rows: navigationPresets for the dynamic group, fullPresets for the static
        // one.
        const std::vector<ZI3MIDIPreset> group =
            presetGroup(fixture.model().currentPreset()) == ZI3PresetGroup::dynamic
                ? fixture.model().navigationPresets()
                : fixture.model().fullPresets();
        fixture.openPicker();
        EXPECT_EQ(fixture.bar->picker()->windowFlags() & Qt::Popup, Qt::Popup);
        EXPECT_EQ(fixture.pickerNames(), names(group));
        for (QPushButton* each : fixture.pickerRows()) {
            // Exactly one row carries current=true, the one named by the case.
            const bool current = each->property("presetName").toString() == row.current;
            EXPECT_EQ(each->property("current").toBool(), current) << each->text().toStdString();
        }

        QPushButton* chosen = fixture.pickerRow(row.choose);
        ASSERT_TRUE(chosen);
        chosen->click();
        EXPECT_EQ(fixture.model().currentPreset().name, row.choose);
        // Once a row is chosen, the picker is gone or hidden. After deleteClosed the bar holds no
        // picker at all.
        EXPECT_TRUE(!fixture.bar->picker() || !fixture.bar->picker()->isVisible());
        deleteClosed();
        EXPECT_FALSE(fixture.bar->picker());

        // Open again, the chosen preset is the one marked current.
        fixture.openPicker();
        EXPECT_TRUE(fixture.pickerRow(row.choose)->property("current").toBool());
        fixture.bar->picker()->close();
        deleteClosed();
    }
}

TEST(PresetPicker, ALongNameStaysWithinThePickersWidth) {
    const std::string longName(
        "An extremely long preset name that goes on and on past any width the picker could offer it, "
        "and then some more for the second line, and a third line's worth of words that cannot fit");
    // 160 letters with no space cannot wrap at a word break, so this name must be cut.
    const std::string unbroken(160, 'W');
    PresetBarFixture fixture({staticPreset(longName, 1), staticPreset(unbroken, 2), staticPreset("Pad", 3)});
    fixture.select("Pad");
    fixture.openPicker();
    QFrame* picker = fixture.bar->picker();
    // The picker keeps a width of 520 however long the names are. A horizontal scroll maximum of 0
    // means nothing reaches past the viewport.
    EXPECT_EQ(picker->width(), 520);
    auto* scroll = picker->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (QPushButton* row : fixture.pickerRows()) {
        EXPECT_LE(row->geometry().right(), scroll->viewport()->width()) << row->text().toStdString();
    }
    // Both long names take a second line; a short one keeps to one.
    QPushButton* longRow = fixture.pickerRow(longName);
    ASSERT_TRUE(longRow);
    // Long names are taller than a one-line name. The unbroken name is exactly as tall as the long
    // one, since both stop at two lines.
    EXPECT_GT(longRow->height(), fixture.pickerRow("Pad")->height());
    EXPECT_EQ(fixture.pickerRow(unbroken)->height(), longRow->height());

    longRow->click();
    EXPECT_EQ(fixture.model().currentPreset().name, longName);

    // The order list holds the same names within its own width.
    fixture.bar->toggleOrderList();
    QFrame* order = fixture.bar->orderList();
    ASSERT_TRUE(order);
    QCoreApplication::processEvents();
    // The order list has its own fixed width, 410, and likewise never scrolls sideways.
    EXPECT_EQ(order->width(), 410);
    auto* orderScroll = order->findChild<QScrollArea*>();
    ASSERT_TRUE(orderScroll);
    EXPECT_EQ(orderScroll->horizontalScrollBar()->maximum(), 0);
}

// The popups lie on the dark canvas whatever the desktop's theme: their words must not be dark too.
// The codes stand in a column of their own width, so that two- and three-digit positions (D09, D123)
// leave the names lined up.
TEST(PresetPicker, NamesStartAtOneXWhateverTheLengthOfTheCode) {
    std::vector<ZI3MIDIPreset> presets;
    // 123 dynamic presets, so both two-digit (D09) and three-digit (D123) codes appear in one
    // picker.
    for (std::uint64_t number = 1; number <= 123; ++number) {
        presets.push_back(dynamicPreset("Song " + std::to_string(number), number));
    }
    PresetBarFixture fixture(presets);
    fixture.select("Song 1");
    fixture.openPicker();
    struct Row {
        QString code;
        int nameX;
    };
    std::vector<Row> rows;
    for (const std::string name : {"Song 9", "Song 123"}) {
        auto* row = qobject_cast<OstrelPresetPickerRow*>(fixture.pickerRow(name));
        ASSERT_TRUE(row);
        auto* nameLines = row->findChild<OstrelPresetNameLines*>();
        ASSERT_TRUE(nameLines);
        // A fixed 40-pixel, left-aligned code column is what lets the names start at the same x.
        EXPECT_EQ(row->codeLabel()->width(), 40);
        EXPECT_EQ(row->codeLabel()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        // The name's x is taken in picker coordinates so rows can be compared directly.
        rows.push_back({row->codeLabel()->text(), nameLines->mapTo(fixture.bar->picker(), QPoint()).x()});
    }
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].code, "D09");
    EXPECT_EQ(rows[1].code, "D123");
    EXPECT_EQ(rows[0].nameX, rows[1].nameX);
    fixture.bar->picker()->close();
}

TEST(PresetPicker, WordsInThePopupsReadLightOnTheCanvas) {
    PresetBarFixture fixture({dynamicPreset("Verse", 1), dynamicPreset("Chorus", 2)});
    fixture.select("Verse");
    // Checks each visible label or name-lines widget. Its text colour must be lighter than the
    // popup's window colour by over 100 on the 0 to 255 scale. Counting them makes a popup with no
    // words fail.
    const auto expectReadable = [](QWidget* popup) {
        const QColor canvas = popup->palette().color(QPalette::Window);
        int words = 0;
        for (QWidget* widget : popup->findChildren<QWidget*>()) {
            const bool showsWords =
                qobject_cast<QLabel*>(widget) || qobject_cast<OstrelPresetNameLines*>(widget);
            if (!showsWords || !widget->isVisibleTo(popup)) {
                continue;
            }
            ++words;
            const QColor text = widget->palette().color(widget->foregroundRole());
            EXPECT_GT(text.lightness() - canvas.lightness(), 100) << widget->metaObject()->className();
        }
        EXPECT_GT(words, 0);
    };
    fixture.openPicker();
    expectReadable(fixture.bar->picker());
    fixture.bar->picker()->close();
    deleteClosed();
    fixture.bar->toggleOrderList();
    ASSERT_TRUE(fixture.bar->orderList());
    expectReadable(fixture.bar->orderList());
}

TEST(PresetPicker, AGroupOfOnePresetListsOnlyItAndCannotStep) {
    std::vector<ZI3MIDIPreset> presets = modeltest::factoryDynamicsMadeStatic();
    // With this library, the picker lists only this preset, and both step buttons are disabled.
    presets.push_back(dynamicPreset("Only", 1));
    PresetBarFixture fixture(presets);
    fixture.select("Only");
    EXPECT_FALSE(fixture.bar->previousButton()->isEnabled());
    EXPECT_FALSE(fixture.bar->nextButton()->isEnabled());
    fixture.openPicker();
    EXPECT_EQ(fixture.pickerNames(), std::vector<std::string>{"Only"});
    fixture.pickerRow("Only")->click();
    EXPECT_EQ(fixture.model().currentPreset().name, "Only");
    EXPECT_TRUE(!fixture.bar->picker() || !fixture.bar->picker()->isVisible());
}

// One case per row: shows names the trace, current is selected first, and click is the segment
// index. Index 0 is Dynamic and 1 is Static, as the check on selectedSegment maps them.
struct GroupCase {
    const char* shows;
    std::vector<ZI3MIDIPreset> presets;
    const char* current;
    int click;
    // The group the current preset is in afterwards, and the segments that cannot be chosen.
    ZI3PresetGroup group;
    std::set<int> disabled;
};

// Puts the presets from factoryDynamicsMadeStatic before the given ones. It is used for the case
// whose Dynamic segment is disabled.
std::vector<ZI3MIDIPreset> withoutDynamics(std::vector<ZI3MIDIPreset> presets) {
    std::vector<ZI3MIDIPreset> all = modeltest::factoryDynamicsMadeStatic();
    all.insert(all.end(), presets.begin(), presets.end());
    return all;
}

TEST(PresetGroupControl, SwitchesTheModelsGroupAndRefusesAnEmptyOne) {
    const GroupCase cases[] = {
        {"Static to Dynamic",
         {dynamicPreset("Verse", 1), staticPreset("Pad", 2)},
         "Pad",
         0,
         ZI3PresetGroup::dynamic,
         {}},
        {"Dynamic to Static",
         {dynamicPreset("Verse", 1), staticPreset("Pad", 2)},
         "Verse",
         1,
         ZI3PresetGroup::staticGroup,
         {}},
        {"the current group again changes nothing",
         {dynamicPreset("Verse", 1), dynamicPreset("Chorus", 2)},
         "Chorus",
         0,
         ZI3PresetGroup::dynamic,
         {}},
        {"no Dynamic presets",
         withoutDynamics({staticPreset("Pad", 2)}),
         "Pad",
         0,
         ZI3PresetGroup::staticGroup,
         {0}},
    };
    for (const GroupCase& row : cases) {
        SCOPED_TRACE(row.shows);
        PresetBarFixture fixture(row.presets);
        fixture.select(row.current);
        OstrelSegmentedControl* control = fixture.bar->groupControl();
        for (int segment = 0; segment < 2; ++segment) {
            EXPECT_EQ(control->segment(segment)->isEnabled(), !row.disabled.contains(segment)) << segment;
        }
        // The expected list is taken before the click, for the group the click should reach.
        const std::vector<ZI3MIDIPreset> target = row.group == ZI3PresetGroup::dynamic
                                                      ? fixture.model().navigationPresets()
                                                      : fixture.model().fullPresets();
        // True when the click targets the group already current; then the current preset must not
        // change.
        const bool stays = presetGroup(fixture.model().currentPreset()) == row.group;

        // In the case with no Dynamic presets, segment 0 is disabled. The click does nothing, so
        // Pad and the static group remain.
        QTest::mouseClick(control->segment(row.click), Qt::LeftButton);

        EXPECT_EQ(presetGroup(fixture.model().currentPreset()), row.group);
        // A new group starts at its first preset; the same group keeps the current one.
        EXPECT_EQ(fixture.model().currentPreset().name, stays ? row.current : target.front().name);
        EXPECT_EQ(control->selectedSegment(), row.group == ZI3PresetGroup::dynamic ? 0 : 1);
    }
}

// Finds a submenu by the exact text of its action. If none matches, it records a failure and
// returns null.
QMenu* submenu(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text() == title) {
            return action->menu();
        }
    }
    ADD_FAILURE() << "no submenu " << title.toStdString();
    return nullptr;
}

QAction* item(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

QStringList checkedItems(QMenu* menu) {
    // aboutToShow is emitted by hand, so the check marks are read after the same signal a real
    // opening sends, without showing the menu.
    emit menu->aboutToShow();
    QStringList checked;
    for (QAction* action : menu->actions()) {
        if (action->isChecked()) {
            checked << action->text();
        }
    }
    return checked;
}

TEST(PresetChannelMenu, DefaultChannelChangesOnlyThePresetsDefaultAndApplyToAllSetsEveryControl) {
    ZI3MIDIPreset preset = staticPreset("Pad", 1);
    // The default is set before the fixture is built, so the menu should open with 3 checked among
    // channels 1 to 16.
    preset.defaultChannel = 3;
    PresetBarFixture fixture({preset});
    fixture.select("Pad");
    const ZI3MIDIPreset before = fixture.model().currentPreset();

    QMenu* channel = submenu(fixture.bar->settingsMenu(), "MIDI channel");
    ASSERT_TRUE(channel);
    QMenu* defaultChannel = submenu(channel, "Default channel");
    ASSERT_TRUE(defaultChannel);
    QStringList titles;
    for (QAction* action : defaultChannel->actions()) {
        titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                                   "15", "16"}));
    EXPECT_EQ(checkedItems(defaultChannel), QStringList{"3"});

    // Choosing 10 changes only the preset's default. Every switch keeps its own channel, compared
    // index by index with the copy taken before.
    item(defaultChannel, "10")->trigger();
    const ZI3MIDIPreset chosen = fixture.model().currentPreset();
    EXPECT_EQ(chosen.defaultChannel, 10);
    ASSERT_EQ(chosen.switches.size(), before.switches.size());
    for (std::size_t index = 0; index < chosen.switches.size(); ++index) {
        EXPECT_EQ(chosen.switches[index].channel, before.switches[index].channel);
    }
    EXPECT_EQ(checkedItems(defaultChannel), QStringList{"10"});

    // Apply to all controls copies the default, 10, onto every switch mapping and leaves the
    // default itself at 10.
    item(channel, "Apply to all controls")->trigger();
    for (const ZI3SwitchMapping& mapping : fixture.model().currentPreset().switches) {
        EXPECT_EQ(mapping.channel, 10) << mapping.index;
    }
    EXPECT_EQ(fixture.model().currentPreset().defaultChannel, 10);

    // Another preset's own default shows when the menu opens for it.
    fixture.select("Default Dynamic");
    EXPECT_EQ(checkedItems(defaultChannel),
              QStringList{QString::number(fixture.model().currentPreset().defaultChannel)});
}

} // namespace

namespace {

// One wrapping case: the name, the width to wrap at, and the expected lines. cut marks a name that
// must end in an ellipsis.
struct NameCase {
    const char* shows;
    QString name;
    // The width in multiples of the advance of "Verse Chorus".
    double width;
    QStringList lines;
    bool cut;
};

TEST(PresetNameLines, WrapOntoTwoLinesAtMostAndAreCutAfterThem) {
    QFont font;
    font.setPixelSize(18);
    const QFontMetrics metrics(font);
    // Widths are multiples of this advance, so the cases hold whatever the font's real metrics
    // are. At 1.1, "Verse Chorus" fits one line but "Verse Chorus Bridge" does not, so Bridge goes
    // to the second line.
    const int unit = metrics.horizontalAdvance("Verse Chorus");
    const NameCase cases[] = {
        {"a short name", "Pad", 1.2, {"Pad"}, false},
        {"no name", "", 1.2, {""}, false},
        {"two lines that fit", "Verse Chorus Bridge", 1.1, {"Verse Chorus", "Bridge"}, false},
        {"more than two lines", "Verse Chorus Bridge Outro Verse Chorus Bridge Outro", 1.1, {}, true},
        {"one word longer than the line", QString(80, 'W'), 1.1, {}, true},
    };
    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.shows);
        const int width = static_cast<int>(unit * row.width);
        const QStringList lines = OstrelPresetNameLines::lines(row.name, font, width);
        // Cut cases leave lines empty and are checked only by the general rules below.
        if (!row.lines.isEmpty()) {
            EXPECT_EQ(lines, row.lines);
        }
        // Whatever the case, there are at most two lines, and each line's advance fits within the
        // width.
        EXPECT_LE(lines.size(), 2);
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        }
        if (row.cut) {
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines.first().size() > 0);
            // A cut name keeps a non-empty first line and ends its second with U+2026. The empty
            // name gives one empty line, not an empty list.
            EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        } else {
            EXPECT_FALSE(lines.last().endsWith(QChar(0x2026)));
        }
    }
}

} // namespace
