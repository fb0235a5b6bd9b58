/*
 * Tests the MIDI value menu button and the colour picker. Both build a QMenu from a description,
 * mark the current value as checked, and take picks through choose(). choose() checks the picked
 * item against the description current at that moment, not the one the menu was built from.
 * census() classifies a menu's top-level actions so tests can count octave headers, separators and
 * value choices. The other tests check titles, tooltips, size hints and accessible names and
 * values.
 */
#include "Controls/OstrelColorPicker.h"
#include "Controls/OstrelMIDIValueMenu.h"
#include "Controls/OstrelMenuChoices.h"

#include <QAccessible>
#include <QMenu>
#include <QStyle>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Headers are disabled items titled Octave, and checked lists the titles of checked choices in
// menu order.
struct MenuCensus {
    int headers = 0;
    int separators = 0;
    int choices = 0;
    QStringList checked;
};

// Each action lands in the first branch it matches, so a disabled Octave header is never counted
// as a choice; any other item is skipped.
MenuCensus census(const QMenu& menu) {
    MenuCensus result;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            ++result.separators;
        } else if (!action->isEnabled() && action->text().startsWith("Octave ")) {
            ++result.headers;
        } else if (OstrelMenuChoices::isChoice(action)) {
            ++result.choices;
            if (action->isChecked()) {
                result.checked << action->text();
            }
        }
    }
    return result;
}

// Returns the first top-level action with exactly this title, or nullptr, which choose() is then
// handed as is.
QAction* itemTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// What assistive technology reads as the control's value.
QString accessibleValue(QWidget& control) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&control);
    return element != nullptr ? element->text(QAccessible::Value) : QString("(no element)");
}

// A note menu titled Note over 0 to 127. When a vector is given, the callback appends every value
// that reaches it.
OstrelMIDIValueMenu::Description noteMenu(std::int64_t value, std::vector<std::int64_t>* chosen = nullptr) {
    return {"Note", value, 0, 127, false, true, [chosen](std::int64_t v) {
                if (chosen != nullptr) {
                    chosen->push_back(v);
                }
            }};
}

// Notes 0 to 127 fall into octaves -1 to 9, giving eleven headers, ten separators between the
// groups and 128 choices; octave 9 stops at 127, which is G9. Note 60 is C4, so "C4 · 60" is the
// one checked item and the item the menu opens at, and it drives the title, tooltip and accessible
// value.
TEST(MIDIValueMenu, NoteMenuGroupsEveryNoteByOctaveAndOpensAtTheCurrentNote) {
    OstrelMIDIValueMenu button(noteMenu(60));
    const std::unique_ptr<QMenu> menu = button.menuForOpening();

    const MenuCensus counted = census(*menu);
    EXPECT_EQ(counted.headers, 11);
    EXPECT_EQ(counted.separators, 10);
    EXPECT_EQ(counted.choices, 128);
    EXPECT_EQ(counted.checked, QStringList{QString::fromUtf8("C4 · 60")});
    EXPECT_EQ(menu->actions().first()->text(), "Octave -1");
    EXPECT_EQ(menu->actions().last()->text(), "G9 · 127");

    const QAction* positioned = OstrelMIDIValueMenu::positionedItem(*menu, button.description());
    ASSERT_NE(positioned, nullptr);
    EXPECT_EQ(positioned->text(), QString::fromUtf8("C4 · 60"));
    EXPECT_EQ(button.text(), "Note C4");
    EXPECT_EQ(button.toolTip(), QString::fromUtf8("C4 · MIDI note 60 (C4 = 60)"));
    EXPECT_EQ(accessibleValue(button), "C4, MIDI note 60");
    // Fusion would split a 149-item menu into columns; this menu scrolls.
    EXPECT_EQ(menu->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, menu.get()), 1);
}

// 200 lies outside 0 to 127 and so has no note name. The title and tooltip show the number,
// nothing is checked, and no item is placed.
TEST(MIDIValueMenu, ValueOutsideTheNotesShowsItsNumberAndPlacesNothing) {
    OstrelMIDIValueMenu button(noteMenu(200));
    const std::unique_ptr<QMenu> menu = button.menuForOpening();

    EXPECT_EQ(button.text(), "Note 200");
    EXPECT_EQ(button.toolTip(), QString::fromUtf8("200 · MIDI note 200 (C4 = 60)"));
    EXPECT_EQ(OstrelMIDIValueMenu::positionedItem(*menu, button.description()), nullptr);
    EXPECT_TRUE(census(*menu).checked.isEmpty());
}

