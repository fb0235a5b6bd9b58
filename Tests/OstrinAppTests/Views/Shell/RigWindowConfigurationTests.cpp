/*
 * Checks how the rig window configuration sizes, titles and bounds a main window as edit mode,
 * live mode, the monitor and floating change, and how it treats resizes made by the user. Each
 * test builds a ConfiguredWindow, feeds it sizing inputs through update, and lets the event loop
 * settle before measuring. The manual clock decides when a user resize counts as finished. Sizes
 * the configuration wants to apply wait while inLiveResize holds, and a live-mode size is
 * remembered only once the drag has been quiet for 300 ms.
 */
#include "Model/ManualClock.h"
#include "Shell/RigWindowConfiguration.h"
#include "Shell/ShellTestSupport.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

// A main window as the application builds it: a menu bar, and below it the main view with the
// configuration behind it and a strip under it.
class ConfiguredWindow {
public:
    // Margins and spacing are zero so the view and strip fill the central widget exactly and
    // content sizes compare without slack. The strip starts hidden; tests show it to have its 30
    // units of height added. The first update comes before show, so the window opens already
    // configured.
    explicit ConfiguredWindow(bool editing) {
        window.menuBar()->addMenu("Rig")->addAction("Edit Mode");
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view = new QWidget;
        layout->addWidget(view, 1);
        strip = new QWidget;
        strip->setFixedHeight(30);
        strip->hide();
        layout->addWidget(strip);
        window.setCentralWidget(root);
        configuration = new RigWindowConfiguration(view, "Tambrook MIDI", clock);
        update({.editing = editing, .floating = false, .monitorExpanded = false, .editContentHeight = 0});
        window.show();
        settle();
    }

    // Every height the configuration reports through the callback is kept, so tests read the
    // latest one from the back of reported.
    void update(const WindowSizingPolicy::Inputs& inputs) {
        configuration->update(inputs, [this](double height) { reported.push_back(height); });
    }
    // The window's geometry settles over a few turns of the event loop.
    static void settle() { drainEvents(); }

    double menuBarHeight() const { return window.menuBar()->height(); }
    // The area below the menu bar.
    QSize content() const { return QSize(window.width(), window.height() - window.menuBar()->height()); }
    QRect frame() const { return window.frameGeometry(); }
    QRect workArea() const { return window.screen()->availableGeometry(); }

    // Shared with the configuration, which reads it to time the quiet after a resize; time moves
    // only when a test calls advance.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QMainWindow window;
    QWidget* view;
    QWidget* strip;
    RigWindowConfiguration* configuration;
    std::vector<double> reported;
};

TEST(RigWindowConfiguration, EditModeOpensAtTheDefaultEditSizeWithItsTitleAndMinimum) {
    ConfiguredWindow configured(true);
    EXPECT_EQ(configured.content(), QSize(1120, 820));
    EXPECT_EQ(configured.window.windowTitle(), "Tambrook MIDI");
    EXPECT_EQ(configured.window.minimumSize(), QSize(1120, 620 + configured.menuBarHeight()));
    // The configuration's own opening resize must not count as a drag by the user.
    EXPECT_FALSE(configured.configuration->inLiveResize()) << "its own resize is not the user's";

    // The edit content may take the work area less the window's frame, menu bar and strip.
    ASSERT_FALSE(configured.reported.empty());
    // Frame height less the 820 of content is what the frame decorations and menu bar take, since
    // the strip is hidden. With a 1000-unit work area and an 880-unit frame, the reported height
    // would be 940.
    EXPECT_EQ(configured.reported.back(),
              configured.workArea().height() - (configured.frame().height() - 820));
}

TEST(RigWindowConfiguration, LiveModeStartsAtTheDefaultFrameHidesTheTitleAndKeepsTheUsersSize) {
    ConfiguredWindow configured(false);
    // Live mode's default is a frame size with decorations included, unlike edit mode's content
    // size.
    EXPECT_EQ(configured.frame().size(), QSize(686, 477));
    EXPECT_EQ(configured.window.windowTitle(), "");
    EXPECT_EQ(configured.window.minimumSize(), QSize(360, 230 + configured.menuBarHeight()));

    // The user drags the window to another size; it is remembered once the drag has been quiet.
    configured.window.resize(520, 340);
    ConfiguredWindow::settle();
    EXPECT_TRUE(configured.configuration->inLiveResize());
    // 299 ms of quiet keeps the drag open. One more millisecond reaches 300 and ends it, and only
    // then is the content size (window less menu bar) stored.
    configured.clock->advance(299ms);
    ConfiguredWindow::settle();
    EXPECT_TRUE(configured.configuration->inLiveResize());
    configured.clock->advance(1ms);
    ConfiguredWindow::settle();
    EXPECT_FALSE(configured.configuration->inLiveResize());
    EXPECT_EQ(configured.configuration->memory().performanceSize,
              QSizeF(520, 340 - configured.menuBarHeight()));
    EXPECT_EQ(configured.window.size(), QSize(520, 340)) << "a live window is not resized in live mode";

    configured.update({.editing = true, .floating = false, .monitorExpanded = false, .editContentHeight = 0});
    ConfiguredWindow::settle();
    EXPECT_EQ(configured.content(), QSize(1120, 820));
    EXPECT_EQ(configured.window.windowTitle(), "Tambrook MIDI");

    configured.update(
        {.editing = false, .floating = false, .monitorExpanded = false, .editContentHeight = 0});
    ConfiguredWindow::settle();
    // Back in live mode, the remembered 520 by 340 window returns instead of the default frame.
    EXPECT_EQ(configured.window.size(), QSize(520, 340)) << "the user's live size comes back";
}

