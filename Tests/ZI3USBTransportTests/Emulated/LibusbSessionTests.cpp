// The device session over the real libusb backend, against the controller emulated at the usbfs
// level: every request libusb makes reaches the emulation as the ioctl the kernel would get.
#include "EmulatedController.h"
#include "LibusbHost.h"
#include "Protocol/ZI3LightState.h"
#include "SessionHarness.h"
#include "ThreadNames.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zi3::emulated::Bytes;
using zi3::emulated::EmulatedController;
using zi3::emulated::TransferEnding;
using Conversation = std::vector<std::string>;

// Endpoint addresses passed to holdNextTransfer and endNextTransfer to pick whose next transfer
// the emulation holds or ends; they are the 0x01 OUT and 0x81 IN bulk pipes listed in the endpoint
// description test below.
constexpr std::uint8_t commandOut = 0x01;
constexpr std::uint8_t commandIn = 0x81;

// The exact lines the emulated controller logs while a session opens a configured controller and
// its loop reaches ready. Tests compare the whole conversation with it, so an added, dropped or
// reordered request fails them; some tests copy it and patch one entry, such as index 2 for a
// controller that stalls.
const Conversation handshake = {
    "host claims interface 0",
    "host asks for the alternate setting of interface 0",
    "controller answers 0",
    "host selects alternate setting 1 of interface 0",
    "host sends 01",
    "controller answers 01 0D 00 00 00 03 09 09 02 02 00 00 01 01 02",
    "host sends 05 00 40 40 00",
    "host sends 0B 01 0A 00",
};

// Reconnect text shared by every ending caused by removal: a read ending with -ENODEV or
// -ESHUTDOWN, and unplugging during a read, a lamp write or the handshake.
const std::string disconnectedText = "Rig Kontrol 3 disconnected";

// The real libusb backend and an empty emulated port; a test plugs the controller in.
class LibusbSessionTest : public ::testing::Test {
protected:
    // Irregularities are checked only after plugIn, since an empty port never sees a request; the
    // device-file check after it runs in every test and gives the host five seconds after being
    // dropped.
    void TearDown() override {
        if (pluggedIn) {
            EXPECT_EQ(controller->irregularities(), std::vector<std::string>{})
                << "the host made a request a kernel would refuse or warn about";
        }
        // The testbed goes last, once the host has closed the device files for good.
        host.reset();
        EXPECT_TRUE(controller->waitUntilClosed(5s)) << "the host kept a device file open";
    }

    // Defaults to the configured controller; tests needing an odd device change a copy
    // (answersGetInterface, configured, configurationDescriptor) and pass it in. Setting pluggedIn
    // makes TearDown also demand no irregularities.
    void plugIn(zi3::emulated::USBDeviceIdentity identity = zi3::emulated::rigKontrol3Identity()) {
        controller->plugIn(std::move(identity));
        pluggedIn = true;
    }

    // Whether the session may capture and configure the device, as root may.
    enum class Capture { allowed, refused };

    // The lambda is the session's privilege check; with Capture::refused it answers false, so
    // opening a controller that needs capturing fails with rootRequired before anything is sent.
    std::shared_ptr<ZI3DeviceSession> openSession(Capture capture = Capture::allowed) {
        return ZI3DeviceSession::open(host, [capture] { return capture == Capture::allowed; });
    }

