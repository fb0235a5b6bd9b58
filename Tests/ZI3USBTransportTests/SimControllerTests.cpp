/*
 * Tests SimController, an in-process simulated USB device that a test attaches, finds by its
 * identifiers and opens through a claimed interface in alternate setting 1. Switch, pedal and raw
 * reports go to reads queued on the in-pipe, filled oldest first. Reads with nothing to deliver
 * end with a device-side time-out, and abort or detach ends them early. Each write to the out-pipe
 * is recorded: it can update the kept lamp image, add to the DIN output buffer and add to the
 * count of written commands. One-shot write and read faults, configuration before use and the hex
 * helpers are also covered.
 */
#include "SimController.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// One queued read and what its completion reported.
struct ReadResult {
    // The completion callback may run on another thread, so every field below is read and written
    // only under this mutex.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    IOReturn status = kIOReturnNotReady;
    Bytes bytes;
    // The read fills this buffer, which lives inside the shared object. Because the callback
    // captures the shared_ptr, the buffer stays valid until the read completes, even if the test
    // has dropped its own copy.
    std::array<std::uint8_t, 64> buffer{};

    // Returns false if the read has not finished within timeout. The predicate guards against both
    // a spurious wake-up and a notify that came before the wait.
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        return done.wait_for(guard, timeout, [&] { return finished; });
    }
    bool isFinished() {
        const std::lock_guard guard(lock);
        return finished;
    }
};

std::shared_ptr<ReadResult> queueRead(USBPipe& pipe, std::chrono::milliseconds timeout = 1000ms) {
    auto result = std::make_shared<ReadResult>();
    pipe.enqueueRead(result->buffer, timeout, [result](IOReturn status, std::size_t count) {
        const std::lock_guard guard(result->lock);
        result->status = status;
        // Only count bytes are copied, so a read that times out with count 0 leaves bytes empty.
        result->bytes.assign(result->buffer.begin(),
                             result->buffer.begin() + static_cast<std::ptrdiff_t>(count));
        result->finished = true;
        result->done.notify_all();
    });
    return result;
}

// The controller attached and its command interface opened as the session does it.
class SimControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller->attach();
        open();
    }
    // ASSERT_TRUE in a void helper returns only from open, not from the test, so the caller goes
    // on with null members.
    void open() {
        device = controller->findDevice(0x17CC, 0x1940);
        ASSERT_TRUE(device);
        interface = device->claimInterface(0);
        interface->selectAlternateSetting(1);
        in = interface->openPipe(0x81);
        out = interface->openPipe(0x01);
    }
    // The wait allows two seconds more than the read's own time-out. A read with no data therefore
    // fails its status check instead of leaving the test waiting.
    Bytes readOne(std::chrono::milliseconds timeout = 1000ms) {
        auto result = queueRead(*in, timeout);
        EXPECT_TRUE(result->wait(timeout + 2s));
        EXPECT_EQ(result->status, kIOReturnSuccess);
        return result->bytes;
    }

    // Members are destroyed in reverse order, so the pipes go first, then the interface, then the
    // device, and the controller last.
    std::shared_ptr<SimController> controller = SimController::create();
    std::unique_ptr<USBDevice> device;
    std::unique_ptr<USBInterface> interface;
    std::shared_ptr<USBPipe> in;
    std::shared_ptr<USBPipe> out;
};

