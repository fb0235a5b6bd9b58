/*
 * Exercises the audio handshake of ZI3DeviceSession against the simulated controller. The host
 * requests device info, sends a display command, then proposes audio parameters and waits for a
 * reply beginning 09 01 before any capture or playback. The tests check the logged packets, the
 * negotiated configuration and endpoint size, and how each malformed, late or missing reply ends.
 * They also check that pipes are aborted and that no reads stay pending afterwards.
 */
#include "AudioSessionHarness.h"
#include "Protocol/ZI3PacketError.h"

namespace {

using namespace audiotest;
using namespace std::chrono_literals;

// The log line for the simulator's standard device-info report, as the probe prints it with hex
// logging on.
const std::string deviceInfoLine = "IN:  01 0D 00 00 00 03 09 09 02 02 00 00 01 01 02";

TEST_F(AudioSessionTest, HandshakeNegotiatesOneStreamOf88BytesAndLogsEveryPacket) {
    // Runs eight capture transactions with hex logging on. Only the handshake packets reach the
    // log, in the order they were sent and received.
    const ZI3AudioProbeReport report = session.probeAudioCapture(8, HexLogging::on, rig->logger);
    EXPECT_EQ(rig->lines, (std::vector<std::string>{"OUT: 01", deviceInfoLine, "OUT: 05 00 40 40 00",
                                                    "OUT: 09 01 02 58 00 01", "IN:  09 01"}));
    EXPECT_EQ(report.configuration, ZI3AudioProbeConfiguration(1, 2));
    EXPECT_EQ(report.configuration.maximumBytesPerTransaction(), 88);
    const Bytes standard = SimController::standardDeviceInfoReport();
    // The parsed info matches the standard report parsed without its leading byte.
    EXPECT_EQ(report.deviceInfo, ZI3DeviceInfo::fromBytes(std::span(standard).subspan(1)));
    EXPECT_EQ(report.endpointMaximumPacketSize, 256);
    ASSERT_EQ(report.transactions.size(), 8u);
    // All eight transactions carried 48 bytes, below the 88-byte limit the configuration allows.
    EXPECT_EQ(report.lengthHistogram(), (ZI3LengthHistogram{{48, 8}}));
    EXPECT_EQ(report.successfulTransactionCount(), 8);
    // The command pipes are aborted once the parameters are agreed, the capture pipe when the
    // probe ends; a capture-only probe never opens the playback pipe.
    EXPECT_EQ(controller.abortCount(0x81), 1u);
    EXPECT_EQ(controller.abortCount(0x01), 1u);
    EXPECT_EQ(controller.abortCount(0x82), 1u);
    EXPECT_EQ(controller.openCount(0x06), 0u);
    EXPECT_EQ(controller.pendingReadCount(), 0u);
}

TEST_F(AudioSessionTest, HandshakeReadsTheEndpointSizeFromTheLowElevenBitsOnly) {
    // Bits 11 and 12 count extra transactions per microframe; they are not part of the size.
    controller.setAudioEndpoints(0x1000 | 192, 0x0800 | 200);
    const ZI3PlaybackProbeReport report = session.probeSilentPlayback(8, HexLogging::off, rig->logger);
    EXPECT_EQ(report.timingCapture.endpointMaximumPacketSize, 192);
    EXPECT_EQ(report.fullyTransferredPlaybackTransactionCount(), 8);
    EXPECT_EQ(controller.openCount(0x06), 1u);
}

// One row per way the device can answer the two requests.
TEST(AudioHandshake, EndsInThePartsTextsWhateverTheDeviceAnswers) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(120));
    struct Case {
        const char* shows;
        std::function<void(SimController&)> setUp;
        std::string failure;
        std::vector<Bytes> commands; // what the host sent
        // Bounds on when the row ends, in seconds of the rig clock; most rows must finish within 1
        // s.
        double minimumSeconds = 0;
        double maximumSeconds = 1;
    };
    const Bytes getDeviceInfo{0x01};
    const Bytes display{0x05, 0x00, 0x40, 0x40, 0x00};
    const Bytes parameters{0x09, 0x01, 0x02, 0x58, 0x00, 0x01};
    const std::vector<Bytes> all = {getDeviceInfo, display, parameters};
    // The 2.9 s delay passes but the 3.5 s delay fails after at least 3 s, so each reply wait
    // gives up above 2.9 s and no later than 3.5 s. Two 2.9 s waits give the 5.8 s lower bound.
    // Rows that fail on device info show only the first command sent; later failures show all
    // three.
    const std::vector<Case> cases = {
        {"a reply after three controller reports",
         [](SimController& device) {
             for (int i = 0; i < 3; ++i) {
                 device.report({0x04, 0x00, 0x00});
             }
         },
         "<no error>", all},
        {"both replies 2.9 s late", [](SimController& device) { device.setReplyDelay(2900ms); }, "<no error>",
         all, 5.8, 6.0},
        {"no device information",
         [](SimController& device) { device.setDeviceInfoReply(SimController::DeviceInfoMute{}); },
         "Timed out waiting for device info before audio capture",
         {getDeviceInfo},
         3.0,
         4.5},
        {"a reply 3.5 s late",
         [](SimController& device) { device.setReplyDelay(3500ms); },
         "Timed out waiting for device info before audio capture",
         {getDeviceInfo},
         3.0,
         4.5},
        {"a truncated device information",
         [](SimController& device) {
             device.setDeviceInfoReply(Bytes{0x01, 0x0D, 0x00});
         },
         "device-info payload is shorter than 14 bytes",
         {getDeviceInfo}},
        {"one audio input and two outputs",
         [](SimController& device) { device.setDeviceInfoReply(deviceInfoReport(2, 1, 2)); },
         "ZI3 device info reports no stereo audio input stream",
         {getDeviceInfo}},
        {"alignment 1",
         [](SimController& device) { device.setDeviceInfoReply(deviceInfoReport(2, 2, 1)); },
         "Audio meter currently supports alignment 2; device reported 1",
         {getDeviceInfo}},
        {"a parameter reply of one byte",
         [](SimController& device) { device.setAudioParameterReply(Bytes{0x09}); },
         "Truncated audio-parameter reply: 09", all},
        {"rejected parameters",
         [](SimController& device) {
             device.setAudioParameterReply(Bytes{0x09, 0x00, 0x07});
         },
         "ZI3 rejected the audio parameters: 09 00 07", all},
        {"accepted parameters with more bytes",
         [](SimController& device) {
             device.setAudioParameterReply(Bytes{0x09, 0x01, 0xFF});
         },
         "<no error>", all},
        {"no parameter reply",
         [](SimController& device) { device.setAudioParameterReply(SimController::AudioParameterMute{}); },
         "Timed out waiting for audio-parameter reply 09 01", all, 3.0, 4.5},
        {"a capture endpoint of size 0", [](SimController& device) { device.setAudioEndpoints(0, 256); },
         "Audio capture endpoint reports a zero maximum packet size", all},
    };
    for (const Case& row : cases) {
        // Each row gets a fresh rig, so delays and replies set by one row cannot reach the next.
        AudioRig rig;
        row.setUp(*rig.controller);
        const HostTime start = rig.clock->now();
        EXPECT_EQ(failureOf([&] { rig.session->probeAudioCapture(4, HexLogging::on, rig.logger); }),
                  row.failure)
            << row.shows;
        const HostTime elapsed = rig.elapsedSince(start);
        EXPECT_GE(elapsed, secondsInTicks(row.minimumSeconds)) << row.shows;
        EXPECT_LE(elapsed, secondsInTicks(row.maximumSeconds)) << row.shows;
        EXPECT_EQ(rig.controller->commandsWritten(), row.commands) << row.shows;
        // Every row, failing or not, aborts each of these three endpoints exactly once.
        for (const std::uint8_t endpoint : {0x81, 0x01, 0x82}) {
            EXPECT_EQ(rig.controller->abortCount(endpoint), 1u)
                << row.shows << ", endpoint " << int{endpoint};
        }
        EXPECT_EQ(rig.controller->pendingReadCount(), 0u) << row.shows;
    }
}

