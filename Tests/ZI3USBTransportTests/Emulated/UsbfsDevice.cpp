/*
 * Emulates the kernel's usbfs interface for one USB device, answering the ioctls that libusb makes
 * on the device node from the testbed's worker thread. The constructor reads the interfaces,
 * alternate settings and endpoints out of the configuration descriptor. Submitted URBs go three
 * ways: control transfers are answered by standard requests or the firmware's vendor handler,
 * writes go to the firmware, and reads wait until the firmware or the test supplies data. Every
 * ended URB passes through finish, which hands it to a blocked reap or queues it for the next
 * reap. Tests steer outcomes with endNextTransfer, holdNextTransfer and remove, and observe
 * through the locked accessors and the generation-based waits; all state is guarded by m_lock.
 */
#include "UsbfsDevice.h"

#include "SimController.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

namespace zi3::emulated {

namespace {

// What this usbfs offers: whole bulk transfers in one URB, and URBs that can still be reaped after
// the device has gone, as current kernels do.
constexpr std::uint32_t capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                       USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                       USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// Transfer types as the low two bits of an endpoint descriptor's bmAttributes; bulk (2) needs no
// name because it is never singled out.
constexpr std::uint8_t transferTypeControl = 0;
constexpr std::uint8_t transferTypeIsochronous = 1;
constexpr std::uint8_t transferTypeInterrupt = 3;
// A control URB's buffer begins with the 8-byte setup packet, followed by any data stage.
constexpr std::size_t setupSize = 8;

// Formats an endpoint address as two hex digits for the conversation, so 0x81 gives "0x81"; eight
// characters leave room for "0xFF" and the terminator.
std::string endpointText(std::uint8_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", address);
    return text;
}

// URB statuses are negative errno values, so the switch is on the negated value; a status with no
// name here prints as its number, for example -5 as "-5".
std::string statusText(int status) {
    switch (-status) {
    case EPIPE:
        return "-EPIPE";
    case EPROTO:
        return "-EPROTO";
    case EOVERFLOW:
        return "-EOVERFLOW";
    case ENODEV:
        return "-ENODEV";
    case ESHUTDOWN:
        return "-ESHUTDOWN";
    case EILSEQ:
        return "-EILSEQ";
    case ETIME:
        return "-ETIME";
    case EREMOTEIO:
        return "-EREMOTEIO";
    default:
        return std::to_string(status);
    }
}

// Bit 7 of an endpoint address is the direction: set for IN (device to host).
bool isIn(std::uint8_t address) {
    return (address & 0x80) != 0;
}

// Builds the descriptor from bLength, the type 3 and one 16-bit little-endian unit per character,
// so "AB" gives {6, 3, 'A', 0, 'B', 0}.
Bytes stringDescriptor(const std::string& text) {
    // ASCII text as the UTF-16LE that string descriptors carry.
    Bytes bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
    for (const char character : text) {
        bytes.push_back(static_cast<std::uint8_t>(character));
        bytes.push_back(0);
    }
    return bytes;
}

} // namespace

// Captures bConfigurationValue from byte 5, then walks the descriptors that follow the
// configuration header, bounded by wTotalLength in bytes 2 and 3. For a 9-byte header, a 9-byte
// interface descriptor at 9 and a 7-byte endpoint descriptor at 18, the walk records one setting
// holding one endpoint.
UsbfsDevice::UsbfsDevice(USBDeviceIdentity identity, std::shared_ptr<Firmware> firmware, std::string speaker,
                         std::function<void(std::uint8_t)> configurationChanged)
    : m_identity(std::move(identity)), m_firmware(std::move(firmware)), m_speaker(std::move(speaker)),
      m_configurationChanged(std::move(configurationChanged)) {
    const Bytes& configuration = m_identity.configurationDescriptor;
    if (configuration.size() > 5) {
        m_configurationValue = configuration[5];
    }
    // A descriptor the device got wrong is read as far as it makes sense, as the kernel does.
    const std::size_t total =
        configuration.size() >= 4
            ? std::min<std::size_t>(configuration.size(), configuration[2] | (configuration[3] << 8))
            : 0;
    std::size_t position = configuration.empty() ? 0 : configuration[0];
    // Each step needs at least the length and type bytes inside the total before it reads them.
    while (position + 2 <= total) {
        const std::size_t length = configuration[position];
        // A length under 2 would never advance the position, and one that runs past the total is
        // truncated; either ends the walk.
        if (length < 2 || position + length > total) {
            break;
        }
        const std::uint8_t type = configuration[position + 1];
        // An interface descriptor starts a new setting from bInterfaceNumber and
        // bAlternateSetting; a following endpoint descriptor adds its address and transfer type to
        // it.
        if (type == 0x04 && length >= 9) {
            m_settings.push_back({configuration[position + 2], configuration[position + 3], {}});
        } else if (type == 0x05 && length >= 7 && !m_settings.empty()) {
            m_settings.back().endpoints.push_back(
                {configuration[position + 2], static_cast<std::uint8_t>(configuration[position + 3] & 0x03)});
        }
        position += length;
    }
    // A device described as configured starts with its one configuration selected; otherwise
    // m_configuration keeps its initial value.
    if (m_identity.configured) {
        m_configuration = m_configurationValue;
    }
    // Every interface begins in alternate setting 0; the several alternates of one interface all
    // write the same key.
    for (const Setting& setting : m_settings) {
        m_currentSetting[setting.interfaceNumber] = 0;
    }
}

// Holds m_lock for the whole request, including firmware calls, so each ioctl sees and leaves
// consistent state. It always returns true, because unknown codes are failed here with ENOTTY and
// recorded as irregularities. m_lastRequest feeds waitUntilQuiet, and changed() runs after every
// ioctl, failed ones included.
bool UsbfsDevice::handleIoctl(const testbed::DeviceRequest& request) {
    const unsigned long code = request.ioctlCode();
    const std::lock_guard guard(m_lock);
    m_lastRequest = std::chrono::steady_clock::now();
    try {
        switch (code) {
        // Reaping goes on after a disconnect; everything else then fails with ENODEV.
        case USBDEVFS_REAPURB:
            reap(request, true);
            break;
        case USBDEVFS_REAPURBNDELAY:
            reap(request, false);
            break;
        default:
            // The device is unplugged, so every code other than the two reaps fails at once.
            if (m_removed) {
                request.fail(ENODEV);
                break;
            }
            switch (code) {
            case USBDEVFS_GET_CAPABILITIES:
                // The argument points at a 32-bit word that receives the capability mask.
                request.argumentBlock(sizeof capabilities).write(capabilities);
                request.complete(0);
                break;
            case USBDEVFS_SUBMITURB:
                submit(request);
                break;
            case USBDEVFS_DISCARDURB:
                discard(request);
                break;
            case USBDEVFS_CLAIMINTERFACE:
                // The argument points at the interface number; an interface that does not exist
                // fails with ENOENT here but with EINVAL under DISCONNECT_CLAIM.
                claim(request,
                      static_cast<std::uint8_t>(request.argumentBlock(sizeof(unsigned)).read<unsigned>()),
                      ENOENT);
                break;
            case USBDEVFS_DISCONNECT_CLAIM:
                // The interface number is the first field of usbdevfs_disconnect_claim, so it is
                // read at offset 0 of the whole struct.
                claim(request,
                      static_cast<std::uint8_t>(
                          request.argumentBlock(sizeof(usbdevfs_disconnect_claim)).read<unsigned>()),
                      EINVAL);
                break;
            case USBDEVFS_RELEASEINTERFACE:
                release(request);
                break;
            case USBDEVFS_SETINTERFACE:
                selectSetting(request);
                break;
            case USBDEVFS_SETCONFIGURATION:
                selectConfiguration(request);
                break;
            case USBDEVFS_GETDRIVER:
                // No kernel driver is bound to the emulated interfaces.
                request.fail(ENODATA);
                break;
            case USBDEVFS_IOCTL:
                forwardIoctl(request);
                break;
            case USBDEVFS_CLEAR_HALT:
                clearHalt(request);
                break;
            default: {
                // Unknown codes are recorded in hex, for example "ioctl 0x40085511", so a test can
                // spot calls the emulation does not model.
                char text[32];
                std::snprintf(text, sizeof text, "ioctl 0x%lX", code);
                m_irregularities.push_back(text);
                request.fail(ENOTTY);
            }
            }
        }
    } catch (const testbed::TestbedError& error) {
        // An argument that points nowhere readable, as the kernel answers it.
        m_irregularities.push_back(error.what());
        request.fail(EFAULT);
    }
    // Runs on the error path as well, so waiters see every ioctl.
    changed();
    return true;
}

// Copies the caller's usbdevfs_urb. The block's address in the caller keys m_inFlight, and discard
// and reap identify the URB by it. The submit ioctl succeeds whenever the URB is accepted, even if
// the transfer has already ended (for example a stall); its outcome reaches the caller only
// through reaping. A rejected URB never reaches finish and is never reaped.
void UsbfsDevice::submit(const testbed::DeviceRequest& request) {
    testbed::ClientMemory block = request.argumentBlock(sizeof(usbdevfs_urb));
    const auto urb = block.read<usbdevfs_urb>();
    if (urb.buffer_length < 0) {
        request.fail(EINVAL);
        return;
    }
    // One URB block cannot be pending twice, because its address is the key that discard and reap
    // rely on.
    if (m_inFlight.contains(block.clientAddress())) {
        m_irregularities.push_back("a URB submitted again while in flight on " + endpointText(urb.endpoint));
        request.fail(EINVAL);
        return;
    }
    Transfer transfer;
    transfer.endpoint = urb.endpoint;
    transfer.length = static_cast<std::size_t>(urb.buffer_length);
    if (transfer.length > 0) {
        // The data buffer is copied only for a nonzero length; a zero-length transfer leaves
        // transfer.buffer empty.
        transfer.buffer = block.pointee(offsetof(usbdevfs_urb, buffer), transfer.length);
    }
    // The URB block itself is kept so that finish can write the status and length back into it and
    // reap can return its address.
    transfer.block = std::move(block);

    int error = 0;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        // A control URB must hold at least the setup packet that submitControl decodes.
        if (transfer.length < setupSize) {
            error = EINVAL;
        } else {
            submitControl(std::move(transfer));
        }
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK || urb.type == USBDEVFS_URB_TYPE_INTERRUPT) {
        // Looks the endpoint up in the currently selected settings, which also claims its
        // interface if the caller forgot to.
        const Endpoint* endpoint = currentEndpoint(transfer.endpoint);
        if (endpoint == nullptr) {
            error = ENOENT;
        } else if (endpoint->transferType == transferTypeControl ||
                   endpoint->transferType == transferTypeIsochronous ||
                   (urb.type == USBDEVFS_URB_TYPE_INTERRUPT &&
                    endpoint->transferType != transferTypeInterrupt)) {
            error = EINVAL;
        } else {
            submitData(std::move(transfer));
        }
    } else {
        m_irregularities.push_back("an isochronous URB on " + endpointText(urb.endpoint));
        error = EINVAL;
    }
    if (error != 0) {
        request.fail(error);
    } else {
        request.complete(0);
    }
}

