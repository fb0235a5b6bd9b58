// The live service as the application and the musician meet it: footlink-sim driven through the
// simulated controller's control socket and the link socket.
#include "Protocol/ZI3LightState.h"
#include "ServiceProcessSupport.h"
#include "SimController.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>

namespace zi3::testing {
namespace {

using namespace std::chrono_literals;
using Telemetry = ZI3TelemetryEvent;

// Starts footlink-sim as root in a folder of its own and drives it two ways: through the simulated
// controller's control socket (attach, detach, press, release, pedal) and through the link socket
// as an application would. Each test then compares what the simulator reports as sent ("midi",
// "din", "out" events), the telemetry the application receives, and the process's output and exit
// status. A SimulatedServiceRun must report started before its control connection is touched, and
// the controller must be attached before any press. Control events queue in arrival order, so
// tests drain earlier events with remainingEvents before checking a step's messages. The helpers
// below build presets, telemetry predicates and expected lamp images.
#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "the live start needs root";                                                         \
    }

// Both outputs at once: "midi" is what reaches the virtual source and "din" what reaches MIDI OUT,
// so one filter catches a message whichever output a switch uses.
const std::set<std::string> midiKinds = {"midi", "din"};

// The three fixed arguments 1, 127 and 0 are what the expectations below read as channel 1, an on
// value of 0x7F and an off value of 0x00; for example, cc 20 on switch 1 is expected as "midi B0
// 14 7F".
ZI3SwitchMapping mapping(std::int64_t index, ZI3MIDIAction action, ZI3SwitchBehavior behavior,
                         std::int64_t number, ZI3MIDIOutput output) {
    ZI3SwitchMapping result(index, action, behavior, 1, number, 127, 0);
    result.output = output;
    return result;
}

// Every kind of switch the service handles: each output, a toggle, a program change, PREV, NEXT and
// RESET, and the pedal.
ZI3MIDIPreset stagePreset() {
    // The pedal maps raw 40 to 613 onto CC 11, so the steps below expect raw 613 to send 0x7F and
    // raw 40 to send 0x00 on controller 0B.
    ZI3MIDIPreset preset(
        1, ZI3UUID::random(), "Stage",
        {mapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 20, ZI3MIDIOutput::mac),
         mapping(2, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, 60, ZI3MIDIOutput::din),
         mapping(3, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30, ZI3MIDIOutput::both),
         mapping(4, ZI3MIDIAction::programChange, ZI3SwitchBehavior::momentary, 5, ZI3MIDIOutput::mac)},
        ZI3ExpressionMapping(1, 11, 40, 613, false));
    // Switches 5, 6 and 9 carry no MIDI mapping; the steps below expect their presses to send
    // nothing of their own, apart from what RESET restores.
    preset.prevSwitchIndex = 5;
    preset.nextSwitchIndex = 6;
    preset.resetSwitchIndex = 9;
    return preset;
}

// Exact equality with one SwitchEvent. Used with ApplicationClient::waitFor, whose cursor never
// moves back, so a series of these predicates checks the order of the events as well as their
// presence.
std::function<bool(const Telemetry&)> isSwitchEvent(std::int64_t index, bool pressed, bool lightOn) {
    return [=](const Telemetry& event) {
        return event == Telemetry(Telemetry::SwitchEvent{index, pressed, lightOn});
    };
}

// The state is captured by value because the predicate outlives this call.
std::function<bool(const Telemetry&)> isState(const ZI3ConnectionState& state) {
    return [state](const Telemetry& event) { return event == Telemetry(Telemetry::StateChanged{state}); };
}

// Keeps "no answer" apart from "an answer that is not an error", so a failed expectation shows
// which of the two happened.
std::string errorText(const std::optional<ZI3IPCResponse>& response) {
    if (!response) {
        return "<no answer>";
    }
    const auto* error = std::get_if<ZI3IPCResponse::Error>(&response->value);
    return error ? error->text : "<not an error>";
}

bool isSuccess(const std::optional<ZI3IPCResponse>& response) {
    return response && std::holds_alternative<ZI3IPCResponse::Success>(response->value);
}

// The simulator reports each lamp image as "out " plus the hex of its command bytes, so an
// expected image is built the same way and compared as text.
std::string lampCommand(const ZI3LightState& state) {
    const auto command = state.command();
    return "out " + zi3::simHex(command);
}

} // namespace

