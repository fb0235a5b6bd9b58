#pragma once

#include "Protocol/ZI3Event.h"
#include "USBHost.h"
#include "ZI3LightController.h"
#include "ZI3TransportError.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Whether the controller loop logs every command and report in hexadecimal.
enum class HexLogging { off, on };

// One connection to the foot controller on USB. Opening finds the controller, captures and
// configures it when its command interface is not yet present (root only), and claims interface
// 0. The controller loop then runs on the caller's thread until the connection fails; every end
// is a thrown error, after which the caller drops the session and opens a new one.
//
// The audio operations of the USB audio engine belong to this class too and reuse its open
// interface and its private read and write helpers; nothing builds them yet.
class ZI3DeviceSession final : public std::enable_shared_from_this<ZI3DeviceSession> {
public:
    using Logger = std::function<void(const std::string& line)>;
    using ReadyHandler = std::function<void(const std::shared_ptr<ZI3LightController>& lights)>;
    using EventHandler =
        std::function<void(const ZI3Event& event, const std::shared_ptr<ZI3LightController>& lights)>;
    // Whether this process may capture and configure a device (root).
    using CapturePrivilege = std::function<bool()>;

    // Opens the controller; throws ZI3TransportError (noDevice, rootRequired, usb).
    static std::shared_ptr<ZI3DeviceSession> open(std::shared_ptr<USBHost> host);
    static std::shared_ptr<ZI3DeviceSession> open(std::shared_ptr<USBHost> host,
                                                  const CapturePrivilege& mayCapture);

    ~ZI3DeviceSession();
    ZI3DeviceSession(const ZI3DeviceSession&) = delete;
    ZI3DeviceSession& operator=(const ZI3DeviceSession&) = delete;

    // The controller loop. Never returns normally. The logger is held by the lamp writer for the
    // life of the loop; both handlers run on the caller's thread and may throw, which ends the loop.
    [[noreturn]] void monitorControllerEventsWithLights(HexLogging hexLogging, Logger logger,
                                                        const ReadyHandler& readyHandler,
                                                        const EventHandler& eventHandler);
    // The same loop for callers that need no lamp writer.
    [[noreturn]] void monitorControllerEvents(HexLogging hexLogging, Logger logger,
                                              std::function<void()> readyHandler,
                                              std::function<void(const ZI3Event&)> eventHandler);

    // Diagnostic texts.
    static std::string registryDeviceDescription(USBHost& host);
    std::string endpointDescription();

    // Whether this session captured and configured the device itself.
    bool capturedDevice() const noexcept { return m_capturedDevice; }

private:
    // One queued 64-byte read. Its completion only records the result and wakes the waiter; the
    // completion holds the record, so the buffer lives until the backend is done with it even when
    // the loop has given the read up.
    struct PendingRead {
        std::array<std::uint8_t, 64> buffer{};
        std::mutex lock;
        std::condition_variable completion;
        bool completed = false;              // guarded by lock
        IOReturn status = kIOReturnNotReady; // guarded by lock
        std::size_t bytesTransferred = 0;    // guarded by lock
    };

    struct OpenedInterface {
        std::unique_ptr<USBDevice> device;
        bool captured = false;
    };

    ZI3DeviceSession(std::shared_ptr<USBHost> host, std::unique_ptr<USBDevice> device, bool captured,
                     std::unique_ptr<USBInterface> interface);

    static std::unique_ptr<USBDevice> matchingDevice(USBHost& host);
    static OpenedInterface findOrConfigureInterface(USBHost& host, const CapturePrivilege& mayCapture);

    void send(std::span<const std::uint8_t> bytes, USBPipe& pipe, HexLogging hexLogging,
              const Logger& logger);
    static std::shared_ptr<PendingRead> beginReceive(USBPipe& pipe, std::chrono::milliseconds timeout);
    static std::optional<std::vector<std::uint8_t>> finishReceive(PendingRead& read,
                                                                  std::chrono::milliseconds waitTimeout);
    static std::string hex(std::span<const std::uint8_t> bytes);

    // Destroyed in reverse order: the interface first, then the (captured) device, then the host.
    std::shared_ptr<USBHost> m_host;
    std::unique_ptr<USBDevice> m_device; // the controller's device; opened for capture when captured
    bool m_capturedDevice = false;
    std::unique_ptr<USBInterface> m_interface; // interface 0, claimed
};