// Decodes the little-endian setup fields and limits the data stage to wLength and the room after
// the setup packet: with wLength 18 and a 72-byte buffer, dataRoom is 18. Requests whose type bits
// 5-6 are 0 are standard; class and vendor requests go to the firmware along with the OUT data. No
// answer is a stall, reported as -EPIPE.
void UsbfsDevice::submitControl(Transfer transfer) {
    const std::span<std::uint8_t> bytes = transfer.buffer.bytes();
    ControlSetup setup;
    setup.requestType = bytes[0];
    setup.request = bytes[1];
    setup.value = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    setup.index = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    setup.length = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
    const std::size_t dataRoom = std::min<std::size_t>(setup.length, bytes.size() - setupSize);
    const std::span<const std::uint8_t> outData = bytes.subspan(setupSize, dataRoom);

    const bool standard = ((setup.requestType >> 5) & 0x03) == 0;
    const std::optional<Bytes> answer =
        standard ? standardRequest(setup) : m_firmware->vendorRequest(setup, outData);
    if (!answer) {
        // finish sees endpoint 0 and marks nothing halted, so the next control request runs
        // normally.
        finish(std::move(transfer), -EPIPE, 0);
        return;
    }
    // Host-to-device: the whole data stage counts as taken.
    if ((setup.requestType & 0x80) == 0) {
        finish(std::move(transfer), 0, dataRoom);
        return;
    }
    // Device-to-host: an answer longer than the host allows is cut short, so an 18-byte device
    // descriptor read with wLength 8 returns the first 8 bytes.
    const std::size_t count = std::min(answer->size(), dataRoom);
    std::copy_n(answer->begin(), count, bytes.begin() + setupSize);
    finish(std::move(transfer), 0, count);
}

