/*
 * Runs a device session against a simulated controller. The fixture attaches a fresh SimController
 * before each test and opens a session whose capture-privilege callback always grants. LoopRun
 * runs the session's loop while the test waits for the ready notice, a number of events or log
 * lines, or the text the loop ended with. The tests follow the handshake (device-info request,
 * initial display image, reports-on command) and event delivery once the controller is ready. They
 * also cover which read, write, parse and handler failures end the loop and which fail only one
 * write, and how the lamp writer handed out by the loop refuses once the loop has ended. The last
 * group checks the opening rules and the two diagnostic texts.
 */
#include "Preset/ZI3PresetError.h"
#include "Protocol/ZI3LightState.h"
#include "Protocol/ZI3PacketError.h"
#include "SessionHarness.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The three handshake commands as the simulator records them. The handshake test expects exactly
// these, in this order, before the ready notice.
const Bytes getDeviceInfo = {0x01};
const Bytes initialDisplay = {0x05, 0x00, 0x40, 0x40, 0x00};
const Bytes reportsOn = {0x0B, 0x01, 0x0A, 0x00};

class DeviceSessionTest : public ::testing::Test {
protected:
    // Attaching here lets openSession find a device. Tests that detach must attach again before
    // they open another session.
    void SetUp() override { controller->attach(); }

    std::shared_ptr<ZI3DeviceSession> openSession() {
        // The callback answers whether capture privilege is granted. Returning true lets opening
        // capture an unconfigured controller, as the DeviceSessionOpening cases show.
        return ZI3DeviceSession::open(controller, [] { return true; });
    }

    // Each test gets a new simulated controller, so a changed device-info reply or a queued read
    // or write fault cannot leak into another test.
    std::shared_ptr<SimController> controller = SimController::create();
};

TEST_F(DeviceSessionTest, HandshakeAsksForDeviceInformationThenShowsTheDisplayAndSwitchesReportsOn) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    // The whole written sequence is compared, so an extra, missing or reordered command fails
    // here, not only a wrong byte.
    EXPECT_EQ(controller->commandsWritten(), (std::vector<Bytes>{getDeviceInfo, initialDisplay, reportsOn}));
    EXPECT_EQ(run.commandsAtReady(), 3u) << "the ready handler runs after both commands went out";
    EXPECT_TRUE(controller->reportsEnabled());
    // Nothing was pressed, so the device-info event is the only event before ready.
    const std::vector<ZI3Event> events = run.events();
    ASSERT_EQ(events.size(), 1u);
    const auto* info = std::get_if<ZI3DeviceInfoReceived>(&events[0]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->info.firmwareVersion, 13);
    EXPECT_EQ(info->info.digitalInputCount, 9);
    ASSERT_TRUE(run.lights());
    EXPECT_TRUE(run.lights()->isValid());
    EXPECT_EQ(run.readyCount(), 1u);
    // A read that has just completed is replaced at once; at rest eight are waiting, never more.
    bool eightQueued = false;
    // Polls up to 100 times, 5 ms apart (about half a second), for the read queue to refill to
    // eight. Every sample along the way must stay at or below eight.
    for (int look = 0; look < 100 && !eightQueued; ++look) {
        const std::size_t pending = controller->pendingReadCount();
        EXPECT_LE(pending, 8u);
        eightQueued = pending == 8;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(eightQueued);
}

TEST_F(DeviceSessionTest, TheLoopWithoutLampWriterDeliversTheSameNoticesAndEvents) {
    const std::shared_ptr<ZI3DeviceSession> session = openSession();
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> timeline;
    std::string endedWith;
    // Runs the loop without a lamp writer on its own thread. The handlers append to a shared
    // timeline under the lock and notify, and the exception that ends the loop is kept as text for
    // the final check.
    std::thread loop([&] {
        try {
            session->monitorControllerEvents(
                HexLogging::off, [](const std::string&) {},
                [&] {
                    const std::lock_guard guard(lock);
                    timeline.push_back("ready");
                    changed.notify_all();
                },
                [&](const ZI3Event& event) {
                    const std::lock_guard guard(lock);
                    timeline.push_back(std::holds_alternative<ZI3SwitchPressed>(event) ? "press" : "other");
                    changed.notify_all();
                });
        } catch (const std::exception& error) {
            const std::lock_guard guard(lock);
            endedWith = error.what();
        }
    });
    {
        std::unique_lock guard(lock);
        // Waits for the device-info event ("other") and the ready notice before pressing, so the
        // press lands in the steady phase.
        ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return timeline.size() >= 2; }));
    }
    controller->press(5);
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, 5s, [&] { return timeline.size() >= 3; }));
    }
    // Detaching ends the loop with the disconnected error, and only then can join return.
    controller->detach();
    loop.join();
    EXPECT_EQ(timeline, (std::vector<std::string>{"other", "ready", "press"}));
    EXPECT_EQ(endedWith, "Rig Kontrol 3 disconnected");
}

