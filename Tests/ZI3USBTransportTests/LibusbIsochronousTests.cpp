/*
 * Tests the pure helpers that move isochronous data between two layouts. The session's batch gives
 * each transaction its own offset in a shared buffer, while libusb packs packets back to back.
 * packIsochronousPayload builds the outgoing bytes. applyIsochronousResults spreads incoming bytes
 * and per-packet codes back into the slots, leaving outgoing data untouched.
 */
#include "LibusbHost.h"

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three transactions in slots of 8 bytes, asking 4, 0 and 8 bytes.
IsochronousBatch slottedBatch() {
    // The 9s and the extra 5s are filler that packing must skip. Each status starts at
    // kIOReturnInvalid, so the tests can see it overwritten.
    IsochronousBatch batch;
    batch.data = {1, 2, 3, 4, 9, 9, 9, 9, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    batch.transactions = {
        {0, 4, kIOReturnInvalid, 0, 0}, {8, 0, kIOReturnInvalid, 0, 0}, {16, 8, kIOReturnInvalid, 0, 0}};
    return batch;
}

TEST(LibusbIsochronous, PacksOutgoingSlotsBackToBackAndFillsMissingBytesWithZeros) {
    IsochronousBatch batch = slottedBatch();
    // Four bytes come from offset 0, none from the empty slot, then eight from offset 16, twelve
    // in all.
    EXPECT_EQ(zi3::packIsochronousPayload(batch), (Bytes{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}));
    batch.transactions[2].offset = 20; // only 4 of its 8 bytes lie in the buffer
    // Bytes 20 to 23 hold 10 to 13; the four bytes past the 24-byte buffer become zeros, keeping
    // the packed length at 12.
    EXPECT_EQ(zi3::packIsochronousPayload(batch), (Bytes{1, 2, 3, 4, 10, 11, 12, 13, 0, 0, 0, 0}));
}

TEST(LibusbIsochronous, UnpacksIncomingPacketsIntoTheirSlotsWithTheirOwnCodes) {
    struct Case {
        const char* shows;
        int transferStatus;
        std::vector<zi3::IsochronousPacketResult> packets;
        std::vector<IOReturn> statuses;
        std::vector<std::uint32_t> counts;
    };
    // A packet's own error wins. A completed packet that carries data stays a success even when
    // the transfer failed, while an empty one takes the transfer's code. For example, the error
    // row gives slot 2 success with 8 bytes, but slots 0 and 1 get kIOReturnError.
    const std::vector<Case> cases = {
        {"a completed transfer",
         LIBUSB_TRANSFER_COMPLETED,
         {{LIBUSB_TRANSFER_COMPLETED, 4}, {LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 6}},
         {kIOReturnSuccess, kIOReturnSuccess, kIOReturnSuccess},
         {4, 0, 6}},
        {"packet errors of their own",
         LIBUSB_TRANSFER_COMPLETED,
         {{LIBUSB_TRANSFER_OVERFLOW, 4}, {LIBUSB_TRANSFER_STALL, 0}, {LIBUSB_TRANSFER_ERROR, 0}},
         {kIOReturnOverrun, kIOUSBPipeStalled, kIOReturnError},
         {4, 0, 0}},
        {"a cancelled transfer: empty completed packets take its code",
         LIBUSB_TRANSFER_CANCELLED,
         {{LIBUSB_TRANSFER_COMPLETED, 4}, {LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 0}},
         {kIOReturnSuccess, kIOReturnAborted, kIOReturnAborted},
         {4, 0, 0}},
        {"a vanished device",
         LIBUSB_TRANSFER_NO_DEVICE,
         {{LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 0}},
         {kIOReturnNoDevice, kIOReturnNoDevice, kIOReturnNoDevice},
         {0, 0, 0}},
        {"a transfer in error",
         LIBUSB_TRANSFER_ERROR,
         {{LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 8}},
         {kIOReturnError, kIOReturnError, kIOReturnSuccess},
         {0, 0, 8}},
        {"a count beyond the request is cut to it",
         LIBUSB_TRANSFER_COMPLETED,
         {{LIBUSB_TRANSFER_COMPLETED, 400}, {LIBUSB_TRANSFER_COMPLETED, 3}, {LIBUSB_TRANSFER_COMPLETED, -1}},
         {kIOReturnSuccess, kIOReturnSuccess, kIOReturnSuccess},
         {4, 0, 0}},
        {"packets missing from libusb's answer",
         LIBUSB_TRANSFER_COMPLETED,
         {{LIBUSB_TRANSFER_COMPLETED, 4}},
         {kIOReturnSuccess, kIOReturnError, kIOReturnError},
         {4, 0, 0}},
    };
    // libusb places each packet at the sum of the earlier requested lengths, 4 plus 0. Slot 2's
    // data therefore starts at packed offset 4, whatever slot 0 actually received.
    const Bytes packed = {21, 22, 23, 24, 31, 32, 33, 34, 35, 36, 37, 38};
    for (const Case& row : cases) {
        IsochronousBatch batch = slottedBatch();
        // true marks the batch as incoming; the last test passes false to show that its slots are
        // left alone.
        zi3::applyIsochronousResults(batch, packed, row.packets, row.transferStatus, true);
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(batch.transactions[index].status, row.statuses[index]) << row.shows << ", " << index;
            EXPECT_EQ(batch.transactions[index].completeCount, row.counts[index])
                << row.shows << ", " << index;
            // The time stamp stays 0 in every row.
            EXPECT_EQ(batch.transactions[index].timeStamp, 0u);
        }
        // Each packet's bytes go from libusb's packed position to the slot, and no further.
        Bytes expected = slottedBatch().data;
        // Slot 1 requests nothing, so only slots 0 and 2 can change.
        std::copy_n(packed.begin(), row.counts[0], expected.begin());
        std::copy_n(packed.begin() + 4, row.counts[2], expected.begin() + 16);
        EXPECT_EQ(batch.data, expected) << row.shows;
    }
}

TEST(LibusbIsochronous, OutgoingResultsLeaveTheSlotsAlone) {
    IsochronousBatch batch = slottedBatch();
    const std::vector<zi3::IsochronousPacketResult> packets = {
        {LIBUSB_TRANSFER_COMPLETED, 4}, {LIBUSB_TRANSFER_COMPLETED, 0}, {LIBUSB_TRANSFER_COMPLETED, 5}};
    // The 0xEE bytes would show up in the slots if they were copied. completeCount still follows
    // each packet's reported length.
    zi3::applyIsochronousResults(batch, Bytes(12, 0xEE), packets, LIBUSB_TRANSFER_COMPLETED, false);
    EXPECT_EQ(batch.data, slottedBatch().data);
    EXPECT_EQ(batch.transactions[2].completeCount, 5u) << "a short send stays short";
}

} // namespace
