/*
 * Drives monitorControllerEventsWithLights of a shared USB session against a fake peer that plays
 * the bridge side. In each test the loop runs on the test thread while a background script answers
 * writes and sends reports. The test then compares the order of handler calls, the packets the
 * peer received and the text the loop ended with. The handshake sends a device-information
 * request, waits for the device-information report and then sends two setup writes. Ready comes
 * after the device-information event and before later events. A failed handshake or a throw from a
 * handler ends the loop and closes the session, so later calls are refused with the disconnected
 * text.
 */
#include "FakeSharedControlPeer.h"
#include "Protocol/ZI3LightState.h"
#include "ZI3LightController.h"
#include "ZI3SharedUSBSession.h"
#include "ZI3TransportError.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

using namespace std::chrono_literals;
using zi3test::FakeSharedControlPeer;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Lights = std::shared_ptr<ZI3LightController>;

// The three packets the loop writes during the handshake, in the order the peer script expects
// them.
const Bytes getDeviceInfoPacket{0x01};
const Bytes initialDisplayPacket{0x05, 0x00, 0x40, 0x40, 0x00};
const Bytes enableReportsPacket{0x0B, 0x01, 0x0A, 0x00};
// Firmware 0x0102 and the rest of the record; 15 bytes with the code.
const Bytes deviceInfoReport{0x01, 0x02, 0x01, 0x00, 0x00, 0x03, 0x09, 0x09,
                             0x02, 0x02, 0x00, 0x00, 0x01, 0x01, 0x00};

// Stands for an error that a handler of the bridge throws.
struct HandlerStop : std::runtime_error {
    // Thrown from the event handler so the loop ends with a known text, which the test then
    // expects as the loop's ending.
    HandlerStop() : std::runtime_error("handler stopped the loop") {}
};

// Reduces an event to a short label so the whole call order can be compared as a list of strings;
// any variant other than the three named ones reads "other".
std::string describe(const ZI3Event& event) {
    return std::visit(
        [](const auto& value) -> std::string {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, ZI3SwitchPressed>) {
                return "pressed " + std::to_string(value.index);
            } else if constexpr (std::is_same_v<Value, ZI3SwitchReleased>) {
                return "released " + std::to_string(value.index);
            } else if constexpr (std::is_same_v<Value, ZI3DeviceInfoReceived>) {
                return "device info";
            } else {
                return "other";
            }
        },
        event);
}

// peer is declared first, so it is listening before open() connects; the accept then completes in
// the body once the session exists.
struct ConnectedSession {
    FakeSharedControlPeer peer;
    std::shared_ptr<ZI3SharedUSBSession> session;

    ConnectedSession() : session(ZI3SharedUSBSession::open(peer.path())) { peer.acceptConnection(); }
};

