/*
 * Simulates the USB controller behind device, interface and pipe objects that all share one
 * SimController, whose state m_lock guards. attach() and detach() each bump a generation number;
 * objects from an older generation fail with kIOReturnNoDevice. Commands written through send()
 * update the simulated state and queue reply reports. Queued reads take those reports on the
 * completion thread, where runCompletions collects a Round under the lock and then runs read
 * completions, isochronous deliveries and posted tasks without it. Isochronous transfers fall due
 * at the end of their last frame on the host clock, and scripters let tests alter transfers,
 * transactions and frame readings. Event lines go to observers outside m_lock.
 */
#include "SimController.h"

#include "Protocol/ZI3DeviceProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <tuple>
#include <utility>

namespace {

constexpr std::uint16_t simulatedVendorID = ZI3USB::vendorID;
constexpr std::uint16_t simulatedProductID = ZI3USB::productID;
constexpr auto commandInterface = static_cast<std::uint8_t>(ZI3USB::interfaceNumber);
constexpr auto commandSetting = static_cast<std::uint8_t>(ZI3USB::alternateSetting);
constexpr std::uint8_t reportEndpoint = ZI3USB::commandInEndpoint;
constexpr std::uint8_t commandEndpoint = ZI3USB::commandOutEndpoint;
constexpr std::uint8_t configurationValue = 1;
constexpr auto commandBufferSize = static_cast<std::size_t>(ZI3USB::commandBufferSize);
// Bounds an abort's wait for completions already being delivered.
constexpr auto abortWait = std::chrono::seconds(5);

// Switch 1 to 9 is reported at these bits of the digital report.
constexpr std::array<int, 9> switchBits = {4, 5, 6, 7, 0, 1, 2, 3, 8};

constexpr std::uint8_t captureEndpoint = ZI3USB::audioCaptureEndpoint;
constexpr std::uint8_t playbackEndpoint = ZI3USB::audioPlaybackEndpoint;
// Eight microframes per millisecond.
constexpr HostTime microframeTicks = hostTicksPerMillisecond / 8;

// The device and interface objects both report these same properties.
USBDeviceProperties simulatedProperties() {
    USBDeviceProperties properties;
    properties.vendorID = simulatedVendorID;
    properties.productID = simulatedProductID;
    properties.deviceRelease = 0x0100;
    properties.productName = "Rig Kontrol 3";
    properties.serialNumber = "SIMULATED";
    return properties;
}

} // namespace

namespace zi3 {

// Two upper-case digits per byte with single spaces between them: {0x0B, 0xA0} gives "0B A0", and
// no bytes gives an empty string.
std::string simHex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += pair;
    }
    return text;
}

// Accepts either letter case but requires exactly one space between pairs and none at either end.
// "0b a0" gives {0x0B, 0xA0}, while "0BA0" and "0B " are refused. An empty text gives an empty
// vector, leaving callers to decide.
std::vector<std::uint8_t> parseSimHex(std::string_view text) {
    const auto digit = [&](char character) -> int {
        if (character >= '0' && character <= '9') {
            return character - '0';
        }
        if (character >= 'A' && character <= 'F') {
            return character - 'A' + 10;
        }
        if (character >= 'a' && character <= 'f') {
            return character - 'a' + 10;
        }
        throw SimCommandError("invalid hex bytes: " + std::string(text));
    };
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    while (position < text.size()) {
        if (!bytes.empty()) {
            if (text[position] != ' ') {
                throw SimCommandError("invalid hex bytes: " + std::string(text));
            }
            ++position;
        }
        if (position + 2 > text.size()) {
            throw SimCommandError("invalid hex bytes: " + std::string(text));
        }
        bytes.push_back(static_cast<std::uint8_t>(digit(text[position]) * 16 + digit(text[position + 1])));
        position += 2;
    }
    return bytes;
}

} // namespace zi3

// The USB objects of the simulated controller. Each carries the attachment generation it was
// made in: after a detach it fails like the objects of an unplugged device, even once the
// controller is attached again.
class SimUSBPipe final : public USBPipe {
public:
    // The identifier comes from the controller, so reads, transfers, cancels and outstanding
    // counts refer to this pipe alone, even across attachments.
    SimUSBPipe(std::shared_ptr<SimController> controller, std::uint64_t generation, std::uint8_t address,
               std::uint16_t maximumPacketSize)
        : m_controller(std::move(controller)), m_generation(generation), m_address(address),
          m_maximumPacketSize(maximumPacketSize), m_identifier(m_controller->newPipeIdentifier()) {}
    // A released pipe leaves no request behind, but releasing is not an abort the tests count.
    ~SimUSBPipe() override { m_controller->cancelPipe(m_identifier, m_address, true, false); }

    std::uint8_t address() const noexcept override { return m_address; }
    // Masks off the high-bandwidth transaction bits of wMaxPacketSize: 0x1400 reads as 0x400 (1024
    // bytes).
    std::uint16_t maximumPacketSize() const noexcept override { return m_maximumPacketSize & 0x07FF; }

    void enqueueRead(std::span<std::uint8_t> buffer, std::chrono::milliseconds completionTimeout,
                     ReadCompletion completion) override {
        // Only the report endpoint takes reads; any other endpoint is a bad argument.
        if (m_address != reportEndpoint) {
            throw USBHostError(kIOReturnBadArgument, "Queueing a USB read");
        }
        m_controller->enqueueRead(m_generation, m_identifier, buffer, completionTimeout,
                                  std::move(completion));
    }

    std::size_t send(std::span<const std::uint8_t> bytes,
                     std::chrono::milliseconds completionTimeout) override {
        if (m_address != commandEndpoint) {
            throw USBHostError(kIOReturnBadArgument, "Sending a USB request");
        }
        return m_controller->send(m_generation, bytes, completionTimeout);
    }

    void enqueueIsochronous(std::shared_ptr<IsochronousBatch> batch, std::uint64_t firstFrame,
                            IsochronousCompletion completion) override {
        if (m_address != captureEndpoint && m_address != playbackEndpoint) {
            throw USBHostError(kIOReturnBadArgument, "Queueing an isochronous transfer");
        }
        m_controller->enqueueIsochronous(m_generation, m_identifier, m_address, std::move(batch), firstFrame,
                                         std::move(completion));
    }