TEST_F(DeviceSessionTest, ReportsReadDuringTheHandshakeReachTheHandlerBeforeTheReadyNotice) {
    // Switch and pedal state set before opening are reported by reads that complete during the
    // handshake.
    controller->press(3);
    controller->pedal(512);
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    // Five events come before ready: press 3, then one analog event for each of channels 1 to 3
    // from the pedal report (as in the steady-phase test), then the device-info reply.
    EXPECT_EQ(run.timeline(),
              (std::vector<std::string>{"event", "event", "event", "event", "event", "ready"}));
    const std::vector<ZI3Event> events = run.events();
    EXPECT_EQ(events[0], ZI3Event(ZI3SwitchPressed{3}));
    // A raw pedal value of 512 is position 0.5. In the steady-phase test 1024 gives 1.0.
    EXPECT_EQ(events[3], ZI3Event(ZI3AnalogChanged{3, 512, 0.5}));
    EXPECT_TRUE(std::holds_alternative<ZI3DeviceInfoReceived>(events[4]));
}

TEST_F(DeviceSessionTest, SteadyPhaseDeliversSwitchesPedalAndMIDIInOrder) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    controller->press(1);
    controller->press(9);
    controller->release(1);
    controller->pedal(1024);
    controller->report({0x06, 0x00, 0x03, 0x90, 0x3C, 0x64});
    // One device-info event from the handshake plus the seven expected below.
    ASSERT_TRUE(run.waitForEventCount(1 + 7));
    const std::vector<ZI3Event> events = run.events();
    const std::vector<ZI3Event> expected = {
        ZI3SwitchPressed{1},
        ZI3SwitchPressed{9},
        ZI3SwitchReleased{1},
        ZI3AnalogChanged{1, 0, 0.0},
        ZI3AnalogChanged{2, 0, 0.0},
        ZI3AnalogChanged{3, 1024, 1.0},
        ZI3MIDIReceived{0, {0x90, 0x3C, 0x64}},
    };
    // Skips index 0, the device-info event from the handshake.
    EXPECT_EQ(std::vector<ZI3Event>(events.begin() + 1, events.end()), expected);
}

TEST_F(DeviceSessionTest, AControllerThatNeverAnswersEndsTheHandshakeAfterItsDeadline) {
    // A mute reply means the handshake never completes, so only its deadline can end it.
    controller->setDeviceInfoReply(SimController::DeviceInfoMute{});
    controller->press(2);
    const auto started = std::chrono::steady_clock::now();
    LoopRun run(controller, openSession());
    EXPECT_EQ(run.waitForEnd(), "Timed out waiting for the ZI3 device-info reply");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // At least 3 s and under 7 s: the loop gives up after its deadline and does not wait
    // indefinitely.
    EXPECT_GE(elapsed, 3s);
    EXPECT_LT(elapsed, 7s) << "bounded: the last wait began before the deadline";
    EXPECT_EQ(run.events(), (std::vector<ZI3Event>{ZI3SwitchPressed{2}}))
        << "reports before the deadline count";
    EXPECT_EQ(run.readyCount(), 0u);
    EXPECT_EQ(controller->pendingReadCount(), 0u) << "queued reads are cancelled when the loop ends";
}

