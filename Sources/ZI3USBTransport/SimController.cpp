#include "SimController.h"

#include "Protocol/ZI3DeviceProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <pthread.h>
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

// Configuration 1: interface 0 with alternate setting 0 (no endpoints) and alternate setting 1
// (bulk IN 0x81 and bulk OUT 0x01, 64 bytes each).
const std::vector<std::uint8_t>& configurationDescriptorBytes() {
    static const std::vector<std::uint8_t> bytes = {
        0x09, 0x02, 0x2B,
        0x00, 0x01, configurationValue,
        0x00, 0x80, 0xFA, // configuration
        0x09, 0x04, 0x00,
        0x00, 0x00, 0xFF,
        0x00, 0x00, 0x00, // interface 0, setting 0
        0x09, 0x04, 0x00,
        0x01, 0x02, 0xFF,
        0x00, 0x00, 0x00, // interface 0, setting 1
        0x07, 0x05, reportEndpoint,
        0x02, 0x40, 0x00,
        0x00, // bulk IN
        0x07, 0x05, commandEndpoint,
        0x02, 0x40, 0x00,
        0x00, // bulk OUT
    };
    return bytes;
}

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
    SimUSBPipe(std::shared_ptr<SimController> controller, std::uint64_t generation, std::uint8_t address)
        : m_controller(std::move(controller)), m_generation(generation), m_address(address),
          m_identifier(m_controller->newPipeIdentifier()) {}
    ~SimUSBPipe() override { abort(); }

    std::uint8_t address() const noexcept override { return m_address; }

    void enqueueRead(std::span<std::uint8_t> buffer, std::chrono::milliseconds completionTimeout,
                     ReadCompletion completion) override {
        if ((m_address & 0x80) == 0) {
            throw USBHostError(kIOReturnBadArgument, "Queueing a USB read");
        }
        m_controller->enqueueRead(m_generation, m_identifier, buffer, completionTimeout,
                                  std::move(completion));
    }

    std::size_t send(std::span<const std::uint8_t> bytes,
                     std::chrono::milliseconds completionTimeout) override {
        if ((m_address & 0x80) != 0) {
            throw USBHostError(kIOReturnBadArgument, "Sending a USB request");
        }
        return m_controller->send(m_generation, bytes, completionTimeout);
    }

    void abort() override { m_controller->abortPipe(m_identifier); }

private:
    std::shared_ptr<SimController> m_controller;
    std::uint64_t m_generation;
    std::uint8_t m_address;
    std::uint64_t m_identifier;
};

class SimUSBInterface final : public USBInterface {
public:
    SimUSBInterface(std::shared_ptr<SimController> controller, std::uint64_t generation)
        : m_controller(std::move(controller)), m_generation(generation) {}

    ~SimUSBInterface() override {
        for (const auto& weakPipe : m_pipes) {
            if (const auto pipe = weakPipe.lock()) {
                pipe->abort();
            }
        }
        const std::lock_guard guard(m_controller->m_lock);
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
        if (setting > commandSetting) {
            throw USBHostError(kIOReturnBadArgument,
                               "Selecting alternate setting " + std::to_string(setting));
        }
        m_controller->m_alternateSetting = setting;
    }

    std::shared_ptr<USBPipe> openPipe(std::uint8_t endpointAddress) override {
        {
            const std::lock_guard guard(m_controller->m_lock);
            m_controller->requireCurrent(m_generation, "Opening a pipe");
            if (m_controller->m_alternateSetting != commandSetting ||
                (endpointAddress != reportEndpoint && endpointAddress != commandEndpoint)) {
                char operation[48];
                std::snprintf(operation, sizeof operation, "Opening pipe 0x%02X", endpointAddress);
                throw USBHostError(kIOReturnNotFound, operation);
            }
        }
        auto pipe = std::make_shared<SimUSBPipe>(m_controller, m_generation, endpointAddress);
        m_pipes.push_back(pipe);
        return pipe;
    }

    std::vector<std::uint8_t> activeConfigurationDescriptor() override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Reading the active configuration");
        return configurationDescriptorBytes();
    }

    USBDeviceProperties deviceProperties() override { return simulatedProperties(); }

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
        return m_controller->isCurrent(m_generation) && m_controller->m_configured &&
               interfaceNumber == commandInterface;
    }

    void capture() override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Capturing the USB device");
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
        return configurationDescriptorBytes();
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
        m_controller->m_configured = true;
        m_controller->m_alternateSetting = 0;
    }

    std::unique_ptr<USBInterface> claimInterface(std::uint8_t interfaceNumber) override {
        const std::lock_guard guard(m_controller->m_lock);
        m_controller->requireCurrent(m_generation, "Claiming an interface");
        if (!m_controller->m_configured || interfaceNumber != commandInterface) {
            throw USBHostError(kIOReturnNotFound, "Claiming interface " + std::to_string(interfaceNumber));
        }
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
    std::shared_ptr<SimController> controller(new SimController());
    controller->start();
    return controller;
}