TEST(RigWindowConfiguration, MeasuredEditContentSizesTheWindowWithTheStripAndWithinTheWorkArea) {
    ConfiguredWindow configured(true);
    configured.strip->show();
    // 700.3 becomes 701, and the visible strip's 30 is added, giving 731.
    configured.update(
        {.editing = true, .floating = false, .monitorExpanded = false, .editContentHeight = 700.3});
    ConfiguredWindow::settle();
    EXPECT_EQ(configured.content(), QSize(1120, 701 + 30)) << "the strip below the main view is added";

    // A height 1 more than the previous 700.3 leaves the window as it was.
    configured.update(
        {.editing = true, .floating = false, .monitorExpanded = false, .editContentHeight = 701.3});
    ConfiguredWindow::settle();
    EXPECT_EQ(configured.content(), QSize(1120, 731)) << "a change of 1 point is ignored";

    // A height past the screen clamps the frame to the work area's height and moves it so the two
    // bottoms line up.
    configured.update(
        {.editing = true, .floating = false, .monitorExpanded = false, .editContentHeight = 2000});
    ConfiguredWindow::settle();
    EXPECT_EQ(configured.frame().height(), configured.workArea().height());
    EXPECT_EQ(configured.frame().bottom(), configured.workArea().bottom());
}

TEST(RigWindowConfiguration, EditModeKeepsAWiderWindowWhenTheMonitorOpens) {
    ConfiguredWindow configured(true);
    // Widened by the user and then left quiet for 300 ms, so the width counts as the user's.
    configured.window.resize(1400, configured.window.height());
    ConfiguredWindow::settle();
    configured.clock->advance(300ms);
    ConfiguredWindow::settle();
    ASSERT_FALSE(configured.configuration->inLiveResize());

    configured.update({.editing = true, .floating = false, .monitorExpanded = true, .editContentHeight = 0});
    ConfiguredWindow::settle();
    // Opening the monitor keeps the user's 1400 width and adds 218 to the default 820 height.
    EXPECT_EQ(configured.content(), QSize(1400, 820 + 218));
}

TEST(RigWindowConfiguration, DuringAResizeByTheUserSettingsApplyButTheSizeWaits) {
    ConfiguredWindow configured(false);
    // The clock is not advanced, so the drag is still in progress when the mode changes below.
    configured.window.resize(600, 400);
    ConfiguredWindow::settle();
    ASSERT_TRUE(configured.configuration->inLiveResize());

    configured.update({.editing = true, .floating = false, .monitorExpanded = false, .editContentHeight = 0});
    ConfiguredWindow::settle();
    EXPECT_EQ(configured.window.windowTitle(), "Tambrook MIDI");
    EXPECT_EQ(configured.window.minimumSize(), QSize(1120, 620 + configured.menuBarHeight()));
    EXPECT_NE(configured.content(), QSize(1120, 820)) << "no resize while the drag lasts";

    // Once the drag has been quiet for 300 ms, the deferred edit size is applied.
    configured.clock->advance(300ms);
    ConfiguredWindow::settle();
    EXPECT_EQ(configured.content(), QSize(1120, 820));
}

// Floating must toggle only the stays-on-top flag. In both modes the frame is compared before and
// after, and the flag change must not be taken for a user resize.
TEST(RigWindowConfiguration, AlwaysOnTopChangesOnlyTheWindowLevel) {
    for (bool editing : {true, false}) {
        ConfiguredWindow configured(editing);
        const QRect frame = configured.frame();
        configured.update(
            {.editing = editing, .floating = true, .monitorExpanded = false, .editContentHeight = 0});
        ConfiguredWindow::settle();
        EXPECT_TRUE(configured.window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(configured.frame(), frame);
        configured.update(
            {.editing = editing, .floating = false, .monitorExpanded = false, .editContentHeight = 0});
        ConfiguredWindow::settle();
        EXPECT_FALSE(configured.window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(configured.frame(), frame);
        EXPECT_FALSE(configured.configuration->inLiveResize());
    }
}

} // namespace