// Names count C4 as 60 and use sharps, so 61 is C sharp 4 and 0 is C-1; values outside 0 to 127
// come back as their number.
TEST(MIDIValueMenu, NoteNames) {
    const struct {
        std::int64_t value;
        const char* name;
    } cases[] = {
        {0, "C-1"}, {60, "C4"}, {61, "C\u266F4"}, {127, "G9"}, {-1, "-1"}, {128, "128"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(OstrelMIDIValueMenu::noteName(row.value), QString::fromUtf8(row.name)) << row.value;
    }
}

// A range of 0 to 5 fits one octave, so it has one header and no separator. A range of -3 to 13
// still begins at Octave -1 and C-1 · 0 and spans two octaves. Channel and controller menus have
// no headers and place no item; only controllers add a name after the number.
TEST(MIDIValueMenu, MenusOfOtherRangesAndModes) {
    const struct {
        const char* what;
        OstrelMIDIValueMenu::Description description;
        int headers;
        int separators;
        QStringList firstItems;
        QStringList checked;
        bool positioned;
    } cases[] = {
        {"a few notes",
         {"Note", 3, 0, 5, false, true, {}},
         1,
         0,
         {"Octave -1", "C-1 · 0"},
         {"D\u266F-1 · 3"},
         true},
        {"notes beyond MIDI",
         {"Note", 0, -3, 13, false, true, {}},
         2,
         1,
         {"Octave -1", "C-1 · 0"},
         {"C-1 · 0"},
         true},
        {"channels", {"Ch", 10, 1, 16, false, false, {}}, 0, 0, {"1", "2"}, {"10"}, false},
        {"controllers",
         {"CC", 7, 0, 127, true, false, {}},
         0,
         0,
         {"0 · Bank Select", "1 · Modulation"},
         {"7 · Channel Volume"},
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::unique_ptr<QMenu> menu = OstrelMIDIValueMenu::makeMenu(row.description);
        const MenuCensus counted = census(*menu);
        EXPECT_EQ(counted.headers, row.headers);
        EXPECT_EQ(counted.separators, row.separators);
        EXPECT_EQ(counted.checked, row.checked);
        for (int index = 0; index < row.firstItems.size(); ++index) {
            EXPECT_EQ(menu->actions().at(index)->text(), row.firstItems[index]);
        }
        EXPECT_EQ(OstrelMIDIValueMenu::positionedItem(*menu, row.description) != nullptr, row.positioned);
    }
}

// After lowest rises to 1, a header, a separator, C-1 · 0 (now out of range) and nullptr all reach
// choose() without a callback. D4, which is 62, is still in range and is passed on.
TEST(MIDIValueMenu, OnlyChoicesWithinTheCurrentRangeAreActedOn) {
    std::vector<std::int64_t> chosen;
    OstrelMIDIValueMenu button(noteMenu(60, &chosen));
    const std::unique_ptr<QMenu> menu = button.menuForOpening();
    QAction* separator = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            separator = action;
            break;
        }
    }
    // The range narrows while the menu is open: a value that has left it is ignored.
    OstrelMIDIValueMenu::Description narrowed = noteMenu(60, &chosen);
    narrowed.lowest = 1;
    button.setDescription(narrowed);

    button.choose(itemTitled(*menu, "Octave 4"));
    button.choose(separator);
    button.choose(itemTitled(*menu, "C-1 · 0"));
    button.choose(nullptr);
    EXPECT_TRUE(chosen.empty());

    button.choose(itemTitled(*menu, QString::fromUtf8("D4 · 62")));
    EXPECT_EQ(chosen, std::vector<std::int64_t>{62});
}

// Raising the channel from 1 to 16 lengthens the title to "Ch 16" and widens the size hint. The
// height stays 18, a non-note menu has no tooltip, and the bare number is the accessible value.
TEST(MIDIValueMenu, TitleFollowsTheValueAndTheButtonItsTitle) {
    OstrelMIDIValueMenu button({"Ch", 1, 1, 16, false, false, {}});
    const int narrow = button.sizeHint().width();
    button.setDescription({"Ch", 16, 1, 16, false, false, {}});
    EXPECT_EQ(button.text(), "Ch 16");
    EXPECT_GT(button.sizeHint().width(), narrow);
    EXPECT_EQ(button.sizeHint().height(), 18);
    EXPECT_TRUE(button.toolTip().isEmpty());
    EXPECT_EQ(button.accessibleName(), "Ch");
    EXPECT_EQ(accessibleValue(button), "16");
}

// The value is the element's Value; the description repeats it only for the Linux bridge, which passes
// on no text value. The element is one button that opens the menu when pressed.
TEST(MIDIValueMenu, AccessibleValueFollowsTheValueOnOneButton) {
    // The element fetched once reports the new name and value after setDescription, and the
    // accessible description carries the same text as the value.
    OstrelMIDIValueMenu button({"CC", 7, 0, 127, true, false, {}});
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), "CC");
    EXPECT_EQ(element->text(QAccessible::Value), "7");
    ASSERT_NE(element->actionInterface(), nullptr);
    EXPECT_TRUE(
        element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    button.setDescription({"Note", 61, 0, 127, false, true, {}});
    EXPECT_EQ(element->text(QAccessible::Name), "Note");
    EXPECT_EQ(element->text(QAccessible::Value), QString::fromUtf8("C\u266F4, MIDI note 61"));
    EXPECT_EQ(button.accessibleDescription(), element->text(QAccessible::Value));
}