// Reports start with 0x04. Switches 1, 2 and 4 set 0x10, 0x20 and 0x80 in byte 1, switches 5 and 8
// set 0x01 and 0x08, and switch 9 sets 0x01 in byte 2.
TEST_F(SimControllerTest, ReportsSwitchesAtTheDevicesBitPositions) {
    struct Case {
        int switchIndex;
        Bytes report;
    };
    const std::vector<Case> cases = {
        {1, {0x04, 0x10, 0x00}}, {2, {0x04, 0x20, 0x00}}, {4, {0x04, 0x80, 0x00}},
        {5, {0x04, 0x01, 0x00}}, {8, {0x04, 0x08, 0x00}}, {9, {0x04, 0x00, 0x01}},
    };
    // Each press and each release makes exactly one report, and the release report has every
    // switch bit clear.
    for (const Case& row : cases) {
        controller->press(row.switchIndex);
        EXPECT_EQ(readOne(), row.report) << "switch " << row.switchIndex;
        controller->release(row.switchIndex);
        EXPECT_EQ(readOne(), (Bytes{0x04, 0x00, 0x00})) << "switch " << row.switchIndex;
    }
}

// Reports made before any read is queued are kept and delivered in order. Press 1 gives 0x10,
// press 5 adds 0x01 for 0x11, and release 1 leaves 0x01.
TEST_F(SimControllerTest, HeldSwitchesStayInLaterReports) {
    controller->press(1);
    controller->press(5);
    controller->release(1);
    EXPECT_EQ(readOne(), (Bytes{0x04, 0x10, 0x00}));
    EXPECT_EQ(readOne(), (Bytes{0x04, 0x11, 0x00}));
    EXPECT_EQ(readOne(), (Bytes{0x04, 0x01, 0x00}));
}

// 0x1234 follows 0x03 and four zero bytes, high byte first.
TEST_F(SimControllerTest, ReportsThePedalOnAnalogChannelThreeBigEndian) {
    controller->pedal(0x1234);
    EXPECT_EQ(readOne(), (Bytes{0x03, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34}));
}

// Both reads are queued before any data exists, and the first report fills the first read.
TEST_F(SimControllerTest, FillsQueuedReadsOldestFirst) {
    auto first = queueRead(*in);
    auto second = queueRead(*in);
    controller->report({0x06, 0x00, 0x01, 0xF8});
    controller->report({0x02});
    ASSERT_TRUE(first->wait(2s));
    ASSERT_TRUE(second->wait(2s));
    EXPECT_EQ(first->bytes, (Bytes{0x06, 0x00, 0x01, 0xF8}));
    EXPECT_EQ(second->bytes, (Bytes{0x02}));
}

// The read's own 50 ms time-out ends it, with status kIOReturnTimeout and no bytes.
TEST_F(SimControllerTest, AnIdleReadEndsWithTheDeviceSideTimeOut) {
    auto result = queueRead(*in, 50ms);
    ASSERT_TRUE(result->wait(2s));
    EXPECT_EQ(result->status, kIOReturnTimeout);
    EXPECT_TRUE(result->bytes.empty());
}

// Writing the single byte 0x01 asks for device information. The reply is the standard report,
// nothing (so the 100 ms read times out), or the given bytes unchanged.
TEST_F(SimControllerTest, AnswersTheDeviceInformationRequestAsConfigured) {
    struct Case {
        const char* shows;
        SimController::DeviceInfoReply reply;
        std::optional<Bytes> report;
    };
    const std::vector<Case> cases = {
        {"standard record", SimController::DeviceInfoAnswer{}, SimController::standardDeviceInfoReport()},
        {"mute", SimController::DeviceInfoMute{}, std::nullopt},
        {"given bytes", Bytes{0x01, 0x02, 0x03}, Bytes{0x01, 0x02, 0x03}},
    };
    for (const Case& row : cases) {
        controller->setDeviceInfoReply(row.reply);
        EXPECT_EQ(out->send(Bytes{0x01}, 1000ms), 1u);
        auto result = queueRead(*in, 100ms);
        ASSERT_TRUE(result->wait(2s));
        if (row.report) {
            EXPECT_EQ(result->status, kIOReturnSuccess) << row.shows;
            EXPECT_EQ(result->bytes, *row.report) << row.shows;
        } else {
            EXPECT_EQ(result->status, kIOReturnTimeout) << row.shows;
        }
    }
}

