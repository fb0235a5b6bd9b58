/*
 * Checks how libusb transfer statuses and libusb error codes translate into the session's IOReturn
 * codes, and that device lookup on a host without the controller returns null, even when repeated.
 * Also checks how USBHostError spells out the failed operation and its code.
 */
#include "LibusbHost.h"

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

namespace {

TEST(LibusbHost, MapsTransferStatusesToTheSessionsCodes) {
    struct Case {
        int status;
        IOReturn code;
    };
    const std::vector<Case> cases = {
        {LIBUSB_TRANSFER_COMPLETED, kIOReturnSuccess},  {LIBUSB_TRANSFER_TIMED_OUT, kIOReturnTimeout},
        {LIBUSB_TRANSFER_NO_DEVICE, kIOReturnNoDevice}, {LIBUSB_TRANSFER_CANCELLED, kIOReturnAborted},
        {LIBUSB_TRANSFER_STALL, kIOUSBPipeStalled},     {LIBUSB_TRANSFER_OVERFLOW, kIOReturnOverrun},
        {LIBUSB_TRANSFER_ERROR, kIOReturnError},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(zi3::ioReturnFromTransferStatus(row.status), row.code) << libusb_error_name(row.status);
    }
}

TEST(LibusbHost, MapsErrorCodesToTheSessionsCodes) {
    struct Case {
        int error;
        IOReturn code;
    };
    // The value -1000 is no libusb code; it shows that unknown errors fall back to kIOReturnError,
    // the same code LIBUSB_ERROR_OTHER gets.
    const std::vector<Case> cases = {
        {LIBUSB_SUCCESS, kIOReturnSuccess},
        {LIBUSB_ERROR_NO_DEVICE, kIOReturnNoDevice},
        {LIBUSB_ERROR_TIMEOUT, kIOReturnTimeout},
        {LIBUSB_ERROR_ACCESS, kIOReturnNotPrivileged},
        {LIBUSB_ERROR_BUSY, kIOReturnExclusiveAccess},
        {LIBUSB_ERROR_NOT_FOUND, kIOReturnNotFound},
        {LIBUSB_ERROR_PIPE, kIOUSBPipeStalled},
        {LIBUSB_ERROR_IO, kIOReturnIOError},
        {LIBUSB_ERROR_OTHER, kIOReturnError},
        {-1000, kIOReturnError},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(zi3::ioReturnFromLibusbError(row.error), row.code) << row.error;
    }
}

TEST(LibusbHost, FindsNoControllerOnAMachineWithoutOne) {
    LibusbHost host;
    EXPECT_EQ(host.findDevice(0x17CC, 0x1940), nullptr);
    // Looking again reuses the running event thread and still finds nothing.
    EXPECT_EQ(host.findDevice(0x17CC, 0x1940), nullptr);
}

// The message shows the code as 0x followed by eight upper-case digits. ioReturnHex on its own
// adds no prefix or padding, so 0x2BC becomes 2BC.
TEST(USBHostError, NamesTheOperationAndTheCodeInHexadecimal) {
    EXPECT_STREQ(USBHostError(kIOReturnNotResponding, "Queued ZI3 bulk read").what(),
                 "Queued ZI3 bulk read failed: 0xE00002ED");
    EXPECT_EQ(zi3::ioReturnHex(0x2BC), "2BC");
}

} // namespace
