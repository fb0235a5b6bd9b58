/*
 * Tests the pure layout and state decisions behind the main window, with no widgets involved: the
 * live layout from the window size, the toolbar arrangement from its parts' widths, the edit
 * layout from the available height, the edit height change threshold, the choice of MIDI service
 * control and the storage banner's content. Most tests are tables traced by SCOPED_TRACE. Each
 * boundary is tried at its exact value and just below it, which pins which side of the boundary is
 * inclusive.
 */
#include "Main/MainWindowLayout.h"
#include "Main/ServiceControlState.h"
#include "Main/StorageBannerContent.h"

#include <gtest/gtest.h>

using namespace MainWindowLayout;

namespace {

struct LiveCase {
    const char* shows;
    double width;
    double height;
    LiveToolbar toolbar;
    bool shortLabel;
    bool compactPedal;
    double inset;
};

// From the rows: a width of 640 or more gives the wide toolbar with inset 10, and less gives the
// compact one with inset 5. Below 440 the label is shortened and the pedal is compact. A height
// below 270 compacts only the pedal.
TEST(MainWindowLayout, LiveLayoutFollowsWidthAndHeightBoundaries) {
    const LiveCase cases[] = {
        {"exactly 640 is wide", 640, 500, LiveToolbar::wide, false, false, 10},
        {"just under 640 is compact", 639.9, 500, LiveToolbar::compact, false, false, 5},
        {"exactly 440 keeps full labels and pedal", 440, 500, LiveToolbar::compact, false, false, 5},
        {"just under 440 is short and compact pedal", 439.9, 500, LiveToolbar::compact, true, true, 5},
        {"wide but short height compacts the pedal only", 700, 269.9, LiveToolbar::wide, false, true, 10},
        {"height exactly 270 is full", 700, 270, LiveToolbar::wide, false, false, 10},
        {"smallest window", 360, 230, LiveToolbar::compact, true, true, 5},
    };
    for (const LiveCase& row : cases) {
        SCOPED_TRACE(row.shows);
        const LiveLayout layout = liveLayout(row.width, row.height);
        EXPECT_EQ(layout.toolbar, row.toolbar);
        EXPECT_EQ(layout.shortLabel, row.shortLabel);
        EXPECT_EQ(layout.compactPedal, row.compactPedal);
        EXPECT_EQ(layout.inset, row.inset);
    }
}

struct ToolbarCase {
    const char* shows;
    double width;
    double status;
    bool shortRequired;
    ToolbarArrangement expected;
};

// Parts of round widths: lamp 20, reset control 100, switch 80 or 30 with the short title, "Edit" 40,
// spacing 10. One row takes 280 + status, or 230 with the short title; with the reset control below,
// 170 + status, or 120 with the short title.
TEST(MainWindowLayout, ToolbarMakesRoomForTheWholeStatusBeforeItCutsIt) {
    // Traced with the parts below: one row needs 280 + 50 = 330, so 329.9 switches to the short
    // title, which needs 230 + 50 = 280. At 279.9 the reset control goes below, which needs 170 +
    // 50 = 220. At 219.9 the short title returns, which needs 120 + 50 = 170. At 169.9 the status
    // loses the missing 0.1 and is 49.9 wide.
    const ToolbarCase cases[] = {
        {"one row, exactly wide enough", 330, 50, false, {false, false, 50}},
        {"a little less: the switch reads Top", 329.9, 50, false, {true, false, 50}},
        {"less than one row with Top: the reset control goes below", 279.9, 50, false, {false, true, 50}},
        {"below, and the switch reads Top again", 219.9, 50, false, {true, true, 50}},
        {"nothing else left: the status is cut", 169.9, 50, false, {true, true, 49.9}},
        {"a short title asked for keeps one row", 330, 50, true, {true, false, 50}},
        {"a short title asked for stays short below", 279.9, 50, true, {true, true, 50}},
        {"a wider status: with Top it would still not fit", 329, 100, false, {false, true, 100}},
        {"a reset control wider than the toolbar leaves no room", 90, 0, false, {true, true, 0}},
    };
    for (const ToolbarCase& row : cases) {
        SCOPED_TRACE(row.shows);
        // With a status of 100 and a width of 329, the short title's single row would need 330, so
        // the reset control goes below with the full title, which needs 170 + 100 = 270. With a
        // width of 90 even the shortest form needs 120, and the status width stops at 0 rather
        // than going negative.
        const ToolbarParts parts{.lamp = 20,
                                 .status = row.status,
                                 .resetControl = 100,
                                 .fullSwitch = 80,
                                 .shortSwitch = 30,
                                 .edit = 40,
                                 .spacing = 10};
        // shortRequired forces the short title even where the full one fits, as the row at 330
        // shows, and the short title stays when the reset control goes below.
        const ToolbarArrangement arrangement = arrangeToolbar(row.width, parts, row.shortRequired);
        EXPECT_EQ(arrangement.shortSwitchTitle, row.expected.shortSwitchTitle);
        EXPECT_EQ(arrangement.resetControlBelow, row.expected.resetControlBelow);
        EXPECT_DOUBLE_EQ(arrangement.statusWidth, row.expected.statusWidth);
    }
}

struct EditCase {
    const char* shows;
    double available;
    bool compact;
    double spacing;
    double top;
    double bottom;
    std::optional<double> editorHeight;
};

// From 836 up the layout is roomy, with spacing 10, insets 10 and 20 and no editor height. Below
// 836 everything is 6 and the editor height is set: 700 gives 536, while 835 and 835.9 stop at 628
// and 600 is raised to 480, so the height stays between 480 and 628.
TEST(MainWindowLayout, EditLayoutIsCompactBelow836WithAClampedEditorHeight) {
    const EditCase cases[] = {
        {"roomy screen", 900, false, 10, 10, 20, std::nullopt},
        {"exactly the threshold is roomy", 836, false, 10, 10, 20, std::nullopt},
        {"just under is compact, capped at 628", 835.9, true, 6, 6, 6, 628},
        {"835 capped at 628", 835, true, 6, 6, 6, 628},
        {"700 leaves 536", 700, true, 6, 6, 6, 536},
        {"600 is raised to 480", 600, true, 6, 6, 6, 480},
    };
    for (const EditCase& row : cases) {
        SCOPED_TRACE(row.shows);
        const EditLayout layout = editLayout(row.available);
        EXPECT_EQ(layout.compact, row.compact);
        EXPECT_EQ(layout.spacing, row.spacing);
        EXPECT_EQ(layout.topInset, row.top);
        EXPECT_EQ(layout.bottomInset, row.bottom);
        // The preset bar's vertical inset follows the compact flag alone: 6 when compact, 14 when
        // roomy.
        EXPECT_EQ(layout.presetBarVerticalInset, row.compact ? 6 : 14);
        // The optional compare also checks that a roomy layout sets no editor height at all.
        EXPECT_EQ(layout.editorHeight, row.editorHeight);
    }
}

// A change counts only when it is more than one point, in either direction: exactly 1 is ignored
// and 1.5 counts. The change from 0, the first layout, counts.
TEST(MainWindowLayout, EditHeightIgnoresChangesOfOnePointOrLess) {
    EXPECT_FALSE(editHeightChanged(700, 701));
    EXPECT_FALSE(editHeightChanged(700, 699));
    EXPECT_TRUE(editHeightChanged(700, 701.5));
    EXPECT_TRUE(editHeightChanged(700, 698.5));
    EXPECT_TRUE(editHeightChanged(0, 640));
}

struct ServiceCase {
    const char* shows;
    ServiceControlState::Inputs inputs;
    ServiceControlState expected;
};

// The rows are checked in rule order. Busy gives a spinner with no text and wins over everything,
// and a needed update wins over any status. After that the status decides. Restarting only
// disables the reset button and changes its title. A missing service gives a label whose compact
// text is short, while its tooltip keeps the full message.
TEST(ServiceControlState, FirstMatchingRuleDecidesWidgetTextAndAction) {
    using Kind = ServiceControlState::Kind;
    using Action = ServiceControlState::Action;
    const QString updateNeeded = "Install and restart the current MIDI background service.";
    const QString resetHelp = "Restart the MIDI background service and reconnect the pedal.";
    const QString updateHelp =
        "Install the bundled MIDI service update. Administrator authorization may be required.";
    const QString unavailable = "MIDI unavailable — reinstall Tambrook MIDI";
    const ServiceCase cases[] = {
        {"busy wins over an update and a missing service",
         {.busy = true, .needsUpdate = true, .status = MIDIServiceStatus::missing},
         {Kind::spinner, {}, {}, true, Action::none}},
        {"needed update wins over a running service",
         {.needsUpdate = true, .status = MIDIServiceStatus::enabled},
         {Kind::button, "Update MIDI", updateNeeded, true, Action::enable}},
        {"disabled",
         {.status = MIDIServiceStatus::disabled},
         {Kind::button, "Enable MIDI", {}, true, Action::enable}},
        {"enabled",
         {.status = MIDIServiceStatus::enabled},
         {Kind::button, "Reset MIDI", resetHelp, true, Action::restart}},
        {"enabled while restarting",
         {.status = MIDIServiceStatus::enabled, .restarting = true},
         {Kind::button, "Resetting…", resetHelp, false, Action::restart}},
        {"update available",
         {.status = MIDIServiceStatus::updateAvailable},
         {Kind::button, "Update MIDI", updateHelp, true, Action::enable}},
        {"unavailable asks first",
         {.status = MIDIServiceStatus::unavailable},
         {Kind::button, "Repair MIDI…", {}, true, Action::showRepair}},
        {"missing, wide",
         {.status = MIDIServiceStatus::missing},
         {Kind::label, unavailable, unavailable, true, Action::none}},
        {"missing, compact",
         {.status = MIDIServiceStatus::missing, .compact = true},
         {Kind::label, "No MIDI", unavailable, true, Action::none}},
    };
    for (const ServiceCase& row : cases) {
        SCOPED_TRACE(row.shows);
        const ServiceControlState state = ServiceControlState::decide(row.inputs);
        EXPECT_EQ(state.kind, row.expected.kind);
        EXPECT_EQ(state.text, row.expected.text);
        EXPECT_EQ(state.toolTip, row.expected.toolTip);
        EXPECT_EQ(state.enabled, row.expected.enabled);
        EXPECT_EQ(state.action, row.expected.action);
    }
}

// With neither text there is no banner, even when locked. An error outranks a warning for the
// text, and the lock alone chooses the buttons: three recovery actions when locked, and Retry Save
// with Open Storage when not.
TEST(StorageBannerContent, ErrorOutranksWarningAndLockChoosesTheActions) {
    EXPECT_FALSE(StorageBannerContent::decide(std::nullopt, std::nullopt, true));

    auto both =
        StorageBannerContent::decide(QString("Library unreadable"), QString("Documents copy failed"), true);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->text, "Library unreadable");
    EXPECT_EQ(both->buttons, QStringList({"Restore Library…", "Retry Access", "Open Storage"}));

    auto warning = StorageBannerContent::decide(std::nullopt, QString("Documents copy failed"), false);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text, "Documents copy failed");
    EXPECT_EQ(warning->buttons, QStringList({"Retry Save", "Open Storage"}));
}

} // namespace
