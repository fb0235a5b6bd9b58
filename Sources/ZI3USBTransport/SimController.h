#pragma once

#include "HostClock.h"
#include "SimAudioSignal.h"
#include "USBHost.h"

#include <array>
#include <atomic>
#include <chrono>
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
// detached. Every operation is thread-safe; completions and posted tasks run on its own event
// thread, like a real backend's.
//
// Its audio side: the isochronous capture endpoint 0x82 and playback endpoint 0x06 in alternate
// setting 1, an answer to the audio-parameter command 09, and a frame counter of one frame a
// millisecond of its clock. A transfer asked for frame F runs its transactions in microframes 8F
// onward and completes when its last frame ends; capture transactions carry 48 bytes (six stereo
// frames) of silence or loopback in the alignment-2 layout; playback is decoded and kept. Tests
// script everything else through the transfer and transaction scripts: statuses, sizes, payloads,
// and completions that come late, twice, out of order or not until cancelled. Like the kernel, it
// always completes a cancelled transfer, possibly late.
//
// All its time is the clock it was made with; with a virtual clock a test runs seconds of audio in
// milliseconds.
class SimController final : public USBHost, public std::enable_shared_from_this<SimController> {
public:
    enum class WriteFault { error, shortWrite, timeout };
    enum class ReadFault { noDevice, error, never };
    struct DeviceInfoAnswer {};
    struct DeviceInfoMute {};
    // What the controller answers to the device-information request: the standard record, nothing,
    // or these bytes as the whole report.
    using DeviceInfoReply = std::variant<DeviceInfoAnswer, DeviceInfoMute, std::vector<std::uint8_t>>;
    struct AudioParameterAccept {};
    struct AudioParameterMute {};
    // What it answers to the audio-parameter command: 09 01, nothing, or these bytes.
    using AudioParameterReply =
        std::variant<AudioParameterAccept, AudioParameterMute, std::vector<std::uint8_t>>;

    // One isochronous transfer as it is queued, and what the controller will do with it; a transfer
    // script may change the decisions.
    struct TransferScript {
        std::uint8_t endpoint = 0;
        std::uint64_t sequence = 0; // transfers queued on this endpoint since attaching, from 0
        std::uint64_t firstFrame = 0;
        std::size_t transactionCount = 0;
        IOReturn status = kIOReturnSuccess;          // the transfer's own status
        std::chrono::nanoseconds completionDelay{0}; // after its last frame ends
        bool stalled = false;                        // completes only when cancelled
        std::chrono::nanoseconds cancelDelay{0};     // from being cancelled to its completion
        bool doubled = false;                        // the completion runs twice
        std::optional<IOReturn> refusal;             // the request is refused with this code instead
    };
    // One isochronous transaction as it completes. For capture, `bytes` is the payload the device
    // sends (the host keeps at most the requested count, and a longer payload overruns); for
    // playback, the payload that arrived. `reportedCount` makes the completion report another count
    // than the bytes delivered.
    struct TransactionScript {
        std::uint8_t endpoint = 0;
        std::uint64_t transferSequence = 0;
        std::size_t index = 0;
        std::uint64_t microframe = 0;
        std::uint32_t requestCount = 0;
        std::vector<std::uint8_t> bytes;
        IOReturn status = kIOReturnSuccess;
        std::optional<std::uint32_t> reportedCount;
    };
    // Run without the controller's lock, on the thread that queues (transfer) or on the event
    // thread (transaction); they must not call back into the controller.
    using TransferScripter = std::function<void(TransferScript&)>;
    using TransactionScripter = std::function<void(TransactionScript&)>;
    // Changes a reading of the frame counter before the querying thread gets it; run on that
    // thread without the controller's lock, and must not call back into the controller.
    using FrameReadingScripter = std::function<void(USBFrameReading&)>;
    // Receives every event line ("attached", "detached", "out HEX", "din HEX") as it happens, on
    // the thread that caused it.
    using EventObserver = std::function<void(const std::string& eventLine)>;

    static constexpr std::size_t lampImageSize = 63;
    static constexpr std::size_t maximumQueuedReports = 1024;
    // How much of what it was sent the controller keeps for tests: the latest commands and DIN MIDI
    // bytes only, so that a long run measures the service's memory rather than these records'.
    static constexpr std::size_t keptCommands = 1024;
    static constexpr std::size_t keptDINBytes = 4096;