TEST_F(DeviceSessionTest, AnIdleControllerKeepsTheSessionAliveAcrossDeviceSideTimeOuts) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    // If a read timing out on the device side were treated as a failure, the loop would already
    // have ended here.
    std::this_thread::sleep_for(1300ms); // every queued read has timed out on the device side once
    EXPECT_FALSE(run.hasEnded());
    controller->press(4);
    ASSERT_TRUE(run.waitForEventCount(2));
    EXPECT_EQ(run.events()[1], ZI3Event(ZI3SwitchPressed{4}));
}

TEST_F(DeviceSessionTest, ReadOutcomesEndTheSessionWithTheirOwnError) {
    // Each row names a scenario, the fault injected into the next read only, and the text the loop
    // must end with.
    struct Case {
        const char* shows;
        SimController::ReadFault fault;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"unplugged during a read", SimController::ReadFault::noDevice, "Rig Kontrol 3 disconnected"},
        {"a read error", SimController::ReadFault::error, "Queued ZI3 bulk read failed: 0xE00002BC"},
        {"a read the host never sees complete", SimController::ReadFault::never,
         "Host timed out waiting for the queued ZI3 read to complete"},
    };
    for (const Case& row : cases) {
        // Each row opens a new session on the same controller after the previous LoopRun has gone
        // out of scope.
        LoopRun run(controller, openSession());
        ASSERT_TRUE(run.waitForReady()) << row.shows;
        controller->failNextRead(row.fault);
        EXPECT_EQ(run.waitForEnd(), row.error) << row.shows;
        // Once the loop has ended, its lamp writer is no longer valid.
        EXPECT_FALSE(run.lights()->isValid()) << row.shows;
        EXPECT_EQ(controller->pendingReadCount(), 0u) << row.shows;
    }
}

TEST_F(DeviceSessionTest, TheSameReadOutcomesEndTheHandshakeToo) {
    controller->setDeviceInfoReply(SimController::DeviceInfoMute{});
    // The device-info reply is muted, so the failing read happens while the handshake is still
    // waiting.
    controller->failNextRead(SimController::ReadFault::error);
    LoopRun run(controller, openSession());
    EXPECT_EQ(run.waitForEnd(), "Queued ZI3 bulk read failed: 0xE00002BC");
}

TEST_F(DeviceSessionTest, MalformedReportsAreLoggedAndSkippedOnceTheControllerIsReady) {
    struct Case {
        Bytes report;
        std::string log;
    };
    // Each row is a report too short for its command code, with the log line it must produce; the
    // line ends with the report's bytes in hex.
    const std::vector<Case> cases = {
        {{0x04, 0x01}, "Malformed packet (digital report is shorter than 3 bytes): 04 01"},
        {{0x03, 0x00, 0x01}, "Malformed packet (analog report is shorter than 7 bytes): 03 00 01"},
        {{0x06, 0x00, 0x03, 0x90},
         "Malformed packet (MIDI report header or payload is truncated): 06 00 03 90"},
        {{0x01, 0x0D}, "Malformed packet (device-info payload is shorter than 14 bytes): 01 0D"},
    };
    LoopRun run(controller, openSession()); // hex logging off: malformed reports are logged anyway
    ASSERT_TRUE(run.waitForReady());
    for (const Case& row : cases) {
        controller->report(row.report);
    }
    controller->report({}); // an empty transfer is no report at all
    // Command code 0x08 matches no known report, so it arrives as ZI3UnknownPacket carrying all
    // its bytes.
    controller->report({0x08, 0x01, 0x02});
    controller->press(6);
    // Three events: device info, the unknown packet and the press. The malformed reports and the
    // empty transfer add none.
    ASSERT_TRUE(run.waitForEventCount(3));
    std::vector<std::string> expectedLogs;
    for (const Case& row : cases) {
        expectedLogs.push_back(row.log);
    }
    // Exactly the four malformed reports are logged. The empty transfer and the unknown packet log
    // nothing.
    EXPECT_EQ(run.logs(), expectedLogs);
    EXPECT_EQ(run.events()[1], ZI3Event(ZI3UnknownPacket{{0x08, 0x01, 0x02}}));
    EXPECT_EQ(run.events()[2], ZI3Event(ZI3SwitchPressed{6}));
    EXPECT_FALSE(run.hasEnded());
}

