#pragma once

#include "Testbed/DeviceTestbed.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zi3::emulated {

using Bytes = std::vector<std::uint8_t>;

// The eight bytes that start a request on the default pipe.
struct ControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

// How the device ends a transfer, in usbfs's terms: the status the kernel reports (0 or a
// negative errno such as -EPIPE for a stall) and the byte count, absent for "all of it".
struct TransferEnding {
    int status = 0;
    std::optional<std::size_t> actualLength;
};

// The fixed description of a USB device: its descriptors as the device sends them and its strings.
struct USBDeviceIdentity {
    Bytes deviceDescriptor;        // 18 bytes
    Bytes configurationDescriptor; // the whole first configuration, interfaces and endpoints included
    std::map<std::uint8_t, std::string> strings;
    bool configured = true;          // false: the device waits for the host to select its configuration
    bool answersGetInterface = true; // false: the device stalls the request for its current setting
};

// One USB device as the kernel's usbfs shows it through /dev/bus/usb/BBB/DDD: interface claims,
// configuration and alternate settings, requests on the default pipe, bulk and interrupt URBs
// submitted, reaped and discarded, halted endpoints, and the device's removal. An endpoint that
// stalled stays halted, stalling every transfer, until the host clears the halt or selects the
// setting or configuration again, as a real device's does; releasing an interface puts it back
// into setting 0, as the kernel does when usbfs lets go of it. It checks what the kernel checks
// (an endpoint must belong to the current alternate setting, a URB type must suit its endpoint)
// and fails as the kernel fails, with the same errno values. Isochronous URBs are not emulated.
//
// What the device itself does with the host's traffic is its firmware's business. Everything that
// crosses the wire is written down as a conversation, one line per step, in the order it happened:
// "host sends 01", "controller answers 01 0D ...". Thread-safe; the testbed calls it on its worker
// thread and tests on theirs.
class UsbfsDevice final : public testbed::DeviceRequestHandler {
public:
    // IN data the firmware sends in answer to a transfer: endpoint and bytes.
    using Replies = std::vector<std::pair<std::uint8_t, Bytes>>;

    // The device's own behaviour. Called with the device's lock held, so it answers only through
    // its return values and never calls the device back.
    class Firmware {
    public:
        virtual ~Firmware() = default;
        // An OUT transfer the device took whole.
        virtual void received(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                              Replies& replies) = 0;
        // A class or vendor request on the default pipe: the data to answer with, or absent to stall.
        virtual std::optional<Bytes> vendorRequest(const ControlSetup&, std::span<const std::uint8_t>) {
            return std::nullopt;
        }
    };

    // `speaker` names the device in the conversation. `configurationChanged` is told the new
    // configuration value (0: unconfigured), for the device's sysfs attribute.
    UsbfsDevice(USBDeviceIdentity identity, std::shared_ptr<Firmware> firmware, std::string speaker,
                std::function<void(std::uint8_t)> configurationChanged);

    bool handleIoctl(const testbed::DeviceRequest& request) override;

    // The device side.
    // Data the device sends on an IN endpoint: into the oldest waiting read, or kept until the host
    // reads. Longer than the read asked for, it ends the read with -EOVERFLOW, as a babbling device.
    void send(std::uint8_t endpoint, Bytes bytes);
    // The next transfer on the endpoint, waiting now or submitted later, ends this way.
    void endNextTransfer(std::uint8_t endpoint, TransferEnding ending);
    // The next transfer on the endpoint never ends unless the host cancels it.
    void holdNextTransfer(std::uint8_t endpoint);
    // The device vanishes: every transfer in flight ends with -ESHUTDOWN and can still be reaped,
    // every other request fails with ENODEV, as the kernel does after a disconnect.
    void remove();

    // What happened.
    std::vector<std::string> conversation() const;
    std::size_t waitingTransferCount(std::uint8_t endpoint) const;
    // Transfers submitted and not yet reaped by the host: waiting, held or done.
    std::size_t outstandingTransferCount() const;
    // Waits until no request has come for the quiet period, or the time-out passes. A host with the
    // device file open never pauses that long: under umockdev the file is always ready for writing,
    // so libusb's event thread polls it for finished URBs without pause. umockdev does not report
    // the close itself.
    bool waitUntilQuiet(std::chrono::milliseconds quietPeriod, std::chrono::milliseconds timeout) const;
    // Transfers the host cancelled that had not ended, such as reads whose time-out expired.
    std::size_t cancelledTransferCount() const;
    // What a kernel would have warned about (an interface used without a claim), host mistakes (a
    // URB submitted while still in flight, memory that cannot be read) and requests the emulation
    // does not know ("ioctl 0x...", isochronous URBs); empty while the host behaves.
    std::vector<std::string> irregularities() const;