    // abort waits for the pipe's completions to run, while cancelAll only cancels; both are
    // counted as aborts of the endpoint.
    void abort() override { m_controller->cancelPipe(m_identifier, m_address, true, true); }
    void cancelAll() override { m_controller->cancelPipe(m_identifier, m_address, false, true); }

    std::uint64_t identifier() const noexcept { return m_identifier; }

private:
    std::shared_ptr<SimController> m_controller;
    std::uint64_t m_generation;
    std::uint8_t m_address;
    std::uint16_t m_maximumPacketSize;
    std::uint64_t m_identifier;
};

// Pipes are held weakly, so the interface does not keep a dropped pipe alive.
class SimUSBInterface final : public USBInterface {
public:
    SimUSBInterface(std::shared_ptr<SimController> controller, std::uint64_t generation)
        : m_controller(std::move(controller)), m_generation(generation) {}

    ~SimUSBInterface() override {
        // Live pipes have their requests cancelled and waited for before the claim is given up.
        for (const auto& weakPipe : m_pipes) {
            if (const auto pipe = weakPipe.lock()) {
                m_controller->cancelPipe(pipe->identifier(), pipe->address(), true, false);
            }
        }
        const std::lock_guard guard(m_controller->m_lock);
        // An interface from an earlier attachment must not release a claim made after
        // re-attaching.
        if (m_controller->isCurrent(m_generation)) {
            m_controller->m_interfaceClaimed = false;
        }
    }

    std::uint8_t interfaceNumber() const noexcept override { return commandInterface; }

    std::optional<std::uint8_t> currentAlternateSetting() override {
        const std::lock_guard guard(m_controller->m_lock);
        if (!m_controller->isCurrent(m_generation)) {
            return std::nullopt;
        }
        return m_controller->m_alternateSetting;
    }

    void selectAlternateSetting(std::uint8_t setting) override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Selecting an alternate setting");
        // Settings 0 up to commandSetting exist; higher ones are a bad argument.
        if (setting > commandSetting) {
            throw USBHostError(kIOReturnBadArgument,
                               "Selecting alternate setting " + std::to_string(setting));
        }
        m_controller->m_alternateSetting = setting;
    }

    std::shared_ptr<USBPipe> openPipe(std::uint8_t endpointAddress) override {
        std::optional<std::uint16_t> packetSize;
        {
            const std::lock_guard guard(m_controller->m_lock);
            m_controller->requireCurrent(m_generation, "Opening a pipe");
            // Endpoints exist only in commandSetting, and the audio endpoints only once
            // setAudioEndpoints gave them a packet size.
            if (m_controller->m_alternateSetting == commandSetting) {
                packetSize = m_controller->endpointPacketSize(endpointAddress);
            }
            if (packetSize) {
                ++m_controller->m_opens[endpointAddress];
            }
        }
        if (!packetSize) {
            char operation[48];
            std::snprintf(operation, sizeof operation, "Opening pipe 0x%02X", endpointAddress);
            throw USBHostError(kIOReturnNotFound, operation);
        }
        // Built outside m_lock because the pipe's constructor calls newPipeIdentifier, which takes
        // that same non-recursive lock.
        auto pipe = std::make_shared<SimUSBPipe>(m_controller, m_generation, endpointAddress, *packetSize);
        m_pipes.push_back(pipe);
        return pipe;
    }

    std::vector<std::uint8_t> activeConfigurationDescriptor() override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Reading the active configuration");
        return m_controller->configurationDescriptorLocked();
    }

    USBDeviceProperties deviceProperties() override { return simulatedProperties(); }

    USBFrameReading currentFrame() override { return m_controller->currentFrame(m_generation); }
    void post(std::function<void()> task) override { m_controller->post(std::move(task)); }
    bool isEventThread() const override { return m_controller->isEventThread(); }

private:
    std::shared_ptr<SimController> m_controller;
    std::uint64_t m_generation;
    std::vector<std::weak_ptr<SimUSBPipe>> m_pipes;
};

class SimUSBDevice final : public USBDevice {
public:
    SimUSBDevice(std::shared_ptr<SimController> controller, std::uint64_t generation)
        : m_controller(std::move(controller)), m_generation(generation) {}

    ~SimUSBDevice() override {
        // Only a device object that captured releases the capture, and only within its own
        // attachment.
        if (m_captured) {
            const std::lock_guard guard(m_controller->m_lock);
            if (m_controller->isCurrent(m_generation)) {
                m_controller->m_captured = false;
            }
        }
    }

    USBDeviceProperties properties() override { return simulatedProperties(); }

    bool hasInterface(std::uint8_t interfaceNumber) override {
        const std::lock_guard guard(m_controller->m_lock);
        // False after a detach or while the controller is not configured.
        return m_controller->isCurrent(m_generation) && m_controller->m_configured &&
               interfaceNumber == commandInterface;
    }

    void capture() override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Capturing the USB device");
        // A repeated capture by the same object succeeds; another object gets exclusive-access.
        if (m_controller->m_captured && !m_captured) {
            throw USBHostError(kIOReturnExclusiveAccess, "Capturing the USB device");
        }
        m_controller->m_captured = true;
        m_captured = true;
    }

    std::vector<std::uint8_t> configurationDescriptor(std::uint8_t index) override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Reading configuration descriptor");
        if (!m_captured) {
            throw USBHostError(kIOReturnNotPrivileged, "Reading configuration descriptor");
        }
        if (index != 0) {
            throw USBHostError(kIOReturnBadArgument, "Reading configuration descriptor");
        }
        return m_controller->configurationDescriptorLocked();
    }

    void setConfiguration(std::uint8_t value) override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Selecting configuration");
        if (!m_captured) {
            throw USBHostError(kIOReturnNotPrivileged, "Selecting configuration " + std::to_string(value));
        }
        if (value != configurationValue) {
            throw USBHostError(kIOReturnBadArgument, "Selecting configuration " + std::to_string(value));
        }
        // Selecting the configuration also returns the interface to alternate setting 0.
        m_controller->m_configured = true;
        m_controller->m_alternateSetting = 0;
    }

    std::unique_ptr<USBInterface> claimInterface(std::uint8_t interfaceNumber) override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Claiming an interface");
        if (!m_controller->m_configured || interfaceNumber != commandInterface) {
            throw USBHostError(kIOReturnNotFound, "Claiming interface " + std::to_string(interfaceNumber));
        }
        // One claim at a time; the interface's destructor releases it.
        if (m_controller->m_interfaceClaimed) {
            throw USBHostError(kIOReturnExclusiveAccess,
                               "Claiming interface " + std::to_string(interfaceNumber));
        }
        m_controller->m_interfaceClaimed = true;
        return std::make_unique<SimUSBInterface>(m_controller, m_generation);
    }

