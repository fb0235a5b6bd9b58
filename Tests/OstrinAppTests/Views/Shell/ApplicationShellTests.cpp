/*
 * Checks the application shell's windows, menus and quit path through ShellHarness. The window
 * registry opens each window once by id, OstrelWindowPlacement centres the About window, the
 * tray's status menu follows the connection state, and the menu bar holds fixed items with their
 * shortcuts. Quitting from the menu, through the toolkit's Quit event, or by closing the main
 * window without a tray all go through the quit controller. The controller waits for the model's
 * queued persistence writes and ends the application only after the last write has succeeded.
 * Menus are compared as MenuLine lists, so a failure prints each item's text, state and shortcut.
 */
#include "Model/OstrinViewModel.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/OstrelStatusMenu.h"
#include "Shell/OstrelWindowPlacement.h"
#include "Shell/OstrelWindowRegistry.h"
#include "Shell/ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

using namespace shelltest;

namespace {

// One menu item as a test compares it; the defaulted == lets EXPECT_EQ compare whole vectors of
// items.
struct MenuLine {
    QString text;
    bool enabled;
    QKeySequence shortcut;
    bool operator==(const MenuLine&) const = default;
};

// Printed form used by gtest when a menu comparison fails: the quoted text, its enabled state,
// then the shortcut.
std::ostream& operator<<(std::ostream& stream, const MenuLine& line) {
    return stream << '"' << line.text.toStdString() << "\" " << (line.enabled ? "enabled" : "disabled") << ' '
                  << line.shortcut.toString().toStdString();
}

// A menu's items, separators as "-".
std::vector<MenuLine> lines(const QMenu& menu) {
    std::vector<MenuLine> result;
    for (const QAction* action : menu.actions()) {
        // A separator keeps its enabled state and an empty shortcut, which is why expected lists
        // write separators as {"-", true, {}}.
        result.push_back({action->isSeparator() ? QStringLiteral("-") : action->text(), action->isEnabled(),
                          action->shortcut()});
    }
    return result;
}

// Returns the menu of the first menu-bar entry whose text matches exactly, or null; the tests
// dereference the result without checking it.
QMenu* menuNamed(const OstrelMainWindow& window, const QString& title) {
    for (QAction* action : window.menuBar()->actions()) {
        if (action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// Returns the first action in the menu whose text matches exactly, or null.
QAction* itemNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// True when the middle of the connection mark is drawn: the filled circle.
bool markIsFilled(const QAction& item) {
    // Renders the icon at 16 by 16 and scale 1, then samples the centre pixel; an alpha above half
    // counts as drawn.
    const QImage image = item.icon().pixmap(QSize(16, 16), 1.0).toImage();
    return qAlpha(image.pixel(8, 8)) > 128;
}

TEST(ApplicationShell, EachWindowOpensOnceWithItsTitle) {
    ShellHarness harness;
    OstrelWindowRegistry& windows = harness.shell().windows();
    const std::vector<std::pair<QString, QString>> titles = {
        {"main", "Tambrook MIDI"},
        {"about", "About Tambrook MIDI"},
        {"manual", "Tambrook MIDI User Manual"},
        {"problem-report", "Report a Problem"},
        {"updates", "Tambrook MIDI Updates"},
    };
    for (const auto& [id, title] : titles) {
        // open() returns the window for this id, making it only when none exists yet.
        QWidget* first = windows.open(id);
        ASSERT_NE(first, nullptr) << id.toStdString();
        drainEvents();
        EXPECT_EQ(windows.open(id), first) << id.toStdString() << ": brought forward, not made again";
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->windowTitle(), title) << id.toStdString();
    }
    // Counts visible top-level widgets that delete themselves on close. Five means each of the
    // five ids made exactly one such window.
    int made = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        made += widget->isVisible() && widget->testAttribute(Qt::WA_DeleteOnClose) ? 1 : 0;
    }
    EXPECT_EQ(made, 5);

    // A closed window is made anew when it is opened again.
    QPointer<QWidget> about = windows.window("about");
    about->close();
    drainEvents();
    EXPECT_TRUE(about.isNull());
    // The registry also forgets the id, so the next open() makes a new window.
    EXPECT_EQ(windows.window("about"), nullptr);
    EXPECT_NE(windows.open("about"), nullptr);
}

// The About window has the size of its content, which the user cannot change, and opens in the middle
// of the screen, framed and titled by the desktop.
TEST(ApplicationShell, AboutWindowOpensCentredAtTheSizeOfItsContent) {
    ShellHarness harness;
    OstrelWindowRegistry& windows = harness.shell().windows();
    QWidget* main = windows.open("main");
    ASSERT_NE(main, nullptr);
    drainEvents();
    QWidget* about = windows.open("about");
    ASSERT_NE(about, nullptr);
    drainEvents();
    // The content fixes the width at 420, and the size is pinned by equal minimum and maximum
    // sizes.
    EXPECT_EQ(about->width(), 420);
    EXPECT_EQ(about->minimumSize(), about->maximumSize()) << "not resizable by the user";
    EXPECT_EQ(about->size(), about->minimumSize());
    EXPECT_FALSE(about->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The frame differs from the client geometry only when the desktop adds its decorations.
    EXPECT_NE(about->frameGeometry(), about->geometry()) << "the desktop's frame is kept";
    const QRect area = about->screen()->availableGeometry();
    const QRect frame = about->frameGeometry();
    // Centres are compared within one pixel, because halving an odd leftover space rounds.
    EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
    EXPECT_NEAR(frame.center().y(), area.center().y(), 1);

    // Made anew after it closed, it opens in the middle again, wherever it was moved to.
    about->move(area.topLeft());
    about->close();
    drainEvents();
    about = windows.open("about");
    drainEvents();
    EXPECT_NEAR(about->frameGeometry().center().y(), area.center().y(), 1);
}

TEST(WindowPlacement, CentresTheFrameInTheWorkAreaAndKeepsATooLargeOnesCornerInside) {
    // Worked through the cases: a 420-wide client with no frame gets x = (1920 - 420) / 2 = 750
    // and y = 30 + (1170 - 400) / 2 = 415. With a 1, 28, 1, 1 frame the frame is 422 by 429, so
    // its top-left is 749, 30 + 370 = 400, and the client sits at 750, 428. A frame 1329 high does
    // not fit, so its top stays at 30 and the client starts at 58. A frame 2002 wide keeps its
    // left at 0, which puts the client at x = 1.
    const QRect workArea(0, 30, 1920, 1170);
    const struct {
        const char* what;
        QSize client;
        QMargins frame;
        QRect expected;
    } cases[] = {
        {"no frame", {420, 400}, {}, {750, 415, 420, 400}},
        {"a title bar and borders", {420, 400}, {1, 28, 1, 1}, {750, 428, 420, 400}},
        {"taller than the work area", {420, 1300}, {1, 28, 1, 1}, {750, 58, 420, 1300}},
        {"wider than the work area", {2000, 400}, {1, 28, 1, 1}, {1, 428, 2000, 400}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(OstrelWindowPlacement::centred(row.client, row.frame, workArea), row.expected) << row.what;
    }
    // On a work area starting at x = 1920: x = 1920 + (1280 - 420) / 2 = 2350 and y = (1024 - 400)
    // / 2 = 312.
    EXPECT_EQ(OstrelWindowPlacement::centred({420, 400}, {}, QRect(1920, 0, 1280, 1024)),
              QRect(2350, 312, 420, 400))
        << "on a second screen";
}

TEST(ApplicationShell, StatusMenuFollowsTheConnection) {
    ShellHarness harness;
    OstrelStatusMenu& menu = *harness.shell().statusMenu();
    const QKeySequence quit(Qt::CTRL | Qt::Key_Q);
    // The first item only reports the connection and is disabled; Quit is the one item with a
    // shortcut, Ctrl+Q.
    EXPECT_EQ(lines(menu), (std::vector<MenuLine>{{"MIDI \u00B7 ZI3 Disconnected", false, {}},
                                                  {"Reconnect", true, {}},
                                                  {"-", true, {}},
                                                  {"Show Tambrook MIDI", true, {}},
                                                  {"-", true, {}},
                                                  {"Edit", true, {}},
                                                  {"Live", true, {}},
                                                  {"-", true, {}},
                                                  {"Quit Tambrook MIDI", true, quit}}));
    EXPECT_FALSE(markIsFilled(*menu.connectionItem()));

    // Reconnect starts an attempt: the item says so and waits.
    menu.reconnectItem()->trigger();
    EXPECT_EQ(menu.connectionItem()->text(), "MIDI \u00B7 ZI3 Connecting\u2026");
    EXPECT_EQ(menu.reconnectItem()->text(), "Reconnecting\u2026");
    EXPECT_FALSE(menu.reconnectItem()->isEnabled());
    EXPECT_FALSE(markIsFilled(*menu.connectionItem())) << "connecting is not connected";

    // Once the harness's models settle, the attempt has connected and the mark becomes filled.
    harness.models.settle();
    EXPECT_EQ(menu.connectionItem()->text(), "MIDI \u00B7 ZI3 Connected");
    EXPECT_TRUE(markIsFilled(*menu.connectionItem()));
    EXPECT_EQ(menu.reconnectItem()->text(), "Reconnect");
    EXPECT_TRUE(menu.reconnectItem()->isEnabled());

    // A dropped connection empties the mark again once the models settle.
    harness.models.client->dropConnection();
    harness.models.settle();
    EXPECT_FALSE(markIsFilled(*menu.connectionItem()));
}

TEST(ApplicationShell, EditAndLiveSetTheModeAndBringTheMainWindowBack) {
    ShellHarness harness;
    OstrelStatusMenu& menu = *harness.shell().statusMenu();
    EXPECT_EQ(harness.shell().mainWindow(), nullptr) << "nothing opens before start";

    // Live works even before start: it sets the mode and makes and shows the main window.
    menu.liveItem()->trigger();
    EXPECT_FALSE(harness.model().isEditing());
    ASSERT_NE(harness.shell().mainWindow(), nullptr);
    EXPECT_TRUE(harness.shell().mainWindow()->isVisible());

    QPointer<QWidget> first = harness.shell().mainWindow();
    first->close();
    drainEvents();
    EXPECT_TRUE(first.isNull()) << "with a tray, closing the main window closes it";
    // No termination was requested, so with a tray closing the main window does not quit.
    EXPECT_EQ(harness.terminated, 0);

    menu.editItem()->trigger();
    EXPECT_TRUE(harness.model().isEditing());
    ASSERT_NE(harness.shell().mainWindow(), nullptr);
    EXPECT_TRUE(harness.shell().mainWindow()->isVisible());

    // Show only brings the window back and keeps the editing mode set by Edit.
    menu.showItem()->trigger();
    EXPECT_TRUE(harness.model().isEditing()) << "Show leaves the mode";
}

TEST(ApplicationShell, QuitWaitsForTheLibraryAndStaysAfterAFailedWrite) {
    ShellHarness harness;
    harness.shell().start({});
    drainEvents();
    OstrelMainWindow* window = harness.shell().mainWindow();
    ASSERT_NE(window, nullptr);
    const QRect geometry = window->geometry();

    // A queued write that returns false stands for a failed write, which the quit must wait for.
    harness.model().persistence().enqueue([] { return false; });
    harness.shell().statusMenu()->quitItem()->trigger();
    EXPECT_EQ(harness.terminated, 0) << "nothing ends before the writes are done";
    // Runs the model until the quit controller has stopped waiting on the queued writes.
    harness.runModelUntil([&harness] { return !harness.shell().quitController().isWaiting(); });
    drainEvents();
    EXPECT_EQ(harness.terminated, 0);
    ASSERT_EQ(harness.shell().mainWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // The same window keeps its geometry, so a refused quit neither hides nor rebuilds the window.
    EXPECT_EQ(window->geometry(), geometry);
    EXPECT_TRUE(harness.dialogs->events.empty()) << "silently";

    // The toolkit's own quit goes the same way; after a write that succeeds it ends the application.
    harness.model().persistence().enqueue([] { return true; });
    // Sent straight to the application object, as the toolkit does when it asks to quit.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    harness.runModelUntil([&harness] { return harness.terminated > 0; });
    EXPECT_EQ(harness.terminated, 1);
}

TEST(ApplicationShell, WithoutATrayClosingTheMainWindowAsksTheQuitRule) {
    // The false argument gives a harness without a tray.
    ShellHarness harness(false);
    harness.shell().start({});
    drainEvents();
    QPointer<OstrelMainWindow> window = harness.shell().mainWindow();
    ASSERT_FALSE(window.isNull());

    harness.model().persistence().enqueue([] { return false; });
    // close() is refused right away; the window goes only if the quit rule later ends the
    // application.
    EXPECT_FALSE(window->close());
    harness.runModelUntil([&harness] { return !harness.shell().quitController().isWaiting(); });
    drainEvents();
    ASSERT_FALSE(window.isNull()) << "a refused quit leaves the window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(harness.terminated, 0);

    // The last write failed and nothing was written since: refused again. A write that succeeds lets
    // the next close quit.
    EXPECT_FALSE(window->close());
    harness.runModelUntil([&harness] { return !harness.shell().quitController().isWaiting(); });
    EXPECT_EQ(harness.terminated, 0);
    harness.model().persistence().enqueue([] { return true; });
    // Even the close that leads to quitting returns false; termination follows only after the
    // write succeeds.
    EXPECT_FALSE(window->close());
    harness.runModelUntil([&harness] { return harness.terminated > 0; });
    EXPECT_EQ(harness.terminated, 1);
}

// The menu bar holds exactly four menus, in a fixed order.
TEST(ApplicationShell, MenuBarHoldsTheApplicationFileRigAndHelpMenus) {
    ShellHarness harness;
    harness.shell().start({});
    drainEvents();
    const OstrelMainWindow& window = *harness.shell().mainWindow();
    std::vector<QString> titles;
    for (const QAction* action : window.menuBar()->actions()) {
        titles.push_back(action->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Tambrook MIDI", "File", "Rig", "Help"}));

    using Keys = QKeySequence;
    EXPECT_EQ(lines(*menuNamed(window, "Tambrook MIDI")),
              (std::vector<MenuLine>{{"About Tambrook MIDI", true, {}},
                                     {"Check for Updates\u2026", true, {}},
                                     {"-", true, {}},
                                     {"Quit Tambrook MIDI", true, Keys(Qt::CTRL | Qt::Key_Q)}}));
    EXPECT_EQ(lines(*menuNamed(window, "File")),
              (std::vector<MenuLine>{{"Open\u2026", true, Keys(Qt::CTRL | Qt::Key_O)},
                                     {"Save Preset", true, Keys(Qt::CTRL | Qt::Key_S)},
                                     {"Save Preset As\u2026", true, Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                                     {"-", true, {}},
                                     {"Save Dynamic Setlist As\u2026", true, {}},
                                     {"Save Entire Library As\u2026", true, {}},
                                     {"-", true, {}},
                                     {"Open Tambrook Folder", true, {}},
                                     {"Preset Storage\u2026", true, {}},
                                     {"Restore Library\u2026", true, {}},
                                     {"Retry Library Access", true, {}}}));
    EXPECT_EQ(lines(*menuNamed(window, "Rig")),
              (std::vector<MenuLine>{{"Edit Mode", true, Keys(Qt::CTRL | Qt::Key_E)},
                                     {"Always on Top", true, Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}}));
    EXPECT_EQ(lines(*menuNamed(window, "Help")),
              (std::vector<MenuLine>{{"User Manual", true, Keys(Qt::Key_F1)},
                                     {"Report a Problem\u2026", true, {}},
                                     {"-", true, {}},
                                     {"Support Tambrook MIDI\u2026", true, {}}}));
    // lines() records only the primary shortcut, so the second Help shortcut, Ctrl+?, is checked
    // here.
    EXPECT_EQ(itemNamed(*menuNamed(window, "Help"), "User Manual")->shortcuts(),
              (QList<QKeySequence>{Keys(Qt::Key_F1), Keys(Qt::CTRL | Qt::Key_Question)}));
}

TEST(ApplicationShell, HelpItemsOpenTheirWindowOnceAndTheDonationPageInTheBrowser) {
    ShellHarness harness;
    harness.shell().start({});
    drainEvents();
    QMenu& help = *menuNamed(*harness.shell().mainWindow(), "Help");

    itemNamed(help, "User Manual")->trigger();
    QWidget* manual = harness.shell().windows().window("manual");
    ASSERT_NE(manual, nullptr);
    // A second trigger brings the same window forward instead of making another.
    itemNamed(help, "User Manual")->trigger();
    EXPECT_EQ(harness.shell().windows().window("manual"), manual);

    itemNamed(help, "Report a Problem\u2026")->trigger();
    QWidget* report = harness.shell().windows().window("problem-report");
    ASSERT_NE(report, nullptr);
    itemNamed(help, "Report a Problem\u2026")->trigger();
    EXPECT_EQ(harness.shell().windows().window("problem-report"), report);

    itemNamed(help, "Support Tambrook MIDI\u2026")->trigger();
    // The harness records the page it is asked to open, and no window opens for it.
    EXPECT_EQ(harness.openedPages, std::vector<QUrl>{QUrl("https://donate.example/tambrook")});
    EXPECT_EQ(harness.shell().windows().window("about"), nullptr) << "no window opens for it";

    itemNamed(*menuNamed(*harness.shell().mainWindow(), "Tambrook MIDI"), "About Tambrook MIDI")->trigger();
    EXPECT_NE(harness.shell().windows().window("about"), nullptr);
}

// A build without a donation page offers no item that leads nowhere, and no separator before it.
TEST(ApplicationShell, WithoutADonationPageTheHelpMenuHasNoSupportItem) {
    // An empty URL gives a build without a donation page.
    ShellHarness harness(true, {}, {}, QUrl());
    harness.shell().start({});
    drainEvents();
    EXPECT_EQ(lines(*menuNamed(*harness.shell().mainWindow(), "Help")),
              (std::vector<MenuLine>{{"User Manual", true, QKeySequence(Qt::Key_F1)},
                                     {"Report a Problem\u2026", true, {}}}));
}

TEST(ApplicationShell, RigMenuTogglesEditModeAndAlwaysOnTop) {
    ShellHarness harness;
    harness.shell().start({});
    drainEvents();
    OstrelMainWindow& window = *harness.shell().mainWindow();
    ASSERT_TRUE(harness.model().isEditing());
    EXPECT_TRUE(window.editModeItem()->isChecked());
    EXPECT_EQ(window.windowTitle(), "Tambrook MIDI");

    // Leaving edit mode updates the model at once; the title changes only after events are
    // drained.
    window.editModeItem()->trigger();
    EXPECT_FALSE(harness.model().isEditing());
    drainEvents();
    EXPECT_EQ(window.windowTitle(), "") << "live mode hides the title";
    // Changing the model directly updates the item's check mark too.
    harness.model().setEditing(true);
    EXPECT_TRUE(window.editModeItem()->isChecked()) << "the item follows the model";
    drainEvents();
    EXPECT_EQ(window.windowTitle(), "Tambrook MIDI");

    const QRect geometry = window.geometry();
    window.alwaysOnTopItem()->trigger();
    drainEvents();
    EXPECT_TRUE(harness.shell().alwaysOnTop().value());
    // The setting is stored in preferences under this key.
    EXPECT_EQ(harness.models.preferences->value("Ostrin_AlwaysOnTop"), QVariant(true));
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // Only the stay-on-top flag changes, and the geometry is left alone.
    EXPECT_EQ(window.geometry(), geometry) << "the level changes, nothing else";
    window.alwaysOnTopItem()->trigger();
    drainEvents();
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(ApplicationShell, ASecondLaunchWithoutFilesBringsTheMainWindowBack) {
    ShellHarness harness;
    harness.shell().start({});
    drainEvents();
    QPointer<QWidget> window = harness.shell().mainWindow();
    window->close();
    drainEvents();
    ASSERT_TRUE(window.isNull());

    // An empty file list, as from a second launch with no files, makes and shows the main window
    // again.
    harness.shell().openFiles({});
    ASSERT_NE(harness.shell().mainWindow(), nullptr);
    EXPECT_TRUE(harness.shell().mainWindow()->isVisible());
}

} // namespace