// The lamp image holds the frame without its leading 0x05. The short second frame overwrites only
// positions 1 to 4, so lamps[1]'s 0x73 becomes 0x00 while lamps[5] survives as expected[4]. Both
// 0x07 writes add their trailing bytes to the DIN output, and all four writes count as commands.
TEST_F(SimControllerTest, KeepsTheLampImageAndTheDINOutputItWasSent) {
    Bytes lamps(64, 0);
    lamps[0] = 0x05;
    lamps[1] = 0x73;
    lamps[5] = 0x10;
    lamps[63] = 0xAA;
    out->send(lamps, 1000ms);
    out->send(Bytes{0x05, 0x00, 0x40, 0x40, 0x00}, 1000ms); // touches only the display digits
    out->send(Bytes{0x07, 0x00, 0x03, 0x90, 0x3C, 0x64}, 1000ms);
    out->send(Bytes{0x07, 0x00, 0x02, 0xC0, 0x05}, 1000ms);

    std::array<std::uint8_t, 63> expected{};
    expected[1] = 0x40;
    expected[2] = 0x40;
    expected[4] = 0x10;
    expected[62] = 0xAA;
    EXPECT_EQ(controller->lampImage(), expected);
    EXPECT_EQ(controller->dinOutput(), (Bytes{0x90, 0x3C, 0x64, 0xC0, 0x05}));
    EXPECT_EQ(controller->commandsWritten().size(), 4u);
}

TEST_F(SimControllerTest, KeepsOnlyTheLatestCommandsAndDINBytesButCountsThemAll) {
    // Each command carries its index as two 7-bit bytes, low at [5] and high at [6], so a kept
    // command can be matched to the write that made it.
    const std::size_t total = SimController::keptCommands + 10;
    for (std::size_t command = 0; command < total; ++command) {
        out->send(Bytes{0x07, 0x00, 0x04, 0xB0, 0x07, static_cast<std::uint8_t>(command & 0x7F),
                        static_cast<std::uint8_t>(command >> 7)},
                  1000ms);
    }
    const auto kept = controller->commandsWritten();
    ASSERT_EQ(kept.size(), SimController::keptCommands);
    // Only the last keptCommands are kept, so the oldest kept one is index 10.
    EXPECT_EQ(kept.front()[5], 10u);
    EXPECT_EQ(kept.back()[5], (total - 1) & 0x7F);
    EXPECT_EQ(controller->commandCount(), total);
    // The count has already reached total, so a zero wait returns true without blocking.
    EXPECT_TRUE(controller->waitForCommands(total, 0ms));

    const Bytes din = controller->dinOutput();
    // The DIN buffer is capped at keptDINBytes and ends with the four bytes of the last command.
    ASSERT_EQ(din.size(), SimController::keptDINBytes);
    EXPECT_EQ(Bytes(din.end() - 4, din.end()),
              (Bytes{0xB0, 0x07, static_cast<std::uint8_t>((total - 1) & 0x7F),
                     static_cast<std::uint8_t>((total - 1) >> 7)}));
}

