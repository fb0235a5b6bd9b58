/*
 * Tests the probe report types: how one transaction observation turns its status and transferred
 * count into success and byte totals, and how capture, playback and full-duplex reports add those
 * up and compare themselves. Each test builds small observations by hand and checks each figure
 * against a sum worked out from them.
 */
#include "ZI3AudioProbeReports.h"

#include <gtest/gtest.h>

namespace {

using Observation = ZI3AudioTransactionObservation;
using Bytes = std::vector<std::uint8_t>;

// Wraps the given transactions in a report whose other fields are fixed, so a test changes only
// the transactions.
ZI3AudioProbeReport reportOf(std::vector<Observation> transactions) {
    return ZI3AudioProbeReport{ZI3DeviceInfo{}, ZI3AudioProbeConfiguration(1, 2), 48,
                               std::move(transactions)};
}

TEST(AudioProbeReports, AnObservationWithoutATransferredCountTransferredEveryByte) {
    // When no transferred count is given, it defaults to the payload size: here 48 of 48 bytes.
    const Observation whole(0, 0, Bytes(48, 1));
    EXPECT_EQ(whole.transferredByteCount, 48);
    EXPECT_EQ(whole.byteCount(), 48);
    EXPECT_TRUE(whole.succeeded());
    const Observation partial(1, 0, Bytes(48, 1), 40);
    EXPECT_EQ(partial.transferredByteCount, 40);
    // Success needs a status of exactly zero; any other value, even 1, counts as failure.
    EXPECT_FALSE(Observation(2, 0xE00002EB, Bytes{}).succeeded());
    EXPECT_FALSE(Observation(2, 1, Bytes{}).succeeded());
}

TEST(AudioProbeReports, CaptureReportCountsSuccessesContentAndLengths) {
    const ZI3AudioProbeReport report =
        reportOf({Observation(0, 0, Bytes(48)), Observation(1, 0, Bytes(48)),
                  Observation(2, 0xE00002EE, Bytes(40)), Observation(3, 0, Bytes{})});
    // The histogram maps each payload length to how many transactions had it, so the two 48-byte
    // payloads give one entry of 2.
    EXPECT_EQ(report.lengthHistogram(), (ZI3LengthHistogram{{48, 2}, {40, 1}, {0, 1}}));
    EXPECT_EQ(report.nonemptyTransactionCount(), 3);
    // The failed transaction's bytes still count toward the total: 48 + 48 + 40 + 0 = 136.
    EXPECT_EQ(report.totalBytes(), 136);
    // The empty transaction has status 0, so it counts as a success: three of four.
    EXPECT_EQ(report.successfulTransactionCount(), 3);
    EXPECT_TRUE(reportOf({}).lengthHistogram().empty());
}

TEST(AudioProbeReports, PlaybackReportsCountFullyTransferredTransactionsApart) {
    const std::vector<Observation> playback{
        Observation(0, 0, Bytes(48), 40),          // successful, not fully transferred
        Observation(1, 0, Bytes(48)),              // successful and fully transferred
        Observation(2, 0xE00002BC, Bytes(48), 48), // failed
        Observation(3, 0, Bytes{}),                // empty
    };
    const ZI3PlaybackProbeReport report{reportOf({}), playback, reportOf({})};
    EXPECT_EQ(report.successfulPlaybackTransactionCount(), 3);
    EXPECT_EQ(report.nonemptyPlaybackTransactionCount(), 3);
    // Counts every payload byte, the failed one's included: 3 × 48 = 144.
    EXPECT_EQ(report.playbackByteCount(), 144);
    // Sums each transferredByteCount, the failed one's included: 40 + 48 + 48 + 0 = 136.
    EXPECT_EQ(report.transferredPlaybackByteCount(), 136);
    EXPECT_EQ(report.fullyTransferredPlaybackTransactionCount(), 2);

    // The full-duplex report answers the same playback questions over the same transactions as the
    // playback report.
    const ZI3FullDuplexProbeReport duplex{reportOf({}), playback, reportOf({}), reportOf({})};
    EXPECT_EQ(duplex.successfulPlaybackTransactionCount(), 3);
    EXPECT_EQ(duplex.fullyTransferredPlaybackTransactionCount(), 2);
    EXPECT_EQ(duplex.playbackByteCount(), 144);
    EXPECT_EQ(duplex.transferredPlaybackByteCount(), 136);
}

TEST(AudioProbeReports, EqualityComparesNestedReportsAndEveryStoredField) {
    const ZI3PlaybackProbeReport base{
        reportOf({Observation(0, 0, Bytes{1, 2})}), {Observation(0, 0, Bytes{3})}, reportOf({})};
    // Each copy below differs from base in exactly one nested field, so equality must reach into
    // the captures, their device information and their configuration.
    ZI3PlaybackProbeReport otherBytes = base;
    otherBytes.timingCapture.transactions[0].bytes[1] = 9;
    ZI3PlaybackProbeReport otherDevice = base;
    otherDevice.verificationCapture.deviceInfo.dataAlignment = 2;
    ZI3PlaybackProbeReport otherConfiguration = base;
    otherConfiguration.verificationCapture.configuration = ZI3AudioProbeConfiguration(2, 2);
    EXPECT_EQ(base, base);
    EXPECT_FALSE(otherBytes == base);
    EXPECT_FALSE(otherDevice == base);
    EXPECT_FALSE(otherConfiguration == base);

    // Only the capture length histogram differs in the copy below, so equality must compare that
    // map as well as the plain counters.
    ZI3ContinuousDuplexProbeReport continuous{2.0, 8, 4, 10,   80,   0,  80, 3840, {{48, 80}},  10,
                                              80,  0, 0, 3840, 3840, 80, 0,  0,    reportOf({})};
    ZI3ContinuousDuplexProbeReport otherHistogram = continuous;
    otherHistogram.captureLengthHistogram = {{48, 79}, {0, 1}};
    EXPECT_EQ(continuous, continuous);
    EXPECT_FALSE(otherHistogram == continuous);
}

} // namespace