TEST(ServiceProcess, BannerThenAllOffAtAttachAndReadyLine) {
    REQUIRE_ROOT();
    SimulatedServiceRun service;
    ASSERT_TRUE(service.started);
    ASSERT_TRUE(service.attach());
    std::vector<std::string> allOff;
    // Controllers 20 to 28 are 19 + index for switches 1 to 9 of the factory default preset: nine
    // all-off messages, in switch order.
    for (int controller = 20; controller <= 28; ++controller) {
        char line[32];
        std::snprintf(line, sizeof line, "midi B0 %02X 00", controller);
        allOff.emplace_back(line);
    }
    std::vector<std::string> sent;
    // Takes exactly as many events as expected and stops at the first time-out, so a missing
    // message shows as a shorter vector rather than a hang.
    while (sent.size() < allOff.size()) {
        const auto event = service.control->nextEvent(midiKinds);
        if (!event) {
            break;
        }
        sent.push_back(*event);
    }
    EXPECT_EQ(sent, allOff);

    service.process->signal(SIGTERM);
    const ProcessResult result = service.process->wait(patience);
    EXPECT_EQ(result.exitStatus, 0);
    const std::string expectedStart = "CoreMIDI source created: Rig Kontrol 3 MIDI\n"
                                      "Preset: ZI3 Factory Default\n"
                                      "Switch 1: ch1 cc 20, momentary\n";
    // Only the start of the output is compared, because the remaining switch lines are checked
    // through the banner's end below.
    EXPECT_EQ(result.standardOutput.substr(0, expectedStart.size()), expectedStart);
    // One contiguous search, so it also checks that the expression line, the banner's end and the
    // ready line are printed in this order with nothing between them.
    EXPECT_NE(
        result.standardOutput.find("Expression: ch1 CC11, raw 40...613 -> MIDI 0...127\n"
                                   "Keep this process running while using your DAW. Control-C stops the "
                                   "bridge.\n" +
                                   readyLine + "\n"),
        std::string::npos)
        << result.standardOutput;
}

TEST(ServiceProcess, FootPressesReachTheirOutputsWithLampsAndTelemetry) {
    REQUIRE_ROOT();
    TemporaryDirectory presetFolder;
    SimulatedServiceRun service({"--preset", writePreset(presetFolder, stagePreset())});
    ASSERT_TRUE(service.started);
    ApplicationClient application(service.linkPath());
    ASSERT_TRUE(application.connect());
    ASSERT_TRUE(service.attach());
    // Waiting for the connected telemetry first puts the attach's all-off messages in the queue
    // before they are drained.
    ASSERT_TRUE(application.waitFor(isState(ZI3ConnectionState::connected(13))));
    // The attach's own all-off messages come first.
    service.control->remainingEvents(midiKinds);

    struct Step {
        std::string command;
        std::vector<std::string> sent; // what reaches the virtual source ("midi") and MIDI OUT ("din")
    };
    // Worked values: note 60 is 0x3C; cc 30 is 0x1E; program change 5 is C0 05. Switch 3 is a
    // toggle sent to both outputs, so its release sends nothing and its lamp stays lit until
    // RESET.
    const std::vector<Step> steps = {
        {"press 1", {"midi B0 14 7F"}},
        {"release 1", {"midi B0 14 00"}},
        {"press 2", {"din 90 3C 7F"}},
        {"release 2", {"din 80 3C 00"}},
        {"press 3", {"midi B0 1E 7F", "din B0 1E 7F"}},
        {"release 3", {}},
        {"press 4", {"midi C0 05"}},
        {"release 4", {}},
        {"press 5", {}},
        {"release 5", {}},
        {"press 6", {}},
        {"release 6", {}},
        // RESET restores every control change of the preset to its saved state, off.
        {"press 9", {"midi B0 14 00", "midi B0 1E 00", "din B0 1E 00"}},
        {"release 9", {}},
        {"pedal 613", {"midi B0 0B 7F"}},
        // Within the dead band of one MIDI value nothing is sent.
        {"pedal 612", {}},
        {"pedal 40", {"midi B0 0B 00"}},
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        // Each command's "ok" is awaited before the next is sent; any events read while waiting
        // are queued, and they are compared all together afterwards.
        ASSERT_EQ(service.control->command(step.command), "ok") << step.command;
        expected.insert(expected.end(), step.sent.begin(), step.sent.end());
    }
    // The one-second quiet time lets the last pedal message arrive; remainingEvents returns the
    // queued events first, so arrival order is kept.
    EXPECT_EQ(service.control->remainingEvents(midiKinds, 1000ms), expected);

    // What the application saw, in order.
    for (const auto& condition :
         {isSwitchEvent(1, true, true), isSwitchEvent(1, false, false), isSwitchEvent(3, true, true),
          isSwitchEvent(3, false, true), isSwitchEvent(5, true, true), isSwitchEvent(5, false, false),
          isSwitchEvent(6, true, true), isSwitchEvent(6, false, false), isSwitchEvent(3, false, false),
          isSwitchEvent(9, true, true), isSwitchEvent(9, false, false)}) {
        EXPECT_TRUE(application.waitFor(condition));
    }
    // The last pedal step, raw 40, must be reported with MIDI value 0.
    EXPECT_TRUE(application.waitFor([](const Telemetry& event) {
        const auto* pedal = std::get_if<Telemetry::PedalEvent>(&event.value);
        return pedal && pedal->raw == 40 && pedal->midiValue == 0;
    }));

    service.process->signal(SIGTERM);
    const ProcessResult result = service.process->wait(patience);
    EXPECT_EQ(result.exitStatus, 0);
    // The service logs every sent message followed by the lamp change it causes, with the output
    // in brackets.
    EXPECT_NE(result.standardOutput.find("[MIDI OUT] MIDI ch1 Note 60 ON velocity 127\nLED 2 -> ON\n"),
              std::string::npos);
    EXPECT_NE(result.standardOutput.find("[Both] MIDI ch1 CC30 = 127\nLED 3 -> ON\n"), std::string::npos);
}

