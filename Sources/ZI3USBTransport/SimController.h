#pragma once

#include "USBHost.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// A refused control command of the simulated controller; what() is the text after "error ".
class SimCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The simulated controller: a USB host backend with one foot controller behind it that behaves
// like the real one. It answers the device-information request (or stays mute), reports
// switches with the device's bit permutation, the pedal on analog channel 3 and raw reports,
// keeps the lamp and display image and the DIN MIDI it was sent, and injects faults. It starts
// detached. Every operation is thread-safe; read completions run on its own completion thread,
// like a real backend's.
class SimController final : public USBHost, public std::enable_shared_from_this<SimController> {
public:
    enum class WriteFault { error, shortWrite, timeout };
    enum class ReadFault { noDevice, error, never };
    struct DeviceInfoAnswer {};
    struct DeviceInfoMute {};
    // What the controller answers to the device-information request: the standard record, nothing,
    // or these bytes as the whole report.
    using DeviceInfoReply = std::variant<DeviceInfoAnswer, DeviceInfoMute, std::vector<std::uint8_t>>;
    // Receives every event line ("attached", "detached", "out HEX", "din HEX") as it happens, on
    // the thread that caused it.
    using EventObserver = std::function<void(const std::string& eventLine)>;

    static constexpr std::size_t lampImageSize = 63;
    static constexpr std::size_t maximumQueuedReports = 1024;
    // How much of what it was sent the controller keeps for tests: the latest commands and DIN MIDI
    // bytes only, so that a long run measures the service's memory rather than these records'.
    static constexpr std::size_t keptCommands = 1024;
    static constexpr std::size_t keptDINBytes = 4096;

    static std::shared_ptr<SimController> create();
    ~SimController() override;
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    // The standard device-information report: command byte and the 14-byte record.
    static std::vector<std::uint8_t> standardDeviceInfoReport();

    std::unique_ptr<USBDevice> findDevice(std::uint16_t vendorID, std::uint16_t productID) override;

    // Control commands; each throws SimCommandError with the refusal text.
    void attach();
    void detach();
    void press(int switchIndex);
    void release(int switchIndex);
    void pedal(std::uint16_t rawValue);
    void report(std::vector<std::uint8_t> bytes);
    void setDeviceInfoReply(DeviceInfoReply reply);
    void setConfigured(bool configured);
    // The next write fails this way (once).
    void failNextWrite(WriteFault fault);
    // The next read to finish ends this way (once); `never` leaves it pending until it is cancelled.
    void failNextRead(ReadFault fault);

    void addEventObserver(EventObserver observer);

    // What the controller has seen, for tests.
    bool isAttached() const;
    bool isConfigured() const;
    // Whether the controller was told to send its reports (0B 01 0A 00) since it was attached.
    bool reportsEnabled() const;
    std::array<std::uint8_t, lampImageSize> lampImage() const;
    // The latest DIN MIDI bytes (at most keptDINBytes) and commands (at most keptCommands), oldest first.
    std::vector<std::uint8_t> dinOutput() const;
    std::vector<std::vector<std::uint8_t>> commandsWritten() const;
    // Every command written since the controller was created, including those no longer kept.
    std::size_t commandCount() const;
    std::size_t pendingReadCount() const;
    // Waits, at most until the time-out, until this many commands have been written in all.
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    friend class SimUSBDevice;
    friend class SimUSBInterface;
    friend class SimUSBPipe;

    struct QueuedRead {
        std::uint64_t pipeIdentifier = 0;
        std::span<std::uint8_t> buffer;
        std::chrono::steady_clock::time_point deadline;
        bool never = false;
        USBPipe::ReadCompletion completion;
    };
    struct FinishedRead {
        std::uint64_t pipeIdentifier = 0;
        IOReturn status = kIOReturnSuccess;
        std::size_t bytesTransferred = 0;
        USBPipe::ReadCompletion completion;
    };

    SimController();
    void start();
    void runCompletions();

    // Called by the USB objects, which carry the attachment generation they were made in.
    bool isCurrent(std::uint64_t generation) const;                             // needs m_lock
    void requireCurrent(std::uint64_t generation, const char* operation) const; // needs m_lock
    void enqueueRead(std::uint64_t generation, std::uint64_t pipeIdentifier, std::span<std::uint8_t> buffer,
                     std::chrono::milliseconds timeout, USBPipe::ReadCompletion completion);
    std::size_t send(std::uint64_t generation, std::span<const std::uint8_t> bytes,
                     std::chrono::milliseconds timeout);
    void abortPipe(std::uint64_t pipeIdentifier);
    std::uint64_t newPipeIdentifier();

    void queueReport(std::vector<std::uint8_t> bytes); // needs m_lock
    void finishAllReads(IOReturn status);              // needs m_lock
    void setSwitch(int switchIndex, bool pressed);
    void emit(const std::vector<std::string>& eventLines);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;       // wakes the completion thread and waiters
    bool m_stopping = false;                         // guarded by m_lock
    bool m_attached = false;                         // guarded by m_lock
    std::uint64_t m_generation = 0;                  // guarded by m_lock; grows with every attach and detach
    bool m_configured = true;                        // guarded by m_lock
    bool m_captured = false;                         // guarded by m_lock
    bool m_interfaceClaimed = false;                 // guarded by m_lock
    std::uint8_t m_alternateSetting = 0;             // guarded by m_lock
    bool m_reportsEnabled = false;                   // guarded by m_lock
    std::uint16_t m_switchBits = 0;                  // guarded by m_lock
    DeviceInfoReply m_deviceInfoReply;               // guarded by m_lock
    std::optional<WriteFault> m_writeFault;          // guarded by m_lock
    std::optional<ReadFault> m_readFault;            // guarded by m_lock
    std::deque<std::vector<std::uint8_t>> m_reports; // guarded by m_lock: reports waiting for a read
    std::deque<QueuedRead> m_reads;                  // guarded by m_lock: reads in the order queued
    std::deque<FinishedRead> m_finished;             // guarded by m_lock: awaiting their completion call
    std::map<std::uint64_t, std::size_t>
        m_outstanding;                      // guarded by m_lock: reads per pipe not yet called back
    std::uint64_t m_nextPipeIdentifier = 1; // guarded by m_lock
    std::array<std::uint8_t, lampImageSize> m_lampImage{}; // guarded by m_lock
    std::deque<std::uint8_t> m_dinOutput;                  // guarded by m_lock
    std::deque<std::vector<std::uint8_t>> m_commands;      // guarded by m_lock
    std::size_t m_commandCount = 0;                        // guarded by m_lock

    std::mutex m_observerLock;
    std::vector<EventObserver> m_observers; // guarded by m_observerLock

    std::thread m_completionThread;
};

namespace zi3 {

// Upper-case byte pairs separated by single spaces: "0B 01 0A 00".
std::string simHex(std::span<const std::uint8_t> bytes);
// Reads that form back (either letter case); throws SimCommandError on anything else.
std::vector<std::uint8_t> parseSimHex(std::string_view text);

} // namespace zi3