    // libusb learns of a device from its uevent on a thread of its own and offers no signal when it
    // has, so opening is retried for a while; every other wait in these tests is on a condition.
    std::shared_ptr<ZI3DeviceSession> openOnceVisible() {
        // Only ZI3TransportError is retried, every 10 ms; past the five-second deadline the last
        // error is rethrown as it was, so the test still reports the real failure text. Any other
        // exception leaves at once.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (true) {
            try {
                return openSession();
            } catch (const ZI3TransportError&) {
                if (std::chrono::steady_clock::now() > deadline) {
                    throw;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    // Runs the loop to the ready notice.
    std::unique_ptr<LoopRun<EmulatedController>> readyLoop() {
        // Uses openSession, not openOnceVisible, so the host must already see the controller; a
        // missing ready notice is recorded as a failure, but the run is still returned so the test
        // can go on.
        auto run = std::make_unique<LoopRun<EmulatedController>>(controller, openSession());
        EXPECT_TRUE(run->waitForReady());
        return run;
    }

    // The loop ended, its lamp writer refuses to write, and every transfer it submitted was
    // called back: nothing is left with the kernel that could complete into freed memory.
    void expectEndedCleanly(LoopRun<EmulatedController>& run) {
        EXPECT_TRUE(run.hasEnded());
        // lights() may return none, in which case only the ended check and the outstanding
        // transfer count apply.
        if (const auto lights = run.lights()) {
            EXPECT_FALSE(lights->isValid());
        }
        EXPECT_EQ(controller->outstandingTransferCount(), 0u) << "a transfer was never called back";
    }

    zi3::testbed::DeviceTestbed testbed;
    std::shared_ptr<EmulatedController> controller = std::make_shared<EmulatedController>(testbed);
    std::shared_ptr<LibusbHost> host = std::make_shared<LibusbHost>();
    bool pluggedIn = false;
};

// Polls every millisecond for a thread named zi3-usb-events and returns false if one is still
// running past the timeout.
bool waitUntilNoUSBEventThread(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (threadIsRunning("zi3-usb-events")) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Turns an operation's outcome into text for direct comparison: the what() of any std::exception
// it throws, or "<no error>" when it returns normally. Exceptions not derived from std::exception
// pass through.
std::string errorText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

// With nothing plugged in, open throws noDevice; its message names the vendor and product IDs,
// while its reconnect text is the shorter disconnected text.
TEST_F(LibusbSessionTest, NoControllerGivesTheNotConnectedText) {
    try {
        openSession();
        FAIL() << "opened a session without a controller";
    } catch (const ZI3TransportError& error) {
        EXPECT_EQ(error, ZI3TransportError::noDevice());
        EXPECT_STREQ(error.what(), "Rig Kontrol 3 is not connected (VID 0x17cc, PID 0x1940)");
        EXPECT_EQ(error.reconnectDescription(), disconnectedText);
    }
}

// A configured controller is opened without capturing. Three lines of the handshake are commands
// the host sends, so commandsAtReady of 3 shows the ready handler runs only after all of them.
// Eight pending reads show the session keeps eight reads queued on 0x81.
TEST_F(LibusbSessionTest, ClaimsSelectsTheCommandSettingAndShakesHands) {
    plugIn();
    const std::shared_ptr<ZI3DeviceSession> session = openSession();
    EXPECT_FALSE(session->capturedDevice()) << "a configured controller is not captured";
    LoopRun run(controller, session);
    ASSERT_TRUE(run.waitForReady());
    EXPECT_EQ(controller->conversation(), handshake);
    EXPECT_EQ(run.commandsAtReady(), 3u) << "the ready handler runs after the handshake's commands";
    EXPECT_TRUE(controller->reportsEnabled());
    EXPECT_TRUE(controller->waitUntil([&] { return controller->pendingReadCount() == 8; }, 5s))
        << "eight reads stay queued";
}

TEST_F(LibusbSessionTest, AControllerThatWillNotTellItsSettingIsPutIntoTheCommandSetting) {
    auto identity = zi3::emulated::rigKontrol3Identity();
    identity.answersGetInterface = false;
    plugIn(identity);
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    Conversation expected = handshake;
    // Only this entry changes, so a stalled get-interface request leads to the same selection of
    // alternate setting 1 as an answer of 0.
    expected[2] = "controller stalls";
    EXPECT_EQ(controller->conversation(), expected);
}

TEST_F(LibusbSessionTest, AnUnconfiguredControllerIsCapturedAndConfiguredFirst) {
    auto identity = zi3::emulated::rigKontrol3Identity();
    identity.configured = false;
    plugIn(identity);
    const std::shared_ptr<ZI3DeviceSession> session = openSession();
    // Unlike a configured controller, this one is captured; the host reads configuration
    // descriptor 0 twice and selects configuration 1 before the usual handshake starts.
    EXPECT_TRUE(session->capturedDevice());
    LoopRun run(controller, session);
    ASSERT_TRUE(run.waitForReady());
    Conversation expected = {
        "host reads configuration descriptor 0",
        "host reads configuration descriptor 0",
        "host selects configuration 1",
    };
    expected.insert(expected.end(), handshake.begin(), handshake.end());
    EXPECT_EQ(controller->conversation(), expected);
}

TEST_F(LibusbSessionTest, AnUnconfiguredControllerNeedsCapturePrivilege) {
    auto identity = zi3::emulated::rigKontrol3Identity();
    identity.configured = false;
    plugIn(identity);
    try {
        // The privilege check refuses, so open throws rootRequired, and the empty conversation
        // checked below shows the check runs before any request reaches the controller.
        openSession(Capture::refused);
        FAIL() << "opened an unconfigured controller without capture privilege";
    } catch (const ZI3TransportError& error) {
        EXPECT_EQ(error, ZI3TransportError::rootRequired());
        EXPECT_EQ(error.reconnectDescription(),
                  "ZI3 is visible, but this development build needs root device-capture privilege");
    }
    EXPECT_EQ(controller->conversation(), Conversation{}) << "nothing is sent without the privilege";
}

TEST_F(LibusbSessionTest, ReportsBecomeEventsInOrder) {
    plugIn();
    const auto run = readyLoop();
    // The five reports yield eight events in the order sent: one each from the first two, two
    // releases from the third, three analog changes from the fourth and one MIDI message from the
    // fifth.
    controller->report({0x04, 0x10, 0x00});
    controller->report({0x04, 0x10, 0x01});
    controller->report({0x04, 0x00, 0x00});
    controller->report({0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00});
    controller->report({0x06, 0x00, 0x03, 0x90, 0x3C, 0x64});
    // The wait counts one more than the reports give because the run records one event before any
    // report; the comparison below skips it.
    ASSERT_TRUE(run->waitForEventCount(1 + 8));
    const std::vector<ZI3Event> events = run->events();
    const std::vector<ZI3Event> expected = {
        ZI3SwitchPressed{1},
        ZI3SwitchPressed{9},
        ZI3SwitchReleased{1},
        ZI3SwitchReleased{9},
        ZI3AnalogChanged{1, 0, 0.0},
        ZI3AnalogChanged{2, 0, 0.0},
        ZI3AnalogChanged{3, 1024, 1.0},
        ZI3MIDIReceived{0, {0x90, 0x3C, 0x64}},
    };
    EXPECT_EQ(std::vector<ZI3Event>(events.begin() + 1, events.end()), expected);
}

TEST_F(LibusbSessionTest, AnIdleControllerOutlastsTheReadTimeOuts) {
    plugIn();
    const auto run = readyLoop();
    // libusb cancels each read whose second has passed, a read the controller never ends among
    // them, and the session queues the next one.
    controller->holdNextTransfer(commandIn);
    ASSERT_TRUE(controller->waitForLine("host cancels the held read on 0x81", 5s));
    // At least eight cancelled reads in total, yet the loop keeps running, and a later report
    // still becomes the next event: timeouts never end the session.
    ASSERT_TRUE(controller->waitUntil([&] { return controller->cancelledTransferCount() >= 8; }, 5s));
    EXPECT_FALSE(run->hasEnded());
    controller->report({0x04, 0x20, 0x00});
    ASSERT_TRUE(run->waitForEventCount(2));
    EXPECT_EQ(run->events().back(), ZI3Event(ZI3SwitchPressed{2}));
}

// The handshake already wrote three commands, so the lamp image is commands[3] and the DIN packet
// commands[4]. The writes have returned before commandsWritten is read, and the controller's lamp
// image and DIN output already match what was sent.
TEST_F(LibusbSessionTest, LampImagesAndDINPacketsArriveAsTheExactBytes) {
    plugIn();
    const auto run = readyLoop();
    ZI3LightState state;
    state.setDisplay("A1");
    state.setPhysicalLight(1, true);
    state.setPhysicalLight(9, true);
    run->lights()->write(state);
    run->lights()->writeMIDI(Bytes{0xB0, 0x07, 0x64});

    const std::vector<Bytes> commands = controller->commandsWritten();
    ASSERT_EQ(commands.size(), 5u);
    const auto image = state.command();
    EXPECT_EQ(commands[3], Bytes(image.begin(), image.end()));
    EXPECT_EQ(commands[3].size(), 64u);
    EXPECT_EQ(commands[4], (Bytes{0x07, 0x00, 0x03, 0xB0, 0x07, 0x64}));
    EXPECT_EQ(controller->lampImage(), state.payload());
    EXPECT_EQ(controller->dinOutput(), (Bytes{0xB0, 0x07, 0x64}));
}

TEST_F(LibusbSessionTest, AFailedLampWriteGivesItsErrorAndTheSessionGoesOn) {
    // Each row makes only the next OUT transfer end its own way, or be held; the write must throw
    // the row's text, the loop must keep running, and a second write of the same state must then
    // succeed, so no failure sticks to later writes. Short and empty writes are reported by the
    // count sent out of the 64-byte image.
    struct Case {
        const char* shows;
        TransferEnding ending;
        bool hold;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a stall", {-EPIPE, 0}, false, "Sending a USB request failed: 0xE000404F"},
        {"a protocol error", {-EPROTO, 0}, false, "Sending a USB request failed: 0xE00002BC"},
        {"the device gone from under the write",
         {-ENODEV, 0},
         false,
         "Sending a USB request failed: 0xE00002C0"},
        {"a short write", {0, 3}, false, "Short write: sent 3 of 64 bytes"},
        {"an empty write", {0, 0}, false, "Short write: sent 0 of 64 bytes"},
        {"a write that never ends", {}, true, "Sending a USB request failed: 0xE00002D6"},
    };
    plugIn();
    const auto run = readyLoop();
    ZI3LightState state;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.shows);
        if (row.hold) {
            controller->holdNextTransfer(commandOut);
        } else {
            controller->endNextTransfer(commandOut, row.ending);
        }
        EXPECT_EQ(errorText([&] { run->lights()->write(state); }), row.error);
        EXPECT_FALSE(run->hasEnded()) << "a failed write ends only the write";
        EXPECT_EQ(errorText([&] { run->lights()->write(state); }), "<no error>");
    }
    // A zero wait is enough because the held row's write has already returned with its error, so
    // the cancel line is already in the log.
    EXPECT_TRUE(controller->waitForLine("host cancels the held write on 0x01", 0s));
    const Conversation conversation = controller->conversation();
    // Exactly one clear-halt across all six rows, so the other failures never lead the host to
    // clear the halt.
    EXPECT_EQ(std::count(conversation.begin(), conversation.end(), "host clears the halt of 0x01"), 1)
        << "after the stall, which would otherwise stall every later write";
}

TEST_F(LibusbSessionTest, AWriteCountBeyondTheBytesGivenCountsAsComplete) {
    plugIn();
    const auto run = readyLoop();
    // The emulation claims 200 bytes were sent for a 64-byte image; the host counts a write whose
    // count goes beyond its length as complete, not as an error.
    controller->endNextTransfer(commandOut, {0, 200});
    EXPECT_EQ(errorText([&] { run->lights()->write(ZI3LightState()); }), "<no error>");
}

TEST_F(LibusbSessionTest, AFailedReadEndsTheSessionWithItsError) {
    // Every read failure ends the loop. -ENODEV and -ESHUTDOWN become the disconnected text; the
    // other statuses keep the read's own error.
    struct Case {
        const char* shows;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a stall", -EPIPE, "Queued ZI3 bulk read failed: 0xE000404F"},
        {"a protocol error", -EPROTO, "Queued ZI3 bulk read failed: 0xE00002BC"},
        {"an overflow", -EOVERFLOW, "Queued ZI3 bulk read failed: 0xE00002E8"},
        {"no device", -ENODEV, disconnectedText},
        {"a shut-down endpoint", -ESHUTDOWN, disconnectedText},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.shows);
        // Each row plugs in afresh and unplugs at its end; the inner scope drops the run first, so
        // the release of interface 0 is checked once the session is gone.
        plugIn();
        {
            const auto run = readyLoop();
            controller->endNextTransfer(commandIn, {row.status, 0});
            EXPECT_EQ(run->waitForEnd(), row.error);
            expectEndedCleanly(*run);
        }
        EXPECT_TRUE(controller->waitForLine("host releases interface 0", 0s)) << "the session ended whole";
        controller->unplug();
    }
}

TEST_F(LibusbSessionTest, TheNextSessionReadsAgainAfterAStall) {
    // A stalled endpoint stays halted in the device until something clears it; here the kernel
    // does, putting the released interface back into setting 0.
    plugIn();
    {
        const auto run = readyLoop();
        controller->endNextTransfer(commandIn, {-EPIPE, 0});
        EXPECT_EQ(run->waitForEnd(), "Queued ZI3 bulk read failed: 0xE000404F");
    }
    // The last two lines show the release followed by setting 0 being selected; ASSERT_GE guards
    // the iterator arithmetic below.
    Conversation conversation = controller->conversation();
    const Conversation ending = {"host releases interface 0",
                                 "host selects alternate setting 0 of interface 0"};
    ASSERT_GE(conversation.size(), 2u);
    EXPECT_EQ(Conversation(conversation.end() - 2, conversation.end()), ending);

    // A fresh session on the same controller gets reports again, so the stall does not carry over
    // into it.
    LoopRun run(controller, openSession());
    ASSERT_TRUE(run.waitForReady());
    controller->report({0x04, 0x10, 0x00});
    ASSERT_TRUE(run.waitForEventCount(2));
    EXPECT_EQ(run.events().back(), ZI3Event(ZI3SwitchPressed{1}));
}

TEST_F(LibusbSessionTest, AStalledReadIsAnIOKitStyleErrorWithThePipeStalledCode) {
    plugIn();
    const auto run = readyLoop();
    controller->endNextTransfer(commandIn, {-EPIPE, 0});
    run->waitForEnd();
    try {
        std::rethrow_exception(run->error());
    } catch (const ZI3TransportError& error) {
        // The error equals one built with kIOUSBPipeStalled and the operation name, so -EPIPE on a
        // read maps to that code.
        EXPECT_EQ(error, ZI3TransportError::iokit(kIOUSBPipeStalled, "Queued ZI3 bulk read"));
        EXPECT_EQ(error.reconnectDescription(), "Queued ZI3 bulk read failed: 0xE000404F");
    }
}

TEST_F(LibusbSessionTest, ReportsOfOddLengthsNeverReachBeyondTheReadBuffer) {
    plugIn();
    const auto run = readyLoop();
    // A report cut short by the device is still a report; a transfer with no bytes is none.
    controller->report({0x04, 0x10});
    controller->endNextTransfer(commandIn, {0, 0});
    controller->report({0x04, 0x10, 0x00});
    // A byte count beyond the 64-byte buffer is never trusted beyond it.
    controller->endNextTransfer(commandIn, {0, 200});
    // The short report only logs a malformed-packet line and the empty transfer adds nothing; the
    // full report gives switch 1 pressed, and the 200-byte count is cut to the 64-byte buffer and
    // arrives as an unknown packet of exactly 64 bytes.
    ASSERT_TRUE(run->waitForEventCount(1 + 2));
    const std::vector<ZI3Event> events = run->events();
    EXPECT_EQ(events[1], ZI3Event(ZI3SwitchPressed{1}));
    const auto* unknown = std::get_if<ZI3UnknownPacket>(&events[2]);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->bytes.size(), 64u);
    const std::vector<std::string> logs = run->logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        "Malformed packet (digital report is shorter than 3 bytes): 04 10"),
              logs.end());
    // More than a read holds is an overflow, as usbfs reports it.
    controller->report(Bytes(65, 0x04));
    // The 65-byte report cannot fit a 64-byte read, so the read ends with the overflow status and
    // the session ends with the same text as the overflow row of the read failure table.
    EXPECT_EQ(run->waitForEnd(), "Queued ZI3 bulk read failed: 0xE00002E8");
    expectEndedCleanly(*run);
}

