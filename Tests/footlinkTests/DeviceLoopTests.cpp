/*
 * Checks the device loop that repeatedly opens a controller session, feeds its events to the
 * bridge and logs why each attempt ended, and checks the startup banner. A Script describes one
 * attempt; ScriptedSession replays it by logging an open line, optionally calling the ready
 * handler with a lamp writer, passing the events on and then rethrowing its ending. runScripts
 * drives zi3::runDeviceLoop with an opener that pops one Script per attempt, a zero delay between
 * attempts and a condition that keeps the loop going only while scripts remain. It returns the
 * recorded output and error text, while the fixture's outside object records what the bridge sent.
 */
#include "BridgeTestSupport.h"
#include "DeviceLoop.h"
#include "LiveService.h"
#include "ZI3TransportError.h"

#include <deque>
#include <gtest/gtest.h>

using namespace bridgetest;

namespace {

// One scripted controller connection: optionally ready, then events, then the failure that ends it.
struct Script {
    // When false, the opener throws noDevice before any session exists, so run is never reached.
    bool opens = true;
    // When false, ready is never called, so the session ends while still handshaking and has no
    // lamp writer.
    bool ready = true;
    std::vector<ZI3Event> events;
    // Must hold an exception whenever opens is true, because run rethrows it unconditionally.
    // Absent scripts leave it null, which is harmless since they never reach run.
    std::exception_ptr ending;
};

class ScriptedSession final : public ControllerSession {
public:
    ScriptedSession(Script script, std::shared_ptr<Outside> outside)
        : m_script(std::move(script)), m_outside(std::move(outside)) {}
    // Run never returns normally, so every session ends in a failure that the loop must report.
    void run(const ControllerSessionHandlers& handlers) override {
        handlers.log("Opened Rig Kontrol 3");
        if (m_script.ready) {
            handlers.ready(lampWriter(m_outside));
        }
        for (const ZI3Event& event : m_script.events) {
            handlers.event(event);
        }
        std::rethrow_exception(m_script.ending);
    }

private:
    Script m_script;
    std::shared_ptr<Outside> m_outside;
};

struct LoopRun {
    std::string output;
    std::string errors;
};

LoopRun runScripts(BridgeFixture& fixture, std::deque<Script> scripts) {
    RecordedLines lines;
    // Each call consumes the front script, so the queue order is the order of the attempts.
    const auto open = [&]() -> std::unique_ptr<ControllerSession> {
        Script script = std::move(scripts.front());
        scripts.pop_front();
        if (!script.opens) {
            throw ZI3TransportError::noDevice();
        }
        return std::make_unique<ScriptedSession>(std::move(script), fixture.outside);
    };
    // The zero delay makes retries immediate, and the last argument stops the loop once every
    // script has been used.
    zi3::runDeviceLoop(*fixture.bridge, open, lines, std::chrono::milliseconds(0),
                       [&] { return !scripts.empty(); });
    return {lines.output.str(), lines.errors.str()};
}

std::exception_ptr lost() {
    return std::make_exception_ptr(ZI3TransportError::disconnected());
}

} // namespace

TEST(DeviceLoop, PrintsEachDistinctFailureOnceAndAgainAfterAConnection) {
    BridgeFixture fixture;
    const Script absent{false, false, {}, nullptr};
    // A failure that is no transport error is printed with its own text.
    const Script connectedThenLost{true,
                                   true,
                                   {ZI3SwitchPressed{1}},
                                   std::make_exception_ptr(std::runtime_error("Read failed: stalled"))};
    // Traced: the first absent attempt prints one line and the next two print nothing, because the
    // failure is the same. The connection logs "Opened" and then prints the lost line. The absent
    // attempt after it is printed again, since a connection came in between, and the final absent
    // attempt is not printed.
    const LoopRun run = runScripts(fixture, {absent, absent, absent, connectedThenLost, absent, absent});

    // The same reconnect description the loop prints for noDevice, followed by "; waiting for
    // reconnect" and a horizontal ellipsis.
    const std::string absentLine =
        ZI3TransportError::noDevice().reconnectDescription() + "; waiting for reconnect\u2026\n";
    const std::string lostLine = "Read failed: stalled; waiting for reconnect\u2026\n";
    EXPECT_EQ(run.errors, absentLine + "Opened Rig Kontrol 3\n" + lostLine + absentLine);
    // Only the one script that reached ready put the ready line on standard output.
    EXPECT_EQ(run.output, std::string(zi3::controllerReadyLine) + "\n");
}