TEST_F(AudioSessionTest, ReportsBeforeTheReplyAreLoggedAndSkipped) {
    // Two controller reports are queued before the device-info reply. Both are logged right after
    // OUT: 01, and the handshake still takes the reply that follows them.
    controller.report({0x04, 0x10, 0x00});
    controller.report({0x03, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34});
    session.probeAudioCapture(1, HexLogging::on, rig->logger);
    ASSERT_GE(rig->lines.size(), 3u);
    EXPECT_EQ(rig->lines[1], "IN:  04 10 00");
    EXPECT_EQ(rig->lines[2], "IN:  03 00 00 00 00 12 34");
    EXPECT_EQ(rig->lines[3], deviceInfoLine);
}

TEST_F(AudioSessionTest, AZeroPlaybackEndpointFailsOnlyTheOperationsThatPlay) {
    // With capture at 256 and playback at 0, the capture probe succeeds and only playback fails.
    // The playback pipe is still aborted once.
    controller.setAudioEndpoints(256, 0);
    EXPECT_EQ(session.probeAudioCapture(1, HexLogging::off, rig->logger).transactions.size(), 1u);
    EXPECT_EQ(failureOf([&] { session.probeSilentPlayback(1, HexLogging::off, rig->logger); }),
              "Audio playback endpoint reports a zero maximum packet size");
    EXPECT_EQ(controller.abortCount(0x06), 1u);
}

TEST_F(AudioSessionTest, UnpluggingDuringTheHandshakeEndsItAsDisconnected) {
    // Replies are held back 2 s and the device is unplugged at 500 ms, so the wait ends on the
    // disconnect rather than on a reply.
    controller.setReplyDelay(2s);
    std::thread unplug = rig->after(500ms, [&] { controller.detach(); });
    EXPECT_EQ(failureOf([&] { session.probeAudioCapture(8, HexLogging::off, rig->logger); }),
              "Rig Kontrol 3 disconnected");
    unplug.join();
    // No read is left queued after the disconnect.
    EXPECT_EQ(controller.pendingReadCount(), 0u);
}

} // namespace
