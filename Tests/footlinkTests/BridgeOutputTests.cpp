/*
 * Tests the bridge that turns controller events and IPC requests into MIDI messages, lamp images,
 * telemetry and printed log lines. BridgeFixture wraps a bridge with a fake outside world,
 * `outside`, which records computer and DIN messages, lamp images, telemetry, scheduled callbacks
 * and exit codes. Its failComputer, failDIN and failLamps flags make a path fail. The tests drive
 * it with connect, press, release, handle and request. The first group follows the switch, pedal,
 * reset and stop paths; the second answers IPC requests, including a client on the service socket
 * and a shared audio session that needs root.
 */
#include "../ZI3USBTransportTests/FakeSharedControlPeer.h"
#include "BridgeTestSupport.h"
#include "Link/ZI3IPCClient.h"
#include "ZI3SharedAudioStatus.h"
#include "ZI3SharedUSBSession.h"

#include <cmath>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace bridgetest;
using Telemetry = std::vector<ZI3TelemetryEvent>;

namespace {

// Gives the output's JSON text for SCOPED_TRACE labels.
std::string outputName(ZI3MIDIOutput output) {
    return std::string(zi3::jsonText(output));
}

} // namespace

TEST(BridgeOutput, MomentaryPressAndReleaseReachTheSwitchOutputWithLampAndTelemetry) {
    // A momentary CC mapping for switch 1, sent to one output per row. The row says which
    // recorders must receive it and which prefix the log lines carry.
    struct Row {
        ZI3MIDIOutput output;
        bool toComputer;
        bool toDIN;
        std::string prefix;
    };
    const std::vector<Row> rows = {
        {ZI3MIDIOutput::mac, true, false, "[Mac] "},
        {ZI3MIDIOutput::din, false, true, "[MIDI OUT] "},
        {ZI3MIDIOutput::both, true, true, "[Both] "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(outputName(row.output));
        BridgeFixture fixture(preset(
            "One", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 20, row.output)}));
        fixture.connect();
        fixture.press(1);
        fixture.release(1);

        // On channel 1 (status 0xB0) a momentary CC sends 127 on press and 0 on release.
        const std::vector<Bytes> sent = {{0xB0, 20, 127}, {0xB0, 20, 0}};
        EXPECT_EQ(fixture.outside->computer, row.toComputer ? sent : std::vector<Bytes>{});
        EXPECT_EQ(fixture.outside->din, row.toDIN ? sent : std::vector<Bytes>{});
        // Each message's dispatch telemetry comes before its switch event. switchEvent takes the
        // switch index, whether it is pressed, and whether its lamp is lit.
        const Telemetry expected = {
            dispatched(sent[0], row.prefix + "MIDI ch1 CC20 = 127", 1),
            switchEvent(1, true, true),
            dispatched(sent[1], row.prefix + "MIDI ch1 CC20 = 0", 1),
            switchEvent(1, false, false),
        };
        EXPECT_EQ(fixture.outside->telemetry, expected);
        ASSERT_EQ(fixture.outside->images.size(), 2u);
        EXPECT_TRUE(fixture.outside->images[0].isPhysicalLightOn(1));
        EXPECT_FALSE(fixture.outside->images[1].isPhysicalLightOn(1));
        // Each MIDI line is followed by the lamp change it caused.
        EXPECT_EQ(fixture.output.str(), row.prefix + "MIDI ch1 CC20 = 127\nLED 1 -> ON\n" + row.prefix +
                                            "MIDI ch1 CC20 = 0\nLED 1 -> OFF\n");
        EXPECT_EQ(fixture.errors.str(), "");
    }
}

TEST(BridgeOutput, QuietPrintsNeitherMIDINorLampLog) {
    // The third constructor argument makes the bridge quiet. MIDI is still sent, but nothing is
    // printed.
    BridgeFixture fixture(ZI3MIDIPreset::zi3FactoryDefault(), false, true);
    fixture.connect();
    fixture.press(3);
    fixture.release(3);
    EXPECT_EQ(fixture.outside->computer.size(), 2u);
    EXPECT_EQ(fixture.output.str(), "");
}

TEST(BridgeOutput, ToggleLatchesOnFirstPressAndTurnsOffOnSecond) {
    BridgeFixture fixture(
        preset("Toggle", {switchMapping(2, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30)}));
    fixture.connect();
    for (int round = 0; round < 2; ++round) {
        fixture.press(2);
        fixture.release(2);
    }
    EXPECT_EQ(fixture.outside->computer, (std::vector<Bytes>{{0xB0, 30, 127}, {0xB0, 30, 0}}));
    // A toggle keeps its lamp lit when released after the first press, and sends 0 only on the
    // second press.
    const Telemetry expected = {
        dispatched({0xB0, 30, 127}, "[Mac] MIDI ch1 CC30 = 127", 2),
        switchEvent(2, true, true),
        switchEvent(2, false, true),
        dispatched({0xB0, 30, 0}, "[Mac] MIDI ch1 CC30 = 0", 2),
        switchEvent(2, true, false),
        switchEvent(2, false, false),
    };
    EXPECT_EQ(fixture.outside->telemetry, expected);
}