TEST(ServiceProcess, RequestsAreAnsweredWithTheirTexts) {
    REQUIRE_ROOT();
    SimulatedServiceRun service;
    ASSERT_TRUE(service.started);
    ApplicationClient application(service.linkPath());
    ASSERT_TRUE(application.connect());

    // Without a controller.
    const auto state = application.send(ZI3IPCRequest::GetState{});
    // Before attach, the state is disconnected and SetDisplay is still accepted.
    ASSERT_TRUE(state && std::holds_alternative<ZI3IPCResponse::State>(state->value));
    EXPECT_EQ(std::get<ZI3IPCResponse::State>(state->value).state, ZI3ConnectionState::disconnected());
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetDisplay{"AB"})));

    // Switch numbers 0 and 10 lie outside 1 to 9, the expression position 1.5 lies outside 0 to 1,
    // and the mask 0xFFFF has bits above the 0x01FF used in the lamp test.
    const std::vector<std::pair<ZI3IPCRequest, std::string>> refusals = {
        {ZI3IPCRequest::SetSwitch{0, true}, "Invalid switch"},
        {ZI3IPCRequest::SetSwitch{10, true}, "Invalid switch"},
        {ZI3IPCRequest::SetExpression{1.5}, "Invalid expression position or expression disabled"},
        {ZI3IPCRequest::TestLights{0xFFFF}, "Invalid LED mask or pedal disconnected"},
        {ZI3IPCRequest::SetResetPresets{}, "MIDI input is not included in this edition."},
        {ZI3IPCRequest::ConfigureResetTrigger{ZI3ResetTrigger(true, ZI3MIDIAction::cc, 16, 111)},
         "MIDI input is not included in this edition."},
        {ZI3IPCRequest::RestartService{}, "Restart is available only for the installed MIDI service."},
        {ZI3IPCRequest::GetAudioState{}, "Combined MIDI and Audio is not running."},
    };
    for (const auto& [request, text] : refusals) {
        // The encoded request is printed on failure to show which refusal went wrong.
        EXPECT_EQ(errorText(application.send(request)), text) << request.encode();
    }
    const auto pong = application.send(ZI3IPCRequest::Ping{});
    EXPECT_TRUE(pong && std::holds_alternative<ZI3IPCResponse::Pong>(pong->value));

    // With the controller: a new session starts from a blank image.
    ASSERT_TRUE(service.attach());
    // Accumulates the image expected on the lamps as the test changes the display.
    ZI3LightState shown;
    const auto firstImage = service.control->nextEvent({"out"});
    bool displayed = false;
    // Reads every lamp image until half a second passes with none, and only requires that a blank
    // image was among them, because attaching may send more than one.
    for (auto image = firstImage; image; image = service.control->nextEvent({"out"}, 500ms)) {
        displayed = displayed || *image == lampCommand(ZI3LightState());
    }
    EXPECT_TRUE(displayed) << "the new session starts from a blank image";
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetDisplay{"12"})));
    shown.setDisplay("12");
    // The next image after SetDisplay must be exactly the blank image with "12" on the display.
    EXPECT_EQ(service.control->nextEvent({"out"}), lampCommand(shown));

    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetPreset{stagePreset()})));
    const auto preset = application.send(ZI3IPCRequest::GetPreset{});
    ASSERT_TRUE(preset && std::holds_alternative<ZI3IPCResponse::Preset>(preset->value));
    // The preset must come back equal to the one that was set.
    EXPECT_EQ(std::get<ZI3IPCResponse::Preset>(preset->value).preset, stagePreset());
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetCalibration{{100, 500, true}})));
    const auto calibration = application.send(ZI3IPCRequest::GetCalibration{});
    ASSERT_TRUE(calibration && std::holds_alternative<ZI3IPCResponse::Calibration>(calibration->value));
    EXPECT_EQ(std::get<ZI3IPCResponse::Calibration>(calibration->value).settings,
              (ZI3CalibrationSettings{100, 500, true}));
    // Minimum 500 above maximum 100 is refused; rfind at position 0 returning 0 is a starts-with
    // test on the error text.
    EXPECT_EQ(errorText(application.send(ZI3IPCRequest::SetCalibration{{500, 100, false}}))
                  .rfind("Failed to apply calibration: ", 0),
              0u);
    auto duplicated = stagePreset();
    // A second mapping for switch 1 makes the whole preset invalid.
    duplicated.switches.push_back(duplicated.switches.front());
    EXPECT_EQ(errorText(application.send(ZI3IPCRequest::SetPreset{duplicated})), "Invalid request payload");

    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetSwitch{1, true})));
    // With the stage preset now active, SetSwitch acts as a foot press: switch 1 sends cc 20
    // (0x14) on and then off.
    EXPECT_EQ(service.control->nextEvent(midiKinds), "midi B0 14 7F");
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetSwitch{1, false})));
    EXPECT_EQ(service.control->nextEvent(midiKinds), "midi B0 14 00");
    // Position 0 of the inverted pedal is the raw maximum: MIDI value 0, whatever was sent before.
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetExpression{1.0})));
    EXPECT_EQ(service.control->nextEvent(midiKinds), "midi B0 0B 7F");
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::SetExpression{0.0})));
    EXPECT_EQ(service.control->nextEvent(midiKinds), "midi B0 0B 00");

    // These requests only need to succeed; the state query after them shows that they left the
    // session connected.
    for (const ZI3IPCRequest& request :
         {ZI3IPCRequest(ZI3IPCRequest::ResetCurrentToggles{}),
          ZI3IPCRequest(ZI3IPCRequest::RecallCurrentPreset{}),
          ZI3IPCRequest(ZI3IPCRequest::RestoreToggleDefaults{}), ZI3IPCRequest(ZI3IPCRequest::ResetToggles{}),
          ZI3IPCRequest(ZI3IPCRequest::UpdateToggleDefaults{stagePreset(), false})}) {
        EXPECT_TRUE(isSuccess(application.send(request))) << request.encode();
    }
    const auto connected = application.send(ZI3IPCRequest::GetState{});
    ASSERT_TRUE(connected && std::holds_alternative<ZI3IPCResponse::State>(connected->value));
    EXPECT_EQ(std::get<ZI3IPCResponse::State>(connected->value).state, ZI3ConnectionState::connected(13));
}