// Each fault applies to one write only. error throws kIOReturnError, shortWrite reports one byte
// fewer, and timeout throws kIOReturnTimeout after at least the given 100 ms.
TEST_F(SimControllerTest, InjectsWriteFaultsOnceEach) {
    const Bytes command = {0x07, 0x00, 0x01, 0xF8};
    controller->failNextWrite(SimController::WriteFault::error);
    try {
        out->send(command, 1000ms);
        ADD_FAILURE() << "a failed write must throw";
    } catch (const USBHostError& error) {
        EXPECT_EQ(error.code(), kIOReturnError);
    }

    controller->failNextWrite(SimController::WriteFault::shortWrite);
    EXPECT_EQ(out->send(command, 1000ms), command.size() - 1);

    controller->failNextWrite(SimController::WriteFault::timeout);
    const auto started = std::chrono::steady_clock::now();
    try {
        out->send(command, 100ms);
        ADD_FAILURE() << "a timed-out write must throw";
    } catch (const USBHostError& error) {
        EXPECT_EQ(error.code(), kIOReturnTimeout);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

    // None of the three faulted writes was recorded as a command.
    EXPECT_TRUE(controller->commandsWritten().empty());
    EXPECT_EQ(out->send(command, 1000ms), command.size());
    // The write after the faults is recorded normally, and the DIN output holds only its byte, so
    // the faulted writes added none.
    EXPECT_EQ(controller->dinOutput(), (Bytes{0xF8}));
}

// A read fault hits only the oldest queued read. noDevice and error end it with that status, and
// never leaves it waiting past its own 200 ms time-out.
TEST_F(SimControllerTest, InjectsReadFaultsIntoTheOldestRead) {
    struct Case {
        SimController::ReadFault fault;
        std::optional<IOReturn> status; // absent: the read never ends by itself
    };
    const std::vector<Case> cases = {
        {SimController::ReadFault::noDevice, kIOReturnNoDevice},
        {SimController::ReadFault::error, kIOReturnError},
        {SimController::ReadFault::never, std::nullopt},
    };
    for (const Case& row : cases) {
        auto oldest = queueRead(*in, 200ms);
        auto next = queueRead(*in, 5000ms);
        controller->failNextRead(row.fault);
        if (row.status) {
            ASSERT_TRUE(oldest->wait(2s));
            EXPECT_EQ(oldest->status, *row.status);
        } else {
            // 400 ms is twice the read's own time-out, so a finish here would mean the stall was
            // ignored.
            EXPECT_FALSE(oldest->wait(400ms)) << "a stalled read outlives its own time-out";
        }
        controller->report({0x04, 0x00, 0x00});
        ASSERT_TRUE(next->wait(2s)) << "the fault hits one read only";
        EXPECT_EQ(next->status, kIOReturnSuccess);
        // abort ends the stalled read of the never row. In the other rows the read had already
        // finished.
        in->abort();
        EXPECT_TRUE(oldest->isFinished());
    }
}

// abort finishes every queued read before it returns. That is why isFinished is checked without
// waiting, and why no read is left pending.
TEST_F(SimControllerTest, AbortEndsEveryQueuedReadBeforeItReturns) {
    std::vector<std::shared_ptr<ReadResult>> reads;
    for (int i = 0; i < 8; ++i) {
        reads.push_back(queueRead(*in, 10s));
    }
    in->abort();
    for (const auto& read : reads) {
        ASSERT_TRUE(read->isFinished());
        EXPECT_EQ(read->status, kIOReturnAborted);
    }
    EXPECT_EQ(controller->pendingReadCount(), 0u);
}

TEST_F(SimControllerTest, UnpluggingEndsReadsAndLeavesOldObjectsDeadAfterReattaching) {
    auto pending = queueRead(*in, 10s);
    // Unplugging ends the pending read with kIOReturnNoDevice, and findDevice finds nothing while
    // detached.
    controller->detach();
    ASSERT_TRUE(pending->wait(2s));
    EXPECT_EQ(pending->status, kIOReturnNoDevice);
    EXPECT_EQ(controller->findDevice(0x17CC, 0x1940), nullptr);

    // After reattaching, objects from before the unplug stay dead: the old in-pipe throws as soon
    // as a read is queued, the old out-pipe throws on send, and the old device has no interface 0.
    controller->attach();
    try {
        queueRead(*in);
        ADD_FAILURE() << "a pipe of an unplugged device must refuse reads";
    } catch (const USBHostError& error) {
        EXPECT_EQ(error.code(), kIOReturnNoDevice);
    }
    EXPECT_THROW(out->send(Bytes{0x01}, 1000ms), USBHostError);
    EXPECT_FALSE(device->hasInterface(0));

    // The old objects are dropped in the reverse of the order open made them, before open builds
    // new ones.
    in.reset();
    out.reset();
    interface.reset();
    open();
    controller->press(2);
    // A new chain of objects works again: switch 2 gives 0x20 in byte 1.
    EXPECT_EQ(readOne(), (Bytes{0x04, 0x20, 0x00}));
}

TEST_F(SimControllerTest, PipesExistOnlyInAlternateSettingOneAndTheClaimIsExclusive) {
    EXPECT_EQ(interface->currentAlternateSetting(), std::optional<std::uint8_t>(1));
    // The claim is exclusive, so a second claim fails while the first interface is held. Claiming
    // again works only after it is released.
    EXPECT_THROW(device->claimInterface(0), USBHostError);
    in.reset();
    out.reset();
    interface.reset();

    interface = device->claimInterface(0);
    interface->selectAlternateSetting(0);
    EXPECT_EQ(interface->currentAlternateSetting(), std::optional<std::uint8_t>(0));
    // Alternate setting 0 has no pipes, so opening one fails with kIOReturnNotFound. The message
    // shows the endpoint and code in hex.
    try {
        interface->openPipe(0x81);
        ADD_FAILURE() << "setting 0 has no pipes";
    } catch (const USBHostError& error) {
        EXPECT_EQ(error.code(), kIOReturnNotFound);
        EXPECT_STREQ(error.what(), "Opening pipe 0x81 failed: 0xE00002F0");
    }
}

// An unconfigured controller hides interface 0. setConfiguration is refused until capture. Byte 5
// of a standard USB configuration descriptor is its configuration value, which is why the size is
// checked to be above 5 first.
TEST(SimControllerConfiguration, AnUnconfiguredControllerShowsItsInterfaceOnlyAfterConfiguration) {
    auto controller = SimController::create();
    controller->setConfigured(false);
    controller->attach();
    auto device = controller->findDevice(0x17CC, 0x1940);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->hasInterface(0));
    EXPECT_THROW(device->claimInterface(0), USBHostError);
    EXPECT_THROW(device->setConfiguration(1), USBHostError) << "configuration needs the device captured";

    device->capture();
    const Bytes descriptor = device->configurationDescriptor(0);
    ASSERT_GT(descriptor.size(), 5u);
    device->setConfiguration(descriptor[5]);
    EXPECT_TRUE(device->hasInterface(0));
    EXPECT_TRUE(controller->isConfigured());
    EXPECT_TRUE(device->claimInterface(0));
}