TEST(BridgeOutput, SwitchesSharingAnAddressShareTheirLamp) {
    BridgeFixture fixture(
        preset("Shared", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30),
                          switchMapping(4, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30)}));
    fixture.connect();
    fixture.press(1);
    // Pressing switch 1 also lights switch 4, whose event is reported before switch 1's own.
    const Telemetry expected = {
        dispatched({0xB0, 30, 127}, "[Mac] MIDI ch1 CC30 = 127", 1),
        switchEvent(4, false, true),
        switchEvent(1, true, true),
    };
    EXPECT_EQ(fixture.outside->telemetry, expected);
    ASSERT_EQ(fixture.outside->images.size(), 1u);
    EXPECT_TRUE(fixture.outside->images[0].isPhysicalLightOn(4));
}

TEST(BridgeOutput, FailedPublishIsReportedAndStopsOnlyWhatComesAfterIt) {
    struct Row {
        // Each row gives the output, which side fails, whether a controller is connected, how many
        // computer messages must still go out, and the failure text.
        std::string name;
        ZI3MIDIOutput output;
        bool failComputer;
        bool failDIN;
        bool connected;
        std::size_t computerMessages;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {"both with the computer side failing never reaches MIDI OUT", ZI3MIDIOutput::both, true, false, true,
         0, "MIDI output failed: Publish MIDI event failed (OSStatus -50)"},
        {"both with MIDI OUT failing has reached the computer", ZI3MIDIOutput::both, false, true, true, 1,
         "MIDI output failed: Rig Kontrol 3 disconnected"},
        {"MIDI OUT without a controller", ZI3MIDIOutput::din, false, false, false, 0,
         "MIDI output failed: MIDI OUT requires a connected pedal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BridgeFixture fixture(preset(
            "One", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 20, row.output)}));
        if (row.connected) {
            fixture.connect();
        }
        // Clears what connect sent, so only the press's effects are counted.
        fixture.outside->clear();
        fixture.errors.str("");
        fixture.outside->failComputer = row.failComputer;
        fixture.outside->failDIN = row.failDIN;
        fixture.press(1);

        // For "both", the computer side is sent before MIDI OUT. A computer failure stops before
        // MIDI OUT, while a MIDI OUT failure comes after one computer message has gone out.
        EXPECT_EQ(fixture.outside->computer.size(), row.computerMessages);
        EXPECT_TRUE(fixture.outside->din.empty());
        // The lamp still follows the foot.
        EXPECT_EQ(fixture.outside->telemetry, (Telemetry{failed(row.failure), switchEvent(1, true, true)}));
        EXPECT_EQ(fixture.errors.str(), row.failure + "\n");
    }
}

TEST(BridgeOutput, SessionStartSendsEveryControlChangeOffAndBlanksTheLamps) {
    BridgeFixture fixture;
    // With no controller attached, sessionReady alone must produce the all-off, the blank image
    // and the connected state.
    fixture.bridge->reset(false, false);
    fixture.bridge->sessionReady(lampWriter(fixture.outside));

    std::vector<Bytes> allOff;
    // Controllers 20 to 28 are the nine switch CCs of the default preset (switch 1 is CC20, switch
    // 9 is CC28).
    for (std::uint8_t controller = 20; controller <= 28; ++controller) {
        allOff.push_back({0xB0, controller, 0});
    }
    EXPECT_EQ(fixture.outside->computer, allOff);
    ASSERT_EQ(fixture.outside->images.size(), 1u);
    EXPECT_EQ(fixture.outside->images[0], ZI3LightState());
    EXPECT_EQ(fixture.outside->telemetry.back(),
              ZI3TelemetryEvent(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)}));
    // The all-off at session start is not logged.
    EXPECT_EQ(fixture.output.str(), "");
}

