/*
 * Opens the foot controller over USB and runs its command-report loop. open finds the device by
 * vendor and product ID. When interface 0 is missing, it captures the device, selects its first
 * configuration and polls until the interface appears; it then claims the interface.
 * monitorControllerEventsWithLights keeps eight bulk reads queued on the command IN pipe through
 * beginReceive and finishReceive, sends the device-info request, and hands each parsed event to
 * the caller until a read, write, parse or handler fails. Every exit from the loop invalidates the
 * lamp writer and aborts both command pipes before the error goes on. The two description methods
 * build diagnostic text from the device's properties and its configuration descriptor.
 */
#include "ZI3DeviceSession.h"

#include "Protocol/ZI3DeviceProtocol.h"
#include "Protocol/ZI3PacketError.h"
#include "Protocol/ZI3PacketParser.h"
#include "Text/UnicodeText.h"

#include <cstdio>
#include <deque>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each read gives the controller 1.0 s to report; the host waits at most 1.5 s for the read to
// complete, so a read the backend never completes is noticed too.
constexpr auto readCompletionTimeout = 1000ms;
constexpr auto readWaitTimeout = 1500ms;
// Every send call passes this to pipe.send; send turns a transfer shorter than its buffer into an
// error.
constexpr auto writeCompletionTimeout = 1000ms;
// The deadline is only checked between reads, and each read may block up to readWaitTimeout, so
// the handshake can end as late as about 3 s + 1.5 s = 4.5 s.
constexpr auto handshakeTimeout = 3000ms;
// Eight reads stay queued so that the controller always finds one waiting while the handlers run.
constexpr std::size_t queuedReadCount = 8;
// Up to 100 polls 50 ms apart gives the system about 5 s to expose interface 0 after
// setConfiguration.
constexpr int configurationPollCount = 100;
constexpr auto configurationPollInterval = 50ms;

// These are narrowed once to the byte type that the interface calls take and that
// currentAlternateSetting reports.
const auto controllerInterface = static_cast<std::uint8_t>(ZI3USB::interfaceNumber);
const auto controllerSetting = static_cast<std::uint8_t>(ZI3USB::alternateSetting);

// This is the default capture privilege: only an effective user ID of 0 may capture and
// reconfigure the device.
bool effectiveUserIsRoot() {
    return ::geteuid() == 0;
}