private:
    std::shared_ptr<SimController> m_controller;
    std::uint64_t m_generation;
    bool m_captured = false;
};

std::shared_ptr<SimController> SimController::create() {
    return create(monotonicHostClock());
}

std::shared_ptr<SimController> SimController::create(std::shared_ptr<HostClock> clock) {
    std::shared_ptr<SimController> controller(new SimController(std::move(clock)));
    // The completion thread starts only once construction is done and the object is owned by a
    // shared_ptr, which findDevice's shared_from_this relies on.
    controller->start();
    return controller;
}

SimController::SimController(std::shared_ptr<HostClock> clock)
    : m_clock(std::move(clock)), m_changed(m_clock), m_deviceInfoReply(DeviceInfoAnswer{}),
      m_audioParameterReply(AudioParameterAccept{}) {
    m_lampImage[1] = 0x40;
    m_lampImage[2] = 0x40;
}

SimController::~SimController() {
    if (isEventThread()) {
        // Completions hold pipes only weakly for this reason: the controller cannot end on the thread
        // it would have to join.
        std::fprintf(stderr, "simulated controller: released by its own event thread\n");
        std::abort();
    }
    {
        const std::lock_guard guard(m_lock);
        // Set under the lock so the completion thread sees it in its next collectRoundLocked,
        // which completes everything left as aborted before the thread exits.
        m_stopping = true;
    }
    m_changed.notifyAll();
    if (m_completionThread.joinable()) {
        m_completionThread.join();
    }
}

void SimController::start() {
    m_completionThread = startClockThread(m_clock, [this] { runCompletions(); });
}

std::vector<std::uint8_t> SimController::standardDeviceInfoReport() {
    // Firmware 13, no encoders, 3 analog inputs, 9 switches, 9 lamps, 2 audio outputs and inputs,
    // one MIDI port each way, sample alignment 2.
    return {0x01, 0x0D, 0x00, 0x00, 0x00, 0x03, 0x09, 0x09, 0x02, 0x02, 0x00, 0x00, 0x01, 0x01, 0x02};
}

std::unique_ptr<USBDevice> SimController::findDevice(std::uint16_t vendorID, std::uint16_t productID) {
    const std::lock_guard guard(m_lock);
    // Nothing is found while detached or for other IDs; the device object is tied to the current
    // generation.
    if (!m_attached || vendorID != simulatedVendorID || productID != simulatedProductID) {
        return nullptr;
    }
    return std::make_unique<SimUSBDevice>(shared_from_this(), m_generation);
}

void SimController::attach() {
    {
        const std::lock_guard guard(m_lock);
        if (m_attached) {
            throw SimCommandError("controller is already attached");
        }
        m_attached = true;
        // The new generation makes objects from before the attach fail. The configured state, lamp
        // image, DIN output and command log are kept across attachments; the rest is reset here.
        ++m_generation;
        m_captured = false;
        m_interfaceClaimed = false;
        m_alternateSetting = 0;
        m_reportsEnabled = false;
        m_switchBits = 0;
        m_reports.clear();
        m_delayedReports.clear();
        m_transferSequences.clear();
        m_signal.reset();
    }
    // Emitted after the lock is released, since observers write to sockets.
    emit({"attached"});
}

void SimController::detach() {
    {
        const std::lock_guard guard(m_lock);
        if (!m_attached) {
            throw SimCommandError("controller is not attached");
        }
        m_attached = false;
        // Bumping the generation makes every existing object fail as unplugged from here on.
        ++m_generation;
        m_reports.clear();
        m_delayedReports.clear();
        m_readFault.reset();
        m_writeFault.reset();
        finishAllReads(kIOReturnNoDevice);
        // Unplugging ends every transfer at once, stalled or not.
        const HostTime now = m_clock->now();
        for (PendingTransfer& transfer : m_transfers) {
            transfer.cancelled = true;
            transfer.cancelStatus = kIOReturnNoDevice;
            // Stalled transfers, whose due time was the maximum, become due now as well.
            transfer.due = now;
        }
    }
    // Wakes the completion thread to deliver the no-device completions, and a hung write in send()
    // waiting for the unplug.
    m_changed.notifyAll();
    emit({"detached"});
}

void SimController::setSwitch(int switchIndex, bool pressed) {
    if (switchIndex < 1 || switchIndex > 9) {
        throw SimCommandError("switch must be 1...9");
    }
    {
        const std::lock_guard guard(m_lock);
        if (!m_attached) {
            throw SimCommandError("controller is not attached");
        }
        // Switch 1 is bit 4 and switch 5 is bit 0. Pressing only switch 9 (bit 8) queues 04 00 01.
        const auto bit =
            static_cast<std::uint16_t>(1u << switchBits[static_cast<std::size_t>(switchIndex - 1)]);
        m_switchBits = pressed ? static_cast<std::uint16_t>(m_switchBits | bit)
                               : static_cast<std::uint16_t>(m_switchBits & ~bit);
        // Reports are queued whether or not reports were switched on by the 0x0B command.
        queueReport({0x04, static_cast<std::uint8_t>(m_switchBits & 0xFF),
                     static_cast<std::uint8_t>(m_switchBits >> 8)});
    }
    m_changed.notifyAll();
}

void SimController::press(int switchIndex) {
    setSwitch(switchIndex, true);
}
void SimController::release(int switchIndex) {
    setSwitch(switchIndex, false);
}

void SimController::pedal(std::uint16_t rawValue) {
    {
        const std::lock_guard guard(m_lock);
        if (!m_attached) {
            throw SimCommandError("controller is not attached");
        }
        // Channels 1 and 2 are unused inputs that rest at 0; channel 3 is the pedal, big-endian.
        queueReport({0x03, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(rawValue >> 8),
                     static_cast<std::uint8_t>(rawValue & 0xFF)});
    }
    m_changed.notifyAll();
}