TEST(BridgeOutput, DisconnectionIsBroadcastAndAnsweredUntilTheNextReadyNotice) {
    BridgeFixture fixture;
    fixture.connect();
    EXPECT_TRUE(
        std::holds_alternative<ZI3IPCResponse::State>(fixture.request(ZI3IPCRequest::GetState{}).value));
    const auto state = [&] {
        return std::get<ZI3IPCResponse::State>(fixture.request(ZI3IPCRequest::GetState{}).value).state;
    };
    EXPECT_EQ(state(), ZI3ConnectionState::connected(13));

    // reset(false, true) is what broadcasts the disconnected state in this test.
    fixture.bridge->reset(false, true);
    EXPECT_EQ(fixture.outside->telemetry.back(),
              ZI3TelemetryEvent(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::disconnected()}));
    EXPECT_EQ(state(), ZI3ConnectionState::disconnected());
    // While disconnected, a lamp test is refused even with a valid mask.
    EXPECT_EQ(errorText(fixture.request(ZI3IPCRequest::TestLights{0xFFFF})),
              "Invalid LED mask or pedal disconnected");

    // The state reads as connected again only after the next ready notice.
    fixture.bridge->sessionReady(lampWriter(fixture.outside));
    EXPECT_EQ(state(), ZI3ConnectionState::connected(13));
}

TEST(BridgeOutput, LampFailureOnTheSwitchPathIsPrintedAndNotBroadcast) {
    BridgeFixture fixture;
    fixture.connect();
    fixture.outside->failLamps = true;
    fixture.press(1);
    EXPECT_EQ(fixture.outside->computer.size(), 1u);
    // A failed lamp write on the switch path is printed, but neither the failure nor the switch
    // event appears in telemetry, while the MIDI message still goes out.
    EXPECT_EQ(fixture.errors.str(), "Hardware light output failed: lamp pipe stalled\n");
    EXPECT_EQ(fixture.outside->telemetry,
              (Telemetry{dispatched({0xB0, 20, 127}, "[Mac] MIDI ch1 CC20 = 127", 1)}));

    fixture.bridge->reset(false, true);
    fixture.bridge->sessionReady(lampWriter(fixture.outside));
    // A lamp failure at session start is printed with its own initialization prefix.
    EXPECT_NE(fixture.errors.str().find("Hardware light initialization failed: lamp pipe stalled\n"),
              std::string::npos);
}

TEST(BridgeOutput, ResetSwitchRestoresTogglesOnceWhileHeld) {
    auto resetPreset = preset("Reset", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30)});
    // Switch 9 becomes the reset switch of this preset.
    resetPreset.resetSwitchIndex = 9;
    BridgeFixture fixture(resetPreset);
    fixture.connect();
    fixture.press(1);
    fixture.release(1);
    fixture.outside->clear();

    // Pressing the reset switch turns the latched toggle off (tagged nullopt, no switch caused
    // it), reports all nine switches unlit, then TogglesReset, then lights switch 9 itself.
    fixture.press(9);
    EXPECT_EQ(fixture.outside->computer, (std::vector<Bytes>{{0xB0, 30, 0}}));
    Telemetry expected = {dispatched({0xB0, 30, 0}, "[Mac] MIDI ch1 CC30 = 0", std::nullopt)};
    for (std::int64_t index = 1; index <= 9; ++index) {
        expected.push_back(switchEvent(index, false, false));
    }
    expected.push_back(ZI3TelemetryEvent::TogglesReset{});
    expected.push_back(switchEvent(9, true, true));
    EXPECT_EQ(fixture.outside->telemetry, expected);
    ASSERT_FALSE(fixture.outside->images.empty());
    EXPECT_TRUE(fixture.outside->images.back().isPhysicalLightOn(9));
    EXPECT_FALSE(fixture.outside->images.back().isPhysicalLightOn(1));

    fixture.outside->clear();
    // A second press while switch 9 is still held does nothing at all.
    fixture.press(9);
    EXPECT_TRUE(fixture.outside->computer.empty());
    EXPECT_TRUE(fixture.outside->images.empty());
    EXPECT_TRUE(fixture.outside->telemetry.empty());

    // The release only reports the switch; no MIDI goes out.
    fixture.release(9);
    EXPECT_TRUE(fixture.outside->computer.empty());
    EXPECT_EQ(fixture.outside->telemetry, (Telemetry{switchEvent(9, false, false)}));
}