    static constexpr std::uint16_t defaultAudioPacketSize = 256;
    static constexpr std::uint32_t defaultCaptureBytesPerTransaction = 48;
    static constexpr std::uint16_t commandPacketSize = 64;

    // Runs on CLOCK_MONOTONIC unless given another clock.
    static std::shared_ptr<SimController> create();
    static std::shared_ptr<SimController> create(std::shared_ptr<HostClock> clock);
    ~SimController() override;
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    // The standard device-information report: command byte and the 14-byte record.
    static std::vector<std::uint8_t> standardDeviceInfoReport();

    std::shared_ptr<HostClock> clock() override { return m_clock; }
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

    // Audio side. Endpoint sizes are the raw wMaxPacketSize; absent leaves the endpoint out.
    void setAudioEndpoints(std::optional<std::uint16_t> captureMaximumPacket,
                           std::optional<std::uint16_t> playbackMaximumPacket);
    void setAudioParameterReply(AudioParameterReply reply);
    // The device-information and audio-parameter replies arrive this long after their request.
    void setReplyDelay(std::chrono::nanoseconds delay);
    void setCaptureBytesPerTransaction(std::uint32_t byteCount);
    // Capture carries what was played this many frames earlier; absent: silence.
    void setLoopback(std::optional<std::uint64_t> latencyFrames);
    void setTransferScripter(TransferScripter scripter);
    void setTransactionScripter(TransactionScripter scripter);
    // While on, frame queries fail (the frame's top bit set).
    void setFrameQueryFailure(bool failing);
    void setFrameReadingScripter(FrameReadingScripter scripter);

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
    // Isochronous transfers not yet called back.
    std::size_t pendingTransferCount() const;
    // Pipes of this endpoint opened, and explicit aborts of them, since the controller was made.
    std::size_t openCount(std::uint8_t endpoint) const;
    std::size_t abortCount(std::uint8_t endpoint) const;
    std::vector<SimAudioFrame> playbackFrames() const;
    std::uint64_t playbackCheckErrors() const;
    // Waits, at most until the time-out, until this many commands have been written in all.
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    friend class SimUSBDevice;
    friend class SimUSBInterface;
    friend class SimUSBPipe;

    struct QueuedRead {
        std::uint64_t pipeIdentifier = 0;
        std::span<std::uint8_t> buffer;
        HostTime deadline = 0;
        bool never = false;
        USBPipe::ReadCompletion completion;
    };
    struct FinishedRead {
        std::uint64_t pipeIdentifier = 0;
        IOReturn status = kIOReturnSuccess;
        std::size_t bytesTransferred = 0;
        USBPipe::ReadCompletion completion;
    };
    struct PendingTransfer {
        std::uint64_t pipeIdentifier = 0;
        std::uint64_t order = 0; // queueing order over all pipes
        TransferScript script;
        std::shared_ptr<IsochronousBatch> batch;
        USBPipe::IsochronousCompletion completion;
        HostTime due = 0;
        bool cancelled = false;
        IOReturn cancelStatus = kIOReturnAborted;
    };
    struct DelayedReport {
        HostTime due = 0;
        std::vector<std::uint8_t> bytes;
    };
    // What one round of the event thread hands out.
    struct Round {
        std::deque<FinishedRead> reads;
        std::vector<PendingTransfer> transfers;
        std::deque<std::function<void()>> tasks;
    };

    explicit SimController(std::shared_ptr<HostClock> clock);
    void start();
    void runCompletions();
    std::optional<HostTime> collectRoundLocked(Round& round); // needs m_lock; the next deadline
    void deliverTransfer(PendingTransfer& transfer);