// Answers the standard requests a host needs for enumeration; the optional is empty for a stall.
// Only configuration descriptor 0 exists, and any request not listed here stalls.
std::optional<Bytes> UsbfsDevice::standardRequest(const ControlSetup& setup) {
    const bool deviceToHost = (setup.requestType & 0x80) != 0;
    switch (setup.request) {
    case 0x00: // GET_STATUS
        // GET_STATUS in the host-to-device direction stalls.
        return deviceToHost ? std::optional<Bytes>(Bytes{0x00, 0x00}) : std::nullopt;
    case 0x06: { // GET_DESCRIPTOR
        // wValue carries the descriptor type in its high byte and the index in its low byte.
        const auto type = static_cast<std::uint8_t>(setup.value >> 8);
        const auto index = static_cast<std::uint8_t>(setup.value & 0xFF);
        if (type == 0x01) {
            say("host reads the device descriptor");
            return m_identity.deviceDescriptor;
        }
        if (type == 0x02 && index == 0) {
            say("host reads configuration descriptor 0");
            return m_identity.configurationDescriptor;
        }
        if (type == 0x03 && index == 0) {
            // String index 0 is the list of supported language IDs, not a string.
            return Bytes{0x04, 0x03, 0x09, 0x04}; // English (United States)
        }
        if (type == 0x03) {
            if (const auto found = m_identity.strings.find(index); found != m_identity.strings.end()) {
                say("host reads string " + std::to_string(index));
                return stringDescriptor(found->second);
            }
        }
        return std::nullopt;
    }
    case 0x08: // GET_CONFIGURATION
        return Bytes{m_configuration};
    case 0x0A: { // GET_INTERFACE
        // wIndex carries the interface number in its low byte.
        const auto interfaceNumber = static_cast<std::uint8_t>(setup.index);
        say("host asks for the alternate setting of interface " + std::to_string(interfaceNumber));
        // A device can be configured to stall GET_INTERFACE, and an interface it does not have
        // stalls as well.
        if (!hasInterface(interfaceNumber) || !m_identity.answersGetInterface) {
            say(m_speaker + " stalls");
            return std::nullopt;
        }
        const std::uint8_t setting = m_currentSetting[interfaceNumber];
        say(m_speaker + " answers " + std::to_string(setting));
        return Bytes{setting};
    }
    default:
        return std::nullopt;
    }
}