TEST(BridgeOutput, ResetSwitchWithAFailingOutputKeepsTheToggleMemory) {
    auto resetPreset = preset(
        "Reset", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30, ZI3MIDIOutput::mac),
                  switchMapping(2, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 31, ZI3MIDIOutput::din)});
    resetPreset.resetSwitchIndex = 9;
    BridgeFixture fixture(resetPreset);
    fixture.connect();
    // Latches both toggles on, one on each output.
    for (const std::int64_t index : {1, 2}) {
        fixture.press(index);
        fixture.release(index);
    }
    fixture.outside->clear();

    fixture.outside->failDIN = true;
    fixture.press(9);
    // The message that could go out went out.
    EXPECT_EQ(fixture.outside->computer, (std::vector<Bytes>{{0xB0, 30, 0}}));
    // MIDI OUT fails for switch 2, then the reset as a whole is reported as failed.
    const Telemetry expected = {
        dispatched({0xB0, 30, 0}, "[Mac] MIDI ch1 CC30 = 0", std::nullopt),
        failed("MIDI output failed: Rig Kontrol 3 disconnected"),
        failed("Some MIDI outputs could not be reset. Reconnect the destination and retry Reset Toggles."),
        switchEvent(9, true, true),
    };
    EXPECT_EQ(fixture.outside->telemetry, expected);
    ASSERT_EQ(fixture.outside->images.size(), 1u);
    // Both lamps stay lit, since the engine keeps its toggle state when the reset fails.
    EXPECT_TRUE(fixture.outside->images[0].isPhysicalLightOn(1));
    EXPECT_TRUE(fixture.outside->images[0].isPhysicalLightOn(2));

    // The engine is back where it was before the reset: both toggles are still on.
    fixture.outside->failDIN = false;
    fixture.outside->clear();
    // Switch 2 sends its off message, which proves it was still latched on.
    fixture.press(2);
    EXPECT_EQ(fixture.outside->din, (std::vector<Bytes>{{0xB0, 31, 0}}));
}

TEST(BridgeOutput, NavigationSwitchSendsNoMIDIAndIsReleasedOnItsOwnPath) {
    // In defaultDynamic switch 5 is a navigation switch. It sends no MIDI, and a repeated press
    // while held adds no telemetry.
    BridgeFixture fixture(ZI3MIDIPreset::defaultDynamic());
    fixture.connect();
    fixture.press(5);
    fixture.press(5);
    EXPECT_TRUE(fixture.outside->computer.empty());
    EXPECT_EQ(fixture.outside->telemetry, (Telemetry{switchEvent(5, true, true)}));

    // The application activates a preset in which switch 5 is an ordinary switch while it is held.
    auto calibrated = ZI3MIDIPreset::defaultDynamic();
    // Clearing both navigation indexes makes switch 5 an ordinary switch in the new preset.
    calibrated.prevSwitchIndex.reset();
    calibrated.nextSwitchIndex.reset();
    ASSERT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetPreset{calibrated})));
    fixture.outside->clear();
    // The release still takes the navigation path it was pressed on, so it sends no MIDI under the
    // new mapping.
    fixture.release(5);
    EXPECT_TRUE(fixture.outside->computer.empty());
    EXPECT_EQ(fixture.outside->telemetry, (Telemetry{switchEvent(5, false, false)}));
    ASSERT_EQ(fixture.outside->images.size(), 1u);
    EXPECT_FALSE(fixture.outside->images[0].isPhysicalLightOn(5));
}

TEST(BridgeOutput, PedalIsReportedWithAndWithoutAnExpressionMapping) {
    // Each row gives the raw pedal value and the position and MIDI value it must turn into, with
    // or without the expression mapping.
    struct Row {
        std::string name;
        bool mapped;
        std::uint16_t raw;
        double position;
        std::uint8_t midiValue;
    };
    const std::vector<Row> rows = {
        {"unmapped at rest", false, 0, 0.0, 0},
        {"unmapped half way rounds half up", false, 512, 0.5, 64},
        {"unmapped at the sensor's end", false, 1024, 1.0, 127},
        {"unmapped beyond the sensor's end", false, 60000, 1.0, 127},
        {"mapped at the calibrated top", true, 613, 1.0, 127},
        {"mapped below the calibrated bottom", true, 10, 0.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto startPreset = ZI3MIDIPreset::zi3FactoryDefault();
        if (!row.mapped) {
            startPreset.expression.reset();
        }
        BridgeFixture fixture(startPreset);
        fixture.connect();
        // Channel 3 is the pedal. The position passed in (0.0) is ignored; the bridge computes its
        // own from the raw value.
        fixture.bridge->handle(ZI3AnalogChanged{3, row.raw, 0.0});
        Telemetry expected = {ZI3TelemetryEvent::PedalEvent{row.raw, row.position, row.midiValue}};
        if (row.mapped) {
            const std::string description = "[Mac] MIDI ch1 CC11 = " + std::to_string(row.midiValue);
            // A pedal message is tagged 0 instead of a switch number, and it goes out on CC11.
            expected.push_back(dispatched({0xB0, 11, row.midiValue}, description, 0));
        }
        EXPECT_EQ(fixture.outside->telemetry, expected);
    }
}

TEST(BridgeOutput, StopSendsAllOffStopsTheServerAndIgnoresEverythingAfter) {
    BridgeFixture fixture;
    fixture.connect();
    fixture.press(1);
    fixture.outside->clear();
    // The socket file exists while the bridge runs.
    ASSERT_TRUE(std::filesystem::exists(fixture.folder.file("service.sock")));

    // Stopping sends the nine-CC all-off, blanks the lamps, exits with status 0 and removes the
    // socket.
    fixture.bridge->stopAndExit(0);
    EXPECT_EQ(fixture.outside->computer.size(), 9u);
    EXPECT_EQ(fixture.outside->computer.front(), (Bytes{0xB0, 20, 0}));
    ASSERT_EQ(fixture.outside->images.size(), 1u);
    EXPECT_EQ(fixture.outside->images[0], ZI3LightState());
    EXPECT_EQ(fixture.outside->exits, std::vector<int>{0});
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.file("service.sock")));

    fixture.outside->clear();
    // After stopping, presses, reconnection and pedal moves produce no output of any kind.
    fixture.press(2);
    fixture.bridge->reset(false, true);
    fixture.bridge->sessionReady(lampWriter(fixture.outside));
    fixture.bridge->handle(ZI3AnalogChanged{3, 300, 0.5});
    EXPECT_TRUE(fixture.outside->computer.empty());
    EXPECT_TRUE(fixture.outside->images.empty());
    EXPECT_TRUE(fixture.outside->telemetry.empty());
}