TEST_F(LibusbSessionTest, RemovalDuringAReadEndsTheSessionDisconnected) {
    plugIn();
    const auto run = readyLoop();
    // The lamp writer is kept before unplugging so it can still be used once the loop has ended; a
    // write through it then fails with the disconnected text.
    const std::shared_ptr<ZI3LightController> lights = run->lights();
    controller->unplug();
    EXPECT_EQ(run->waitForEnd(), disconnectedText);
    try {
        std::rethrow_exception(run->error());
    } catch (const ZI3TransportError& error) {
        EXPECT_EQ(error.reconnectDescription(), disconnectedText);
    }
    expectEndedCleanly(*run);
    EXPECT_EQ(errorText([&] { lights->write(ZI3LightState()); }), disconnectedText);
}

TEST_F(LibusbSessionTest, RemovalDuringALampWriteFailsTheWriteAndEndsTheSessionDisconnected) {
    plugIn();
    const auto run = readyLoop();
    controller->holdNextTransfer(commandOut);
    std::string writeError;
    // The write runs on its own thread because it blocks while the controller holds it; the test
    // waits for the hold before unplugging.
    std::thread writer([&] { writeError = errorText([&] { run->lights()->write(ZI3LightState()); }); });
    ASSERT_TRUE(controller->waitForLine("controller holds the write on 0x01", 5s));
    controller->unplug();
    writer.join();
    // The held write fails with the no-device error, the same text as the -ENODEV row of the lamp
    // write table, while the loop ends separately with the disconnected text.
    EXPECT_EQ(writeError, "Sending a USB request failed: 0xE00002C0");
    EXPECT_EQ(run->waitForEnd(), disconnectedText);
    expectEndedCleanly(*run);
}

