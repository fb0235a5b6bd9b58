/*
 * Tests for the pure functions that choose window sizes. `needsApply` filters input changes;
 * `decideResize` picks a target size from `Memory` and the current inputs. `rememberSize` stores
 * the user's sizes per mode, and `fittedFrame` places a frame inside a work area. The remaining
 * helpers convert between frame, client and content sizes. `Memory` is the only state carried
 * between calls; it remembers the previous mode and the last edit and live sizes, so each call's
 * result depends on the calls before it.
 */
#include "Shell/WindowSizingPolicy.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace WindowSizingPolicy;

// Builds edit-mode inputs; a content height of 0 stands for content that has not been measured
// yet.
Inputs edit(double contentHeight = 0, bool monitor = false) {
    return {
        .editing = true, .floating = false, .monitorExpanded = monitor, .editContentHeight = contentHeight};
}

Inputs live() {
    return {.editing = false, .floating = false, .monitorExpanded = false, .editContentHeight = 0};
}

// The live-mode size that `decideResize` receives as its default.
const QSizeF defaultLive{686, 450};

TEST(WindowSizingPolicy, OnlyAnEditContentHeightChangeOfMoreThanOnePointIsApplied) {
    struct Case {
        const char* shows;
        Inputs next;
        bool applies;
    };
    const Inputs current = edit(700);
    const std::vector<Case> cases = {
        {"the same inputs", edit(700), false},
        {"a change of exactly 1 point", edit(701), false},
        {"a change of 1 point downwards", edit(699), false},
        {"a change of 1.5 points", edit(701.5), true},
        {"the mode",
         {.editing = false, .floating = false, .monitorExpanded = false, .editContentHeight = 700},
         true},
        {"always on top alone",
         {.editing = true, .floating = true, .monitorExpanded = false, .editContentHeight = 700},
         true},
        {"the monitor", edit(700, true), true},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(needsApply(current, entry.next), entry.applies) << entry.shows;
    }
}

TEST(WindowSizingPolicy, FirstEntryIntoEachModeStartsFromItsDefaults) {
    struct Case {
        const char* shows;
        Inputs inputs;
        std::optional<double> currentWidth;
        QSizeF target;
    };
    const std::vector<Case> cases = {
        {"edit mode before the content is measured", edit(), 1400, {1120, 820}},
        {"edit mode with the monitor before measuring", edit(0, true), 900, {1120, 1038}},
        {"edit mode with a measured height, rounded up", edit(700.2), 1500, {1120, 701}},
        {"edit mode with a measured height below the minimum", edit(300), std::nullopt, {1120, 620}},
        {"live mode without a remembered size", live(), 1120, defaultLive},
    };
    for (const Case& entry : cases) {
        Memory memory;
        EXPECT_EQ(decideResize(memory, entry.inputs, false, entry.currentWidth, defaultLive), entry.target)
            << entry.shows;
        // The first decision records the mode, so the next call can tell whether the mode changed.
        EXPECT_EQ(memory.previousMode, entry.inputs.editing) << entry.shows;
    }
}

TEST(WindowSizingPolicy, EditModeResizesOnlyWhenItsContentMonitorOrWorkAreaChanges) {
    Memory memory;
    ASSERT_TRUE(decideResize(memory, edit(700), false, 1120, defaultLive));

    EXPECT_EQ(decideResize(memory, edit(701), false, 1120, defaultLive), std::nullopt)
        << "1 point is no change";
    EXPECT_EQ(decideResize(memory, edit(701.5), false, 1120, defaultLive), QSizeF(1120, 702))
        << "1.5 points is";
    EXPECT_EQ(decideResize(memory, edit(701.5), true, 1120, defaultLive), QSizeF(1120, 702))
        << "a new work area";
    // The user widened the window: the width stays when the monitor is shown.
    EXPECT_EQ(decideResize(memory, edit(0, true), false, 1400, defaultLive), QSizeF(1400, 1038));
    // The same inputs again give no resize.
    EXPECT_EQ(decideResize(memory, edit(0, true), false, 1400, defaultLive), std::nullopt);
}