TEST_F(DeviceSessionTest, AMalformedReportDuringTheHandshakeEndsTheSession) {
    struct Case {
        // The device-info reply to install, one report to queue before opening, and the error the
        // loop must end with.
        SimController::DeviceInfoReply reply;
        Bytes earlierReport; // empty: none
        const char* error;
    };
    const std::vector<Case> cases = {
        {SimController::DeviceInfoMute{}, {0x04, 0x01}, "digital report is shorter than 3 bytes"},
        {Bytes{0x01, 0x0D, 0x00}, {}, "device-info payload is shorter than 14 bytes"},
    };
    for (const Case& row : cases) {
        controller->setDeviceInfoReply(row.reply);
        if (!row.earlierReport.empty()) {
            controller->report(row.earlierReport);
        }
        LoopRun run(controller, openSession());
        // The end text is the parser's message alone. The steady phase logs the same message
        // wrapped in "Malformed packet (...)".
        EXPECT_EQ(run.waitForEnd(), row.error);
        try {
            // The stored exception must be the parser's ZI3PacketError itself, not wrapped in
            // another type.
            std::rethrow_exception(run.error());
        } catch (const ZI3PacketError&) {
        } catch (...) {
            ADD_FAILURE() << "the parser's own error ends the handshake";
        }
    }
}

TEST_F(DeviceSessionTest, ReportsOfAnyLengthAndContentNeverEndTheSteadyPhase) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    // A fixed seed makes every run send the same 400 reports, so a failure can be reproduced.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> code(0, 12);
    // Lengths run from 0 to 64 bytes. On even rounds a non-empty report gets a first byte from 0
    // to 12, so more of the reports reach a parser.
    for (int i = 0; i < 400; ++i) {
        Bytes report(static_cast<std::size_t>(length(random)));
        for (std::uint8_t& value : report) {
            value = static_cast<std::uint8_t>(byte(random));
        }
        if (!report.empty() && i % 2 == 0) {
            report[0] = static_cast<std::uint8_t>(code(random)); // mostly real command codes
        }
        controller->report(std::move(report));
    }
    // Reports are handled in order, so seeing this MIDI event (first field 7, payload FE) as the
    // last event means every earlier report was processed.
    controller->report({0x06, 0x07, 0x01, 0xFE}); // a final marker
    const auto marker = ZI3Event(ZI3MIDIReceived{7, {0xFE}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool sawMarker = false;
    // Polls every 10 ms for up to 10 s, and stops early once the marker shows up or the loop ends.
    while (!sawMarker && std::chrono::steady_clock::now() < deadline && !run.hasEnded()) {
        const std::vector<ZI3Event> events = run.events();
        sawMarker = !events.empty() && events.back() == marker;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(sawMarker);
    // With a zero wait, waitForEnd returns at once; if the loop did end, its text appears in the
    // failure message.
    EXPECT_FALSE(run.hasEnded()) << run.waitForEnd(0ms);
}

TEST_F(DeviceSessionTest, HexLoggingShowsEveryCommandAndReport) {
    LoopRun run(controller, openSession(), HexLogging::on);
    ASSERT_TRUE(run.waitForReady());
    controller->report({0x04, 0x10, 0x00});
    // Five lines: the three handshake commands, the device-info reply and the switch report. "IN:"
    // has two spaces after it, so hex columns line up with "OUT:".
    ASSERT_TRUE(run.waitForLogCount(5));
    EXPECT_EQ(run.logs(),
              (std::vector<std::string>{"OUT: 01", "IN:  01 0D 00 00 00 03 09 09 02 02 00 00 01 01 02",
                                        "OUT: 05 00 40 40 00", "OUT: 0B 01 0A 00", "IN:  04 10 00"}));
    // The write is made from the test thread, yet it is logged through the loop's log handler and
    // hex setting.
    run.lights()->writeMIDI(Bytes{0xB0, 0x07, 0x64});
    ASSERT_TRUE(run.waitForLogCount(6));
    // A MIDI command is 0x07, 0x00, the payload length (3) and then the payload.
    EXPECT_EQ(run.logs().back(), "OUT: 07 00 03 B0 07 64") << "the lamp writer logs with the loop's setting";
}

TEST_F(DeviceSessionTest, WithoutHexLoggingNothingIsLogged) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    controller->press(1);
    ASSERT_TRUE(run.waitForEventCount(2));
    // The lamp write is not logged either.
    run.lights()->write(ZI3LightState());
    EXPECT_TRUE(run.logs().empty());
}

TEST_F(DeviceSessionTest, LampWriterSendsTheLampImageAndDINMIDIBytes) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    const std::shared_ptr<ZI3LightController> lights = run.lights();

    lights->write(ZI3LightState());
    // A lamp write sends 64 bytes. For a blank state they begin with the five bytes of the initial
    // display command, and the rest is zero.
    Bytes newImage(64, 0);
    newImage[0] = 0x05;
    newImage[2] = 0x40;
    newImage[3] = 0x40;
    EXPECT_EQ(controller->commandsWritten().back(), newImage);

    ZI3LightState lit;
    // Lamps 1 and 9 plus three display characters. Only the first six bytes of the image the
    // simulator keeps are compared.
    lit.setPhysicalLight(1, true);
    lit.setPhysicalLight(9, true);
    lit.setDisplay("P12");
    lights->write(lit);
    const auto image = controller->lampImage();
    EXPECT_EQ((Bytes{image[0], image[1], image[2], image[3], image[4], image[5]}),
              (Bytes{0x73, 0x06, 0x5B, 0x00, 0x10, 0x01}));

    lights->writeMIDI(Bytes{0xB0, 0x07, 0x64});
    EXPECT_EQ(controller->commandsWritten().back(), (Bytes{0x07, 0x00, 0x03, 0xB0, 0x07, 0x64}));
    // The DIN port receives the payload alone, without the three header bytes.
    EXPECT_EQ(controller->dinOutput(), (Bytes{0xB0, 0x07, 0x64}));

    // Counts commands first, so the check at the end proves that refused messages send nothing.
    const std::size_t before = controller->commandsWritten().size();
    try {
        lights->writeMIDI(Bytes{});
        ADD_FAILURE() << "an empty MIDI message cannot be sent";
    } catch (const ZI3PresetError& error) {
        // The accepted payload range is 1 to 61 bytes. Zero bytes is refused here, and 62 bytes
        // just below.
        EXPECT_STREQ(error.what(), "MIDI OUT packet requires 1...61 bytes");
    }
    EXPECT_THROW(lights->writeMIDI(Bytes(62, 0xF8)), ZI3PresetError);
    EXPECT_EQ(controller->commandsWritten().size(), before);
}

