/*
 * Tests the metal switch through real mouse events on a shown window, along with its frame sizing,
 * its accessibility element, and a live variant that reads its state from a switch state store.
 * The fixture logs the action callback as true;/false; and the visual callback as on;/off;. It
 * places the switch with geometryForFrame around the frame at 40,30 sized 100×80, and sends
 * presses to the window so that hit testing picks the receiving widget.
 */
#include "Controls/OstrelInteractiveMetalSwitch.h"
#include "Controls/OstrelLiveMetalSwitch.h"
#include "Model/OstrelSwitchStateStore.h"
#include "Style/OstrelVisualStyle.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using Placement = OstrelInteractiveMetalSwitch::LightPlacement;

// A switch in a shown window whose callbacks write into logs.
struct SwitchFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    OstrelManualAnimationClock clock;
    OstrelInteractiveMetalSwitch* view = nullptr;
    std::string actions;
    std::string visuals;

    // The defaults give a momentary switch with the lamp above at scale 1. The visual log is
    // cleared after showing, so each test sees only what it causes.
    explicit SwitchFixture(Placement placement = Placement::above(), bool toggle = false,
                           double scale = 1.0) {
        window->resize(300, 200);
        OstrelInteractiveMetalSwitch::Configuration configuration{
            40,
            false,
            OstrelVisualStyle::cyan(),
            toggle,
            placement,
            [this](bool visual) { visuals += visual ? "on;" : "off;"; },
            [this](bool pressed) { actions += pressed ? "true;" : "false;"; }};
        view = new OstrelInteractiveMetalSwitch(configuration, false, false, clock, window.get());
        view->setDrawingScale(scale);
        view->setGeometry(
            OstrelInteractiveMetalSwitch::geometryForFrame(QRectF(40, 30, 100, 80), 40, placement, scale));
        window->show();
        window->activateWindow();
        // Presses go to the window handle, so the window must be exposed first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        visuals.clear();
    }

    // A point of the window inside the switch's frame.
    QPoint inFrame() const { return QPoint(90, 70); }
    // Both go through the QWindow, so points are in window coordinates and the widget under them
    // receives the event; (90,70) is the centre of the frame, which runs from 40 to 140 and from
    // 30 to 110.
    void press(QPoint at) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at); }
};

} // namespace

// One press gives one true and lights and lowers the cap; the release adds one false and darkens a
// momentary switch.
TEST(InteractiveMetalSwitch, MouseDownPressesAndMouseUpReleasesOnce) {
    SwitchFixture fixture;
    fixture.press(fixture.inFrame());
    EXPECT_EQ(fixture.actions, "true;");
    EXPECT_TRUE(fixture.view->visualActive());
    EXPECT_TRUE(fixture.view->capPressed());
    fixture.release(fixture.inFrame());
    EXPECT_EQ(fixture.actions, "true;false;");
    EXPECT_FALSE(fixture.view->visualActive());
}

// At scales 1 and 0.8 the press surface, mapped into the window, matches the frame within a pixel;
// x=38 lies two pixels left of the frame.
TEST(InteractiveMetalSwitch, TheFrameIsTheHitAreaAtEveryScale) {
    for (double scale : {1.0, 0.8}) {
        SwitchFixture fixture(Placement::above(), false, scale);
        const QRect surface = fixture.view->pressSurface()->geometry().translated(fixture.view->pos());
        EXPECT_NEAR(surface.left(), 40, 1) << scale;
        EXPECT_NEAR(surface.top(), 30, 1) << scale;
        EXPECT_NEAR(surface.width(), 100, 1) << scale;
        EXPECT_NEAR(surface.height(), 80, 1) << scale;
        // The drawing's margin around the frame takes no press.
        fixture.press(QPoint(38, 70));
        fixture.release(QPoint(38, 70));
        EXPECT_EQ(fixture.actions, "") << scale;
    }
}

// The table holds captureless lambdas as plain function pointers. Whether the held press ends by
// teardown, by hiding or by a second teardown, the later mouse release must not add another false,
// and the press is no longer held locally.
TEST(InteractiveMetalSwitch, EveryEndOfAHeldPressReportsOneRelease) {
    struct Ending {
        const char* name;
        void (*end)(SwitchFixture&);
    };
    const Ending endings[] = {{"teardown", [](SwitchFixture& fixture) { fixture.view->teardown(); }},
                              {"hidden", [](SwitchFixture& fixture) { fixture.view->hide(); }},
                              {"teardown twice", [](SwitchFixture& fixture) {
                                   fixture.view->teardown();
                                   fixture.view->teardown();
                               }}};
    for (const Ending& ending : endings) {
        SwitchFixture fixture;
        fixture.press(fixture.inFrame());
        ending.end(fixture);
        fixture.release(fixture.inFrame());
        EXPECT_EQ(fixture.actions, "true;false;") << ending.name;
        EXPECT_FALSE(fixture.view->pressState().locallyHeld()) << ending.name;
    }
}

