#pragma once

#include "SimController.h"
#include "Testbed/DeviceTestbed.h"
#include "UsbfsDevice.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zi3::emulated {

// The controller's descriptors: vendor 0x17CC, product 0x1940, one configuration whose interface 0
// has alternate setting 0 without endpoints and alternate setting 1 with the command pipes 0x01 out
// and 0x81 in (bulk, 64 bytes) and the isochronous audio pipes 0x82 in and 0x06 out.
USBDeviceIdentity rigKontrol3Identity();
// The same configuration descriptor with other interface 0 settings, for devices that describe
// themselves oddly. Each setting is its endpoint descriptors (7 bytes each, as the device sends
// them, odd lengths included), in alternate setting order from 0.
Bytes configurationDescriptorWithSettings(const std::vector<std::vector<Bytes>>& settings);

// A Rig Kontrol 3 on an emulated USB port of the testbed, down to the usbfs requests libusb makes.
// The controller's behaviour is the script in EmulatedController.cpp; tests cue what a player or
// the device would do (reports, a stall, a short write, a transfer that never ends, the cable
// pulled) and read what crossed the wire as a conversation. Every plug-in is a new device with a
// new device number and fresh controller state, as a real replug is. Thread-safe.
class EmulatedController {
public:
    explicit EmulatedController(testbed::DeviceTestbed& testbed);
    ~EmulatedController();
    EmulatedController(const EmulatedController&) = delete;
    EmulatedController& operator=(const EmulatedController&) = delete;

    // Plugs a controller in; one plugged in before must have been unplugged.
    void plugIn(USBDeviceIdentity identity = rigKontrol3Identity());
    // Pulls the cable: transfers in flight end as usbfs ends them for a vanished device, requests
    // then fail with ENODEV, and the device leaves sysfs.
    void unplug();
    // The same, under the name the session harness uses for pulling the cable.
    void detach() { unplug(); }

    // What the controller answers to the device-information request (01) from now on.
    void setDeviceInfoReply(SimController::DeviceInfoReply reply);
    // A report on the command pipe 0x81.
    void report(Bytes bytes);
    // The next transfer on the endpoint ends this way (a stall is status -EPIPE; a short write a
    // smaller byte count).
    void endNextTransfer(std::uint8_t endpoint, TransferEnding ending);
    // The next transfer on the endpoint never ends unless the host cancels it.
    void holdNextTransfer(std::uint8_t endpoint);

    // What the controller plugged in last has seen.
    std::vector<std::string> conversation() const;
    // Every command the controller took, in order.
    std::vector<Bytes> commandsWritten() const;
    bool reportsEnabled() const;
    std::array<std::uint8_t, SimController::lampImageSize> lampImage() const;
    Bytes dinOutput() const;
    std::size_t pendingReadCount() const;
    std::size_t cancelledTransferCount() const;
    // Transfers the host submitted and has not reaped: zero once every completion was called back.
    std::size_t outstandingTransferCount() const;
    std::vector<std::string> irregularities() const;

    // Waits until the host has closed the device file of every controller plugged in so far, told by
    // a quiet spell (see UsbfsDevice::waitUntilQuiet). A host may close its last one on a thread of
    // its own after the test has let go of it, and the testbed must outlive that.
    bool waitUntilClosed(std::chrono::milliseconds timeout) const;
    // Waits until the conversation holds the line (from the given position on) or the time-out.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout, std::size_t from = 0) const;
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;

private:
    class Firmware;

    std::shared_ptr<UsbfsDevice> device() const;
    std::shared_ptr<Firmware> firmware() const;

    testbed::DeviceTestbed& m_testbed;
    mutable std::mutex m_lock;
    int m_deviceNumber = 1;                // guarded by m_lock: of the last device plugged in
    std::string m_sysfsPath;               // guarded by m_lock: empty while unplugged
    std::shared_ptr<UsbfsDevice> m_device; // guarded by m_lock: the last one plugged in
    std::shared_ptr<Firmware> m_firmware;  // guarded by m_lock
    std::vector<std::shared_ptr<UsbfsDevice>> m_everyDevice; // guarded by m_lock: all plugged in
};

} // namespace zi3::emulated
