// The live view on the application's own model, connected to the simulated MIDI service, a real
// process: an on-screen press goes all the way to the simulator's MIDI, and the service's telemetry
// comes back to the lamp.
#include "Link/ZI3IPCClient.h"
#include "Live/PerformancePedalView.h"
#include "Model/OstrinViewModel.h"
#include "ModelTestSupport.h"
#include "Service/ServiceTestSupport.h"
#include "SimulatedServiceSupport.h"

#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace modeltest;

TEST(PerformanceServiceProcess, AnOnScreenPressComesOutAsMIDIAndTheTelemetryLightsTheLamp) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the simulated service runs as root";
    }
    SimulatedService service;
    ASSERT_TRUE(service.started());
    SimulatorControl control(service.controlPath());
    ASSERT_TRUE(control.isConnected());
    ASSERT_EQ(control.command("attach"), "ok");

    ZI3MIDIPreset preset = dynamicPreset("Stage", 1);
    preset.switches[0].number = 77;
    preset.switches[0].behavior = ZI3SwitchBehavior::toggle;
    const std::unique_ptr<OstrinViewModel> linked = makeLinkedModel(service.linkPath(), preset);
    OstrinViewModel& model = *linked;
    model.reconnect();
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] { return model.serviceConnected() && model.connectionState().isConnected(); }, patience));
    // The service runs the model's preset once the session is pushed.
    ZI3IPCClient observer(service.linkPath());
    ASSERT_TRUE(observer.connect(50, 0.05));
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] {
            const auto answer = observer.send(ZI3IPCRequest::GetPreset{}, 5.0);
            const auto* running = answer ? std::get_if<ZI3IPCResponse::Preset>(&answer->value) : nullptr;
            return running != nullptr && running->preset.id == preset.id;
        },
        patience));

    QWidget window;
    window.resize(620, 341);
    auto* view = new PerformancePedalView(model, false, OstrelAnimationClock::system(), &window);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PerformanceSwitchControl* loop = view->switchControl(1);
    const PressView* surface = loop->metalSwitch()->pressSurface();
    const QPoint centre = surface->mapTo(&window, surface->rect().center());

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(loop->visualActive()) << "lit at once";
    // Earlier messages (the old preset's switches let go when the new one came) are passed over.
    std::optional<std::string> sent;
    while ((sent = control.nextEvent("midi")) && *sent != "midi B0 4D 7F") {
    }
    EXPECT_EQ(sent, "midi B0 4D 7F");
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, centre);

    // The toggle is on: the service says so, and the lamp follows the device from then on.
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] {
            const OstrelInteractiveSwitchState& state = loop->metalSwitch()->pressState();
            return state.active() && !state.remotePressed() && !state.optimisticActive();
        },
        patience));
    EXPECT_TRUE(loop->visualActive());
    EXPECT_EQ(loop->accessibilityValue(), "On");
}