SimController::SimController() : m_deviceInfoReply(DeviceInfoAnswer{}) {
    m_lampImage[1] = 0x40;
    m_lampImage[2] = 0x40;
}

SimController::~SimController() {
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_completionThread.joinable()) {
        m_completionThread.join();
    }
}

void SimController::start() {
    m_completionThread = std::thread([this] { runCompletions(); });
}

std::vector<std::uint8_t> SimController::standardDeviceInfoReport() {
    // Firmware 13, no encoders, 3 analog inputs, 9 switches, 9 lamps, 2 audio outputs and inputs,
    // one MIDI port each way, sample alignment 2.
    return {0x01, 0x0D, 0x00, 0x00, 0x00, 0x03, 0x09, 0x09, 0x02, 0x02, 0x00, 0x00, 0x01, 0x01, 0x02};
}

std::unique_ptr<USBDevice> SimController::findDevice(std::uint16_t vendorID, std::uint16_t productID) {
    const std::lock_guard guard(m_lock);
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
        ++m_generation;
        m_captured = false;
        m_interfaceClaimed = false;
        m_alternateSetting = 0;
        m_reportsEnabled = false;
        m_switchBits = 0;
        m_reports.clear();
    }
    emit({"attached"});
}

void SimController::detach() {
    {
        const std::lock_guard guard(m_lock);
        if (!m_attached) {
            throw SimCommandError("controller is not attached");
        }
        m_attached = false;
        ++m_generation;
        m_reports.clear();
        m_readFault.reset();
        m_writeFault.reset();
        finishAllReads(kIOReturnNoDevice);
    }
    m_changed.notify_all();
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
        const auto bit =
            static_cast<std::uint16_t>(1u << switchBits[static_cast<std::size_t>(switchIndex - 1)]);
        m_switchBits = pressed ? static_cast<std::uint16_t>(m_switchBits | bit)
                               : static_cast<std::uint16_t>(m_switchBits & ~bit);
        queueReport({0x04, static_cast<std::uint8_t>(m_switchBits & 0xFF),
                     static_cast<std::uint8_t>(m_switchBits >> 8)});
    }
    m_changed.notify_all();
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
    m_changed.notify_all();
}

void SimController::report(std::vector<std::uint8_t> bytes) {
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
    m_changed.notify_all();
}

void SimController::setDeviceInfoReply(DeviceInfoReply reply) {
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
    if (!configured) {
        m_alternateSetting = 0;
    }
}

void SimController::failNextWrite(WriteFault fault) {
    const std::lock_guard guard(m_lock);
    m_writeFault = fault;
}

void SimController::failNextRead(ReadFault fault) {
    {
        const std::lock_guard guard(m_lock);
        m_readFault = fault;
    }
    m_changed.notify_all();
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
    return m_changed.wait_for(guard, timeout, [&] { return m_commandCount >= count; });
}

bool SimController::isCurrent(std::uint64_t generation) const {
    return m_attached && generation == m_generation;
}

void SimController::requireCurrent(std::uint64_t generation, const char* operation) const {
    if (!isCurrent(generation)) {
        throw USBHostError(kIOReturnNoDevice, operation);
    }
}

std::uint64_t SimController::newPipeIdentifier() {
    const std::lock_guard guard(m_lock);
    return m_nextPipeIdentifier++;
}

void SimController::queueReport(std::vector<std::uint8_t> bytes) {
    if (m_reports.size() >= maximumQueuedReports) {
        throw SimCommandError("report queue is full");
    }
    m_reports.push_back(std::move(bytes));
}

void SimController::finishAllReads(IOReturn status) {
    for (QueuedRead& read : m_reads) {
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
        read.buffer = buffer;
        read.deadline = std::chrono::steady_clock::now() + timeout;
        read.completion = std::move(completion);
        m_reads.push_back(std::move(read));
        ++m_outstanding[pipeIdentifier];
    }
    m_changed.notify_all();
}