TEST(BridgeRequests, RefusalsAnswerTheirTextAndChangeNothing) {
    auto withoutPedal = ZI3MIDIPreset::zi3FactoryDefault();
    withoutPedal.expression.reset();
    // NaN and infinity must be refused like any other position outside 0 to 1.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        std::string name;
        ZI3MIDIPreset preset;
        ZI3IPCRequest request;
        std::string text;
    };
    const std::string badPosition = "Invalid expression position or expression disabled";
    // Each row pairs a preset and a request the bridge must refuse, with the exact refusal text.
    const std::vector<Row> rows = {
        {"switch 0", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetSwitch{0, true}, "Invalid switch"},
        {"switch 10", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetSwitch{10, false},
         "Invalid switch"},
        {"position above 1", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetExpression{1.5},
         badPosition},
        {"negative position", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetExpression{-0.1},
         badPosition},
        {"NaN position", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetExpression{notANumber},
         badPosition},
        {"infinite position", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetExpression{infinity},
         badPosition},
        {"pedal disabled", withoutPedal, ZI3IPCRequest::SetExpression{0.5}, badPosition},
        {"lamp test without controller", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::TestLights{1},
         "Invalid LED mask or pedal disconnected"},
        {"restart outside the installed service", ZI3MIDIPreset::zi3FactoryDefault(),
         ZI3IPCRequest::RestartService{}, "Restart is available only for the installed MIDI service."},
        {"audio state", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::GetAudioState{},
         "Combined MIDI and Audio is not running."},
        {"calibration with pedal disabled", withoutPedal, ZI3IPCRequest::SetCalibration{{100, 900, false}},
         "Expression pedal disabled in active preset"},
        {"reset presets", ZI3MIDIPreset::zi3FactoryDefault(), ZI3IPCRequest::SetResetPresets{{}},
         "MIDI input is not included in this edition."},
        {"reset trigger", ZI3MIDIPreset::zi3FactoryDefault(),
         ZI3IPCRequest::ConfigureResetTrigger{ZI3ResetTrigger(true, ZI3MIDIAction::cc, 16, 111)},
         "MIDI input is not included in this edition."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BridgeFixture fixture(row.preset);
        // Clears the recorders, so the checks below count only what the refused request did.
        fixture.outside->clear();
        EXPECT_EQ(errorText(fixture.request(row.request)), row.text);
        EXPECT_TRUE(fixture.outside->computer.empty());
        EXPECT_TRUE(fixture.outside->telemetry.empty());
        EXPECT_TRUE(fixture.outside->scheduled.empty());
        // Refusal leaves the active preset as it was.
        EXPECT_EQ(std::get<ZI3IPCResponse::Preset>(fixture.request(ZI3IPCRequest::GetPreset{}).value).preset,
                  row.preset);
    }
}

TEST(BridgeRequests, SetSwitchActsExactlyAsTheFoot) {
    BridgeFixture fixture;
    fixture.connect();
    // Switch 9 of the default preset is CC28, and the request sends the same press and release a
    // foot would.
    EXPECT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetSwitch{9, true})));
    EXPECT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetSwitch{9, false})));
    EXPECT_EQ(fixture.outside->computer, (std::vector<Bytes>{{0xB0, 28, 127}, {0xB0, 28, 0}}));
    EXPECT_EQ(fixture.outside->telemetry.back(), switchEvent(9, false, false));
}