void SimController::report(std::vector<std::uint8_t> bytes) {
    // Limited to the command buffer size, checked before the device state is looked at.
    if (bytes.size() > commandBufferSize) {
        throw SimCommandError("report is longer than 64 bytes");
    }
    {
        const std::lock_guard guard(m_lock);
        if (!m_attached) {
            throw SimCommandError("controller is not attached");
        }
        queueReport(std::move(bytes));
    }
    m_changed.notifyAll();
}

void SimController::setDeviceInfoReply(DeviceInfoReply reply) {
    // Only a byte reply has a length to check; the keyword variants pass.
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&reply);
        bytes && bytes->size() > commandBufferSize) {
        throw SimCommandError("report is longer than 64 bytes");
    }
    const std::lock_guard guard(m_lock);
    m_deviceInfoReply = std::move(reply);
}

void SimController::setConfigured(bool configured) {
    const std::lock_guard guard(m_lock);
    m_configured = configured;
    // Switching configuration off also drops the alternate setting, so opening pipes fails until
    // the device is configured again.
    if (!configured) {
        m_alternateSetting = 0;
    }
}

void SimController::failNextWrite(WriteFault fault) {
    const std::lock_guard guard(m_lock);
    // Replaces any fault not yet used; send() consumes it with the next write.
    m_writeFault = fault;
}

void SimController::failNextRead(ReadFault fault) {
    {
        const std::lock_guard guard(m_lock);
        m_readFault = fault;
    }
    // Wakes the completion thread so the fault lands on the oldest pending read right away.
    m_changed.notifyAll();
}

void SimController::addEventObserver(EventObserver observer) {
    const std::lock_guard guard(m_observerLock);
    m_observers.push_back(std::move(observer));
}

bool SimController::isAttached() const {
    const std::lock_guard guard(m_lock);
    return m_attached;
}

bool SimController::isConfigured() const {
    const std::lock_guard guard(m_lock);
    return m_configured;
}

bool SimController::reportsEnabled() const {
    const std::lock_guard guard(m_lock);
    return m_reportsEnabled;
}

std::array<std::uint8_t, SimController::lampImageSize> SimController::lampImage() const {
    const std::lock_guard guard(m_lock);
    return m_lampImage;
}

std::vector<std::uint8_t> SimController::dinOutput() const {
    const std::lock_guard guard(m_lock);
    return {m_dinOutput.begin(), m_dinOutput.end()};
}

std::vector<std::vector<std::uint8_t>> SimController::commandsWritten() const {
    const std::lock_guard guard(m_lock);
    return {m_commands.begin(), m_commands.end()};
}

std::size_t SimController::commandCount() const {
    const std::lock_guard guard(m_lock);
    return m_commandCount;
}

std::size_t SimController::pendingReadCount() const {
    const std::lock_guard guard(m_lock);
    return m_reads.size();
}

bool SimController::waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(m_lock);
    // m_commandCount counts every recorded command since creation and is never reset, so count is
    // a running total. False means the timeout passed first.
    return m_changed.waitFor(guard, timeout, [&] { return m_commandCount >= count; });
}

bool SimController::isCurrent(std::uint64_t generation) const {
    // Caller holds m_lock.
    return m_attached && generation == m_generation;
}

void SimController::requireCurrent(std::uint64_t generation, const char* operation) const {
    if (!isCurrent(generation)) {
        throw USBHostError(kIOReturnNoDevice, operation);
    }
}

std::uint64_t SimController::newPipeIdentifier() {
    const std::lock_guard guard(m_lock);
    // Takes m_lock itself, so callers must not hold it.
    return m_nextPipeIdentifier++;
}

void SimController::queueReport(std::vector<std::uint8_t> bytes) {
    // Caller holds m_lock. Reports from the switches, pedal and report command are bounded, while
    // queueReply adds device answers without this limit.
    if (m_reports.size() >= maximumQueuedReports) {
        throw SimCommandError("report queue is full");
    }
    m_reports.push_back(std::move(bytes));
}

void SimController::finishAllReads(IOReturn status) {
    for (QueuedRead& read : m_reads) {
        // Caller holds m_lock. The completions run later on the completion thread, which then
        // decrements the pipe's outstanding count.
        m_finished.push_back({read.pipeIdentifier, status, 0, std::move(read.completion)});
    }
    m_reads.clear();
}

void SimController::enqueueRead(std::uint64_t generation, std::uint64_t pipeIdentifier,
                                std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                                USBPipe::ReadCompletion completion) {
    {
        const std::lock_guard guard(m_lock);
        requireCurrent(generation, "Queueing a USB read");
        QueuedRead read;
        read.pipeIdentifier = pipeIdentifier;
        // Only the span is kept, so the caller's buffer must stay valid until the completion has
        // run.
        read.buffer = buffer;
        read.deadline = m_clock->now() + hostTicks(timeout);
        read.completion = std::move(completion);
        m_reads.push_back(std::move(read));
        // Counted so cancelPipe can wait until this read's completion has run.
        ++m_outstanding[pipeIdentifier];
    }
    m_changed.notifyAll();
}