TEST(DeviceLoop, SessionStartsWithAllOffAndEndsDisconnected) {
    BridgeFixture fixture;
    fixture.outside->clear();
    const Script session{true, true, {ZI3SwitchPressed{2}}, lost()};
    runScripts(fixture, {session});

    // Nine controllers off at the start, the press, and nine off again when the controller is lost.
    ASSERT_EQ(fixture.outside->computer.size(), 19u);
    // Under the factory default, switch 2 sends ch1 CC21, so index 9, just after the nine offs, is
    // CC21 at 127. Index 10 starts the closing offs at CC20, so the offs run from CC20 upward.
    EXPECT_EQ(fixture.outside->computer[9], (Bytes{0xB0, 21, 127}));
    EXPECT_EQ(fixture.outside->computer[10], (Bytes{0xB0, 20, 0}));
    // The bridge reports the disconnection both as the last telemetry event and through a state
    // request.
    EXPECT_EQ(fixture.outside->telemetry.back(),
              ZI3TelemetryEvent(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::disconnected()}));
    EXPECT_TRUE(
        std::holds_alternative<ZI3IPCResponse::State>(fixture.request(ZI3IPCRequest::GetState{}).value));
    EXPECT_EQ(std::get<ZI3IPCResponse::State>(fixture.request(ZI3IPCRequest::GetState{}).value).state,
              ZI3ConnectionState::disconnected());
}

TEST(DeviceLoop, EventsBeforeTheReadyNoticeSkipLampsAndRefuseMIDIOut) {
    BridgeFixture fixture(preset(
        "Out", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 20, ZI3MIDIOutput::din)}));
    fixture.outside->clear();
    // Not ready, so the press on switch 1 arrives before any lamp writer exists, and its DIN
    // output must fail with the error below.
    const Script handshaking{true, false, {ZI3SwitchPressed{1}}, lost()};
    runScripts(fixture, {handshaking});
    EXPECT_TRUE(fixture.outside->images.empty());
    EXPECT_NE(fixture.errors.str().find("MIDI output failed: MIDI OUT requires a connected pedal\n"),
              std::string::npos);
}

TEST(StartupBanner, ListsPresetSwitchesInIndexOrderAndThePedal) {
    // The switches are given in the order 3, 1, 2, but the banner must list them 1, 2, 3. The
    // trailing 2 in switch 2's mapping shows up as ch2.
    auto shown = preset(
        "Stage", {switchMapping(3, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, 60),
                  switchMapping(1, ZI3MIDIAction::programChange, ZI3SwitchBehavior::momentary, 5),
                  switchMapping(2, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 64, ZI3MIDIOutput::mac, 2)});
    EXPECT_EQ(zi3::startupBanner(shown),
              "CoreMIDI source created: Rig Kontrol 3 MIDI\n"
              "Preset: Stage\n"
              "Switch 1: ch1 programChange 5, momentary\n"
              "Switch 2: ch2 cc 64, toggle\n"
              "Switch 3: ch1 note 60, momentary\n"
              "Keep this process running while using your DAW. Control-C stops the bridge.\n");

    auto inverted = ZI3MIDIPreset::zi3FactoryDefault();
    // Inverting the expression mapping reverses only the MIDI side of the pedal line: raw 40...613
    // becomes MIDI 127...0.
    inverted.expression->inverted = true;
    const std::string banner = zi3::startupBanner(inverted);
    EXPECT_NE(banner.find("Preset: ZI3 Factory Default\nSwitch 1: ch1 cc 20, momentary\n"),
              std::string::npos);
    EXPECT_NE(
        banner.find("Switch 9: ch1 cc 28, momentary\nExpression: ch1 CC11, raw 40...613 -> MIDI 127...0\n"),
        std::string::npos);
}