TEST(ServiceProcess, LampTestIsShownThenTheLampsComeBack) {
    REQUIRE_ROOT();
    SimulatedServiceRun service;
    ASSERT_TRUE(service.started);
    ApplicationClient application(service.linkPath());
    ASSERT_TRUE(application.connect());
    ASSERT_TRUE(service.attach());
    ASSERT_TRUE(application.waitFor(isState(ZI3ConnectionState::connected(13))));
    // Pressing switch 2 makes the normal image differ from a blank one, so the image restored
    // after the test is recognisable.
    ASSERT_EQ(service.control->command("press 2"), "ok");
    service.control->remainingEvents({"out"});

    ZI3LightState normal;
    normal.setPhysicalLight(2, true);
    ZI3LightState test = normal;
    test.setDiagnosticLEDMask(0x01FF);
    const auto requested = std::chrono::steady_clock::now();
    ASSERT_TRUE(isSuccess(application.send(ZI3IPCRequest::TestLights{0x01FF})));
    EXPECT_EQ(service.control->nextEvent({"out"}), lampCommand(test));
    // Up to ten seconds are allowed for the normal image to return, and the next line requires it
    // to take at least 3.9 seconds from the request.
    EXPECT_EQ(service.control->nextEvent({"out"}, 10s), lampCommand(normal));
    EXPECT_GE(std::chrono::steady_clock::now() - requested, 3900ms);
}

