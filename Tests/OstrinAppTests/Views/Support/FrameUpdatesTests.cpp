/*
 * Checks the frame-paced repaint helper. The first change after a quiet frame repaints at once and
 * opens a frame. Further requests within that frame wait for its end and merge into one repaint
 * that shows the latest state, with the requested areas kept apart rather than boxed together. All
 * widgets of one window share that frame. Widgets record what each paint saw, and a helper waits
 * until no repaint is pending plus two frame intervals, so every frame that was opened has closed.
 */
#include "Support/OstrelFrameUpdates.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Shows a number; records the number each paint shows.
class Counter final : public QWidget {
public:
    // Stores the value before asking for the repaint, so whichever paint comes next shows the
    // latest value.
    void set(int value) {
        this->value = value;
        OstrelFrameUpdates::update(*this);
    }

    int value = 0;
    std::vector<int> shown;

protected:
    // Records the value at paint time, not at request time, so `shown` reveals which changes a
    // repaint merged.
    void paintEvent(QPaintEvent*) override { shown.push_back(value); }
};

// A timeout in the wait fails the test. The extra two intervals let a frame opened by the last
// repaint end, so it cannot leak into the next check.
void finishFrames(QWidget& widget) {
    ASSERT_TRUE(QTest::qWaitFor([&widget] { return !OstrelFrameUpdates::of(widget).isPending(); }));
    QTest::qWait(2 * static_cast<int>(OstrelFrameUpdates::frameInterval(&widget).count()));
}

TEST(FrameUpdates, AStreamOfChangesRepaintsOncePerFrameAndEndsOnTheLatest) {
    QWidget window;
    window.resize(100, 100);
    auto* counter = new Counter;
    counter->setParent(&window);
    counter->setGeometry(0, 0, 50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    finishFrames(*counter);
    // Drops paints from showing the window, so the counts below see only the stream.
    counter->shown.clear();

    // Far more changes than one frame holds, each handed to the event loop as it comes.
    QElapsedTimer stream;
    stream.start();
    for (int value = 1; value <= 200; ++value) {
        counter->set(value);
        QCoreApplication::processEvents();
    }
    // Frames elapsed while streaming, plus one for the one in progress. For example, 40 ms at a 16
    // ms interval gives 3, so up to 4 repaints are allowed.
    const auto frames = stream.elapsed() / OstrelFrameUpdates::frameInterval(counter).count() + 1;
    finishFrames(*counter);
    ASSERT_FALSE(counter->shown.empty());
    EXPECT_LE(static_cast<long long>(counter->shown.size()), frames + 1) << "at most one repaint a frame";
    EXPECT_EQ(counter->shown.back(), 200) << "the last repaint shows the last change";

    // After a quiet frame a change is repainted at once, not a frame later.
    counter->shown.clear();
    counter->set(1001);
    // After the quiet wait, the change must not be held for a frame.
    EXPECT_FALSE(OstrelFrameUpdates::of(*counter).isPending());
    // Delivers the posted update and then the paint, without waiting, so exactly one paint showing
    // 1001 must result.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(counter->shown.size(), 1u);
    EXPECT_EQ(counter->shown.back(), 1001);
}

TEST(FrameUpdates, WidgetsOfOneWindowShareTheFrame) {
    QWidget window;
    window.resize(100, 100);
    auto* first = new Counter;
    auto* second = new Counter;
    first->setParent(&window);
    second->setParent(&window);
    first->setGeometry(0, 0, 40, 40);
    second->setGeometry(50, 50, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    finishFrames(*first);
    first->shown.clear();
    second->shown.clear();

    // This opens the shared frame. Every later request from either widget falls inside it, so the
    // first widget paints at most twice (1, then 101), and the second paints exactly once, showing
    // 100.
    first->set(1);
    for (int value = 1; value <= 100; ++value) {
        second->set(value);
        first->set(value + 1);
    }
    // Both widgets get the same pacing object because they share a window.
    EXPECT_EQ(&OstrelFrameUpdates::of(*first), &OstrelFrameUpdates::of(*second));
    finishFrames(*first);
    EXPECT_EQ(first->shown.back(), 101);
    EXPECT_EQ(second->shown.back(), 100);
    EXPECT_LE(first->shown.size(), 2u);
    EXPECT_EQ(second->shown.size(), 1u) << "the second asked only within the frame the first opened";
}

// Records the area each paint repaints.
class Areas final : public QWidget {
public:
    std::vector<QRegion> painted;

protected:
    void paintEvent(QPaintEvent* event) override { painted.push_back(event->region()); }
};

TEST(FrameUpdates, AreasAskedWithinAFrameRepaintApartNotTheRectangleAroundThem) {
    QWidget window;
    window.resize(200, 200);
    auto* widget = new Areas;
    widget->setParent(&window);
    widget->setGeometry(0, 0, 150, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    finishFrames(*widget);

    // The first change opens the frame; the two that follow wait for its end.
    OstrelFrameUpdates::update(*widget, QRect(0, 0, 10, 10));
    QCoreApplication::processEvents();
    widget->painted.clear();
    const QRegion top(0, 10, 150, 20);
    const QRegion bottom(40, 160, 30, 20);
    OstrelFrameUpdates::update(*widget, top.boundingRect());
    OstrelFrameUpdates::update(*widget, bottom.boundingRect());
    finishFrames(*widget);
    ASSERT_EQ(widget->painted.size(), 1u);
    // The merged paint must be exactly the two strips, not the rectangle from y 10 to 180 around
    // them.
    EXPECT_EQ(widget->painted.front(), top + bottom);

    // A whole-widget repaint within the frame covers any area.
    OstrelFrameUpdates::update(*widget, QRect(0, 0, 10, 10));
    QCoreApplication::processEvents();
    widget->painted.clear();
    OstrelFrameUpdates::update(*widget, top.boundingRect());
    // A request without an area covers the whole widget, and it absorbs both strip requests around
    // it.
    OstrelFrameUpdates::update(*widget);
    OstrelFrameUpdates::update(*widget, bottom.boundingRect());
    finishFrames(*widget);
    ASSERT_EQ(widget->painted.size(), 1u);
    EXPECT_EQ(widget->painted.front(), QRegion(widget->rect()));
}

} // namespace