// The test expects a cap of 23.4 to get the minimum compact height of 28. The point (135,105) is
// five pixels inside the frame's bottom-right corner at (140,110), and it still presses.
TEST(InteractiveMetalSwitch, CompactKeyTakesTheWholeFrameWithAMinimumHeight) {
    const QSizeF ideal = OstrelInteractiveMetalSwitch::idealFrameSize(23.4, Placement::compact("Loop"));
    EXPECT_DOUBLE_EQ(ideal.height(), 28);
    SwitchFixture fixture(Placement::compact("Loop"));
    fixture.press(QPoint(135, 105));
    fixture.release(QPoint(135, 105));
    EXPECT_EQ(fixture.actions, "true;false;");
}

// Above stacks the lamp, a gap of 4 and the cap, giving a height of 5.6+4+45.6 = 55.2. Trailing
// puts them side by side with a gap of 5, giving a width of 45.6+5+5.6 = 56.2. For a cap of 20, 14
// % is 2.8, so the lamp is raised to 4.
TEST(InteractiveMetalSwitch, PlacementsSizeTheirFrames) {
    // A cap of 40: the lamp 5.6 (14 %), the cap's outer layer 45.6.
    const QSizeF above = OstrelInteractiveMetalSwitch::idealFrameSize(40, Placement::above());
    EXPECT_NEAR(above.width(), 45.6, 1e-9);
    EXPECT_NEAR(above.height(), 5.6 + 4 + 45.6, 1e-9);
    const QSizeF trailing = OstrelInteractiveMetalSwitch::idealFrameSize(40, Placement::trailing());
    EXPECT_NEAR(trailing.width(), 45.6 + 5 + 5.6, 1e-9);
    EXPECT_NEAR(trailing.height(), 45.6, 1e-9);
    // The lamp is never smaller than 4.
    EXPECT_DOUBLE_EQ(OstrelInteractiveMetalSwitch::lampDiameter(20), 4);
}

// A toggle switch exposes one button element with no children and a single press action. Doing
// that action runs a full press and release, and both visual reports are on.
TEST(InteractiveMetalSwitch, AccessibilityIsAButtonWhoseActionIsAWholePress) {
    SwitchFixture fixture(Placement::trailing(), true);
    fixture.view->setAccessibleName("Loop");
    fixture.view->setAccessibilityValue("Off");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(fixture.view);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), "Loop");
    EXPECT_EQ(element->text(QAccessible::Value), "Off");
    EXPECT_EQ(element->childCount(), 0) << "the press surface is not exposed";
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(fixture.actions, "true;false;");
    EXPECT_EQ(fixture.visuals, "on;on;") << "a toggle stays lit ahead of the device";
}

// The live view watches entry 4 only, so a change to entry 5 leaves it as it was. Emptying the
// store makes the entry missing, which reads as default feedback. The visual log gets one entry
// per change of the lamp, two in all.
TEST(LiveMetalSwitch, FollowsItsSwitchInTheStoreAndReadsAMissingEntryAsUpAndUnlit) {
    OstrelSwitchStateStore store;
    OstrelManualAnimationClock clock;
    std::string visuals;
    OstrelLiveMetalSwitch view(store, 4,
                               {40,
                                false,
                                OstrelVisualStyle::red(),
                                false,
                                Placement::trailing(),
                                [&](bool visual) { visuals += visual ? "on;" : "off;"; },
                                {}},
                               clock);
    EXPECT_EQ(view.feedback(), OstrelSwitchFeedback{});
    EXPECT_FALSE(view.interactiveSwitch().pressState().remotePressed());

    store.setState(4, {true, true});
    EXPECT_EQ(view.feedback(), (OstrelSwitchFeedback{true, true}));
    EXPECT_TRUE(view.interactiveSwitch().capPressed());
    EXPECT_TRUE(view.interactiveSwitch().visualActive());
    store.setState(5, {false, false});
    EXPECT_EQ(view.feedback(), (OstrelSwitchFeedback{true, true}));
    store.setStates({});
    EXPECT_EQ(view.feedback(), OstrelSwitchFeedback{});
    EXPECT_FALSE(view.interactiveSwitch().visualActive());
    EXPECT_EQ(visuals, "on;off;");
}