TEST(WindowSizingPolicy, EnteringEditModeStartsAtTheMinimumWidthEvenFromAWiderWindow) {
    Memory memory;
    ASSERT_TRUE(decideResize(memory, live(), false, 1500, defaultLive));
    EXPECT_EQ(decideResize(memory, edit(), false, 1500, defaultLive), QSizeF(1120, 820));
}

TEST(WindowSizingPolicy, LiveModeKeepsTheUsersSizeAndRestoresItOnTheNextEntry) {
    Memory memory;
    // Entering live mode without a remembered size applies the default; a later work-area change
    // alone does not resize a live window.
    EXPECT_EQ(decideResize(memory, live(), false, 900, defaultLive), defaultLive);
    EXPECT_EQ(decideResize(memory, live(), true, 900, defaultLive), std::nullopt)
        << "a live window is resized only when live mode is entered";

    rememberSize(memory, live(), QSizeF(500, 300));
    ASSERT_TRUE(decideResize(memory, edit(), false, 500, defaultLive));
    // The live size remembered before leaving live mode comes back on the next entry.
    EXPECT_EQ(decideResize(memory, live(), false, 1120, defaultLive), QSizeF(500, 300));
}

TEST(WindowSizingPolicy, RemembersSizesWithinTheirBounds) {
    struct Case {
        const char* shows;
        Inputs inputs;
        QSizeF content;
        QSizeF editSize;
        std::optional<QSizeF> performanceSize;
    };
    const std::vector<Case> cases = {
        {"edit mode, monitor shown: 700 - 218 = 482 is raised to 680",
         edit(0, true),
         {1300, 700},
         {1300, 680},
         {}},
        {"edit mode, monitor shown, tall", edit(0, true), {1200, 1100}, {1200, 882}, {}},
        {"edit mode without the monitor", edit(), {1200, 900}, {1200, 900}, {}},
        {"live mode below the minimum", live(), {200, 100}, defaultEditContentSize, QSizeF(360, 230)},
        {"live mode", live(), {640, 400}, defaultEditContentSize, QSizeF(640, 400)},
    };
    for (const Case& entry : cases) {
        Memory memory;
        rememberSize(memory, entry.inputs, entry.content);
        EXPECT_EQ(memory.editSize, entry.editSize) << entry.shows;
        EXPECT_EQ(memory.performanceSize, entry.performanceSize) << entry.shows;
    }
}

TEST(WindowSizingPolicy, ARememberedEditSizeIsTheStartingHeightOfUnmeasuredContent) {
    Memory memory;
    rememberSize(memory, edit(0, true), QSizeF(1300, 1000));
    // The remembered height of 1000 minus 218 is 782 stored; showing the monitor adds the 218
    // back, giving 1000. The width still starts at 1120.
    EXPECT_EQ(decideResize(memory, edit(0, true), false, 1300, defaultLive), QSizeF(1120, 1000));
}

