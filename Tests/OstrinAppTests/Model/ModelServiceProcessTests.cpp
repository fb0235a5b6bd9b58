// The model against the simulated MIDI service, a real process on a socket of its own, with the
// application's own request thread, socket client, timers and event loop.
#include "Link/ZI3IPCClient.h"
#include "Model/OstrinViewModel.h"
#include "ModelTestSupport.h"
#include "Service/ServiceTestSupport.h"
#include "SimulatedServiceSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace modeltest;

TEST(ModelServiceProcess, ConnectsPushesItsPresetAndShowsAPressOnTheController) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the simulated service runs as root";
    }
    servicetest::ensureApplication();
    SimulatedService service;
    ASSERT_TRUE(service.started());
    SimulatorControl control(service.controlPath());
    ASSERT_TRUE(control.isConnected());
    ASSERT_EQ(control.command("attach"), "ok");

    ZI3MIDIPreset preset = dynamicPreset("Stage", 1);
    preset.switches[0].number = 77;
    preset.switches[0].name = "Loop";
    preset.switches[0].color = ZI3SwitchColor::green;
    const std::unique_ptr<OstrinViewModel> linked = makeLinkedModel(service.linkPath(), preset);
    OstrinViewModel& model = *linked;
    model.reconnect();
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] { return model.serviceConnected() && model.connectionState().isConnected(); }, patience));

    // The service runs the model's preset once the session is pushed, names and colours included.
    ZI3IPCClient observer(service.linkPath());
    ASSERT_TRUE(observer.connect(50, 0.05));
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] {
            const auto answer = observer.send(ZI3IPCRequest::GetPreset{}, 5.0);
            const auto* running = answer ? std::get_if<ZI3IPCResponse::Preset>(&answer->value) : nullptr;
            return running != nullptr && running->preset.id == preset.id &&
                   running->preset.switches[0].name == "Loop";
        },
        patience));
    EXPECT_FALSE(model.serviceError());

    ASSERT_EQ(control.command("press 1"), "ok");
    // Earlier messages (the old preset's switches let go when the new one came) are passed over; CC 77
    // comes only from the model's preset.
    std::optional<std::string> sent;
    while ((sent = control.nextEvent("midi")) && *sent != "midi B0 4D 7F") {
    }
    EXPECT_EQ(sent, "midi B0 4D 7F");
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] { return model.switchStates().at(1).pressed && !model.liveState().events().empty(); }, patience));
    const OstrelMonitorEvent& line = model.liveState().events().front();
    EXPECT_TRUE(line.text.starts_with("[")) << line.text;
    EXPECT_NE(line.text.find("] "), std::string::npos) << line.text;
    EXPECT_EQ(line.color, ZI3SwitchColor::green);

    ASSERT_EQ(control.command("release 1"), "ok");
    ASSERT_TRUE(
        servicetest::processEventsUntil([&] { return !model.switchStates().at(1).pressed; }, patience));
}