using Color = ZI3SwitchColor;

// All six colours, and the same list without yellow.
const std::vector<Color> allColors{Color::red,   Color::orange, Color::yellow,
                                   Color::green, Color::cyan,   Color::purple};
const std::vector<Color> withoutYellow{Color::red, Color::orange, Color::green, Color::cyan, Color::purple};

// Default comes first, then a separator at index 1, then the allowed colours in list order. The
// current colour is checked only when it is allowed, and having no colour checks Default.
TEST(ColorPicker, MenuMarksTheSwitchColourOrDefault) {
    const struct {
        const char* what;
        std::optional<Color> color;
        std::vector<Color> allowed;
        QStringList items;
        QStringList checked;
    } cases[] = {
        {"no colour",
         std::nullopt,
         allColors,
         {"Default", "Red", "Orange", "Yellow", "Green", "Cyan", "Purple"},
         {"Default"}},
        {"an allowed colour",
         Color::cyan,
         withoutYellow,
         {"Default", "Red", "Orange", "Green", "Cyan", "Purple"},
         {"Cyan"}},
        {"a colour not allowed",
         Color::yellow,
         withoutYellow,
         {"Default", "Red", "Orange", "Green", "Cyan", "Purple"},
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::unique_ptr<QMenu> menu =
            OstrelColorPicker::makeMenu({row.color, Color::red, "Loop", row.allowed, {}});
        EXPECT_EQ(menu->title(), "Button color");
        QStringList items;
        QStringList checked;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                items << action->text();
                if (action->isChecked()) {
                    checked << action->text();
                }
            }
        }
        EXPECT_EQ(items, row.items);
        EXPECT_EQ(checked, row.checked);
        EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    }
}

// With no colour set, the second field, here yellow, appears in the tooltip and the accessible
// value even though yellow is not in the allowed list.
TEST(ColorPicker, ShowsTheEffectiveColourInItsHelp) {
    OstrelColorPicker picker({std::nullopt, Color::yellow, "NEXT", withoutYellow, {}});
    EXPECT_EQ(picker.toolTip(), "Button color: Yellow");
    EXPECT_EQ(picker.accessibleName(), "Color for NEXT");
    EXPECT_EQ(accessibleValue(picker), "Yellow");
    picker.setDescription({Color::green, Color::red, "Loop", allColors, {}});
    EXPECT_EQ(picker.toolTip(), "Button color: Green");
    EXPECT_EQ(accessibleValue(picker), "Green");
    EXPECT_EQ(picker.accessibleDescription(), "Green") << "the same words for the Linux bridge";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&picker)->text(QAccessible::Name), "Color for Loop");
}

// The menu is built from the old description. Once the allowed list drops yellow, choose() ignores
// Yellow and the separator but passes on Cyan, and passes Default as no colour.
TEST(ColorPicker, ChoiceIsCheckedAgainstTheDescriptionCurrentWhenChosen) {
    std::vector<std::optional<Color>> chosen;
    const auto select = [&chosen](std::optional<Color> color) { chosen.push_back(color); };
    OstrelColorPicker picker({Color::red, Color::red, "Loop", allColors, select});
    const std::unique_ptr<QMenu> menu = OstrelColorPicker::makeMenu(picker.description());
    // The preset became dynamic while the menu was open: yellow is no longer allowed.
    picker.setDescription({Color::red, Color::red, "Loop", withoutYellow, select});

    picker.choose(itemTitled(*menu, "Yellow"));
    picker.choose(menu->actions().at(1)); // the separator
    EXPECT_TRUE(chosen.empty());

    picker.choose(itemTitled(*menu, "Cyan"));
    picker.choose(itemTitled(*menu, "Default"));
    EXPECT_EQ(chosen, (std::vector<std::optional<Color>>{Color::cyan, std::nullopt}));
}

// The icon's cache key stays the same when only the name changes and differs once the colour is
// cleared; a switch that never had a colour still gets an icon.
TEST(ColorPicker, OutlineChangesOnlyWithTheColour) {
    // A switch without a colour shows the grey outline from the start.
    OstrelColorPicker plain({std::nullopt, Color::red, "Loop", allColors, {}});
    EXPECT_FALSE(plain.icon().isNull());

    OstrelColorPicker picker({Color::red, Color::red, "Loop", allColors, {}});
    const qint64 redKey = picker.icon().cacheKey();
    picker.setDescription({Color::red, Color::red, "Renamed", allColors, {}});
    EXPECT_EQ(picker.icon().cacheKey(), redKey);
    picker.setDescription({std::nullopt, Color::red, "Renamed", allColors, {}});
    EXPECT_NE(picker.icon().cacheKey(), redKey);
}

} // namespace