TEST(BridgeRequests, SetExpressionMovesThePedalOverTheCalibratedRange) {
    struct Row {
        std::string name;
        bool inverted;
        double position;
        std::uint16_t raw;
        std::uint8_t midiValue;
    };
    const std::vector<Row> rows = {
        {"bottom", false, 0.0, 100, 0},
        {"quarter rounds the raw value", false, 0.25, 300, 32},
        {"negative zero counts as zero", false, -0.0, 100, 0},
        {"top", false, 1.0, 900, 127},
        {"inverted bottom is the raw maximum", true, 0.0, 900, 0},
        {"inverted top is the raw minimum", true, 1.0, 100, 127},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto startPreset = ZI3MIDIPreset::zi3FactoryDefault();
        startPreset.expression->rawMinimum = 100;
        startPreset.expression->rawMaximum = 900;
        startPreset.expression->inverted = row.inverted;
        BridgeFixture fixture(startPreset);
        fixture.connect();
        ASSERT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetExpression{row.position})));
        ASSERT_FALSE(fixture.outside->telemetry.empty());
        // The pedal event is the first telemetry the request produces.
        const auto& pedal = std::get<ZI3TelemetryEvent::PedalEvent>(fixture.outside->telemetry[0].value);
        EXPECT_EQ(pedal.raw, row.raw);
        EXPECT_EQ(pedal.midiValue, row.midiValue);
        EXPECT_EQ(fixture.outside->computer, (std::vector<Bytes>{{0xB0, 11, row.midiValue}}));
    }
}

TEST(BridgeRequests, OnlyTheLatestLampTestRestoresTheLamps) {
    BridgeFixture fixture;
    fixture.connect();
    fixture.press(1);
    fixture.outside->clear();

    // Two lamp tests in a row schedule two restores, each 4000 ms later. Running both restores the
    // lamps only once, so three images result.
    ASSERT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::TestLights{0xFFFF})));
    ASSERT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::TestLights{0x0000})));
    ASSERT_EQ(fixture.outside->scheduled.size(), 2u);
    EXPECT_EQ(fixture.outside->scheduled[0].first, std::chrono::milliseconds(4000));
    fixture.runScheduled();

    ASSERT_EQ(fixture.outside->images.size(), 3u);
    EXPECT_TRUE(fixture.outside->images[0].isPhysicalLightOn(5));
    EXPECT_FALSE(fixture.outside->images[1].isPhysicalLightOn(1));
    // The restore shows the bridge's own image again: switch 1 is still held.
    EXPECT_TRUE(fixture.outside->images[2].isPhysicalLightOn(1));
    EXPECT_FALSE(fixture.outside->images[2].isPhysicalLightOn(5));

    fixture.outside->failLamps = true;
    // A failing lamp path turns the test into an error answer.
    EXPECT_EQ(errorText(fixture.request(ZI3IPCRequest::TestLights{1})),
              "LED test write failed: lamp pipe stalled");
}

TEST(BridgeRequests, DisplayTextIsKeptWithoutAControllerAndWrittenWithOne) {
    BridgeFixture fixture;
    // Without a controller the text is accepted and kept, then written in the image at the next
    // ready notice.
    EXPECT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetDisplay{"A12"})));
    fixture.bridge->sessionReady(lampWriter(fixture.outside));
    ASSERT_EQ(fixture.outside->images.size(), 1u);
    ZI3LightState expected;
    expected.setDisplay("A12");
    EXPECT_EQ(fixture.outside->images[0], expected);

    fixture.outside->failLamps = true;
    EXPECT_EQ(errorText(fixture.request(ZI3IPCRequest::SetDisplay{"B"})),
              "Failed to write display: lamp pipe stalled");
}

TEST(BridgeRequests, CalibrationIsReadAndReplacedThroughTheActivePreset) {
    auto withoutPedal = ZI3MIDIPreset::zi3FactoryDefault();
    withoutPedal.expression.reset();
    BridgeFixture unmapped(withoutPedal);
    // With the pedal unmapped, GetCalibration answers the default 40 to 613, not inverted.
    EXPECT_EQ(std::get<ZI3IPCResponse::Calibration>(unmapped.request(ZI3IPCRequest::GetCalibration{}).value)
                  .settings,
              (ZI3CalibrationSettings{40, 613, false}));

    BridgeFixture fixture;
    fixture.connect();
    ASSERT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetCalibration{{200, 700, true}})));
    EXPECT_EQ(std::get<ZI3IPCResponse::Calibration>(fixture.request(ZI3IPCRequest::GetCalibration{}).value)
                  .settings,
              (ZI3CalibrationSettings{200, 700, true}));
    // Replacing the preset refreshes every lamp.
    EXPECT_EQ(fixture.outside->telemetry.size(), 9u);

    // A minimum above the maximum is refused with the prefix, and the stored calibration is left
    // unchanged.
    const std::string refused = errorText(fixture.request(ZI3IPCRequest::SetCalibration{{700, 200, false}}));
    EXPECT_EQ(refused.rfind("Failed to apply calibration: ", 0), 0u) << refused;
    EXPECT_EQ(std::get<ZI3IPCResponse::Calibration>(fixture.request(ZI3IPCRequest::GetCalibration{}).value)
                  .settings,
              (ZI3CalibrationSettings{200, 700, true}));
}