// Handles bulk and interrupt transfers. A halted endpoint stalls at once in either direction, and
// writes are handed to receive. A read is registered in m_inFlight and queued as waiting before
// the next scripted fate is taken, so that fate applies to this read. Otherwise the read may be
// filled at once from unread data.
void UsbfsDevice::submitData(Transfer transfer) {
    const std::uintptr_t address = transfer.block.clientAddress();
    const std::uint8_t endpoint = transfer.endpoint;
    if (m_halted.contains(endpoint)) {
        if (!isIn(endpoint)) {
            const std::span<const std::uint8_t> bytes = transfer.buffer.bytes();
            say("host sends " + zi3::simHex(Bytes(bytes.begin(), bytes.end())));
        }
        say(m_speaker + " stalls the " + (isIn(endpoint) ? "read" : "write") + " on " +
            endpointText(endpoint) + ": the endpoint is halted");
        finish(std::move(transfer), -EPIPE, 0);
        return;
    }
    if (!isIn(endpoint)) {
        receive(std::move(transfer));
        return;
    }
    m_inFlight.emplace(address, std::move(transfer));
    m_waiting[endpoint].push_back(address);
    if (std::optional<Fate> fate = takeFate(endpoint)) {
        // A held or scripted read must not receive data, so it leaves the waiting queue. A held
        // read stays in m_inFlight, where discard, a setting change or remove can end it.
        m_waiting[endpoint].pop_back();
        Transfer& waiting = m_inFlight.at(address);
        if (std::holds_alternative<Hold>(*fate)) {
            waiting.held = true;
            say(m_speaker + " holds the read on " + endpointText(endpoint));
        } else {
            const auto& ending = std::get<TransferEnding>(*fate);
            say(m_speaker + " ends the read on " + endpointText(endpoint) + " with " +
                statusText(ending.status));
            Transfer ended = std::move(waiting);
            m_inFlight.erase(address);
            finish(std::move(ended), ending.status, ending.actualLength.value_or(0));
        }
        return;
    }
    deliverWaitingData(endpoint);
}

// A write is shown in the conversation, then given the next scripted fate. A held write stays in
// flight and the firmware never sees it. A scripted ending reports its length (the whole write by
// default), and the firmware sees the data only when the ending is a full success. For example,
// {status 0, length 3} on a 5-byte write reports 3 and skips the firmware.
void UsbfsDevice::receive(Transfer transfer) {
    const std::span<const std::uint8_t> bytes = transfer.buffer.bytes();
    const Bytes sent(bytes.begin(), bytes.end());
    const std::uint8_t endpoint = transfer.endpoint;
    say("host sends " + zi3::simHex(sent));
    std::optional<Fate> fate = takeFate(endpoint);
    if (fate && std::holds_alternative<Hold>(*fate)) {
        transfer.held = true;
        say(m_speaker + " holds the write on " + endpointText(endpoint));
        const std::uintptr_t address = transfer.block.clientAddress();
        m_inFlight.emplace(address, std::move(transfer));
        return;
    }
    if (fate) {
        const auto& ending = std::get<TransferEnding>(*fate);
        const std::size_t taken = ending.actualLength.value_or(sent.size());
        if (ending.status != 0) {
            say(m_speaker + " ends the write on " + endpointText(endpoint) + " with " +
                statusText(ending.status));
        } else if (taken != sent.size()) {
            say(m_speaker + " takes " + std::to_string(taken) + " of " + std::to_string(sent.size()) +
                " bytes");
        }
        finish(std::move(transfer), ending.status, taken);
        if (ending.status != 0 || taken != sent.size()) {
            return;
        }
    } else {
        // Without a fate the write succeeds in full before the firmware runs, so the write's
        // completion is queued ahead of any reply.
        finish(std::move(transfer), 0, sent.size());
    }
    Replies replies;
    m_firmware->received(endpoint, sent, replies);
    // Each reply is queued as unread data on its own endpoint and goes at once to any read already
    // waiting there.
    for (auto& [replyEndpoint, reply] : replies) {
        m_unread[replyEndpoint].emplace_back(std::move(reply), "answers");
        deliverWaitingData(replyEndpoint);
    }
}

