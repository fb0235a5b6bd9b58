#pragma once

#include "HostClock.h"
#include "IOReturn.h"
#include "IsochronousTransaction.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The USB host layer: the few operations the controller session needs, shaped after what it does
// (find the controller, capture and configure it, claim its command interface, select the
// alternate setting, queue reads and send writes on its two bulk pipes, queue isochronous batches on
// its two audio pipes, read the bus's frame counter, cancel). Backends
// live beside this header: LibusbHost for real devices, SimController for the simulated one.
// The backend is chosen where the program is linked.

// A failure of a USB host object, passed on unchanged by the session. It carries the result code
// and reads "<operation> failed: 0x<code>".
class USBHostError : public std::runtime_error {
public:
    USBHostError(IOReturn code, const std::string& operation);
    IOReturn code() const noexcept { return m_code; }

private:
    IOReturn m_code;
};

// Descriptive properties of an attached device, for diagnostics.
struct USBDeviceProperties {
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::optional<std::uint16_t> deviceRelease; // bcdDevice
    std::optional<std::string> productName;
    std::optional<std::string> serialNumber;
};

// One isochronous transfer: the buffer and one transaction per 125 µs service interval, each
// naming its slot in the buffer. The operation that queues it and the backend share it until the
// completion has run, so a completion that comes late never writes into freed memory.
struct IsochronousBatch {
    std::vector<std::uint8_t> data;
    std::vector<IsochronousTransaction> transactions;
};

// A reading of the bus's 1 ms frame counter.
struct USBFrameReading {
    static constexpr std::uint64_t failedQuery = std::uint64_t{1} << 63;

    std::uint64_t frame = 0; // the top bit is set when the query failed
    HostTime hostTime = 0;   // when that frame began
};

// One endpoint of a claimed interface. Reads and isochronous transfers are asynchronous: the
// completion runs once, on the backend's event thread, and must only record the result, wake a
// waiter or queue follow-up work. Writes are synchronous.
class USBPipe {
public:
    using ReadCompletion = std::function<void(IOReturn status, std::size_t bytesTransferred)>;
    using IsochronousCompletion = std::function<void(IOReturn status)>;

    virtual ~USBPipe() = default;
    virtual std::uint8_t address() const noexcept = 0;
    // The largest packet of the endpoint: the low 11 bits of its wMaxPacketSize (the bits above
    // count extra transactions per microframe).
    virtual std::uint16_t maximumPacketSize() const noexcept = 0;

    // Queues a read into the buffer, which must stay valid until the completion has run (abort()
    // and the pipe's end wait for every outstanding completion). An expired device-side time-out
    // completes with kIOReturnTimeout; a cancelled read with kIOReturnAborted; an unplugged device
    // with kIOReturnNoDevice. A refused request throws USBHostError and never completes.
    virtual void enqueueRead(std::span<std::uint8_t> buffer, std::chrono::milliseconds completionTimeout,
                             ReadCompletion completion) = 0;

    // Sends the bytes and returns how many went out; throws USBHostError for a failed or timed-out
    // request.
    virtual std::size_t send(std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds completionTimeout) = 0;

    // Queues the batch's transactions on an isochronous pipe, the first in USB frame `firstFrame`.
    // Before the completion runs, every transaction's status, completeCount and timeStamp are
    // filled in; the completion gets the transfer's own status. A refused request (a frame already
    // past, a gone device) throws USBHostError and never completes.
    virtual void enqueueIsochronous(std::shared_ptr<IsochronousBatch> batch, std::uint64_t firstFrame,
                                    IsochronousCompletion completion) = 0;

    // Cancels every outstanding request of the pipe and returns once their completions have run,
    // or after a bounded wait. Called on the event thread, it cannot wait and only cancels.
    virtual void abort() = 0;
    // Cancels every outstanding request and returns at once; the completions follow.
    virtual void cancelAll() = 0;
};

// The claimed command interface of an opened device. Closing it (destroying the object) aborts
// its pipes and releases the claim.
class USBInterface {
public:
    virtual ~USBInterface() = default;
    virtual std::uint8_t interfaceNumber() const noexcept = 0;
    // The current alternate setting as the device reports it, or absent when the device does not
    // answer the request.
    virtual std::optional<std::uint8_t> currentAlternateSetting() = 0;
    virtual void selectAlternateSetting(std::uint8_t setting) = 0;
    // Opens the pipe of an endpoint of the current alternate setting; throws USBHostError when the
    // setting has no such endpoint.
    virtual std::shared_ptr<USBPipe> openPipe(std::uint8_t endpointAddress) = 0;
    // The raw descriptor of the device's active configuration, for diagnostics.
    virtual std::vector<std::uint8_t> activeConfigurationDescriptor() = 0;
    virtual USBDeviceProperties deviceProperties() = 0;

    // The current USB frame and when it began.
    virtual USBFrameReading currentFrame() = 0;
    // Runs the task on the event thread, after the completions already due; the one serial queue of
    // every completion of the interface's pipes.
    virtual void post(std::function<void()> task) = 0;
    virtual bool isEventThread() const = 0;
};

// An attached device found by its identifiers. Finding opens nothing; the device is opened by
// capture() (for configuration) or by claiming an interface.
class USBDevice {
public:
    virtual ~USBDevice() = default;
    virtual USBDeviceProperties properties() = 0;
    // Whether the device's active configuration holds this interface, i.e. the device is
    // configured and the interface present.
    virtual bool hasInterface(std::uint8_t interfaceNumber) = 0;
    // Opens the device exclusively for configuration; throws USBHostError.
    virtual void capture() = 0;
    // Raw configuration descriptor by index (byte 5 is its configuration value); needs capture().
    virtual std::vector<std::uint8_t> configurationDescriptor(std::uint8_t index) = 0;
    // Selects a configuration; needs capture().
    virtual void setConfiguration(std::uint8_t configurationValue) = 0;
    // Opens the device if needed and claims the interface; throws USBHostError.
    virtual std::unique_ptr<USBInterface> claimInterface(std::uint8_t interfaceNumber) = 0;
};

class USBHost {
public:
    virtual ~USBHost() = default;
    // The clock of the bus: its frame counter, its time-outs and the waits of everything above.
    virtual std::shared_ptr<HostClock> clock() = 0;
    // The first attached device with these identifiers, or null. Throws USBHostError when the host
    // cannot enumerate its devices at all.
    virtual std::unique_ptr<USBDevice> findDevice(std::uint16_t vendorID, std::uint16_t productID) = 0;
};