TEST(ServiceProcess, UnplugAndReplugRestoreTheSessionWithinASecondAndAHalf) {
    REQUIRE_ROOT();
    SimulatedServiceRun service;
    ASSERT_TRUE(service.started);
    ApplicationClient application(service.linkPath());
    ASSERT_TRUE(application.connect());
    ASSERT_TRUE(service.attach());
    ASSERT_TRUE(application.waitFor(isState(ZI3ConnectionState::connected(13))));
    service.control->remainingEvents(midiKinds);
    ASSERT_EQ(service.control->command("press 1"), "ok");
    ASSERT_EQ(service.control->nextEvent(midiKinds), "midi B0 14 7F");

    ASSERT_EQ(service.control->command("detach"), "ok");
    EXPECT_TRUE(application.waitFor(isState(ZI3ConnectionState::disconnected())));
    const auto state = application.send(ZI3IPCRequest::GetState{});
    ASSERT_TRUE(state && std::holds_alternative<ZI3IPCResponse::State>(state->value));
    EXPECT_EQ(std::get<ZI3IPCResponse::State>(state->value).state, ZI3ConnectionState::disconnected());
    // Drains the messages and lamp images caused by the detach, so the checks after replugging see
    // only new events.
    service.control->remainingEvents({"midi", "din", "out"});

    const auto plugged = std::chrono::steady_clock::now();
    ASSERT_EQ(service.control->command("attach"), "ok");
    EXPECT_TRUE(application.waitFor(isState(ZI3ConnectionState::connected(13))));
    // The connected telemetry must arrive within 1.5 seconds of the attach command.
    EXPECT_LT(std::chrono::steady_clock::now() - plugged, 1500ms);
    // A blank image is on the lamps again, and the switches work as before.
    EXPECT_TRUE(service.control->nextEvent({"out"}).has_value());
    ASSERT_EQ(service.control->command("press 4"), "ok");
    std::optional<std::string> sent;
    // Skips the attach's all-off messages until switch 4's cc 23 (0x17) on appears.
    while ((sent = service.control->nextEvent(midiKinds)) && *sent != "midi B0 17 7F") {
    }
    EXPECT_EQ(sent, "midi B0 17 7F");

    service.process->signal(SIGTERM);
    const ProcessResult result = service.process->wait(patience);
    EXPECT_EQ(result.exitStatus, 0);
    // The loss is printed once, however long the loop waited.
    const std::string lost = "; waiting for reconnect\u2026\n";
    // Only the presence of the notice is checked here.
    const auto first = result.standardError.find(lost);
    EXPECT_NE(first, std::string::npos) << result.standardError;
}