// Pairs the oldest unread chunk with the oldest waiting read until one queue runs out. Each chunk
// fills exactly one read. A chunk longer than the read is cut to fit and its tail discarded: 10
// bytes into an 8-byte read give 8 bytes and -EOVERFLOW. Leftover chunks wait for later reads.
void UsbfsDevice::deliverWaitingData(std::uint8_t endpoint) {
    std::deque<std::pair<Bytes, std::string>>& unread = m_unread[endpoint];
    std::deque<std::uintptr_t>& waiting = m_waiting[endpoint];
    while (!unread.empty() && !waiting.empty()) {
        const auto [bytes, verb] = std::move(unread.front());
        unread.pop_front();
        Transfer transfer = std::move(m_inFlight.at(waiting.front()));
        m_inFlight.erase(waiting.front());
        waiting.pop_front();
        const std::size_t count = std::min(bytes.size(), transfer.length);
        std::copy_n(bytes.begin(), count, transfer.buffer.bytes().begin());
        if (bytes.size() > transfer.length) {
            // More than the host asked for: the kernel keeps what fits and reports the overflow.
            say(m_speaker + " " + verb + " " + zi3::simHex(bytes) + " into a read of " +
                std::to_string(transfer.length) + " bytes");
            finish(std::move(transfer), -EOVERFLOW, count);
        } else {
            say(m_speaker + " " + verb + " " + zi3::simHex(bytes));
            finish(std::move(transfer), 0, count);
        }
    }
}

// Writes status and actual_length into the URB block, which reaches the caller when a reap returns
// it. A waiting blocking reap takes this URB directly, with its pointer argument set to the URB's
// address; otherwise the URB joins the FIFO of completed URBs.
void UsbfsDevice::finish(Transfer transfer, int status, std::size_t actualLength) {
    // Masking the direction bit treats both 0x00 and 0x80 as the default pipe.
    if (status == -EPIPE && (transfer.endpoint & 0x7F) != 0) {
        // A stalled data endpoint stays halted; the default pipe recovers at the next request.
        m_halted.insert(transfer.endpoint);
    }
    transfer.block.write(status, offsetof(usbdevfs_urb, status));
    transfer.block.write(static_cast<int>(actualLength), offsetof(usbdevfs_urb, actual_length));
    if (m_blockedReap) {
        m_blockedReap->argumentBlock(sizeof(void*)).pointAt(0, transfer.block);
        m_blockedReap->complete(0);
        m_blockedReap.reset();
        return;
    }
    m_done.push_back(std::move(transfer.block));
}

// Completed URBs are returned first, even after removal. Only when none are left does a removed
// device answer ENODEV. A blocking reap is parked without completing, so the caller's ioctl stays
// blocked until finish or remove answers it. Only one reap can be parked at a time; another
// blocking reap, like a non-blocking one, gets EAGAIN.
void UsbfsDevice::reap(const testbed::DeviceRequest& request, bool wait) {
    if (!m_done.empty()) {
        request.argumentBlock(sizeof(void*)).pointAt(0, m_done.front());
        m_done.pop_front();
        request.complete(0);
    } else if (m_removed) {
        request.fail(ENODEV);
    } else if (wait && !m_blockedReap) {
        m_blockedReap.emplace(request);
    } else {
        request.fail(EAGAIN);
    }
}

// The argument is the URB's address itself, not a pointer to a block. A URB that is no longer in
// flight may already sit in m_done. The discarded URB ends with -ENOENT, so a later reap returns
// it, and a parked reap is answered before the discard ioctl completes.
void UsbfsDevice::discard(const testbed::DeviceRequest& request) {
    const auto found = m_inFlight.find(request.argument());
    if (found == m_inFlight.end()) {
        // Already done: the caller reaps it as it is.
        request.fail(EINVAL);
        return;
    }
    Transfer transfer = std::move(found->second);
    m_inFlight.erase(found);
    // A held transfer is no longer in the waiting queue, so the erase happens only when the
    // address is found there.
    if (std::deque<std::uintptr_t>& waiting = m_waiting[transfer.endpoint];
        std::find(waiting.begin(), waiting.end(), request.argument()) != waiting.end()) {
        waiting.erase(std::find(waiting.begin(), waiting.end(), request.argument()));
    }
    ++m_cancelled;
    if (transfer.held) {
        say("host cancels the held " + std::string(isIn(transfer.endpoint) ? "read" : "write") + " on " +
            endpointText(transfer.endpoint));
    }
    finish(std::move(transfer), -ENOENT, 0);
    request.complete(0);
}