TEST_F(DeviceSessionTest, AFailedLampOrMIDIWriteFailsOnlyThatWrite) {
    // Each row names a scenario, the fault for the next write only, and the text that write must
    // throw.
    struct Case {
        const char* shows;
        SimController::WriteFault fault;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"refused request", SimController::WriteFault::error, "Sending a USB request failed: 0xE00002BC"},
        {"short write", SimController::WriteFault::shortWrite, "Short write: sent 63 of 64 bytes"},
        {"hung write", SimController::WriteFault::timeout, "Sending a USB request failed: 0xE00002D6"},
    };
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    for (const Case& row : cases) {
        controller->failNextWrite(row.fault);
        const auto started = std::chrono::steady_clock::now();
        try {
            run.lights()->write(ZI3LightState());
            ADD_FAILURE() << row.shows;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), row.error) << row.shows;
        }
        // Even the hung write returns within 2.5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms)
            << "a write is bounded by its 1.0 s time-out";
        // A failed write ends neither the loop nor the writer, which stays valid for later writes.
        EXPECT_FALSE(run.hasEnded()) << row.shows;
        EXPECT_TRUE(run.lights()->isValid()) << row.shows;
    }
    // After three failed writes in a row, a MIDI write still reaches the DIN port.
    run.lights()->writeMIDI(Bytes{0xC0, 0x01});
    EXPECT_EQ(controller->dinOutput(), (Bytes{0xC0, 0x01}));
}