std::size_t SimController::send(std::uint64_t generation, std::span<const std::uint8_t> bytes,
                                std::chrono::milliseconds timeout) {
    std::vector<std::string> events;
    std::size_t sent = bytes.size();
    {
        std::unique_lock guard(m_lock);
        requireCurrent(generation, "Sending a USB request");
        // The fault is consumed whatever it is, so it affects exactly one write.
        const std::optional<WriteFault> fault = std::exchange(m_writeFault, std::nullopt);
        if (fault == WriteFault::error) {
            // A failed write is neither recorded nor counted.
            throw USBHostError(kIOReturnError, "Sending a USB request");
        }
        if (fault == WriteFault::timeout) {
            // A hung write ends at its time-out, or earlier when the cable is pulled.
            m_changed.waitFor(guard, timeout, [&] { return !isCurrent(generation) || m_stopping; });
            throw USBHostError(isCurrent(generation) ? kIOReturnTimeout : kIOReturnNoDevice,
                               "Sending a USB request");
        }
        if (fault == WriteFault::shortWrite) {
            // Part of the command got lost on the way; the controller ignores the fragment.
            return bytes.empty() ? 0 : bytes.size() - 1;
        }
        // Only the last keptCommands commands are kept; the count below keeps rising.
        if (m_commands.size() == keptCommands) {
            m_commands.pop_front();
        }
        m_commands.emplace_back(bytes.begin(), bytes.end());
        ++m_commandCount;
        events.push_back("out " + zi3::simHex(bytes));
        if (!bytes.empty()) {
            switch (bytes[0]) {
            case 0x01: // device-information request
                // With the mute reply, neither branch matches and the request goes unanswered.
                if (std::holds_alternative<DeviceInfoAnswer>(m_deviceInfoReply)) {
                    queueReply(standardDeviceInfoReport());
                } else if (const auto* reply = std::get_if<std::vector<std::uint8_t>>(&m_deviceInfoReply)) {
                    queueReply(*reply);
                }
                break;
            case 0x05: { // lamp and display image; a short command updates only the bytes it carries
                // For example, 05 AA BB sets lamp bytes 0 and 1 and leaves the rest. Bytes beyond
                // lampImageSize are ignored. bytes is not empty here, so size()-1 cannot wrap.
                const std::size_t count = std::min(bytes.size() - 1, lampImageSize);
                std::copy_n(bytes.begin() + 1, count, m_lampImage.begin());
                break;
            }
            case 0x07: // DIN MIDI OUT: 07 00 n bytes
                if (bytes.size() >= 3) {
                    // The shorter of the declared count and the bytes present is used. For
                    // example, 07 00 05 90 40 forwards 2 bytes.
                    const std::size_t count = std::min<std::size_t>(bytes[2], bytes.size() - 3);
                    const auto midi = bytes.subspan(3, count);
                    m_dinOutput.insert(m_dinOutput.end(), midi.begin(), midi.end());
                    // Only the newest keptDINBytes bytes are kept.
                    while (m_dinOutput.size() > keptDINBytes) {
                        m_dinOutput.pop_front();
                    }
                    if (!midi.empty()) {
                        events.push_back("din " + zi3::simHex(midi));
                    }
                }
                break;
            case 0x0B: // reports on
                m_reportsEnabled = true;
                break;
            case 0x09: // audio parameters
                if (std::holds_alternative<AudioParameterAccept>(m_audioParameterReply)) {
                    queueReply({0x09, 0x01});
                } else if (const auto* reply =
                               std::get_if<std::vector<std::uint8_t>>(&m_audioParameterReply)) {
                    queueReply(*reply);
                }
                break;
            default:
                break;
            }
        }
    }
    // Wakes the completion thread to hand out queued replies, and any waitForCommands caller;
    // events follow outside the lock.
    m_changed.notifyAll();
    emit(events);
    return sent;
}

// Caller holds m_lock. The audio endpoints have no size until setAudioEndpoints provides one,
// which makes openPipe report them not found.
std::optional<std::uint16_t> SimController::endpointPacketSize(std::uint8_t endpoint) const {
    switch (endpoint) {
    case reportEndpoint:
    case commandEndpoint:
        return commandPacketSize;
    case captureEndpoint:
        return m_capturePacket;
    case playbackEndpoint:
        return m_playbackPacket;
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> SimController::configurationDescriptorLocked() const {
    // Configuration 1: interface 0 with alternate setting 0 (no endpoints) and alternate setting 1
    // (bulk IN 0x81 and bulk OUT 0x01 of 64 bytes, the isochronous audio endpoints 0x82 and 0x06).
    const auto endpoint = [](std::uint8_t address, std::uint8_t attributes, std::uint16_t packet,
                             std::uint8_t interval) {
        return std::vector<std::uint8_t>{0x07,
                                         0x05,
                                         address,
                                         attributes,
                                         static_cast<std::uint8_t>(packet & 0xFF),
                                         static_cast<std::uint8_t>(packet >> 8),
                                         interval};
    };
    std::vector<std::vector<std::uint8_t>> endpoints = {
        endpoint(reportEndpoint, 0x02, commandPacketSize, 0),
        endpoint(commandEndpoint, 0x02, commandPacketSize, 0)};
    // Asynchronous isochronous endpoints, one transaction every microframe.
    if (m_capturePacket) {
        endpoints.push_back(endpoint(captureEndpoint, 0x05, *m_capturePacket, 1));
    }
    if (m_playbackPacket) {
        endpoints.push_back(endpoint(playbackEndpoint, 0x05, *m_playbackPacket, 1));
    }
    std::vector<std::uint8_t> bytes = {0x09,
                                       0x02,
                                       0x00,
                                       0x00,
                                       0x01,
                                       configurationValue,
                                       0x00,
                                       0x80,
                                       0xFA,
                                       0x09,
                                       0x04,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0xFF,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x09,
                                       0x04,
                                       0x00,
                                       0x01,
                                       static_cast<std::uint8_t>(endpoints.size()),
                                       0xFF,
                                       0x00,
                                       0x00,
                                       0x00};
    for (const std::vector<std::uint8_t>& descriptor : endpoints) {
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    }
    // The total length is filled in last, little-endian. With only the two bulk endpoints it is
    // 9+9+9+2*7 = 41 (0x29 0x00); with both audio endpoints it is 55.
    bytes[2] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
    return bytes;
}

void SimController::queueReply(std::vector<std::uint8_t> bytes) {
    // With no delay the reply is readable at once. Otherwise collectRoundLocked moves it to
    // m_reports once its due time has passed.
    if (m_replyDelay.count() <= 0) {
        m_reports.push_back(std::move(bytes));
        return;
    }
    m_delayedReports.push_back({m_clock->now() + hostTicks(m_replyDelay), std::move(bytes)});
}

void SimController::setAudioEndpoints(std::optional<std::uint16_t> captureMaximumPacket,
                                      std::optional<std::uint16_t> playbackMaximumPacket) {
    const std::lock_guard guard(m_lock);
    m_capturePacket = captureMaximumPacket;
    // Takes effect for pipes opened and descriptors read afterwards.
    m_playbackPacket = playbackMaximumPacket;
}

void SimController::setAudioParameterReply(AudioParameterReply reply) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&reply);
        bytes && bytes->size() > commandBufferSize) {
        throw SimCommandError("report is longer than 64 bytes");
    }
    const std::lock_guard guard(m_lock);
    m_audioParameterReply = std::move(reply);
}

void SimController::setReplyDelay(std::chrono::nanoseconds delay) {
    const std::lock_guard guard(m_lock);
    // Applies to replies queued after this call.
    m_replyDelay = delay;
}