// Claiming an interface that is already claimed succeeds again but is noted only once. An
// unconfigured device has no interfaces.
void UsbfsDevice::claim(const testbed::DeviceRequest& request, std::uint8_t interfaceNumber,
                        int missingError) {
    if (!hasInterface(interfaceNumber)) {
        request.fail(missingError);
        return;
    }
    if (m_claimed.insert(interfaceNumber).second) {
        say("host claims interface " + std::to_string(interfaceNumber));
    }
    request.complete(0);
}

void UsbfsDevice::release(const testbed::DeviceRequest& request) {
    const auto interfaceNumber =
        static_cast<std::uint8_t>(request.argumentBlock(sizeof(unsigned)).read<unsigned>());
    // Releasing an interface that is not claimed fails with EINVAL.
    if (m_claimed.erase(interfaceNumber) == 0) {
        request.fail(EINVAL);
        return;
    }
    say("host releases interface " + std::to_string(interfaceNumber));
    // Unbinding the interface from usbfs puts it back into setting 0, which also clears the halts
    // of its endpoints.
    if (m_currentSetting[interfaceNumber] != 0) {
        clearHalts(interfaceNumber);
        m_currentSetting[interfaceNumber] = 0;
        say("host selects alternate setting 0 of interface " + std::to_string(interfaceNumber));
    }
    request.complete(0);
}

// Accepts only an alternate setting found in the descriptor, and claims an unclaimed interface
// with a warning as the kernel does. Transfers in flight on the endpoints of the interface's
// current setting, held ones included, end with -ESHUTDOWN. Selecting the current setting again
// ends them all the same.
void UsbfsDevice::selectSetting(const testbed::DeviceRequest& request) {
    const auto choice = request.argumentBlock(sizeof(usbdevfs_setinterface)).read<usbdevfs_setinterface>();
    const auto interfaceNumber = static_cast<std::uint8_t>(choice.interface);
    const auto setting = static_cast<std::uint8_t>(choice.altsetting);
    if (!hasInterface(interfaceNumber)) {
        request.fail(ENOENT);
        return;
    }
    if (!m_claimed.contains(interfaceNumber)) {
        m_irregularities.push_back("interface " + std::to_string(interfaceNumber) + " used without a claim");
        m_claimed.insert(interfaceNumber);
    }
    const bool exists = std::any_of(m_settings.begin(), m_settings.end(), [&](const Setting& candidate) {
        return candidate.interfaceNumber == interfaceNumber && candidate.alternateSetting == setting;
    });
    if (!exists) {
        request.fail(EINVAL);
        return;
    }
    // Changing the setting disables the old endpoints, which ends their transfers.
    std::vector<std::uintptr_t> ended;
    // Addresses are collected first because the loop below erases from m_inFlight, which would
    // invalidate this iteration.
    for (const auto& [address, transfer] : m_inFlight) {
        for (const Setting& candidate : m_settings) {
            if (candidate.interfaceNumber == interfaceNumber &&
                candidate.alternateSetting == m_currentSetting[interfaceNumber] &&
                std::any_of(
                    candidate.endpoints.begin(), candidate.endpoints.end(),
                    [&](const Endpoint& endpoint) { return endpoint.address == transfer.endpoint; })) {
                ended.push_back(address);
            }
        }
    }
    for (const std::uintptr_t address : ended) {
        Transfer transfer = std::move(m_inFlight.at(address));
        m_inFlight.erase(address);
        std::deque<std::uintptr_t>& waiting = m_waiting[transfer.endpoint];
        waiting.erase(std::remove(waiting.begin(), waiting.end(), address), waiting.end());
        finish(std::move(transfer), -ESHUTDOWN, 0);
    }
    // Clears the halts of the interface's endpoints across all its settings, not only the new one.
    clearHalts(interfaceNumber);
    m_currentSetting[interfaceNumber] = setting;
    say("host selects alternate setting " + std::to_string(setting) + " of interface " +
        std::to_string(interfaceNumber));
    request.complete(0);
}

void UsbfsDevice::clearHalts(std::uint8_t interfaceNumber) {
    for (const Setting& setting : m_settings) {
        if (setting.interfaceNumber == interfaceNumber) {
            for (const Endpoint& endpoint : setting.endpoints) {
                m_halted.erase(endpoint.address);
            }
        }
    }
}