TEST_F(DeviceSessionTest, AFailedHandshakeWriteEndsTheSession) {
    struct Case {
        SimController::WriteFault fault;
        const char* error;
    };
    const std::vector<Case> cases = {
        {SimController::WriteFault::error, "Sending a USB request failed: 0xE00002BC"},
        {SimController::WriteFault::shortWrite, "Short write: sent 0 of 1 bytes"},
    };
    for (const Case& row : cases) {
        controller->failNextWrite(row.fault);
        LoopRun run(controller, openSession());
        EXPECT_EQ(run.waitForEnd(), row.error);
        // Even a session that never got ready leaves no reads queued.
        EXPECT_EQ(controller->pendingReadCount(), 0u);
    }
}

TEST_F(DeviceSessionTest, AfterTheLoopHasEndedTheLampWriterRefusesWithoutSending) {
    const std::shared_ptr<ZI3DeviceSession> session = openSession();
    std::shared_ptr<ZI3LightController> lights;
    {
        // The scope ends the LoopRun while the test still holds the session and the writer.
        LoopRun run(controller, session);
        ASSERT_TRUE(run.waitForReady());
        lights = run.lights();
        controller->failNextRead(SimController::ReadFault::error);
        // Any ending text will do here, as long as it is not the harness's still-running text.
        ASSERT_NE(run.waitForEnd(), "<still running>");
    }
    const std::size_t before = controller->commandsWritten().size();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0) {
                lights->write(ZI3LightState());
            } else {
                lights->writeMIDI(Bytes{}); // even a message the packet could not carry
            }
            ADD_FAILURE() << "an ended connection takes no writes";
        } catch (const ZI3TransportError& error) {
            // Even the empty MIDI message gets the disconnected error, so the writer checks the
            // connection before it checks the payload size.
            EXPECT_EQ(error, ZI3TransportError::disconnected());
        }
    }
    EXPECT_EQ(controller->commandsWritten().size(), before);
}

TEST_F(DeviceSessionTest, ALampWriterThatOutlivesItsSessionReportsDisconnected) {
    // A writer is only invalidated when its loop ends; one whose session object is gone must still
    // refuse rather than touch a closed interface.
    std::shared_ptr<ZI3DeviceSession> session = openSession();
    std::shared_ptr<ZI3LightController> lights;
    // The ready handler keeps the writer and throws at once to leave the loop. The catch swallows
    // that exception so the thread ends quietly.
    std::thread loop([&] {
        try {
            session->monitorControllerEventsWithLights(
                HexLogging::off, [](const std::string&) {},
                [&](const std::shared_ptr<ZI3LightController>& writer) {
                    lights = writer;
                    throw std::runtime_error("stop here");
                },
                [](const ZI3Event&, const std::shared_ptr<ZI3LightController>&) {});
        } catch (const std::runtime_error&) {
        }
    });
    loop.join();
    ASSERT_TRUE(lights);
    // Drops the last reference to the session. The writer it handed out must still throw rather
    // than send.
    session.reset();
    EXPECT_THROW(lights->write(ZI3LightState()), ZI3TransportError);
}

TEST_F(DeviceSessionTest, AHandlerErrorEndsTheLoopAndInvalidatesTheLampWriter) {
    // The event handler throws on any switch press.
    LoopRun run(controller, openSession(), HexLogging::off, [](const ZI3Event& event) {
        if (std::holds_alternative<ZI3SwitchPressed>(event)) {
            throw std::runtime_error("handler refused the press");
        }
    });
    ASSERT_TRUE(run.waitForReady());
    controller->press(7);
    // The handler's own message becomes the loop's end text.
    EXPECT_EQ(run.waitForEnd(), "handler refused the press");
    EXPECT_FALSE(run.lights()->isValid());
    EXPECT_EQ(controller->pendingReadCount(), 0u);
}