void SimController::setCaptureBytesPerTransaction(std::uint32_t byteCount) {
    const std::lock_guard guard(m_lock);
    // Capture payloads are this long whatever a transaction requests; a longer payload than
    // requested completes with overrun.
    m_captureBytes = byteCount;
}

void SimController::setLoopback(std::optional<std::uint64_t> latencyFrames) {
    const std::lock_guard guard(m_lock);
    m_signal.setLoopback(latencyFrames);
}

void SimController::setTransferScripter(TransferScripter scripter) {
    const std::lock_guard guard(m_lock);
    m_transferScripter = std::move(scripter);
}

void SimController::setTransactionScripter(TransactionScripter scripter) {
    const std::lock_guard guard(m_lock);
    m_transactionScripter = std::move(scripter);
}

void SimController::setFrameQueryFailure(bool failing) {
    const std::lock_guard guard(m_lock);
    m_frameQueryFails = failing;
}

void SimController::setFrameReadingScripter(FrameReadingScripter scripter) {
    const std::lock_guard guard(m_lock);
    m_frameReadingScripter = std::move(scripter);
}

std::size_t SimController::pendingTransferCount() const {
    const std::lock_guard guard(m_lock);
    return m_transfers.size();
}

std::size_t SimController::openCount(std::uint8_t endpoint) const {
    const std::lock_guard guard(m_lock);
    const auto entry = m_opens.find(endpoint);
    return entry == m_opens.end() ? 0 : entry->second;
}

std::size_t SimController::abortCount(std::uint8_t endpoint) const {
    const std::lock_guard guard(m_lock);
    const auto entry = m_aborts.find(endpoint);
    return entry == m_aborts.end() ? 0 : entry->second;
}

std::vector<SimAudioFrame> SimController::playbackFrames() const {
    const std::lock_guard guard(m_lock);
    return m_signal.playbackFrames();
}

std::uint64_t SimController::playbackCheckErrors() const {
    const std::lock_guard guard(m_lock);
    return m_signal.playbackCheckErrors();
}

USBFrameReading SimController::currentFrame(std::uint64_t generation) {
    USBFrameReading reading;
    FrameReadingScripter scripter;
    {
        const std::lock_guard guard(m_lock);
        if (!isCurrent(generation) || m_frameQueryFails) {
            reading = {USBFrameReading::failedQuery, 0};
        } else {
            // For example, a clock at 2.5 ms gives frame 2 with its time at exactly 2 ms.
            const std::uint64_t frame = m_clock->now() / hostTicksPerMillisecond;
            reading = {frame, frame * hostTicksPerMillisecond};
        }
        scripter = m_frameReadingScripter;
    }
    // Run outside the lock on a copy, so the scripter may call back into the controller and may
    // rewrite the reading.
    if (scripter) {
        scripter(reading);
    }
    return reading;
}

void SimController::post(std::function<void()> task) {
    {
        const std::lock_guard guard(m_lock);
        // Runs on the completion thread in the next round, after that round's reads and transfers.
        m_tasks.push_back(std::move(task));
    }
    m_changed.notifyAll();
}