// The text of whatever the loop ends with.
std::string runLoop(ZI3SharedUSBSession& session, const ZI3SharedUSBSession::ReadyHandler& ready,
                    const ZI3SharedUSBSession::EventHandler& handler) {
    // Every test here expects the loop to end by throwing, and the text of the caught exception is
    // what it compares.
    try {
        session.monitorControllerEventsWithLights(ready, handler);
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(SharedUSBSessionEventLoop, HandshakeThenEventsWithLampWritesThroughThePeer) {
    ConnectedSession connected;
    auto& peer = connected.peer;
    // The peer's side runs on another thread because runLoop blocks this one until the loop ends.
    auto script = std::async(std::launch::async, [&] {
        EXPECT_EQ(peer.acknowledgeWrite().payload, getDeviceInfoPacket);
        peer.writeReport(Bytes{0x04, 0x10, 0x00}); // before the device information: still an event
        peer.writeReport(deviceInfoReport);
        EXPECT_EQ(peer.acknowledgeWrite().payload, initialDisplayPacket);
        EXPECT_EQ(peer.acknowledgeWrite().payload, enableReportsPacket);
        peer.writeReport(Bytes{0x04, 0x01});       // malformed once running: skipped
        peer.writeReport(Bytes{0x04, 0x00, 0x00}); // releases switch 1
        // The event handler answers the release with a DIN MIDI write and a lamp image, both through
        // the lamp writer.
        EXPECT_EQ(peer.acknowledgeWrite().payload, (Bytes{0x07, 0x00, 0x03, 0xB0, 0x07, 0x64}));
        // A default ZI3LightState gives the same first five bytes as the initial display packet,
        // padded with zeros to 64 bytes.
        Bytes image{0x05, 0x00, 0x40, 0x40, 0x00};
        image.resize(64, 0x00);
        EXPECT_EQ(peer.acknowledgeWrite().payload, image);
        // The end of stream shows that ending the loop also shuts the connection to the peer.
        EXPECT_TRUE(peer.sawEndOfStream());
    });

    std::vector<std::string> calls;
    Lights readyLights;
    const std::string ending = runLoop(
        *connected.session,
        [&](const Lights& lights) {
            calls.push_back("ready");
            readyLights = lights;
        },
        [&](const ZI3Event& event, const Lights& lights) {
            calls.push_back(describe(event));
            // Only the release gets an answer; both writes are made before the throw, so the peer
            // receives them before the loop ends.
            if (std::holds_alternative<ZI3SwitchReleased>(event)) {
                lights->writeMIDI(Bytes{0xB0, 0x07, 0x64});
                lights->write(ZI3LightState());
                throw HandlerStop();
            }
        });
    script.get();

    EXPECT_EQ(ending, "handler stopped the loop");
    // The report sent before the device information still gives the first event, and the malformed
    // report gives no entry at all.
    EXPECT_EQ(calls, (std::vector<std::string>{"pressed 1", "device info", "ready", "released 1"}));
    // The loop's end leaves the lamp writer refusing, without a word to the peer.
    ASSERT_TRUE(readyLights);
    EXPECT_EQ(
        [&]() -> std::string {
            try {
                readyLights->writeMIDI(Bytes{0xB0, 0x07, 0x00});
            } catch (const ZI3TransportError& error) {
                return error.what();
            }
            return "(no error)";
        }(),
        "Rig Kontrol 3 disconnected");
    // Running the loop again on the ended session is refused at once with the disconnected text.
    EXPECT_EQ(runLoop(
                  *connected.session, [](const Lights&) {}, [](const ZI3Event&, const Lights&) {}),
              "Rig Kontrol 3 disconnected");
}

TEST(SharedUSBSessionEventLoop, HandshakeFailuresEndTheLoopAndTheSession) {
    // minimumSeconds is the least time the loop must run before it ends: close to the three-second
    // limit for the two time-out cases, and zero for failures that end at once.
    struct Case {
        const char* name;
        std::function<void(FakeSharedControlPeer&)> peerScript;
        const char* ending;
        double minimumSeconds;
    };
    const Case cases[] = {
        {"no device information within three seconds",
         [](FakeSharedControlPeer& peer) {
             peer.acknowledgeWrite();
             peer.writeReport(Bytes{0x04, 0x10, 0x00});
         },
         "Shared MIDI device-info reply timed out.", 2.95},
        {"reports keep coming but none is the device information",
         [](FakeSharedControlPeer& peer) {
             peer.acknowledgeWrite();
             // Forty reports 100 ms apart span about four seconds, longer than the three-second
             // limit, so the loop must time out while reports keep arriving, not only on silence.
             for (int round = 0; round < 40; ++round) {
                 peer.writeReport(Bytes{0x04, static_cast<std::uint8_t>(round % 2 ? 0x10 : 0x00), 0x00});
                 std::this_thread::sleep_for(100ms);
             }
         },
         "Shared MIDI device-info reply timed out.", 2.95},
        {"device-information request refused",
         [](FakeSharedControlPeer& peer) {
             // A nonzero code in the acknowledgement refuses the request, so the loop ends without
             // waiting for any report.
             peer.acknowledgeWrite(Bytes{0, 0, 0, 1});
         },
         "Shared MIDI USB write failed.", 0.0},
        {"malformed report during the handshake",
         [](FakeSharedControlPeer& peer) {
             peer.acknowledgeWrite();
             peer.writeReport(Bytes{0x04, 0x01});
         },
         "digital report is shorter than 3 bytes", 0.0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ConnectedSession connected;
        // The script returns whether the peer saw the connection shut within five seconds, so
        // every failure must also close the session.
        auto script = std::async(std::launch::async, [&] {
            try {
                testCase.peerScript(connected.peer);
            } catch (const std::runtime_error&) {
                // A script that outlasts the loop finds the connection shut down under it.
            }
            return connected.peer.sawEndOfStream(5s);
        });
        bool readyCalled = false;
        const Clock::time_point start = Clock::now();
        const std::string ending = runLoop(
            *connected.session, [&](const Lights&) { readyCalled = true; },
            [](const ZI3Event&, const Lights&) {});
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_TRUE(script.get());

        EXPECT_EQ(ending, testCase.ending);
        EXPECT_FALSE(readyCalled);
        EXPECT_GE(elapsed, testCase.minimumSeconds);
        // In the second case the reports run for about four seconds, so ending before four seconds
        // shows the handshake deadline is not pushed back by reports that are not the device
        // information.
        EXPECT_LT(elapsed, 4.0);
        EXPECT_EQ(
            [&]() -> std::string {
                try {
                    // nextPacket on the ended session shows that the session itself was closed,
                    // not only the loop.
                    connected.session->nextPacket(Clock::now());
                } catch (const ZI3TransportError& error) {
                    return error.what();
                }
                return "(no error)";
            }(),
            "Rig Kontrol 3 disconnected");
    }
}

} // namespace