// Fails with EBUSY while any interface is claimed. 0 and -1 both unconfigure; any other value must
// equal the device's single configuration value. Halts and alternate settings reset, while
// transfers in flight are left alone. The callback runs with m_lock held and receives the new
// value, 0 after unconfiguring.
void UsbfsDevice::selectConfiguration(const testbed::DeviceRequest& request) {
    const int value = request.argumentBlock(sizeof(int)).read<int>();
    if (!m_claimed.empty()) {
        request.fail(EBUSY);
        return;
    }
    const bool unconfigure = value == 0 || value == -1;
    if (!unconfigure && value != m_configurationValue) {
        request.fail(EINVAL);
        return;
    }
    m_configuration = unconfigure ? 0 : m_configurationValue;
    m_halted.clear();
    for (auto& [interfaceNumber, setting] : m_currentSetting) {
        setting = 0;
    }
    say("host selects configuration " + std::to_string(m_configuration));
    if (m_configurationChanged) {
        m_configurationChanged(m_configuration);
    }
    request.complete(0);
}

void UsbfsDevice::clearHalt(const testbed::DeviceRequest& request) {
    // The argument points at the endpoint address; the endpoint must belong to a currently
    // selected setting.
    const auto address = static_cast<std::uint8_t>(request.argumentBlock(sizeof(unsigned)).read<unsigned>());
    if (currentEndpoint(address) == nullptr) {
        request.fail(ENOENT);
        return;
    }
    m_halted.erase(address);
    say("host clears the halt of " + endpointText(address));
    request.complete(0);
}

// USBDEVFS_IOCTL wraps an interface-level command. With no kernel driver bound, DISCONNECT has
// nothing to detach and CONNECT has nothing to do.
void UsbfsDevice::forwardIoctl(const testbed::DeviceRequest& request) {
    const auto command = request.argumentBlock(sizeof(usbdevfs_ioctl)).read<usbdevfs_ioctl>();
    if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        request.fail(ENODATA); // no driver to disconnect
    } else if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        request.complete(0);
    } else {
        m_irregularities.push_back("interface ioctl " + std::to_string(command.ioctl_code));
        request.fail(ENOTTY);
    }
}

// Searches only the selected alternate setting of each interface, and finds nothing while the
// device is unconfigured. The returned pointer points into m_settings, which only the constructor
// fills, so it stays valid.
const UsbfsDevice::Endpoint* UsbfsDevice::currentEndpoint(std::uint8_t address) {
    if (m_configuration == 0) {
        return nullptr;
    }
    for (const Setting& setting : m_settings) {
        if (setting.alternateSetting != m_currentSetting[setting.interfaceNumber]) {
            continue;
        }
        for (const Endpoint& endpoint : setting.endpoints) {
            if (endpoint.address != address) {
                continue;
            }
            if (!m_claimed.contains(setting.interfaceNumber)) {
                // The kernel claims the interface for a caller that forgot to, and warns.
                m_irregularities.push_back("interface " + std::to_string(setting.interfaceNumber) +
                                           " used without a claim");
                m_claimed.insert(setting.interfaceNumber);
            }
            return &endpoint;
        }
    }
    return nullptr;
}

// True if any setting of the interface exists, whichever setting is selected; an unconfigured
// device has no interfaces.
bool UsbfsDevice::hasInterface(std::uint8_t interfaceNumber) const {
    return m_configuration != 0 &&
           std::any_of(m_settings.begin(), m_settings.end(),
                       [&](const Setting& setting) { return setting.interfaceNumber == interfaceNumber; });
}

// Fates queue per endpoint and are taken oldest first, one for each transfer.
std::optional<UsbfsDevice::Fate> UsbfsDevice::takeFate(std::uint8_t endpoint) {
    std::deque<Fate>& fates = m_fates[endpoint];
    if (fates.empty()) {
        return std::nullopt;
    }
    Fate fate = std::move(fates.front());
    fates.pop_front();
    return fate;
}

// Test-side data from the device on an IN endpoint, marked "reports" rather than the firmware's
// "answers"; it waits in m_unread until a read is waiting.
void UsbfsDevice::send(std::uint8_t endpoint, Bytes bytes) {
    const std::lock_guard guard(m_lock);
    m_unread[endpoint].emplace_back(std::move(bytes), "reports");
    deliverWaitingData(endpoint);
    changed();
}

