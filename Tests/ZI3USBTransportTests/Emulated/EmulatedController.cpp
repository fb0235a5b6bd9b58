/*
 * Emulates a USB controller on a device testbed. It builds the controller's descriptors and its
 * sysfs and device-node entries, and a firmware object answers the commands the host writes on the
 * command OUT endpoint. plugIn creates a fresh UsbfsDevice and Firmware for each plug-in and keeps
 * every device for waitUntilClosed. unplug clears the sysfs path but keeps the last device and
 * firmware, so tests can still read what happened. Every accessor takes a snapshot under m_lock
 * and calls the device or firmware outside the lock.
 */
#include "EmulatedController.h"

#include "Protocol/ZI3DeviceProtocol.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zi3::emulated {

namespace {

constexpr std::uint8_t commandOut = ZI3USB::commandOutEndpoint;
constexpr std::uint8_t commandIn = ZI3USB::commandInEndpoint;
// An open device file is polled thousands of times a second; this long without a request means
// the host has closed it, even on a loaded machine.
constexpr auto quietPeriod = std::chrono::milliseconds(250);

// Builds a 7-byte USB endpoint descriptor: length, type 5, address, attributes, the maximum packet
// size little-endian, then the interval. For example, 512 becomes 0x00, 0x02.
Bytes endpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maximumPacket,
               std::uint8_t interval) {
    return {0x07,
            0x05,
            address,
            attributes,
            static_cast<std::uint8_t>(maximumPacket & 0xFF),
            static_cast<std::uint8_t>(maximumPacket >> 8),
            interval};
}

// Bulk pipes carrying up to 64 bytes a packet, with no polling interval.
const Bytes bulkOut = endpoint(commandOut, 0x02, 64, 0);
const Bytes bulkIn = endpoint(commandIn, 0x02, 64, 0);
// Asynchronous isochronous pipes of up to 512 bytes a transaction, every microframe.
const Bytes audioCapture = endpoint(ZI3USB::audioCaptureEndpoint, 0x05, 512, 1);
const Bytes audioPlayback = endpoint(ZI3USB::audioPlaybackEndpoint, 0x05, 512, 1);

} // namespace

// Every setting becomes an alternate setting of interface 0, numbered by its position, with its
// endpoints following it. The total length in bytes 2–3 is filled in last, once the size is known.
// For rigKontrol3Identity: 9 + 9 + 9 + 4 × 7 = 55.
Bytes configurationDescriptorWithSettings(const std::vector<std::vector<Bytes>>& settings) {
    // Configuration 1, bus-powered at 500 mA; interface 0 is vendor-specific in every setting.
    Bytes bytes = {0x09, 0x02, 0x00, 0x00, 0x01, 0x01, 0x00, 0x80, 0xFA};
    for (std::size_t setting = 0; setting < settings.size(); ++setting) {
        const std::vector<Bytes>& endpoints = settings[setting];
        // Interface number 0, alternate setting equal to the index, the endpoint count of that
        // setting, and class 0xFF.
        const Bytes interface = {0x09,
                                 0x04,
                                 0x00,
                                 static_cast<std::uint8_t>(setting),
                                 static_cast<std::uint8_t>(endpoints.size()),
                                 0xFF,
                                 0x00,
                                 0x00,
                                 0x00};
        bytes.insert(bytes.end(), interface.begin(), interface.end());
        for (const Bytes& descriptor : endpoints) {
            bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
        }
    }
    bytes[2] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
    return bytes;
}

USBDeviceIdentity rigKontrol3Identity() {
    USBDeviceIdentity identity;
    identity.deviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xCC,
                                 0x17, 0x40, 0x19, 0x00, 0x01, 0x00, 0x01, 0x02, 0x01};
    // Setting 0 has no endpoints; setting 1 has all four pipes.
    identity.configurationDescriptor =
        configurationDescriptorWithSettings({{}, {bulkOut, bulkIn, audioCapture, audioPlayback}});
    // The serial number comes padded with spaces, as some devices send theirs.
    identity.strings = {{1, "Rig Kontrol 3"}, {2, " RK3-EMULATED-0001 "}};
    return identity;
}