TEST(BridgeRequests, NewPresetReleasesWhatTheOldOneHeldWhereItSentIt) {
    // The old preset sends a note on switch 3 to MIDI OUT only.
    BridgeFixture fixture(preset("Old", {switchMapping(3, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary,
                                                       60, ZI3MIDIOutput::din)}));
    fixture.connect();
    fixture.press(3);
    ASSERT_EQ(fixture.outside->din, (std::vector<Bytes>{{0x90, 60, 127}}));
    fixture.outside->clear();

    const auto next = preset("New", {switchMapping(3, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 20)});
    // Activating the new preset sends that note off (0x80, velocity 0) on MIDI OUT, where the note
    // was sent, then reports all nine switches unlit.
    ASSERT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::SetPreset{next})));
    EXPECT_EQ(fixture.outside->din, (std::vector<Bytes>{{0x80, 60, 0}}));
    EXPECT_TRUE(fixture.outside->computer.empty());
    Telemetry expected = {
        dispatched({0x80, 60, 0}, "[MIDI OUT] MIDI ch1 Note 60 OFF velocity 0", std::nullopt)};
    for (std::int64_t index = 1; index <= 9; ++index) {
        expected.push_back(switchEvent(index, false, false));
    }
    EXPECT_EQ(fixture.outside->telemetry, expected);
    EXPECT_EQ(std::get<ZI3IPCResponse::Preset>(fixture.request(ZI3IPCRequest::GetPreset{}).value).preset,
              next);

    auto invalid = next;
    // An empty name is refused with the validator's own text after the "Invalid preset: " prefix.
    invalid.name = "";
    EXPECT_EQ(errorText(fixture.request(ZI3IPCRequest::SetPreset{invalid})),
              "Invalid preset: Preset name must not be empty");
}

TEST(BridgeRequests, ToggleRequestsResetOrRestoreTheToggles) {
    auto toggles = preset("Toggles", {switchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 30),
                                      switchMapping(2, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 31)});
    // Switch 1's saved state is on, so the restoring requests send 127 while ResetCurrentToggles
    // sends 0.
    toggles.switches[0].initialOn = true;
    struct Row {
        std::string name;
        ZI3IPCRequest request;
        std::uint8_t toggleValue;
    };
    const std::vector<Row> rows = {
        {"reset current toggles turns them off", ZI3IPCRequest::ResetCurrentToggles{}, 0},
        {"recall current preset restores the saved state", ZI3IPCRequest::RecallCurrentPreset{}, 127},
        {"restore toggle defaults restores the saved state", ZI3IPCRequest::RestoreToggleDefaults{}, 127},
        {"reset toggles restores the saved state", ZI3IPCRequest::ResetToggles{}, 127},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BridgeFixture fixture(toggles);
        fixture.connect();
        fixture.press(2);
        fixture.outside->clear();
        ASSERT_TRUE(isSuccess(fixture.request(row.request)));
        ASSERT_FALSE(fixture.outside->computer.empty());
        EXPECT_EQ(fixture.outside->computer.front(), (Bytes{0xB0, 30, row.toggleValue}));
        EXPECT_EQ(fixture.outside->telemetry.back(), ZI3TelemetryEvent(ZI3TelemetryEvent::TogglesReset{}));

        // Once the computer side fails, each of these requests answers the retry text.
        fixture.outside->failComputer = true;
        EXPECT_EQ(errorText(fixture.request(row.request)),
                  "Some MIDI outputs could not be reset. Reconnect the destination and retry Reset Toggles.");
    }
}

TEST(BridgeRequests, RestartIsScheduledOnceAndStopsWithStatusOne) {
    // With the second argument true, RestartService is accepted, unlike the refusal row above.
    BridgeFixture fixture(ZI3MIDIPreset::zi3FactoryDefault(), true);
    fixture.connect();
    EXPECT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::RestartService{})));
    EXPECT_TRUE(isSuccess(fixture.request(ZI3IPCRequest::RestartService{})));
    // The second request schedules nothing more; the single restart waits 250 ms.
    ASSERT_EQ(fixture.outside->scheduled.size(), 1u);
    EXPECT_EQ(fixture.outside->scheduled[0].first, std::chrono::milliseconds(250));
    EXPECT_TRUE(fixture.outside->exits.empty());

    // The scheduled restart exits with status 1 after the nine-CC all-off and removes the socket.
    fixture.runScheduled();
    EXPECT_EQ(fixture.outside->exits, std::vector<int>{1});
    EXPECT_EQ(fixture.outside->computer.size(), 9u);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.file("service.sock")));
}