TEST_F(LibusbSessionTest, RemovalDuringTheHandshakeEndsTheSessionDisconnected) {
    plugIn();
    controller->setDeviceInfoReply(SimController::DeviceInfoMute{});
    LoopRun run(controller, openSession());
    ASSERT_TRUE(controller->waitForLine("host sends 01", 5s));
    // The unplug comes once the host has sent 01, the handshake's first command, and before ready;
    // readyCount staying 0 shows a handshake cut short never announces ready.
    controller->unplug();
    EXPECT_EQ(run.waitForEnd(), disconnectedText);
    EXPECT_EQ(run.readyCount(), 0u);
    expectEndedCleanly(run);
}

TEST_F(LibusbSessionTest, RemovalWhileTheHandshakeRequestIsOnTheWireEndsWithTheWritesError) {
    // The write's own error comes first and is passed on unchanged.
    plugIn();
    controller->holdNextTransfer(commandOut);
    LoopRun run(controller, openSession());
    ASSERT_TRUE(controller->waitForLine("controller holds the write on 0x01", 5s));
    controller->unplug();
    // The loop ends with the held handshake write's no-device error rather than the disconnected
    // text.
    EXPECT_EQ(run.waitForEnd(), "Sending a USB request failed: 0xE00002C0");
    expectEndedCleanly(run);
}