// Formats one unsigned value into a 32-byte buffer; snprintf would truncate longer text, but the
// short hex patterns used here never produce it.
std::string format(const char* pattern, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

// The host's clock is copied once here; every later wait and deadline in the session is measured
// on it.
ZI3DeviceSession::ZI3DeviceSession(std::shared_ptr<USBHost> host, std::unique_ptr<USBDevice> device,
                                   bool captured, std::unique_ptr<USBInterface> interface)
    : m_host(std::move(host)), m_device(std::move(device)), m_capturedDevice(captured),
      m_interface(std::move(interface)), m_clock(m_host->clock()) {}

ZI3DeviceSession::~ZI3DeviceSession() {
    // Interface first (it cancels its transfers and releases the claim), then the device.
    m_interface.reset();
    m_device.reset();
}

// The default privilege check is the effective-user-is-root test.
std::shared_ptr<ZI3DeviceSession> ZI3DeviceSession::open(std::shared_ptr<USBHost> host) {
    return open(std::move(host), effectiveUserIsRoot);
}

std::shared_ptr<ZI3DeviceSession> ZI3DeviceSession::open(std::shared_ptr<USBHost> host,
                                                         const CapturePrivilege& mayCapture) {
    // This throws before anything is claimed when no device is found, capture is refused, or
    // configuration fails.
    OpenedInterface opened = findOrConfigureInterface(*host, mayCapture);
    std::unique_ptr<USBInterface> interface;
    try {
        interface = opened.device->claimInterface(controllerInterface);
    } catch (const USBHostError& error) {
        throw ZI3TransportError::usb(std::string("Unable to claim ZI3 interface 0: ") + error.what());
    }
    // The session is built with new because the constructor is private, which std::make_shared
    // cannot reach. Because open is the only way to get a session, every session is owned by a
    // shared_ptr, and weak_from_this works in the loop.
    return std::shared_ptr<ZI3DeviceSession>(new ZI3DeviceSession(std::move(host), std::move(opened.device),
                                                                  opened.captured, std::move(interface)));
}

// Returns null when no device matches; only a failure to list devices throws.
std::unique_ptr<USBDevice> ZI3DeviceSession::matchingDevice(USBHost& host) {
    try {
        return host.findDevice(ZI3USB::vendorID, ZI3USB::productID);
    } catch (const USBHostError& error) {
        throw ZI3TransportError::usb(std::string("USB devices cannot be listed: ") + error.what());
    }
}

ZI3DeviceSession::OpenedInterface
ZI3DeviceSession::findOrConfigureInterface(USBHost& host, const CapturePrivilege& mayCapture) {
    std::unique_ptr<USBDevice> device = matchingDevice(host);
    if (!device) {
        throw ZI3TransportError::noDevice();
    }
    if (device->hasInterface(controllerInterface)) {
        // Already configured: nothing to capture.
        return {std::move(device), false};
    }
    // mayCapture is only asked when a configuration change is needed, so a non-root caller can
    // still open a controller that is already configured.
    if (!mayCapture()) {
        throw ZI3TransportError::rootRequired();
    }
    try {
        device->capture();
    } catch (const USBHostError& error) {
        throw ZI3TransportError::usb(
            std::string("ZI3 is visible on USB, but its device service cannot be opened: ") + error.what());
    }
    try {
        const std::vector<std::uint8_t> descriptor = device->configurationDescriptor(0);
        // Byte 5 of a configuration descriptor is its configuration value.
        if (descriptor.size() < 6) {
            // A descriptor shorter than six bytes has no byte 5; it is reported as an underrun
            // through the same USB error path below.
            throw USBHostError(kIOReturnUnderrun, "Reading configuration descriptor");
        }
        device->setConfiguration(descriptor[5]);
    } catch (const USBHostError& error) {
        throw ZI3TransportError::usb(
            std::string("ZI3 is visible on USB, but selecting its configuration failed: ") + error.what());
    }
    // The system binds the new configuration's interfaces on its own time.
    for (int attempt = 0; attempt < configurationPollCount; ++attempt) {
        if (device->hasInterface(controllerInterface)) {
            return {std::move(device), true};
        }
        host.clock()->sleepFor(configurationPollInterval);
    }
    throw ZI3TransportError::usb("ZI3 accepted its configuration, but interface 0 did not appear");
}

void ZI3DeviceSession::monitorControllerEventsWithLights(HexLogging hexLogging, Logger logger,
                                                         const ReadyHandler& readyHandler,
                                                         const EventHandler& eventHandler) {
    const std::optional<std::uint8_t> currentSetting = m_interface->currentAlternateSetting();
    // This switches only when the setting differs or is unknown; an empty optional never equals a
    // value.
    if (currentSetting != controllerSetting) {
        m_interface->selectAlternateSetting(controllerSetting);
    }
    const std::shared_ptr<USBPipe> in = m_interface->openPipe(ZI3USB::commandInEndpoint);
    const std::shared_ptr<USBPipe> out = m_interface->openPipe(ZI3USB::commandOutEndpoint);

    // The lamp writer holds the session only weakly, so it never keeps the session alive; once the
    // session is gone, a lamp write throws disconnected instead of writing. The writer holds the
    // OUT pipe and the logger by value.
    const auto lights = std::make_shared<ZI3LightController>(
        [weakSession = weak_from_this(), out, hexLogging, logger](std::span<const std::uint8_t> packet) {
            // Held for the write, so the session cannot end halfway through it.
            const std::shared_ptr<ZI3DeviceSession> session = weakSession.lock();
            if (!session) {
                throw ZI3TransportError::disconnected();
            }
            session->send(packet, *out, hexLogging, logger);
        });
    ZI3PacketParser parser;
    std::vector<ZI3Event> events; // kept from report to report, so steady reports allocate no list

    try {
        // The queue lives only in the try block. The reads in it outlive the queue because each
        // completion holds its own record.
        std::deque<std::shared_ptr<PendingRead>> reads;
        for (std::size_t i = 0; i < queuedReadCount; ++i) {
            reads.push_back(beginReceive(*in, readCompletionTimeout));
        }
        // The oldest read is finished and at once replaced before its report is handled.
        const auto nextReport = [&]() -> std::optional<std::vector<std::uint8_t>> {
            const std::shared_ptr<PendingRead> oldest = reads.front();
            reads.pop_front();
            // This may block up to 1.5 s. A read that never completes throws from finishReceive,
            // which ends the session through the catch below.
            std::optional<std::vector<std::uint8_t>> report = finishReceive(*oldest, readWaitTimeout);
            reads.push_back(beginReceive(*in, readCompletionTimeout));
            if (report && hexLogging == HexLogging::on) {
                logger("IN:  " + hex(*report));
            }
            return report;
        };

        send(ZI3ProtocolMessage::getDeviceInfo, *out, hexLogging, logger);
        const HostTime deadline = m_clock->now() + hostTicks(handshakeTimeout);
        bool ready = false;
        // An empty report (a read that timed out or carried zero bytes) just loops; the deadline
        // is checked before each read.
        while (!ready && m_clock->now() < deadline) {
            const std::optional<std::vector<std::uint8_t>> report = nextReport();
            if (!report) {
                continue;
            }
            // During the handshake a report that does not parse ends the session.
            parser.parse(*report, events);
            bool sawDeviceInfo = false;
            for (const ZI3Event& event : events) {
                // Every event of a handshake report reaches the handler, the device-info event
                // included, before the ready handler runs.
                eventHandler(event, lights);
                sawDeviceInfo = sawDeviceInfo || std::holds_alternative<ZI3DeviceInfoReceived>(event);
            }
            if (sawDeviceInfo) {
                // The display setup is sent first and controller reports are enabled second; only
                // after both writes succeed is the caller told the controller is ready.
                send(ZI3ProtocolMessage::initialDisplay, *out, hexLogging, logger);
                send(ZI3ProtocolMessage::enableControllerReports, *out, hexLogging, logger);
                readyHandler(lights);
                ready = true;
            }
        }
        if (!ready) {
            throw ZI3TransportError::usb("Timed out waiting for the ZI3 device-info reply");
        }

        while (true) {
            const std::optional<std::vector<std::uint8_t>> report = nextReport();
            if (!report) {
                continue;
            }
            try {
                parser.parse(*report, events);
            } catch (const ZI3PacketError& error) {
                logger(std::string("Malformed packet (") + error.what() + "): " + hex(*report));
                continue;
            }
            for (const ZI3Event& event : events) {
                eventHandler(event, lights);
            }
        }
    } catch (...) {
        // The lamp writer goes first, so no lamp write can start on pipes being torn down.
        lights->invalidate();
        // Both command pipes are aborted, which cancels their queued reads; a failed abort is
        // swallowed so that it cannot replace the original error.
        for (const std::shared_ptr<USBPipe>& pipe : {in, out}) {
            try {
                pipe->abort();
            } catch (...) {
                // The connection is ending anyway; the original error is the one to report.
            }
        }
        // The original error is rethrown; the loop has no normal exit.
        throw;
    }
}

// This adapts the plain handlers to the lamp-aware loop by dropping the lights argument.
void ZI3DeviceSession::monitorControllerEvents(HexLogging hexLogging, Logger logger,
                                               std::function<void()> readyHandler,
                                               std::function<void(const ZI3Event&)> eventHandler) {
    monitorControllerEventsWithLights(
        hexLogging, std::move(logger),
        [readyHandler = std::move(readyHandler)](const std::shared_ptr<ZI3LightController>&) {
            readyHandler();
        },
        [eventHandler = std::move(eventHandler)](
            const ZI3Event& event, const std::shared_ptr<ZI3LightController>&) { eventHandler(event); });
}

std::shared_ptr<ZI3DeviceSession::PendingRead>
ZI3DeviceSession::beginReceive(USBPipe& pipe, std::chrono::milliseconds timeout) {
    // The record is shared with the completion, so the 64-byte buffer outlives this call and any
    // caller that gives up on the read.
    auto read = std::make_shared<PendingRead>(m_clock);
    // The completion runs on the host's event thread; it only stores the result under the lock and
    // wakes the waiter.
    pipe.enqueueRead(read->buffer, timeout, [read](IOReturn status, std::size_t bytesTransferred) {
        const std::lock_guard guard(read->lock);
        read->status = status;
        read->bytesTransferred = bytesTransferred;
        read->completed = true;
        read->completion.notifyAll();
    });
    return read;
}

std::optional<std::vector<std::uint8_t>>
ZI3DeviceSession::finishReceive(PendingRead& read, std::chrono::milliseconds waitTimeout) {
    std::unique_lock guard(read.lock);
    // The predicate covers a completion that came before the wait began, as well as any spurious
    // wake-up. Failing to complete within the wait timeout throws, although the read stays queued
    // with the backend.
    if (!read.completion.waitFor(guard, waitTimeout, [&] { return read.completed; })) {
        throw ZI3TransportError::usb("Host timed out waiting for the queued ZI3 read to complete");
    }
    // A timeout means no report, device loss ends the session as disconnected, and any other
    // failure status throws with the status attached.
    switch (read.status) {
    case kIOReturnTimeout:
        // The controller had nothing to report.
        return std::nullopt;
    case kIOReturnNotResponding:
    case kIOReturnNoDevice:
        throw ZI3TransportError::disconnected();
    case kIOReturnSuccess: {
        // A backend's count is never trusted beyond the buffer it was given.
        const std::size_t count = std::min(read.bytesTransferred, read.buffer.size());
        // A successful read of zero bytes is treated like a timed-out one.
        if (count == 0) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(read.buffer.begin(),
                                         read.buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    default:
        throw ZI3TransportError::iokit(read.status, "Queued ZI3 bulk read");
    }
}

void ZI3DeviceSession::send(std::span<const std::uint8_t> bytes, USBPipe& pipe, HexLogging hexLogging,
                            const Logger& logger) {
    // The span is copied into a vector for pipe.send, and the logger sees that copy.
    const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    const std::size_t sent = pipe.send(buffer, writeCompletionTimeout);
    // Fewer bytes than asked is an error, so the logger only ever sees writes that went out whole.
    if (sent < buffer.size()) {
        throw ZI3TransportError::usb("Short write: sent " + std::to_string(sent) + " of " +
                                     std::to_string(buffer.size()) + " bytes");
    }
    if (hexLogging == HexLogging::on) {
        logger("OUT: " + hex(buffer));
    }
}

// Writes two uppercase hex digits per byte, separated by single spaces: {0x0A, 0xFF} gives "0A
// FF". Reserving three characters per byte covers the separators.
std::string ZI3DeviceSession::hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += format("%02X", byte);
    }
    return text;
}

// Reads only the matching device's properties, without capturing or configuring it. The product
// name falls back to a fixed text, and the serial is shown only when it is non-empty after
// trimming.
std::string ZI3DeviceSession::registryDeviceDescription(USBHost& host) {
    const std::unique_ptr<USBDevice> device = matchingDevice(host);
    if (!device) {
        throw ZI3TransportError::noDevice();
    }
    const USBDeviceProperties properties = device->properties();
    std::string text = properties.productName.value_or("Rig Kontrol 3");
    // %04x pads to four lowercase digits; for example, 0x1a becomes 001a.
    text += "\nVID: 0x" + format("%04x", properties.vendorID);
    text += "\nPID: 0x" + format("%04x", properties.productID);
    if (properties.deviceRelease) {
        text += "\nUSB device release (bcdDevice): 0x" + format("%04x", *properties.deviceRelease);
    }
    if (properties.serialNumber) {
        const std::string serial = zi3::unicode::trimmingWhitespaceAndNewlines(*properties.serialNumber);
        if (!serial.empty()) {
            text += "\nSerial: " + serial;
        }
    }
    text += "\nUSB device present. Interface configuration has not been changed.";
    return text;
}

std::string ZI3DeviceSession::endpointDescription() {
    const USBDeviceProperties properties = m_interface->deviceProperties();
    const std::vector<std::uint8_t> configuration = m_interface->activeConfigurationDescriptor();
    const std::uint8_t setting = m_interface->currentAlternateSetting().value_or(0);

    // Walks the descriptors that follow the configuration descriptor; every length is checked,
    // since the bytes come from the device.
    struct Descriptor {
        std::span<const std::uint8_t> bytes;
    };
    std::vector<Descriptor> descriptors;
    // Byte 0 of the configuration descriptor is its own length, so the walk starts right after it.
    // An empty buffer starts at 0, and the loop then does not run.
    std::size_t position = configuration.empty() ? 0 : configuration[0];
    // At least the length byte and the type byte of the next descriptor must be present.
    while (position + 2 <= configuration.size()) {
        const std::size_t length = configuration[position];
        // A length below 2 would never advance the position, and a length that overruns the buffer
        // cannot be read; either one stops the walk and keeps what was parsed so far.
        if (length < 2 || position + length > configuration.size()) {
            break;
        }
        descriptors.push_back({std::span(configuration).subspan(position, length)});
        position += length;
    }

    std::array<std::uint8_t, 3> interfaceClass{};
    for (const Descriptor& descriptor : descriptors) {
        // Type 0x04 is an interface descriptor: bytes 2 and 3 are its number and alternate
        // setting, and bytes 5 to 7 are its class, subclass and protocol. The last match wins;
        // with no match the triple stays 0/0/0.
        if (descriptor.bytes[1] == 0x04 && descriptor.bytes.size() >= 8 &&
            descriptor.bytes[2] == m_interface->interfaceNumber() && descriptor.bytes[3] == setting) {
            interfaceClass = {descriptor.bytes[5], descriptor.bytes[6], descriptor.bytes[7]};
        }
    }

    std::string text = "Rig Kontrol 3 detected";
    // %X gives uppercase digits without padding, unlike the registry text.
    text += "\nVID: 0x" + format("%X", properties.vendorID);
    text += "\nPID: 0x" + format("%X", properties.productID);
    text += "\nInterface: " + std::to_string(m_interface->interfaceNumber());
    text += "\nAlternate setting: " + std::to_string(setting);
    text += "\nClass/Subclass/Protocol: " + std::to_string(interfaceClass[0]) + "/" +
            std::to_string(interfaceClass[1]) + "/" + std::to_string(interfaceClass[2]);
    text += "\nDevice ready.\n";
    text += "\nInterfaces and endpoints in configuration " +
            std::to_string(configuration.size() > 5 ? configuration[5] : 0) + ":";
    static constexpr std::array<const char*, 4> transferTypes = {"control", "isochronous", "bulk",
                                                                 "interrupt"};
    for (const Descriptor& descriptor : descriptors) {
        const std::span<const std::uint8_t> bytes = descriptor.bytes;
        if (bytes[1] == 0x04 && bytes.size() >= 8) {
            text += "\n\nInterface " + std::to_string(bytes[2]) + ", alternate " + std::to_string(bytes[3]) +
                    ", class/subclass/protocol " + std::to_string(bytes[5]) + "/" + std::to_string(bytes[6]) +
                    "/" + std::to_string(bytes[7]);
        } else if (bytes[1] == 0x05 && bytes.size() >= 7) {
            // For an endpoint descriptor (type 0x05), byte 2 is the address (bit 7 set for IN),
            // the low two bits of byte 3 index transferTypes, bytes 4 and 5 are the little-endian
            // maximum packet size, and byte 6 is the interval. For example, bytes 4 and 5 of 0x40,
            // 0x00 give 64.
            const unsigned maximumPacket = bytes[4] | (bytes[5] << 8);
            text += "\n  - 0x" + format("%02x", bytes[2]) + ((bytes[2] & 0x80) ? " IN" : " OUT") + ", " +
                    transferTypes[bytes[3] & 0x03] + ", max packet " + std::to_string(maximumPacket) +
                    ", interval " + std::to_string(bytes[6]);
        }
    }
    return text;
}