std::size_t SimController::send(std::uint64_t generation, std::span<const std::uint8_t> bytes,
                                std::chrono::milliseconds timeout) {
    std::vector<std::string> events;
    std::size_t sent = bytes.size();
    {
        std::unique_lock guard(m_lock);
        requireCurrent(generation, "Sending a USB request");
        const std::optional<WriteFault> fault = std::exchange(m_writeFault, std::nullopt);
        if (fault == WriteFault::error) {
            throw USBHostError(kIOReturnError, "Sending a USB request");
        }
        if (fault == WriteFault::timeout) {
            // A hung write ends at its time-out, or earlier when the cable is pulled.
            m_changed.wait_for(guard, timeout, [&] { return !isCurrent(generation) || m_stopping; });
            throw USBHostError(isCurrent(generation) ? kIOReturnTimeout : kIOReturnNoDevice,
                               "Sending a USB request");
        }
        if (fault == WriteFault::shortWrite) {
            // Part of the command got lost on the way; the controller ignores the fragment.
            return bytes.empty() ? 0 : bytes.size() - 1;
        }
        if (m_commands.size() == keptCommands) {
            m_commands.pop_front();
        }
        m_commands.emplace_back(bytes.begin(), bytes.end());
        ++m_commandCount;
        events.push_back("out " + zi3::simHex(bytes));
        if (!bytes.empty()) {
            switch (bytes[0]) {
            case 0x01: // device-information request
                if (std::holds_alternative<DeviceInfoAnswer>(m_deviceInfoReply)) {
                    m_reports.push_back(standardDeviceInfoReport());
                } else if (const auto* reply = std::get_if<std::vector<std::uint8_t>>(&m_deviceInfoReply)) {
                    m_reports.push_back(*reply);
                }
                break;
            case 0x05: { // lamp and display image; a short command updates only the bytes it carries
                const std::size_t count = std::min(bytes.size() - 1, lampImageSize);
                std::copy_n(bytes.begin() + 1, count, m_lampImage.begin());
                break;
            }
            case 0x07: // DIN MIDI OUT: 07 00 n bytes
                if (bytes.size() >= 3) {
                    const std::size_t count = std::min<std::size_t>(bytes[2], bytes.size() - 3);
                    const auto midi = bytes.subspan(3, count);
                    m_dinOutput.insert(m_dinOutput.end(), midi.begin(), midi.end());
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
            default:
                break;
            }
        }
    }
    m_changed.notify_all();
    emit(events);
    return sent;
}

void SimController::abortPipe(std::uint64_t pipeIdentifier) {
    std::unique_lock guard(m_lock);
    for (auto read = m_reads.begin(); read != m_reads.end();) {
        if (read->pipeIdentifier == pipeIdentifier) {
            m_finished.push_back({pipeIdentifier, kIOReturnAborted, 0, std::move(read->completion)});
            read = m_reads.erase(read);
        } else {
            ++read;
        }
    }
    m_changed.notify_all();
    // Synchronous, like the platform's abort: returns once every completion of the pipe has run.
    m_changed.wait_for(guard, abortWait, [&] {
        const auto outstanding = m_outstanding.find(pipeIdentifier);
        return outstanding == m_outstanding.end() || outstanding->second == 0;
    });
    m_outstanding.erase(pipeIdentifier);
}

void SimController::runCompletions() {
    pthread_setname_np(pthread_self(), "zi3-sim-usb");
    std::unique_lock guard(m_lock);
    while (!m_stopping) {
        // A fault applies to the oldest read, as the controller's next answer would.
        if (m_readFault && !m_reads.empty()) {
            const ReadFault fault = *std::exchange(m_readFault, std::nullopt);
            QueuedRead& oldest = m_reads.front();
            if (fault == ReadFault::never) {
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
            const std::size_t count = std::min(report.size(), read->buffer.size());
            std::copy_n(report.begin(), count, read->buffer.begin());
            m_finished.push_back({read->pipeIdentifier,
                                  report.size() > read->buffer.size() ? kIOReturnOverrun : kIOReturnSuccess,
                                  count, std::move(read->completion)});
            read = m_reads.erase(read);
        }
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> nextDeadline;
        for (auto read = m_reads.begin(); read != m_reads.end();) {
            if (!read->never && read->deadline <= now) {
                m_finished.push_back(
                    {read->pipeIdentifier, kIOReturnTimeout, 0, std::move(read->completion)});
                read = m_reads.erase(read);
                continue;
            }
            if (!read->never && (!nextDeadline || read->deadline < *nextDeadline)) {
                nextDeadline = read->deadline;
            }
            ++read;
        }
        if (!m_finished.empty()) {
            std::deque<FinishedRead> finished;
            finished.swap(m_finished);
            // Completions run without the lock: they may signal a waiter that calls straight back in.
            guard.unlock();
            for (FinishedRead& read : finished) {
                if (read.completion) {
                    read.completion(read.status, read.bytesTransferred);
                }
                read.completion = nullptr;
            }
            guard.lock();
            for (const FinishedRead& read : finished) {
                const auto outstanding = m_outstanding.find(read.pipeIdentifier);
                if (outstanding != m_outstanding.end() && outstanding->second > 0) {
                    --outstanding->second;
                }
            }
            m_changed.notify_all();
            continue;
        }
        if (nextDeadline) {
            m_changed.wait_until(guard, *nextDeadline);
        } else {
            m_changed.wait_for(guard, std::chrono::seconds(1));
        }
    }
    // Nothing can be pending here: every pipe aborts its reads before it ends, and pipes hold the
    // controller. Completions that remain are dropped uncalled.
}

void SimController::emit(const std::vector<std::string>& eventLines) {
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