TEST_F(LibusbSessionTest, ANewControllerAfterRemovalOpensAgain) {
    plugIn();
    {
        const auto run = readyLoop();
        controller->unplug();
        EXPECT_EQ(run->waitForEnd(), disconnectedText);
    }
    // Straight after removal, opening fails with noDevice, so the host keeps no removed device in
    // its view.
    EXPECT_EQ(errorText([&] { openSession(); }), ZI3TransportError::noDevice().what())
        << "the removed controller is gone from the host's view";

    plugIn();
    // openOnceVisible is needed here because libusb learns of the newly plugged controller on its
    // own thread; the conversation then holds only the new controller's handshake.
    LoopRun run(controller, openOnceVisible());
    ASSERT_TRUE(run.waitForReady());
    EXPECT_EQ(controller->conversation(), handshake) << "the new controller starts afresh";
    controller->report({0x04, 0x10, 0x00});
    ASSERT_TRUE(run.waitForEventCount(2));
    EXPECT_EQ(run.events().back(), ZI3Event(ZI3SwitchPressed{1}));
}

TEST_F(LibusbSessionTest, EverythingCanBeDroppedTheMomentAWriteHasReturned) {
    // A write returns as soon as its completion has run on the host's event thread, before that
    // thread is done with the transfer's bookkeeping, which holds the device handle and through it
    // libusb's context. Dropped at once, everything else goes before the bookkeeping, and the event
    // thread ends up holding the context's last reference. It happens in some rounds only.
    plugIn();
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // Each round builds its own host and drives the device, interface and pipe layer without a
        // session: claim interface 0, select setting 1, send the handshake's last command, and
        // drop the pipe, interface, device and host in that order straight after send returns its
        // count of 4.
        auto roundHost = std::make_shared<LibusbHost>();
        std::unique_ptr<USBDevice> device = roundHost->findDevice(0x17CC, 0x1940);
        ASSERT_TRUE(device);
        std::unique_ptr<USBInterface> interface = device->claimInterface(0);
        interface->selectAlternateSetting(1);
        std::shared_ptr<USBPipe> out = interface->openPipe(0x01);
        EXPECT_EQ(out->send(Bytes{0x0B, 0x01, 0x0A, 0x00}, 1000ms), 4u);
        out.reset();
        interface.reset();
        device.reset();
        roundHost.reset();
        // Rounds do not overlap: the next one opens the device file once this round's event thread,
        // which may be the one closing it, is gone.
        ASSERT_TRUE(waitUntilNoUSBEventThread(5s)) << "the event thread outlived its context";
    }
}