TEST_F(DeviceSessionTest, UnpluggingInEveryPhaseEndsTheSessionCleanly) {
    // During the handshake.
    {
        controller->setDeviceInfoReply(SimController::DeviceInfoMute{});
        LoopRun run(controller, openSession());
        // The pause lets the handshake reach its wait for the muted reply before the unplug.
        std::this_thread::sleep_for(100ms);
        controller->detach();
        EXPECT_EQ(run.waitForEnd(), "Rig Kontrol 3 disconnected");
        controller->attach();
        // Puts back the default reply so the next block's handshake can finish.
        controller->setDeviceInfoReply(SimController::DeviceInfoAnswer{});
    }
    // In the steady phase.
    {
        LoopRun run(controller, openSession());
        ASSERT_TRUE(run.waitForReady());
        controller->detach();
        EXPECT_EQ(run.waitForEnd(), "Rig Kontrol 3 disconnected");
        EXPECT_THROW(run.lights()->write(ZI3LightState()), ZI3TransportError);
        controller->attach();
    }
    // In the middle of a lamp write that hangs.
    {
        LoopRun run(controller, openSession());
        ASSERT_TRUE(run.waitForReady());
        // The next write hangs, and the controller is detached while it is still hanging.
        controller->failNextWrite(SimController::WriteFault::timeout);
        std::string writeError;
        std::thread writer([&] {
            try {
                run.lights()->write(ZI3LightState());
            } catch (const std::exception& error) {
                writeError = error.what();
            }
        });
        std::this_thread::sleep_for(100ms);
        controller->detach();
        writer.join();
        // The hanging write ends with the code the simulator gives on detach, not the time-out
        // code seen in the failed-write test.
        EXPECT_EQ(writeError, "Sending a USB request failed: 0xE00002C0");
        EXPECT_EQ(run.waitForEnd(), "Rig Kontrol 3 disconnected");
        controller->attach();
    }
    // Between opening and the loop: the platform's error comes through unchanged.
    {
        const std::shared_ptr<ZI3DeviceSession> session = openSession();
        controller->detach();
        LoopRun run(controller, session);
        // Opening succeeded. The loop's first platform call then fails, and its text ends the loop
        // unchanged.
        EXPECT_EQ(run.waitForEnd(), "Selecting an alternate setting failed: 0xE00002C0");
        controller->attach();
    }
    // Before opening.
    controller->detach();
    try {
        // With nothing attached, opening itself throws noDevice.
        openSession();
        ADD_FAILURE() << "nothing to open";
    } catch (const ZI3TransportError& error) {
        EXPECT_EQ(error, ZI3TransportError::noDevice());
    }
}

TEST_F(DeviceSessionTest, RepeatedAttachAndDetachGivesAFreshWorkingSessionEachTime) {
    std::vector<std::shared_ptr<ZI3LightController>> oldWriters;
    for (int round = 0; round < 5; ++round) {
        {
            LoopRun run(controller, openSession());
            ASSERT_TRUE(run.waitForReady()) << "round " << round;
            controller->press(8);
            ASSERT_TRUE(run.waitForEventCount(2)) << "round " << round;
            // Each session's parser starts fresh, so a held switch reports again.
            EXPECT_EQ(run.events()[1], ZI3Event(ZI3SwitchPressed{8})) << "round " << round;
            // One 0xF8 goes out per round; the five rounds give the five bytes checked at the end.
            run.lights()->writeMIDI(Bytes{0xF8});
            oldWriters.push_back(run.lights());
            controller->detach();
            EXPECT_EQ(run.waitForEnd(), "Rig Kontrol 3 disconnected");
        }
        controller->attach();
    }
    for (const auto& writer : oldWriters) {
        // No writer from an earlier round can reach the new connection.
        EXPECT_THROW(writer->writeMIDI(Bytes{0xF8}), ZI3TransportError);
    }
    EXPECT_EQ(controller->dinOutput(), Bytes(5, 0xF8));
}

TEST_F(DeviceSessionTest, TwoThreadsWritingAtOnceNeverInterleave) {
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    const std::shared_ptr<ZI3LightController> lights = run.lights();
    // The first write hangs for its 1.0 s time-out while the second one starts 100 ms later.
    controller->failNextWrite(SimController::WriteFault::timeout);
    // Throws USBHostError, not the ZI3TransportError that an ended connection throws.
    std::thread first([&] { EXPECT_THROW(lights->write(ZI3LightState()), USBHostError); });
    std::this_thread::sleep_for(100ms);
    // The first write hangs for its 1.0 s time-out while holding the writer's lock.
    const auto secondStarted = std::chrono::steady_clock::now();
    lights->writeMIDI(Bytes{0x90, 0x3C, 0x64});
    const auto secondTook = std::chrono::steady_clock::now() - secondStarted;
    first.join();
    // Ideally the second write waits about 900 ms (1.0 s minus the 100 ms head start); 800 ms
    // leaves room for timing jitter.
    EXPECT_GE(secondTook, 800ms) << "the second write waits for the first";
    EXPECT_EQ(controller->dinOutput(), (Bytes{0x90, 0x3C, 0x64}));
}