    // Called by the USB objects, which carry the attachment generation they were made in.
    bool isCurrent(std::uint64_t generation) const;                             // needs m_lock
    void requireCurrent(std::uint64_t generation, const char* operation) const; // needs m_lock
    void enqueueRead(std::uint64_t generation, std::uint64_t pipeIdentifier, std::span<std::uint8_t> buffer,
                     std::chrono::milliseconds timeout, USBPipe::ReadCompletion completion);
    std::size_t send(std::uint64_t generation, std::span<const std::uint8_t> bytes,
                     std::chrono::milliseconds timeout);
    // Cancels the pipe's requests; `wait` waits (bounded) for their completions, except on the event
    // thread; `explicitAbort` counts the abort for abortCount().
    void cancelPipe(std::uint64_t pipeIdentifier, std::uint8_t endpoint, bool wait, bool explicitAbort);
    std::uint64_t newPipeIdentifier();
    void enqueueIsochronous(std::uint64_t generation, std::uint64_t pipeIdentifier, std::uint8_t endpoint,
                            std::shared_ptr<IsochronousBatch> batch, std::uint64_t firstFrame,
                            USBPipe::IsochronousCompletion completion);
    USBFrameReading currentFrame(std::uint64_t generation);
    void post(std::function<void()> task);
    bool isEventThread() const;
    std::optional<std::uint16_t> endpointPacketSize(std::uint8_t endpoint) const; // needs m_lock
    std::vector<std::uint8_t> configurationDescriptorLocked() const;              // needs m_lock

    void queueReport(std::vector<std::uint8_t> bytes); // needs m_lock
    void queueReply(std::vector<std::uint8_t> bytes);  // needs m_lock; after the reply delay
    void finishAllReads(IOReturn status);              // needs m_lock
    void setSwitch(int switchIndex, bool pressed);
    void emit(const std::vector<std::string>& eventLines);

    const std::shared_ptr<HostClock> m_clock;
    mutable std::mutex m_lock;
    mutable ClockCondition m_changed;                // wakes the event thread and waiters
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
        m_outstanding; // guarded by m_lock: reads and transfers per pipe not yet called back
    std::uint64_t m_nextPipeIdentifier = 1;                                 // guarded by m_lock
    std::optional<std::uint16_t> m_capturePacket = defaultAudioPacketSize;  // guarded by m_lock
    std::optional<std::uint16_t> m_playbackPacket = defaultAudioPacketSize; // guarded by m_lock
    AudioParameterReply m_audioParameterReply;                              // guarded by m_lock
    std::chrono::nanoseconds m_replyDelay{0};                               // guarded by m_lock
    std::deque<DelayedReport> m_delayedReports;                             // guarded by m_lock
    std::uint32_t m_captureBytes = defaultCaptureBytesPerTransaction;       // guarded by m_lock
    bool m_frameQueryFails = false;                                         // guarded by m_lock
    std::vector<PendingTransfer> m_transfers;                               // guarded by m_lock
    std::uint64_t m_nextTransferOrder = 0;                                  // guarded by m_lock
    std::map<std::uint8_t, std::uint64_t> m_transferSequences;              // guarded by m_lock: per endpoint
    std::map<std::uint8_t, std::size_t> m_opens;                            // guarded by m_lock
    std::map<std::uint8_t, std::size_t> m_aborts;                           // guarded by m_lock
    SimAudioSignal m_signal;                                                // guarded by m_lock
    std::deque<std::function<void()>> m_tasks;                              // guarded by m_lock
    TransferScripter m_transferScripter;                                    // guarded by m_lock
    TransactionScripter m_transactionScripter;                              // guarded by m_lock
    FrameReadingScripter m_frameReadingScripter;                            // guarded by m_lock
    std::array<std::uint8_t, lampImageSize> m_lampImage{};                  // guarded by m_lock
    std::deque<std::uint8_t> m_dinOutput;                                   // guarded by m_lock
    std::deque<std::vector<std::uint8_t>> m_commands;                       // guarded by m_lock
    std::size_t m_commandCount = 0;                                         // guarded by m_lock

    std::mutex m_observerLock;
    std::vector<EventObserver> m_observers; // guarded by m_observerLock

    std::atomic<std::thread::id> m_eventThreadID;
    std::thread m_completionThread;
};

namespace zi3 {

// Upper-case byte pairs separated by single spaces: "0B 01 0A 00".
std::string simHex(std::span<const std::uint8_t> bytes);
// Reads that form back (either letter case); throws SimCommandError on anything else.
std::vector<std::uint8_t> parseSimHex(std::string_view text);

} // namespace zi3