TEST_F(LibusbSessionTest, OddDescriptorsGiveTheHostsErrorNeverACrashOrHang) {
    using zi3::emulated::configurationDescriptorWithSettings;
    // Endpoint descriptors combined per alternate setting by configurationDescriptorWithSettings;
    // each differs from bulkIn in its transfer type.
    const Bytes bulkOut = {0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00};
    const Bytes bulkIn = {0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00};
    const Bytes interruptIn = {0x07, 0x05, 0x81, 0x03, 0x40, 0x00, 0x01};
    const Bytes isochronousIn = {0x07, 0x05, 0x81, 0x05, 0x40, 0x00, 0x01};
    struct Case {
        const char* shows;
        std::vector<std::vector<Bytes>> settings;
        std::string ending; // empty: the handshake completes
    };
    // Entry 0 and 1 of settings are the endpoint lists of alternate settings 0 and 1. A pipe
    // present only in setting 0 is not found once setting 1 is selected; an interrupt IN pipe
    // serves as the report pipe, and an isochronous one fails only when a read is queued.
    const std::vector<Case> cases = {
        {"no alternate setting 1", {{}}, "Selecting alternate setting 1 failed: 0xE00002F0"},
        {"no report pipe", {{}, {bulkOut}}, "Opening pipe 0x81 failed: 0xE00002F0"},
        {"no command pipe", {{}, {bulkIn}}, "Opening pipe 0x01 failed: 0xE00002F0"},
        {"the report pipe on setting 0 only",
         {{bulkIn, bulkOut}, {}},
         "Opening pipe 0x81 failed: 0xE00002F0"},
        {"an interrupt report pipe", {{}, {bulkOut, interruptIn}}, ""},
        {"an isochronous report pipe",
         {{}, {bulkOut, isochronousIn}},
         "Queueing a USB read failed: 0xE00002CA"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.shows);
        auto identity = zi3::emulated::rigKontrol3Identity();
        identity.configurationDescriptor = configurationDescriptorWithSettings(row.settings);
        plugIn(identity);
        // openOnceVisible is used because each row plugs in a new device that libusb must first
        // see.
        LoopRun run(controller, openOnceVisible());
        // An empty ending means the handshake must reach ready and only the unplug ends the loop;
        // otherwise the loop ends with the row's error and the unplug follows.
        if (row.ending.empty()) {
            EXPECT_TRUE(run.waitForReady());
            controller->unplug();
            EXPECT_EQ(run.waitForEnd(), disconnectedText);
        } else {
            EXPECT_EQ(run.waitForEnd(), row.ending);
            controller->unplug();
        }
        expectEndedCleanly(run);
    }
}

