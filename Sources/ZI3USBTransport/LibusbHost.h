#pragma once

#include "USBHost.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace zi3 {

// Maps libusb's results to the codes the session reasons with. Done in one place so that every
// path (submission, completion, control request) reports an unplugged device the same way.
IOReturn ioReturnFromLibusbError(int libusbError) noexcept;
IOReturn ioReturnFromTransferStatus(int transferStatus) noexcept;

// libusb lays the packets of an isochronous transfer back to back in its buffer, while the
// transport's transactions each name their own slot; these convert between the two.

// What libusb reports for one packet: its libusb_transfer_status and its actual length.
struct IsochronousPacketResult {
    int status = 0;
    int actualLength = 0;
};

// The buffer libusb sends for an outgoing batch: each transaction's requested bytes from its slot,
// back to back. Bytes a slot lacks (beyond the batch's buffer) go out as zeros.
std::vector<std::uint8_t> packIsochronousPayload(const IsochronousBatch& batch);

// Fills in each transaction from its packet: status, completeCount (never above the request) and a
// time stamp of 0, since Linux reports none; for an incoming transfer also copies the packet's bytes
// from its packed position to the transaction's slot. libusb marks the packets of a cancelled
// transfer completed, so when the transfer ended cancelled, gone or in error, a packet completed
// with no bytes takes the transfer's own code.
void applyIsochronousResults(IsochronousBatch& batch, std::span<const std::uint8_t> packed,
                             std::span<const IsochronousPacketResult> packets, int transferStatus,
                             bool incoming);

class LibusbContext;

} // namespace zi3

// The libusb-1.0 backend of the USB host layer. libusb is initialised on first use, so that a
// machine without USB access reports it through findDevice() each time the service looks for the
// controller instead of failing at start-up. One dedicated event thread runs libusb's event
// handling; transfer completions and posted tasks run on it.
//
// Linux schedules isochronous transfers as soon as possible and offers neither a frame counter nor
// per-packet time stamps: a batch is submitted at once (an endpoint's batches follow each other back
// to back), whatever frame it asks for, the frame counter is estimated from CLOCK_MONOTONIC at one
// frame a millisecond, and time stamps stay 0.
class LibusbHost final : public USBHost {
public:
    LibusbHost();
    ~LibusbHost() override;
    LibusbHost(const LibusbHost&) = delete;
    LibusbHost& operator=(const LibusbHost&) = delete;

    std::shared_ptr<HostClock> clock() override;
    std::unique_ptr<USBDevice> findDevice(std::uint16_t vendorID, std::uint16_t productID) override;

private:
    std::shared_ptr<zi3::LibusbContext> context();

    std::mutex m_lock;
    std::shared_ptr<zi3::LibusbContext> m_context; // guarded by m_lock
};