// Nothing is found before attach, and a product identifier that differs by one is not matched.
TEST(SimControllerConfiguration, FindsNothingWhileDetachedOrForOtherIdentifiers) {
    auto controller = SimController::create();
    EXPECT_EQ(controller->findDevice(0x17CC, 0x1940), nullptr);
    controller->attach();
    EXPECT_EQ(controller->findDevice(0x17CC, 0x1941), nullptr);
    EXPECT_NE(controller->findDevice(0x17CC, 0x1940), nullptr);
}

// Hex is written as upper-case pairs with single spaces, and empty bytes give an empty string.
// Parsing accepts lower case but throws SimCommandError on doubled, leading or trailing spaces,
// non-hex digits, unsplit pairs and a lone digit.
TEST(SimHex, WritesAndReadsUpperCasePairsSeparatedBySingleSpaces) {
    EXPECT_EQ(zi3::simHex(Bytes{0x0B, 0x01, 0x0A, 0x00}), "0B 01 0A 00");
    EXPECT_EQ(zi3::simHex(Bytes{}), "");
    EXPECT_EQ(zi3::parseSimHex("0B 01 0a FF"), (Bytes{0x0B, 0x01, 0x0A, 0xFF}));
    EXPECT_EQ(zi3::parseSimHex(""), Bytes{});
    for (const char* invalid : {"0B  01", " 0B", "0B ", "0G", "0B01", "B"}) {
        EXPECT_THROW(zi3::parseSimHex(invalid), SimCommandError) << invalid;
    }
}

} // namespace