TEST_F(LibusbSessionTest, AMalformedConfigurationLooksUnconfigured) {
    // An endpoint descriptor cut to five bytes: the host cannot read the configuration, so it
    // never finds interface 0 and, without capture privilege, says so.
    auto identity = zi3::emulated::rigKontrol3Identity();
    identity.configurationDescriptor =
        zi3::emulated::configurationDescriptorWithSettings({{}, {{0x05, 0x05, 0x81, 0x02, 0x40}}});
    plugIn(identity);
    // The open fails with the same root-required text as for an unconfigured controller.
    EXPECT_EQ(errorText([&] { openSession(Capture::refused); }), ZI3TransportError::rootRequired().what());
}

TEST_F(LibusbSessionTest, DiagnosticTextsDescribeTheEmulatedController) {
    plugIn();
    // The registry description comes from the host alone, before any session is opened.
    EXPECT_EQ(ZI3DeviceSession::registryDeviceDescription(*host),
              "Rig Kontrol 3\nVID: 0x17cc\nPID: 0x1940\nUSB device release (bcdDevice): 0x0100\n"
              "Serial: RK3-EMULATED-0001\nUSB device present. Interface configuration has not been changed.");
    const std::shared_ptr<ZI3DeviceSession> session = openSession();
    // Taken right after opening: the description still shows alternate setting 0 and lists every
    // endpoint of both alternate settings of configuration 1.
    EXPECT_EQ(
        session->endpointDescription(),
        "Rig Kontrol 3 detected\nVID: 0x17CC\nPID: 0x1940\nInterface: 0\nAlternate setting: 0\n"
        "Class/Subclass/Protocol: 255/0/0\nDevice ready.\n\nInterfaces and endpoints in configuration 1:"
        "\n\nInterface 0, alternate 0, class/subclass/protocol 255/0/0"
        "\n\nInterface 0, alternate 1, class/subclass/protocol 255/0/0"
        "\n  - 0x01 OUT, bulk, max packet 64, interval 0"
        "\n  - 0x81 IN, bulk, max packet 64, interval 0"
        "\n  - 0x82 IN, isochronous, max packet 512, interval 1"
        "\n  - 0x06 OUT, isochronous, max packet 512, interval 1");
}

} // namespace