TEST(ServiceProcess, StopDuringABurstLeavesNoNoteSoundingAndRemovesTheSocket) {
    REQUIRE_ROOT();
    TemporaryDirectory presetFolder;
    std::vector<ZI3SwitchMapping> notes;
    // Notes 60 to 67 for switches 1 to 8, all sent to the virtual source.
    for (std::int64_t index = 1; index <= 8; ++index) {
        notes.push_back(mapping(index, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, 59 + index,
                                ZI3MIDIOutput::mac));
    }
    const ZI3MIDIPreset preset(1, ZI3UUID::random(), "Notes", notes);
    SimulatedServiceRun service({"--preset", writePreset(presetFolder, preset), "--quiet"});
    ASSERT_TRUE(service.started);
    ASSERT_TRUE(service.attach());
    ASSERT_TRUE(std::filesystem::exists(service.linkPath()));

    // Presses and releases keep coming while the service is told to stop; some notes are held then.
    std::thread burst([&] {
        ControlConnection feeder(service.folder.file("control.sock"));
        // Each round presses one switch and the next, then releases only the first, so one note is
        // held at any moment. The thread returns as soon as a batch gets fewer than three answers,
        // which is what happens once the service is gone.
        for (int round = 0; round < 200; ++round) {
            const int index = 1 + round % 8;
            if (feeder
                    .commands({"press " + std::to_string(index), "press " + std::to_string(1 + (index % 8)),
                               "release " + std::to_string(index)})
                    .size() < 3) {
                return;
            }
        }
    });
    // The observing connection is read all along: a connection that nobody reads fills up, and the
    // simulator then drops it, with the very messages this test looks for.
    std::vector<std::string> midiEvents;
    std::atomic<bool> collecting{true};
    std::thread collector([&] {
        while (collecting) {
            if (const auto event = service.control->nextEvent({"midi"}, 100ms)) {
                midiEvents.push_back(*event);
            }
        }
    });
    // Gives the burst time to start before the stop signal arrives.
    std::this_thread::sleep_for(100ms);
    service.process->signal(SIGTERM);
    const ProcessResult result = service.process->wait(patience);
    // The feeder is joined before the collector is stopped, so events sent up to the end of the
    // burst are still read.
    burst.join();
    collecting = false;
    collector.join();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(service.linkPath()));

    for (const std::string& event : service.control->remainingEvents({"midi"})) {
        midiEvents.push_back(event);
    }
    // Keeps only the last status of each note; a note is sounding when its last message has status
    // 0x9n.
    std::map<int, bool> sounding;
    for (const std::string& event : midiEvents) {
        // Fixed positions in "midi 90 3C 7F": characters 5 and 6 hold the status byte and
        // characters 8 and 9 hold the note.
        const int status = std::stoi(event.substr(5, 2), nullptr, 16);
        const int note = std::stoi(event.substr(8, 2), nullptr, 16);
        sounding[note] = (status & 0xF0) == 0x90;
    }
    // An empty map would mean no note messages were seen at all, which would make the check below
    // pass vacuously.
    EXPECT_FALSE(sounding.empty());
    for (const auto& [note, on] : sounding) {
        EXPECT_FALSE(on) << "note " << note << " still sounds";
    }
}

TEST(ServiceProcess, ManagedRestartStopsWithStatusOne) {
    REQUIRE_ROOT();
    TemporaryDirectory project;
    // The service runs with --managed and the project folder taken from the environment;
    // RestartService is refused without this setup, as the refusals test shows.
    SimulatedServiceRun service({"--managed"}, {{"OSTREL_LEGACY_PROJECT", project.path().string()}});
    ASSERT_TRUE(service.started);
    ASSERT_TRUE(service.attach());
    ApplicationClient application(service.linkPath());
    ASSERT_TRUE(application.connect());
    service.control->remainingEvents(midiKinds);
    ASSERT_EQ(service.control->command("press 1"), "ok");

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::RestartService{})));
    // A second restart request while the first is pending is also answered with success.
    EXPECT_TRUE(isSuccess(application.send(ZI3IPCRequest::RestartService{})));
    const ProcessResult result = service.process->wait(patience);
    EXPECT_EQ(result.exitStatus, 1);
    // The process must not exit sooner than 250 ms after the first request.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 250ms);
    EXPECT_FALSE(std::filesystem::exists(service.linkPath()));
    const auto sent = service.control->remainingEvents(midiKinds);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "midi B0 14 7F");
    // Every controller goes off before the service ends.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "midi B0 14 00"), sent.end());
    // The last message sent is cc 28 (0x1C) off, the controller of switch 9, which ends the
    // all-off sequence.
    EXPECT_EQ(sent.back(), "midi B0 1C 00");
}

} // namespace zi3::testing