TEST(BridgeRequests, ClientOnTheSocketGetsItsAnswerAndTheTelemetry) {
    BridgeFixture fixture;
    fixture.connect();
    // A real client on the fixture's socket file. Telemetry reaches it on a separate callback,
    // hence the lock.
    ZI3IPCClient client(fixture.folder.file("service.sock"));
    std::mutex lock;
    std::vector<ZI3TelemetryEvent> received;
    client.setOnTelemetry([&](ZI3TelemetryEvent event) {
        std::lock_guard guard(lock);
        received.push_back(std::move(event));
    });
    ASSERT_TRUE(client.connect(3, 0.05));
    const auto pong = client.send(ZI3IPCRequest::Ping{}, 2.0);
    ASSERT_TRUE(pong.has_value());
    EXPECT_TRUE(std::holds_alternative<ZI3IPCResponse::Pong>(pong->value));

    const auto answer = client.send(ZI3IPCRequest::SetSwitch{2, true}, 2.0);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(isSuccess(*answer));
    const Telemetry expected = {dispatched({0xB0, 21, 127}, "[Mac] MIDI ch1 CC21 = 127", 2),
                                switchEvent(2, true, true)};
    // Polls every 2 ms for up to 5 s until both telemetry events have arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(lock);
            if (received.size() >= expected.size()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard guard(lock);
    EXPECT_EQ(received, expected);
}

TEST(BridgeRequests, AudioStateIsAskedOfASharedSessionWithoutHoldingUpFootPresses) {
    // Opening a shared session needs root; without it the test is skipped.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a shared audio-control session needs root";
    }
    BridgeFixture fixture;
    fixture.connect();
    zi3test::FakeSharedControlPeer peer;
    const std::shared_ptr<ZI3SharedUSBSession> session = ZI3SharedUSBSession::open(peer.path());
    peer.acceptConnection();
    fixture.bridge->setSharedAudioSession(session);
    const auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };

    const std::string record =
        R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":1,"inputPeak":0.5,)"
        R"("outputPeak":0.25,"inputMissing":3,"outputMissing":4,"usbErrors":5})";
    // The request runs on another thread because it blocks until the peer answers.
    auto answered = std::async(std::launch::async,
                               [&fixture] { return fixture.request(ZI3IPCRequest::GetAudioState{}); });
    // The peer reads the status request; the reply must carry the same sequence number.
    const zi3test::PeerFrame asked = peer.readFrame();
    EXPECT_EQ(asked.type, zi3test::FakeSharedControlPeer::statusRequestType);
    // The peer has not answered yet; a foot press goes through all the same.
    fixture.press(1);
    EXPECT_EQ(fixture.outside->computer, (std::vector<Bytes>{{0xB0, 20, 127}}));
    // The answer goes back under the request's sequence, which completes the pending request.
    peer.writeFrame(zi3test::FakeSharedControlPeer::statusType, asked.sequence, bytesOf(record));
    const ZI3IPCResponse response = answered.get();
    ASSERT_TRUE(std::holds_alternative<ZI3IPCResponse::AudioState>(response.value)) << errorText(response);
    // The answer is the record as OstrelAudioStatus::decode reads it.
    EXPECT_EQ(std::get<ZI3IPCResponse::AudioState>(response.value).status, OstrelAudioStatus::decode(record));

    // A reply that is no status record is refused with the decoder's text.
    std::string refusal;
    try {
        // Gets the decoder's own refusal text, which the bridge must pass through unchanged.
        zi3::audioStatusFromReply(bytesOf("[]"));
    } catch (const ZI3AudioStatusUnavailable& error) {
        refusal = error.what();
    }
    ASSERT_TRUE(refusal.starts_with("Audio status is unavailable: ")) << refusal;
    auto refused = std::async(std::launch::async,
                              [&fixture] { return fixture.request(ZI3IPCRequest::GetAudioState{}); });
    // Answers the second request with a reply that is not a status record.
    peer.writeFrame(zi3test::FakeSharedControlPeer::statusType, peer.readFrame().sequence, bytesOf("[]"));
    EXPECT_EQ(errorText(refused.get()), refusal);

    // Without a session the answer is the one of a service that runs no audio.
    fixture.bridge->setSharedAudioSession(nullptr);
    EXPECT_EQ(errorText(fixture.request(ZI3IPCRequest::GetAudioState{})),
              "Combined MIDI and Audio is not running.");
}
