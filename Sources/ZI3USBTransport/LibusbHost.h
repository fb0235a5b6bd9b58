#pragma once

#include "USBHost.h"

#include <memory>
#include <mutex>

namespace zi3 {

// Maps libusb's results to the codes the session reasons with. Done in one place so that every
// path (submission, completion, control request) reports an unplugged device the same way.
IOReturn ioReturnFromLibusbError(int libusbError) noexcept;
IOReturn ioReturnFromTransferStatus(int transferStatus) noexcept;

class LibusbContext;

} // namespace zi3

// The libusb-1.0 backend of the USB host layer. libusb is initialised on first use, so that a
// machine without USB access reports it through findDevice() each time the service looks for the
// controller instead of failing at start-up. One dedicated event thread runs libusb's event
// handling; transfer completions run on it.
class LibusbHost final : public USBHost {
public:
    LibusbHost();
    ~LibusbHost() override;
    LibusbHost(const LibusbHost&) = delete;
    LibusbHost& operator=(const LibusbHost&) = delete;

    std::unique_ptr<USBDevice> findDevice(std::uint16_t vendorID, std::uint16_t productID) override;

private:
    std::shared_ptr<zi3::LibusbContext> context();

    std::mutex m_lock;
    std::shared_ptr<zi3::LibusbContext> m_context; // guarded by m_lock
};
