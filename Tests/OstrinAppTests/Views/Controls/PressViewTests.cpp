/*
 * Tests a press surface made by OstrelImmediatePressSurface, which reports each change of its held
 * state to a callback. Each test builds a PressFixture and drives mouse events into it, either
 * through the QWindow or straight to a widget, then compares the log string. Across the tests, a
 * left mouse-down must report "true" at once, and however a held press ends it must report exactly
 * one "false". Nothing is reported while disabled or idle, or for other buttons. isHeld() must
 * agree with the log at each step.
 */
#include "Controls/OstrelImmediatePressSurface.h"
#include "Controls/PressView.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// A window with a press surface over its middle; the surface writes every change into a log as
// "true" or "false", comma-separated.
struct PressFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // QPointer turns null if the view is destroyed, which lets the ending cases check that none of
    // them deleted the view before the loop deletes it itself.
    QPointer<PressView> view;
    std::string log;

    PressFixture() {
        window->resize(200, 200);
        // The callback writes into this fixture's own log member, so the fixture must outlive the
        // view and must not be copied.
        view = OstrelImmediatePressSurface{recorder(log)}.make(window.get());
        // The view covers window points 50 to 150 on both axes, so (100, 100) is its centre, while
        // (10, 10) and (190, 190) lie in the window but outside the view.
        view->setGeometry(50, 50, 100, 100);
        window->show();
        window->activateWindow();
        // Events are only sent once the window is mapped and active, so pointer grabs and
        // activation changes act as they would on a desktop.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Builds a closure that appends one entry per call, adding a comma only once the log holds
    // something; a press followed by a release gives "true,false".
    static PressView::Change recorder(std::string& into) {
        return [&into](bool pressed) {
            if (!into.empty()) {
                into += ",";
            }
            into += pressed ? "true" : "false";
        };
    }

    // Through the window, as the window system delivers them: the window keeps the pointer while the
    // button is down and makes the second press of a double-click.
    QWindow* handle() const { return window->windowHandle(); }
    // (100, 100) in window coordinates lands on the view's centre, so the press goes to the view
    // through the window's normal delivery.
    void press() { QTest::mousePress(handle(), Qt::LeftButton, {}, QPoint(100, 100)); }
    void release() { QTest::mouseRelease(handle(), Qt::LeftButton, {}, QPoint(100, 100)); }
};

TEST(PressView, PressIsReportedOnMouseDownAndReleaseOnce) {
    PressFixture fixture;
    fixture.press();
    // The press must be reported as soon as the button goes down, without waiting for the release.
    EXPECT_EQ(fixture.log, "true") << "before the button goes up";
    EXPECT_TRUE(fixture.view->isHeld());
    fixture.release();
    EXPECT_EQ(fixture.log, "true,false");
    EXPECT_FALSE(fixture.view->isHeld());
}

// From inside the "true" callback, a release is sent to the window's background. The test checks
// that it is reported straight after the press and that isHeld() is already false when "false" is
// reported.
TEST(PressView, WatchesBeforeThePressIsReportedAndIsIdleWhenTheReleaseIs) {
    PressFixture fixture;
    // Starts true so that the last check fails if the "false" callback never runs.
    bool heldDuringRelease = true;
    fixture.view->setChange([&](bool pressed) {
        PressFixture::recorder(fixture.log)(pressed);
        if (pressed) {
            // A release arriving while the press is being reported already ends it.
            QTest::mouseRelease(fixture.window.get(), Qt::LeftButton, {}, QPoint(10, 10));
        } else {
            heldDuringRelease = fixture.view->isHeld();
        }
    });
    fixture.press();
    EXPECT_EQ(fixture.log, "true,false");
    EXPECT_FALSE(heldDuringRelease);
}

// A named way to end a held press; the name is only used in failure messages.
struct EndingCase {
    const char* name;
    std::function<void(PressFixture&)> end;
};