// The ending goes to the next transfer on the endpoint. When an IN read is already waiting, the
// oldest one ends now and the queued fate is withdrawn again. Otherwise the fate waits for the
// next submission; an OUT write is never ended in advance.
void UsbfsDevice::endNextTransfer(std::uint8_t endpoint, TransferEnding ending) {
    const std::lock_guard guard(m_lock);
    m_fates[endpoint].push_back(ending);
    std::deque<std::uintptr_t>& waiting = m_waiting[endpoint];
    if (isIn(endpoint) && !waiting.empty()) {
        // A read is waiting already: it is the next one to end.
        m_fates[endpoint].pop_back();
        const std::uintptr_t address = waiting.front();
        waiting.pop_front();
        Transfer transfer = std::move(m_inFlight.at(address));
        m_inFlight.erase(address);
        say(m_speaker + " ends the read on " + endpointText(endpoint) + " with " + statusText(ending.status));
        finish(std::move(transfer), ending.status, ending.actualLength.value_or(0));
    }
    changed();
}

// A waiting read is marked held and leaves the waiting queue, so data no longer reaches it; it
// stays in flight until discarded, shut down by a setting change, or ended by remove. With no read
// waiting, the hold waits for the next transfer.
void UsbfsDevice::holdNextTransfer(std::uint8_t endpoint) {
    const std::lock_guard guard(m_lock);
    std::deque<std::uintptr_t>& waiting = m_waiting[endpoint];
    if (isIn(endpoint) && !waiting.empty()) {
        m_inFlight.at(waiting.front()).held = true;
        waiting.pop_front();
        say(m_speaker + " holds the read on " + endpointText(endpoint));
    } else {
        m_fates[endpoint].push_back(Hold{});
    }
    changed();
}

// Idempotent. Every transfer in flight, held ones included, ends with -ESHUTDOWN. A parked reap
// receives the first of them through finish, so the ENODEV below answers it only when nothing was
// in flight. Unread data and queued fates are kept.
void UsbfsDevice::remove() {
    const std::lock_guard guard(m_lock);
    if (m_removed) {
        return;
    }
    m_removed = true;
    say(m_speaker + " is unplugged");
    // Every transfer in flight ends as the host controller flushes the vanished device's endpoints.
    std::map<std::uintptr_t, Transfer> inFlight;
    // Swapping empties m_inFlight before finish runs, so the device is left with no transfers in
    // flight.
    inFlight.swap(m_inFlight);
    m_waiting.clear();
    for (auto& [address, transfer] : inFlight) {
        finish(std::move(transfer), -ESHUTDOWN, 0);
    }
    if (m_blockedReap) {
        m_blockedReap->fail(ENODEV);
        m_blockedReap.reset();
    }
    changed();
}

std::vector<std::string> UsbfsDevice::conversation() const {
    const std::lock_guard guard(m_lock);
    return m_conversation;
}

std::size_t UsbfsDevice::waitingTransferCount(std::uint8_t endpoint) const {
    const std::lock_guard guard(m_lock);
    const auto found = m_waiting.find(endpoint);
    return found == m_waiting.end() ? 0 : found->second.size();
}

// Counts URBs not yet returned to the caller: still in flight or completed but not yet reaped.
std::size_t UsbfsDevice::outstandingTransferCount() const {
    const std::lock_guard guard(m_lock);
    return m_inFlight.size() + m_done.size();
}

// Returns true once quietPeriod has passed since the last ioctl, and false if the timeout comes
// first. Each ioctl moves the target: with a 50 ms period and a request at t=0, a call at t=20
// waits until t=50, but a further request at t=30 extends the wait to t=80.
bool UsbfsDevice::waitUntilQuiet(std::chrono::milliseconds quietPeriod,
                                 std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(m_lock);
    while (true) {
        const auto quietUntil = m_lastRequest + quietPeriod;
        const auto now = std::chrono::steady_clock::now();
        if (now >= quietUntil) {
            return true;
        }
        if (now >= deadline) {
            return false;
        }
        m_changed.wait_until(guard, std::min(quietUntil, deadline));
    }
}

std::size_t UsbfsDevice::cancelledTransferCount() const {
    const std::lock_guard guard(m_lock);
    return m_cancelled;
}

std::vector<std::string> UsbfsDevice::irregularities() const {
    const std::lock_guard guard(m_lock);
    return m_irregularities;
}

bool UsbfsDevice::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(m_lock);
    while (true) {
        // The predicate reads the device through its own locked accessors, so it runs unlocked; a
        // change it missed shows as a new generation.
        const std::uint64_t seen = m_generation;
        guard.unlock();
        const bool holds = predicate();
        guard.lock();
        if (holds) {
            return true;
        }
        // Returns false when the deadline passes with no change since the predicate last ran; the
        // predicate always runs at least once.
        if (!m_changed.wait_until(guard, deadline, [&] { return m_generation != seen; })) {
            return false;
        }
    }
}

// Callers hold m_lock.
void UsbfsDevice::say(std::string line) {
    m_conversation.push_back(std::move(line));
}

// The generation lets waitUntil see changes made while it ran its predicate unlocked.
void UsbfsDevice::changed() {
    ++m_generation;
    m_changed.notify_all();
}

} // namespace zi3::emulated