bool SimController::isEventThread() const {
    // Set by runCompletions when the thread starts.
    return m_eventThreadID.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void SimController::enqueueIsochronous(std::uint64_t generation, std::uint64_t pipeIdentifier,
                                       std::uint8_t endpoint, std::shared_ptr<IsochronousBatch> batch,
                                       std::uint64_t firstFrame, USBPipe::IsochronousCompletion completion) {
    constexpr const char* operation = "Queueing an isochronous transfer";
    // Far enough for the deepest queue of the audio operations (64 batches of 32 frames, and their
    // answers as many frames again behind them); a frame beyond is a wrong frame number.
    constexpr std::uint64_t farthestFrameAhead = 10'000;
    if (!batch || batch->transactions.empty()) {
        throw USBHostError(kIOReturnBadArgument, operation);
    }
    TransferScript script;
    TransferScripter scripter;
    {
        const std::lock_guard guard(m_lock);
        requireCurrent(generation, operation);
        const std::uint64_t current = m_clock->now() / hostTicksPerMillisecond;
        // The first frame must lie after the current one and at most farthestFrameAhead frames
        // ahead. With the current frame at 100, frames 101 through 10100 are accepted.
        if (firstFrame <= current) {
            throw USBHostError(kIOReturnIsoTooOld, operation);
        }
        if (firstFrame - current > farthestFrameAhead) {
            throw USBHostError(kIOReturnIsoTooNew, operation);
        }
        script.endpoint = endpoint;
        // The per-endpoint sequence number is taken before the scripter runs, so a refused
        // transfer still uses one.
        script.sequence = m_transferSequences[endpoint]++;
        script.firstFrame = firstFrame;
        script.transactionCount = batch->transactions.size();
        scripter = m_transferScripter;
    }
    // Run outside the lock; it may refuse, stall or delay the transfer, or change its completion.
    if (scripter) {
        scripter(script);
    }
    if (script.refusal) {
        throw USBHostError(*script.refusal, operation);
    }
    {
        const std::lock_guard guard(m_lock);
        // Checked again because a detach could have happened while the scripter ran unlocked.
        requireCurrent(generation, operation);
        PendingTransfer transfer;
        transfer.pipeIdentifier = pipeIdentifier;
        transfer.order = m_nextTransferOrder++;
        // Eight transactions per frame, one each microframe, rounded up: 32 transactions take 4
        // frames and 9 take 2.
        const std::uint64_t frames = (script.transactionCount + 7) / 8;
        // A stalled transfer is never due until it is cancelled. Otherwise it completes at the end
        // of its last frame plus the scripted delay.
        transfer.due = script.stalled ? std::numeric_limits<HostTime>::max()
                                      : (firstFrame + frames) * hostTicksPerMillisecond +
                                            hostTicks(script.completionDelay);
        transfer.script = script;
        transfer.batch = std::move(batch);
        transfer.completion = std::move(completion);
        m_transfers.push_back(std::move(transfer));
        // Counted so cancelPipe can wait for this transfer's completion.
        ++m_outstanding[pipeIdentifier];
    }
    m_changed.notifyAll();
}

void SimController::cancelPipe(std::uint64_t pipeIdentifier, std::uint8_t endpoint, bool wait,
                               bool explicitAbort) {
    std::unique_lock guard(m_lock);
    if (explicitAbort) {
        // The count is recorded even when the pipe has nothing pending.
        ++m_aborts[endpoint];
    }
    for (auto read = m_reads.begin(); read != m_reads.end();) {
        if (read->pipeIdentifier == pipeIdentifier) {
            // Aborted reads finish at once with nothing transferred; their completions run on the
            // completion thread.
            m_finished.push_back({pipeIdentifier, kIOReturnAborted, 0, std::move(read->completion)});
            read = m_reads.erase(read);
        } else {
            ++read;
        }
    }
    const HostTime now = m_clock->now();
    for (PendingTransfer& transfer : m_transfers) {
        // A transfer already cancelled, for example by detach, keeps its status and due time.
        if (transfer.pipeIdentifier == pipeIdentifier && !transfer.cancelled) {
            transfer.cancelled = true;
            transfer.cancelStatus = kIOReturnAborted;
            // The scripted cancelDelay lets a test make the aborted completion arrive late.
            transfer.due = now + hostTicks(transfer.script.cancelDelay);
        }
    }
    m_changed.notifyAll();
    // The completions run on the event thread, which therefore cannot wait for them.
    if (!wait || isEventThread()) {
        return;
    }
    // Synchronous, like the platform's abort: returns once every completion of the pipe has run.
    const bool drained = m_changed.waitFor(guard, abortWait, [&] {
        const auto outstanding = m_outstanding.find(pipeIdentifier);
        return outstanding == m_outstanding.end() || outstanding->second == 0;
    });
    // The count is erased only when it reached zero. After a timeout it stays, so completions
    // still to come settle against it.
    if (drained) {
        m_outstanding.erase(pipeIdentifier);
    }
}

std::optional<HostTime> SimController::collectRoundLocked(Round& round) {
    // Returns the earliest future deadline to wait for, or nothing, in which case the thread waits
    // only for a notification.
    const HostTime now = m_clock->now();
    std::optional<HostTime> next;
    const auto consider = [&](HostTime deadline) {
        if (!next || deadline < *next) {
            next = deadline;
        }
    };
    if (m_stopping) {
        // Nothing is left uncalled: what remains completes as cancelled, at once.
        finishAllReads(kIOReturnAborted);
        for (PendingTransfer& transfer : m_transfers) {
            if (!transfer.cancelled) {
                transfer.cancelled = true;
                transfer.cancelStatus = kIOReturnAborted;
            }
            transfer.due = now;
        }
    }
    // Delayed replies are released from the front while due; the first one not yet due sets the
    // next wake-up.
    while (!m_delayedReports.empty() && m_delayedReports.front().due <= now) {
        m_reports.push_back(std::move(m_delayedReports.front().bytes));
        m_delayedReports.pop_front();
    }
    if (!m_delayedReports.empty()) {
        consider(m_delayedReports.front().due);
    }
    // A fault applies to the oldest read, as the controller's next answer would.
    if (m_readFault && !m_reads.empty()) {
        const ReadFault fault = *std::exchange(m_readFault, std::nullopt);
        QueuedRead& oldest = m_reads.front();
        if (fault == ReadFault::never) {
            // The read is left in place but skipped by reports and time-outs, so only a cancel,
            // detach or stop ends it.
            oldest.never = true;
        } else {
            m_finished.push_back({oldest.pipeIdentifier,
                                  fault == ReadFault::noDevice ? kIOReturnNoDevice : kIOReturnError, 0,
                                  std::move(oldest.completion)});
            m_reads.pop_front();
        }
    }
    // Reports fill reads in order; a read left hanging by a fault takes none.
    for (auto read = m_reads.begin(); read != m_reads.end() && !m_reports.empty();) {
        if (read->never) {
            ++read;
            continue;
        }
        const std::vector<std::uint8_t> report = std::move(m_reports.front());
        m_reports.pop_front();
        // A report longer than the buffer is cut short and flagged: a 70-byte report into a
        // 64-byte buffer gives 64 bytes with overrun.
        const std::size_t count = std::min(report.size(), read->buffer.size());
        std::copy_n(report.begin(), count, read->buffer.begin());
        m_finished.push_back({read->pipeIdentifier,
                              report.size() > read->buffer.size() ? kIOReturnOverrun : kIOReturnSuccess,
                              count, std::move(read->completion)});
        read = m_reads.erase(read);
    }
    // Time-outs are checked after reports are handed out, so a read whose report arrives in the
    // round it expires still gets the report.
    for (auto read = m_reads.begin(); read != m_reads.end();) {
        if (!read->never && read->deadline <= now) {
            m_finished.push_back({read->pipeIdentifier, kIOReturnTimeout, 0, std::move(read->completion)});
            read = m_reads.erase(read);
            continue;
        }
        if (!read->never) {
            consider(read->deadline);
        }
        ++read;
    }
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        if (transfer->due <= now) {
            round.transfers.push_back(std::move(*transfer));
            transfer = m_transfers.erase(transfer);
            continue;
        }
        // A stalled transfer sets no wake-up; a cancel or detach gives it a due time and notifies.
        if (transfer->due != std::numeric_limits<HostTime>::max()) {
            consider(transfer->due);
        }
        ++transfer;
    }
    // In time order; at the same moment playback before capture, so that loopback hears a frame
    // played in the same instant.
    std::stable_sort(round.transfers.begin(), round.transfers.end(),
                     [](const PendingTransfer& left, const PendingTransfer& right) {
                         const bool leftIn = (left.script.endpoint & 0x80) != 0;
                         const bool rightIn = (right.script.endpoint & 0x80) != 0;
                         return std::tie(left.due, leftIn, left.order) <
                                std::tie(right.due, rightIn, right.order);
                     });
    // Swapping leaves m_finished and m_tasks empty for the next round.
    round.reads.swap(m_finished);
    round.tasks.swap(m_tasks);
    return next;
}