// The controller's side of the conversation: what it does with each command the host sends on its
// OUT pipe, stated once. Everything else (claims, settings, the default pipe) is usbfs's part.
class EmulatedController::Firmware final : public UsbfsDevice::Firmware {
public:
    void received(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                  UsbfsDevice::Replies& replies) override {
        // Only non-empty writes to the command OUT endpoint reach the script. Anything else is
        // ignored without being recorded.
        if (endpoint != commandOut || bytes.empty()) {
            return;
        }
        const std::lock_guard guard(m_lock);
        // Every command is recorded before dispatch, unknown ones too.
        m_commands.emplace_back(bytes.begin(), bytes.end());
        switch (bytes[0]) {
        case rawValue(ZI3Command::getDeviceInfo):
            // Answers with its device information, stays silent, or says something else.
            if (std::holds_alternative<SimController::DeviceInfoAnswer>(m_deviceInfoReply)) {
                replies.emplace_back(commandIn, SimController::standardDeviceInfoReport());
            } else if (const auto* answer = std::get_if<Bytes>(&m_deviceInfoReply)) {
                replies.emplace_back(commandIn, *answer);
            }
            break;
        case rawValue(ZI3Command::automaticMessages):
            // Starts reporting switches, pedal and MIDI in.
            m_reportsEnabled = true;
            break;
        case rawValue(ZI3Command::writeDigitalIO): {
            // Shows the lamp and display image; a shorter command changes only the bytes it carries.
            const std::size_t count = std::min(bytes.size() - 1, m_lampImage.size());
            std::copy_n(bytes.begin() + 1, count, m_lampImage.begin());
            break;
        }
        case rawValue(ZI3Command::midiWrite):
            // Plays 07 00 n and n bytes on its DIN output.
            if (bytes.size() >= 3) {
                // The count byte is clamped to the bytes actually present. For example, 07 00 05
                // followed by two bytes plays only those two.
                const std::size_t count = std::min<std::size_t>(bytes[2], bytes.size() - 3);
                m_dinOutput.insert(m_dinOutput.end(), bytes.begin() + 3, bytes.begin() + 3 + count);
            }
            break;
        default:
            break;
        }
    }

    void setDeviceInfoReply(SimController::DeviceInfoReply reply) {
        const std::lock_guard guard(m_lock);
        m_deviceInfoReply = std::move(reply);
    }
    std::vector<Bytes> commands() const {
        const std::lock_guard guard(m_lock);
        return m_commands;
    }
    bool reportsEnabled() const {
        const std::lock_guard guard(m_lock);
        return m_reportsEnabled;
    }
    std::array<std::uint8_t, SimController::lampImageSize> lampImage() const {
        const std::lock_guard guard(m_lock);
        return m_lampImage;
    }
    Bytes dinOutput() const {
        const std::lock_guard guard(m_lock);
        return m_dinOutput;
    }

private:
    mutable std::mutex m_lock;
    SimController::DeviceInfoReply m_deviceInfoReply;                     // guarded by m_lock
    std::vector<Bytes> m_commands;                                        // guarded by m_lock
    bool m_reportsEnabled = false;                                        // guarded by m_lock
    std::array<std::uint8_t, SimController::lampImageSize> m_lampImage{}; // guarded by m_lock
    Bytes m_dinOutput;                                                    // guarded by m_lock
};

// The testbed is held by reference and must outlive this controller and every device it creates.
EmulatedController::EmulatedController(testbed::DeviceTestbed& testbed) : m_testbed(testbed) {}

EmulatedController::~EmulatedController() = default;

void EmulatedController::plugIn(USBDeviceIdentity identity) {
    const std::lock_guard guard(m_lock);
    // A non-empty sysfs path means a controller is still plugged in.
    if (!m_sysfsPath.empty()) {
        throw testbed::TestbedError("a controller is plugged in already");
    }
    // The number starts at 1 and is incremented first, so the first device is /dev/bus/usb/001/002
    // with devnum 2 and dev 189:1.
    ++m_deviceNumber;
    char number[8];
    std::snprintf(number, sizeof number, "%03d", m_deviceNumber);
    const std::string node = std::string("/dev/bus/usb/001/") + number;

    testbed::DeviceDescription description;
    description.subsystem = "usb";
    description.name = "usb1/1-1";
    description.deviceNode = node;
    // sysfs shows an unconfigured device's configuration value as an empty attribute.
    const auto configurationText = [](std::uint8_t value) {
        // A value of 0 stands for "unconfigured" and gives an empty attribute; any other value is
        // written in decimal with a newline.
        return value != 0 ? std::to_string(value) + "\n" : std::string();
    };
    const std::uint8_t configurationValue =
        identity.configurationDescriptor.size() > 5 ? identity.configurationDescriptor[5] : 0;
    description.attributes = {
        {"idVendor", "17cc\n"},
        {"idProduct", "1940\n"},
        {"busnum", "1\n"},
        {"devnum", std::to_string(m_deviceNumber) + "\n"},
        {"speed", "480\n"},
        {"bNumConfigurations", "1\n"},
        {"bConfigurationValue", configurationText(identity.configured ? configurationValue : 0)},
        {"dev", "189:" + std::to_string(m_deviceNumber - 1)},
    };
    Bytes descriptors = identity.deviceDescriptor;
    descriptors.insert(descriptors.end(), identity.configurationDescriptor.begin(),
                       identity.configurationDescriptor.end());
    description.binaryAttributes = {{"descriptors", descriptors}};
    description.properties = {
        {"DEVNAME", node},
        {"DEVTYPE", "usb_device"},
        {"BUSNUM", "001"},
        {"DEVNUM", number},
    };

    // The testbed names a device's sysfs entry after it; the attribute follows the configuration
    // the host selects, as the kernel's does.
    const std::string sysfsPath = "/sys/devices/" + description.name;
    auto firmware = std::make_shared<Firmware>();
    auto device = std::make_shared<UsbfsDevice>(
        std::move(identity), firmware, "controller",
        [testbed = &m_testbed, sysfsPath, configurationText](std::uint8_t configuration) {
            testbed->setAttribute(sysfsPath, "bConfigurationValue", configurationText(configuration));
        });
    m_testbed.attach(node, device);
    // The callback and the unplug path both assume the testbed put the device at the path built
    // above, so any other placement is rejected.
    if (m_testbed.addDevice(description) != sysfsPath) {
        throw testbed::TestbedError("the testbed placed the controller elsewhere than " + sysfsPath);
    }
    m_sysfsPath = sysfsPath;
    // m_everyDevice keeps every device ever plugged in, so waitUntilClosed can also wait on
    // earlier ones.
    m_everyDevice.push_back(device);
    m_device = std::move(device);
    m_firmware = std::move(firmware);
}