    // Waits until the predicate, evaluated without the device's lock, holds or the time-out passes.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;

private:
    struct Endpoint {
        std::uint8_t address = 0;
        std::uint8_t transferType = 0; // bits 0 and 1 of bmAttributes
    };
    struct Setting {
        std::uint8_t interfaceNumber = 0;
        std::uint8_t alternateSetting = 0;
        std::vector<Endpoint> endpoints;
    };
    struct Transfer {
        testbed::ClientMemory block; // the caller's struct usbdevfs_urb
        testbed::ClientMemory buffer;
        std::uint8_t endpoint = 0;
        std::size_t length = 0;
        bool held = false;
        std::string inVerb; // for IN data: how the conversation names it
    };
    struct Hold {};
    using Fate = std::variant<TransferEnding, Hold>;

    // Request handlers; each runs with m_lock held and completes the request.
    void submit(const testbed::DeviceRequest& request);
    void reap(const testbed::DeviceRequest& request, bool wait);
    void discard(const testbed::DeviceRequest& request);
    void claim(const testbed::DeviceRequest& request, std::uint8_t interfaceNumber, int missingError);
    void release(const testbed::DeviceRequest& request);
    void selectSetting(const testbed::DeviceRequest& request);
    void selectConfiguration(const testbed::DeviceRequest& request);
    void clearHalt(const testbed::DeviceRequest& request);
    // A new setting of the interface, or setting 0 again, clears its endpoints' halts.
    void clearHalts(std::uint8_t interfaceNumber);
    void forwardIoctl(const testbed::DeviceRequest& request);

    void submitControl(Transfer transfer);
    void submitData(Transfer transfer);
    std::optional<Bytes> standardRequest(const ControlSetup& setup);
    void receive(Transfer transfer);
    void deliverWaitingData(std::uint8_t endpoint);
    void finish(Transfer transfer, int status, std::size_t actualLength);
    const Endpoint* currentEndpoint(std::uint8_t address);
    bool hasInterface(std::uint8_t interfaceNumber) const;
    std::optional<Fate> takeFate(std::uint8_t endpoint);
    void say(std::string line);
    void changed();

    const USBDeviceIdentity m_identity;
    const std::shared_ptr<Firmware> m_firmware;
    const std::string m_speaker;
    const std::function<void(std::uint8_t)> m_configurationChanged;
    std::uint8_t m_configurationValue = 0; // of the one configuration the descriptor holds
    std::vector<Setting> m_settings;       // parsed from the descriptor, malformed tail ignored

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::uint64_t m_generation = 0;                        // guarded by m_lock; grows with every change
    bool m_removed = false;                                // guarded by m_lock
    std::uint8_t m_configuration = 0;                      // guarded by m_lock; 0: unconfigured
    std::set<std::uint8_t> m_claimed;                      // guarded by m_lock
    std::map<std::uint8_t, std::uint8_t> m_currentSetting; // guarded by m_lock: interface to setting
    std::map<std::uintptr_t, Transfer> m_inFlight;         // guarded by m_lock: by URB address
    std::map<std::uint8_t, std::deque<std::uintptr_t>> m_waiting; // guarded by m_lock: IN reads by age
    std::deque<testbed::ClientMemory> m_done;                     // guarded by m_lock: ready to reap
    std::optional<testbed::DeviceRequest> m_blockedReap;          // guarded by m_lock
    std::map<std::uint8_t, std::deque<std::pair<Bytes, std::string>>> m_unread; // guarded by m_lock
    std::set<std::uint8_t> m_halted; // guarded by m_lock: endpoints that stalled and were not cleared
    std::map<std::uint8_t, std::deque<Fate>> m_fates; // guarded by m_lock
    std::vector<std::string> m_conversation;          // guarded by m_lock
    std::chrono::steady_clock::time_point m_lastRequest =
        std::chrono::steady_clock::now();      // guarded by m_lock
    std::size_t m_cancelled = 0;               // guarded by m_lock
    std::vector<std::string> m_irregularities; // guarded by m_lock
};

} // namespace zi3::emulated