void SimController::deliverTransfer(PendingTransfer& transfer) {
    // Runs without m_lock, which it takes only briefly, so the scripter and the completion may
    // call back into the controller.
    IsochronousBatch& batch = *transfer.batch;
    const TransferScript& script = transfer.script;
    if (transfer.cancelled) {
        // A cancelled transfer reports its cancel status with no bytes in every transaction and
        // produces no signal.
        for (IsochronousTransaction& transaction : batch.transactions) {
            transaction.status = transfer.cancelStatus;
            transaction.completeCount = 0;
            transaction.timeStamp = 0;
        }
        transfer.completion(transfer.cancelStatus);
        return;
    }
    const bool incoming = (script.endpoint & 0x80) != 0;
    // Frames are milliseconds, so transaction i sits in microframe firstFrame*8 + i.
    const std::uint64_t firstMicroframe = script.firstFrame * 8;
    std::vector<TransactionScript> transactions(batch.transactions.size());
    TransactionScripter scripter;
    {
        const std::lock_guard guard(m_lock);
        scripter = m_transactionScripter;
        for (std::size_t index = 0; index < transactions.size(); ++index) {
            const IsochronousTransaction& slot = batch.transactions[index];
            TransactionScript& transaction = transactions[index];
            transaction.endpoint = script.endpoint;
            transaction.transferSequence = script.sequence;
            transaction.index = index;
            transaction.microframe = firstMicroframe + index;
            transaction.requestCount = slot.requestCount;
            if (incoming) {
                transaction.bytes = m_signal.capturePayload(transaction.microframe, m_captureBytes);
                transaction.status =
                    transaction.bytes.size() > slot.requestCount ? kIOReturnOverrun : kIOReturnSuccess;
            } else {
                // Outgoing bytes are clipped to the batch's buffer. With offset 100, a request of
                // 48 and 120 bytes of data, 20 bytes go out; an offset past the end sends none.
                const std::size_t available =
                    slot.offset < batch.data.size()
                        ? std::min<std::size_t>(slot.requestCount, batch.data.size() - slot.offset)
                        : 0;
                const auto from = batch.data.begin() + static_cast<std::ptrdiff_t>(slot.offset);
                transaction.bytes.assign(from, from + static_cast<std::ptrdiff_t>(available));
            }
        }
    }
    // Run outside the lock on every transaction; it may change bytes, status or the reported
    // count.
    if (scripter) {
        for (TransactionScript& transaction : transactions) {
            scripter(transaction);
        }
    }
    if (!incoming) {
        const std::lock_guard guard(m_lock);
        // Fed after scripting, so the recorded playback reflects what the scripter changed.
        m_signal.beginPlayback(firstMicroframe, transactions.size());
        for (const TransactionScript& transaction : transactions) {
            m_signal.playbackPayload(transaction.bytes);
        }
    }
    for (std::size_t index = 0; index < transactions.size(); ++index) {
        IsochronousTransaction& slot = batch.transactions[index];
        const TransactionScript& transaction = transactions[index];
        // The host never stores more than the transaction asked for, nor beyond the batch's buffer.
        const auto delivered =
            static_cast<std::uint32_t>(std::min<std::size_t>(transaction.bytes.size(), slot.requestCount));
        if (incoming) {
            // Copying is also clipped to the batch buffer, though completeCount below still
            // reports the delivered count.
            const std::size_t room = slot.offset < batch.data.size() ? batch.data.size() - slot.offset : 0;
            std::copy_n(transaction.bytes.begin(), std::min<std::size_t>(delivered, room),
                        batch.data.begin() + static_cast<std::ptrdiff_t>(slot.offset));
        }
        slot.status = transaction.status;
        // A scripted reportedCount overrides the true count, so tests can report lengths that were
        // not delivered.
        slot.completeCount = transaction.reportedCount.value_or(delivered);
        // Stamped at the end of the transaction's microframe: firstFrame 10, index 3 is microframe
        // 83, stamped 84*microframeTicks.
        slot.timeStamp = (firstMicroframe + index + 1) * microframeTicks;
    }
    transfer.completion(script.status);
    if (script.doubled) {
        // A doubled script calls the completion a second time with the same status.
        transfer.completion(script.status);
    }
}

void SimController::runCompletions() {
    pthread_setname_np(pthread_self(), "zi3-sim-usb");
    m_eventThreadID.store(std::this_thread::get_id(), std::memory_order_release);
    // The lock is held except while completions and tasks run.
    std::unique_lock guard(m_lock);
    while (true) {
        Round round;
        const std::optional<HostTime> next = collectRoundLocked(round);
        if (round.reads.empty() && round.transfers.empty() && round.tasks.empty()) {
            // The thread exits only when stopping and a round finds nothing, so everything pending
            // at stop completes first.
            if (m_stopping) {
                break;
            }
            // Waits until the next deadline, or indefinitely when there is none, unless notified
            // earlier.
            m_changed.waitOnce(guard, next);
            continue;
        }
        // Completions and tasks run without the lock: they may wake a waiter that calls straight
        // back in.
        guard.unlock();
        for (FinishedRead& read : round.reads) {
            if (read.completion) {
                read.completion(read.status, read.bytesTransferred);
            }
            // Cleared right after the call so whatever the completion captured is released before
            // the lock is taken again.
            read.completion = nullptr;
        }
        for (PendingTransfer& transfer : round.transfers) {
            deliverTransfer(transfer);
            transfer.completion = nullptr;
            // Drops this side's reference to the batch before the round ends.
            transfer.batch.reset();
        }
        for (std::function<void()>& task : round.tasks) {
            task();
            task = nullptr;
        }
        guard.lock();
        // Counts are decremented only after the completions returned, so cancelPipe's wait ends
        // only once the pipe's completions have run.
        const auto settle = [&](std::uint64_t pipeIdentifier) {
            const auto outstanding = m_outstanding.find(pipeIdentifier);
            if (outstanding != m_outstanding.end() && outstanding->second > 0) {
                --outstanding->second;
            }
        };
        for (const FinishedRead& read : round.reads) {
            settle(read.pipeIdentifier);
        }
        for (const PendingTransfer& transfer : round.transfers) {
            settle(transfer.pipeIdentifier);
        }
        // Wakes cancelPipe waiters and anyone else waiting on m_changed.
        m_changed.notifyAll();
    }
}

void SimController::emit(const std::vector<std::string>& eventLines) {
    // Observers are copied under their own lock and called with neither lock held, so an observer
    // may add observers or write to slow sockets.
    std::vector<EventObserver> observers;
    {
        const std::lock_guard guard(m_observerLock);
        observers = m_observers;
    }
    for (const std::string& line : eventLines) {
        for (const EventObserver& observer : observers) {
            observer(line);
        }
    }
}