void EmulatedController::unplug() {
    std::string sysfsPath;
    std::shared_ptr<UsbfsDevice> device;
    {
        const std::lock_guard guard(m_lock);
        // Clearing the path under the lock lets exactly one concurrent unplug proceed. The device
        // itself stays stored, so it can still be queried afterwards.
        sysfsPath = std::exchange(m_sysfsPath, std::string());
        device = m_device;
    }
    if (sysfsPath.empty()) {
        throw testbed::TestbedError("no controller is plugged in");
    }
    // The kernel ends the device's transfers before it tells anyone the device has gone.
    device->remove();
    m_testbed.removeDevice(sysfsPath);
}

std::shared_ptr<UsbfsDevice> EmulatedController::device() const {
    const std::lock_guard guard(m_lock);
    // m_device is never reset by unplug, so this throws only before the first plug-in.
    if (!m_device) {
        throw testbed::TestbedError("no controller was plugged in");
    }
    return m_device;
}

std::shared_ptr<EmulatedController::Firmware> EmulatedController::firmware() const {
    const std::lock_guard guard(m_lock);
    if (!m_firmware) {
        throw testbed::TestbedError("no controller was plugged in");
    }
    return m_firmware;
}

void EmulatedController::setDeviceInfoReply(SimController::DeviceInfoReply reply) {
    firmware()->setDeviceInfoReply(std::move(reply));
}

void EmulatedController::report(Bytes bytes) {
    device()->send(commandIn, std::move(bytes));
}

void EmulatedController::endNextTransfer(std::uint8_t endpoint, TransferEnding ending) {
    device()->endNextTransfer(endpoint, ending);
}

void EmulatedController::holdNextTransfer(std::uint8_t endpoint) {
    device()->holdNextTransfer(endpoint);
}

std::vector<std::string> EmulatedController::conversation() const {
    return device()->conversation();
}

std::vector<Bytes> EmulatedController::commandsWritten() const {
    return firmware()->commands();
}

bool EmulatedController::reportsEnabled() const {
    return firmware()->reportsEnabled();
}

std::array<std::uint8_t, SimController::lampImageSize> EmulatedController::lampImage() const {
    return firmware()->lampImage();
}

Bytes EmulatedController::dinOutput() const {
    return firmware()->dinOutput();
}

std::size_t EmulatedController::pendingReadCount() const {
    return device()->waitingTransferCount(commandIn);
}

std::size_t EmulatedController::cancelledTransferCount() const {
    return device()->cancelledTransferCount();
}

std::size_t EmulatedController::outstandingTransferCount() const {
    return device()->outstandingTransferCount();
}

std::vector<std::string> EmulatedController::irregularities() const {
    return device()->irregularities();
}

bool EmulatedController::waitUntilClosed(std::chrono::milliseconds timeout) const {
    // The list is copied under the lock so the waits below run without holding it.
    std::vector<std::shared_ptr<UsbfsDevice>> devices;
    {
        const std::lock_guard guard(m_lock);
        devices = m_everyDevice;
    }
    // One deadline is shared by all devices, so each later device gets only the time left. all_of
    // stops at the first device that does not go quiet.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return std::all_of(devices.begin(), devices.end(), [&](const std::shared_ptr<UsbfsDevice>& device) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed, the remaining devices are still checked with a zero
        // time-out instead of a negative one.
        return device->waitUntilQuiet(quietPeriod, std::max(left, std::chrono::milliseconds(0)));
    });
}

bool EmulatedController::waitForLine(const std::string& line, std::chrono::milliseconds timeout,
                                     std::size_t from) const {
    // The device is fixed at the start, so a replug during the wait does not switch which
    // conversation is searched.
    const std::shared_ptr<UsbfsDevice> current = device();
    return current->waitUntil(
        [&] {
            const std::vector<std::string> lines = current->conversation();
            // The size check keeps begin() + from inside the vector. A line at or after position
            // from matches even if it arrived before the wait began.
            return lines.size() > from && std::find(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                                    lines.end(), line) != lines.end();
        },
        timeout);
}

bool EmulatedController::waitUntil(const std::function<bool()>& predicate,
                                   std::chrono::milliseconds timeout) const {
    return device()->waitUntil(predicate, timeout);
}

} // namespace zi3::emulated