// Every way a held press can end reports exactly one release; a mouse-up afterwards adds nothing.
TEST(PressView, EveryEndingOfAHeldPressReportsOneRelease) {
    const EndingCase cases[] = {
        {"drag out and release over the window",
         [](PressFixture& fixture) {
             // Moves the pointer outside the view but keeps it inside the window before letting
             // go.
             QTest::mouseMove(fixture.handle(), QPoint(190, 190));
             QTest::mouseRelease(fixture.handle(), Qt::LeftButton, {}, QPoint(190, 190));
         }},
        {"release delivered to the window's background",
         [](PressFixture& fixture) {
             QTest::mouseRelease(fixture.window.get(), Qt::LeftButton, {}, QPoint(10, 10));
         }},
        {"release over another window",
         [](PressFixture&) {
             // Lives on the lambda's stack, so it is destroyed as soon as this ending returns.
             QWidget other;
             other.resize(50, 50);
             other.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&other));
             QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
         }},
        {"another window becomes active",
         [](PressFixture&) {
             // Made on the heap because WA_DeleteOnClose makes close() dispose of it.
             auto* other = new QWidget;
             other->setAttribute(Qt::WA_DeleteOnClose);
             other->resize(50, 50);
             other->show();
             other->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(other));
             other->close();
         }},
        {"the window is told it is no longer active",
         [](PressFixture& fixture) {
             // Sends the deactivation straight to the window without activation actually changing.
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(fixture.window.get(), &deactivate);
         }},
        {"disabled", [](PressFixture& fixture) { fixture.view->setEnabled(false); }},
        {"its window disabled", [](PressFixture& fixture) { fixture.window->setEnabled(false); }},
        {"hidden", [](PressFixture& fixture) { fixture.view->hide(); }},
        {"its window hidden", [](PressFixture& fixture) { fixture.window->hide(); }},
        {"torn down", [](PressFixture& fixture) { fixture.view->teardown(); }},
        {"torn down through its description",
         [](PressFixture& fixture) { OstrelImmediatePressSurface::tearDown(*fixture.view); }},
        {"updated while disabled",
         [](PressFixture& fixture) {
             fixture.view->setEnabled(false);
             // Updates the disabled view with a recorder into the same log, so the release still
             // appears in the row's log.
             OstrelImmediatePressSurface{PressFixture::recorder(fixture.log)}.update(*fixture.view);
         }},
        {"moved to another parent",
         [](PressFixture& fixture) {
             // The new parent is a child of the same window, so only the view's parent changes.
             auto* elsewhere = new QWidget(fixture.window.get());
             fixture.view->setParent(elsewhere);
         }},
        {"taken out of its window", [](PressFixture& fixture) { fixture.view->setParent(nullptr); }},
    };
    for (const EndingCase& row : cases) {
        // Each row gets a fresh fixture that holds a press and is destroyed at the end of the
        // iteration.
        PressFixture fixture;
        fixture.press();
        // ASSERT stops the test when the press itself was not reported, because the rest of the
        // row would mean nothing.
        ASSERT_EQ(fixture.log, "true") << row.name;
        row.end(fixture);
        EXPECT_EQ(fixture.log, "true,false") << row.name;
        EXPECT_FALSE(fixture.view->isHeld()) << row.name;
        // A further cancel, teardown and mouse-up at (60, 60), inside the view, must add nothing
        // after the row's release.
        fixture.view->cancelPress();
        fixture.view->teardown();
        QTest::mouseRelease(fixture.window.get(), Qt::LeftButton, {}, QPoint(60, 60));
        EXPECT_EQ(fixture.log, "true,false") << row.name << ": nothing after the release";
        // Checks that no ending destroyed the view, then deletes it here, which also covers the
        // rows that left it without a parent.
        ASSERT_FALSE(fixture.view.isNull()) << row.name;
        delete fixture.view.data();
    }
}

TEST(PressView, NothingIsReportedForAPressWhileDisabled) {
    PressFixture fixture;
    // Disabled before the press, so neither mouse-down nor mouse-up reaches the log.
    fixture.view->setEnabled(false);
    fixture.press();
    fixture.release();
    EXPECT_EQ(fixture.log, "");
}

TEST(PressView, OnlyTheLeftButtonPresses) {
    PressFixture fixture;
    // Right and middle presses and releases at the view's centre must leave the log empty.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(fixture.handle(), button, {}, QPoint(100, 100));
        QTest::mouseRelease(fixture.handle(), button, {}, QPoint(100, 100));
    }
    EXPECT_EQ(fixture.log, "");
}

TEST(PressView, ASecondMouseDownDuringAPressIsIgnored) {
    PressFixture fixture;
    fixture.press();
    // Sent straight to the view at (20, 20), inside it, while the first press is still held;
    // neither the extra press nor the double-click adds a report.
    QTest::mousePress(fixture.view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(fixture.view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(fixture.log, "true");
    fixture.release();
    EXPECT_EQ(fixture.log, "true,false");
}

TEST(PressView, TheSecondPressOfADoubleClickPresses) {
    PressFixture fixture;
    // Through the window a double-click arrives as press, release, second press and release, which
    // gives two full pairs in the log.
    QTest::mouseDClick(fixture.handle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(fixture.log, "true,false,true,false");
    // A widget may also receive the second press as a double-click event only.
    std::string alone;
    // Switches to a separate log so the earlier pairs do not mix with this check.
    fixture.view->setChange(PressFixture::recorder(alone));
    QTest::mouseDClick(fixture.view, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(fixture.view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(alone, "true,false");
}

// Replacing the callback in the middle of a press sends the release only to the new callback; the
// old log keeps just "true".
TEST(PressView, ReleaseGoesToTheCallbackThatReplacedTheOldOneMidPress) {
    PressFixture fixture;
    fixture.press();
    std::string replacement;
    OstrelImmediatePressSurface{PressFixture::recorder(replacement)}.update(*fixture.view);
    fixture.release();
    EXPECT_EQ(fixture.log, "true");
    EXPECT_EQ(replacement, "false");
}

// Deleting a surface reports nothing, whether it is idle or held.
TEST(PressView, DeletingASurfaceReportsNothing) {
    {
        PressFixture idle;
        delete idle.view.data();
        EXPECT_EQ(idle.log, "");
    }
    {
        // Owners tear a held surface down first; deleting it without doing so stays silent.
        PressFixture held;
        held.press();
        delete held.view.data();
        EXPECT_EQ(held.log, "true");
        // Once the held view has been deleted, a release through the window reaches no callback.
        QTest::mouseRelease(held.handle(), Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_EQ(held.log, "true");
    }
}

TEST(PressView, WatchesOnlyWhileHeld) {
    PressFixture fixture;
    // Idle: a release anywhere and a deactivation report nothing.
    QTest::mouseRelease(fixture.window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(fixture.window.get(), &deactivate);
    EXPECT_EQ(fixture.log, "");
    // A press and release twice in a row report each pair once.
    for (int round = 0; round < 2; ++round) {
        fixture.press();
        fixture.release();
    }
    EXPECT_EQ(fixture.log, "true,false,true,false");
}

} // namespace