TEST(WindowSizingPolicy, FitsTheFrameIntoTheWorkArea) {
    const QRectF workArea(0, 30, 1440, 870); // a top panel of 30, bottom edge at 900
    struct Case {
        const char* shows;
        QRectF current;
        QSizeF frameSize;
        QRectF fitted;
    };
    const std::vector<Case> cases = {
        {"a frame that fits keeps its top-left corner",
         {100, 100, 800, 600},
         {1146, 700},
         {100, 100, 1146, 700}},
        {"taller than the work area: as tall, bottom at its bottom",
         {100, 100, 800, 600},
         {1146, 1200},
         {100, 30, 1146, 870}},
        {"wider than the work area", {100, 100, 800, 600}, {2000, 500}, {0, 100, 1440, 500}},
        {"past the right edge moves left", {900, 100, 800, 600}, {1146, 500}, {294, 100, 1146, 500}},
        {"past the left edge moves right", {-50, 100, 800, 600}, {1146, 500}, {0, 100, 1146, 500}},
        {"above the work area moves down", {100, 0, 800, 600}, {1146, 500}, {100, 30, 1146, 500}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(fittedFrame(entry.current, entry.frameSize, workArea), entry.fitted) << entry.shows;
    }
    // Without a work area the frame keeps its position and gets the requested size unchanged.
    EXPECT_EQ(fittedFrame({100, 100, 800, 600}, {3000, 3000}, std::nullopt), QRectF(100, 100, 3000, 3000))
        << "without a screen the size is set unfitted";
}

TEST(WindowSizingPolicy, AvailableEditHeightLeavesOutEverythingOutsideTheVisibleMainView) {
    // A frame of 900 whose main view shows 820: 80 points of title bar, menu bar and strip.
    EXPECT_EQ(availableEditHeight(870, 900, QRectF(0, 24, 1120, 820)), 790);
    // A view taller than the frame's other parts leave no negative outside part.
    EXPECT_EQ(availableEditHeight(870, 800, QRectF(0, 0, 1120, 820)), 870);
    // An empty view or a view of height 0 gives no answer.
    EXPECT_EQ(availableEditHeight(870, 900, QRectF()), std::nullopt);
    EXPECT_EQ(availableEditHeight(870, 900, QRectF(0, 24, 1120, 0)), std::nullopt);
}

TEST(WindowSizingPolicy, LaidOutEditHeightAddsWhatTheContentAreaHoldsBesideTheMainView) {
    // A status strip of 30.4 below a main view of 790 in a content area of 820.4.
    EXPECT_EQ(laidOutEditHeight(820, 700, 820.4, QRectF(0, 24, 1120, 790)), 731);
    EXPECT_EQ(laidOutEditHeight(820, 500, 820, QRectF(0, 24, 1120, 820)), 620) << "at least the minimum";
    // When the content is unmeasured or no part of the view is visible, the first argument comes
    // back unchanged.
    EXPECT_EQ(laidOutEditHeight(1038, 0, 820, QRectF(0, 24, 1120, 820)), 1038) << "unmeasured content";
    EXPECT_EQ(laidOutEditHeight(820, 700, 820, QRectF()), 820) << "nothing of the view is visible";
}

TEST(WindowSizingPolicy, ChromeAddsTheMenuBarAndTheFrameAroundTheContent) {
    const WindowChrome chrome{QMarginsF(1, 28, 1, 1), 24};
    // The frame adds the side margins, 1 + 1 = 2, to the width. It adds the top margin 28, the
    // bottom margin 1 and the menu bar 24, a total of 53, to the height.
    EXPECT_EQ(chrome.frameSize({1120, 820}), QSizeF(1122, 873));
    // `contentSize` is the inverse: 686 - 2 = 684 and 477 - 53 = 424.
    EXPECT_EQ(chrome.contentSize({686, 477}), QSizeF(684, 424));
    // The client size adds only the menu bar's 24.
    EXPECT_EQ(chrome.clientSize({1120, 820}), QSizeF(1120, 844));
}

TEST(WindowSizingPolicy, OnlyTheRequestedSizeIsTheConfigurationsOwnResize) {
    EXPECT_TRUE(isRequestedSize({1120, 844}, QSizeF(1120, 844)));
    // 844.5 rounds to 845, which matches the reported 845.
    EXPECT_TRUE(isRequestedSize({1120, 845}, QSizeF(1120, 844.5))) << "rounded to whole pixels";
    EXPECT_FALSE(isRequestedSize({1121, 844}, QSizeF(1120, 844)));
    // With no requested size, no resize counts as the configuration's own.
    EXPECT_FALSE(isRequestedSize({1120, 844}, std::nullopt));
}

} // namespace