TEST(DeviceSessionOpening, CapturesAndConfiguresOnlyAnUnconfiguredControllerAndOnlyWithPrivilege) {
    // `captured` is what capturedDevice must report after a successful open. When it is absent,
    // opening must throw `error`.
    struct Case {
        const char* shows;
        bool configured;
        bool mayCapture;
        std::optional<bool> captured; // absent: opening fails
        const char* error;
    };
    const std::vector<Case> cases = {
        {"interface already present, no privilege needed", true, false, false, ""},
        {"interface already present, privilege unused", true, true, false, ""},
        {"unconfigured, root", false, true, true, ""},
        {"unconfigured, not root", false, false, std::nullopt,
         "ZI3 is visible, but this development build needs root device-capture privilege"},
    };
    for (const Case& row : cases) {
        auto controller = SimController::create();
        controller->setConfigured(row.configured);
        controller->attach();
        try {
            // The privilege callback returns this row's flag. A controller that is already
            // configured never needs it.
            const auto session = ZI3DeviceSession::open(controller, [&] { return row.mayCapture; });
            ASSERT_TRUE(row.captured) << row.shows;
            EXPECT_EQ(session->capturedDevice(), *row.captured) << row.shows;
            LoopRun run(controller, session);
            EXPECT_TRUE(run.waitForReady()) << row.shows;
        } catch (const ZI3TransportError& error) {
            EXPECT_FALSE(row.captured) << row.shows;
            EXPECT_EQ(error.description(), row.error) << row.shows;
            // For the missing-privilege error the reconnect text is the same as the general text.
            EXPECT_EQ(error.reconnectDescription(), row.error) << row.shows;
        }
    }
}

TEST(DeviceSessionOpening, AnInterfaceClaimedElsewhereIsReportedWithThePlatformText) {
    auto controller = SimController::create();
    controller->attach();
    // `first` keeps interface 0 claimed, so the second open cannot claim it.
    const auto first = ZI3DeviceSession::open(controller, [] { return true; });
    try {
        ZI3DeviceSession::open(controller, [] { return true; });
        ADD_FAILURE() << "the interface is taken";
    } catch (const ZI3TransportError& error) {
        EXPECT_EQ(error.description(),
                  "Unable to claim ZI3 interface 0: Claiming interface 0 failed: 0xE00002C5");
    }
}

TEST(DeviceSessionDiagnostics, DescribesTheDeviceAndItsEndpoints) {
    auto controller = SimController::create();
    // Without an attached device the registry description throws instead of returning text.
    EXPECT_THROW(ZI3DeviceSession::registryDeviceDescription(*controller), ZI3TransportError);
    controller->attach();
    EXPECT_EQ(
        ZI3DeviceSession::registryDeviceDescription(*controller),
        "Rig Kontrol 3\nVID: 0x17cc\nPID: 0x1940\nUSB device release (bcdDevice): 0x0100\nSerial: SIMULATED\n"
        "USB device present. Interface configuration has not been changed.");
    const auto session = ZI3DeviceSession::open(controller, [] { return true; });
    EXPECT_EQ(session->endpointDescription(),
              "Rig Kontrol 3 detected\nVID: 0x17CC\nPID: 0x1940\nInterface: 0\n"
              "Alternate setting: 0\nClass/Subclass/Protocol: 255/0/0\nDevice ready.\n\n"
              "Interfaces and endpoints in configuration 1:\n\n"
              "Interface 0, alternate 0, class/subclass/protocol 255/0/0\n\n"
              "Interface 0, alternate 1, class/subclass/protocol 255/0/0\n"
              "  - 0x81 IN, bulk, max packet 64, interval 0\n"
              "  - 0x01 OUT, bulk, max packet 64, interval 0\n"
              "  - 0x82 IN, isochronous, max packet 256, interval 1\n"
              "  - 0x06 OUT, isochronous, max packet 256, interval 1");
}

} // namespace
