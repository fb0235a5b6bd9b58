#pragma once

#include "Protocol/ZI3DeviceInfo.h"
#include "Protocol/ZI3DeviceProtocol.h"
#include "Protocol/ZI3Event.h"
#include "USBHost.h"
#include "ZI3AudioProbeReports.h"
#include "ZI3LightController.h"
#include "ZI3NativeReport.h"
#include "ZI3TransportError.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Whether the controller loop and the audio handshake log every command and report in hexadecimal.
enum class HexLogging { off, on };

struct ZI3AudioMemory;

// One connection to the foot controller on USB. Opening finds the controller, captures and
// configures it when its command interface is not yet present (root only), and claims interface
// 0. The controller loop then runs on the caller's thread until the connection fails; every end
// is a thrown error, after which the caller drops the session and opens a new one.
//
// The audio operations of the USB audio engine belong to this class too and reuse its open
// interface and its private read and write helpers. Nothing in the system calls them. They run
// instead of the controller loop, never beside it (their handshake consumes every report), block
// the calling thread, and throw ZI3TransportError, USBHostError (a platform failure, passed on
// unchanged) or ZI3AudioDecodeError. Called on the event thread of the USB host, where they would
// wait for themselves, they throw "Audio operations cannot run on the USB event thread".
// Every wait and time-out is measured on the host's clock.
class ZI3DeviceSession final : public std::enable_shared_from_this<ZI3DeviceSession> {
public:
    using Logger = std::function<void(const std::string& line)>;
    using ReadyHandler = std::function<void(const std::shared_ptr<ZI3LightController>& lights)>;
    using EventHandler =
        std::function<void(const ZI3Event& event, const std::shared_ptr<ZI3LightController>& lights)>;
    // Whether this process may capture and configure a device (root).
    using CapturePrivilege = std::function<bool()>;
    using AudioReadyHandler =
        std::function<void(const ZI3DeviceInfo& deviceInfo, const ZI3AudioProbeConfiguration& configuration)>;
    using AudioBatchHandler = std::function<void(const ZI3AudioProbeReport& batch)>;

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

    // Audio probes. Argument limits are checked before any USB traffic.
    ZI3AudioProbeReport probeAudioCapture(std::int64_t transactionCount, HexLogging hexLogging,
                                          const Logger& logger);
    // Captures batches until the duration has passed, the first one at least.
    void meterAudioCapture(double duration, std::int64_t transactionsPerBatch, HexLogging hexLogging,
                           const Logger& logger, const AudioReadyHandler& readyHandler,
                           const AudioBatchHandler& batchHandler);
    ZI3PlaybackProbeReport probeSilentPlayback(std::int64_t transactionCount, HexLogging hexLogging,
                                               const Logger& logger);
    ZI3PlaybackProbeReport probeTonePlayback(std::int64_t channel, std::int64_t transactionCount,
                                             HexLogging hexLogging, const Logger& logger);
    ZI3FullDuplexProbeReport probeToneLoopback(std::int64_t outputChannel, std::int64_t transactionCount,
                                               HexLogging hexLogging, const Logger& logger);
    ZI3FullDuplexProbeReport probeLatencyLoopback(std::int64_t outputChannel, HexLogging hexLogging,
                                                  const Logger& logger);
    ZI3NativeReport probeNativeSilentDuplex(std::uint32_t seconds);
    ZI3ContinuousDuplexProbeReport probeContinuousSilentDuplex(double duration,
                                                               std::int64_t transactionsPerBatch,
                                                               std::int64_t queueDepth, HexLogging hexLogging,
                                                               const Logger& logger);
    // Runs capture into and playback from the block until shouldStop() says so (asked every 0.1 s)
    // or the stream fails.
    void streamCoreAudio(ZI3AudioMemory* memory, const std::function<bool()>& shouldStop);

private:
    // One queued 64-byte read. Its completion only records the result and wakes the waiter; the
    // completion holds the record, so the buffer lives until the backend is done with it even when
    // the loop has given the read up.
    struct PendingRead {
        explicit PendingRead(std::shared_ptr<HostClock> clock) : completion(std::move(clock)) {}

        std::array<std::uint8_t, 64> buffer{};
        std::mutex lock;
        ClockCondition completion;
        bool completed = false;              // guarded by lock
        IOReturn status = kIOReturnNotReady; // guarded by lock
        std::size_t bytesTransferred = 0;    // guarded by lock
    };

    enum class Playback { excluded, included };

    // The audio pipes opened by the handshake and what the device reported. Whoever receives it
    // aborts the pipes when done (the native run only releases them).
    struct PreparedAudioCapture {
        std::shared_ptr<USBPipe> input;  // isochronous capture, 0x82
        std::shared_ptr<USBPipe> output; // isochronous playback, 0x06; null unless asked for
        ZI3DeviceInfo deviceInfo;
        ZI3AudioProbeConfiguration configuration;
        std::int64_t endpointMaximumPacketSize = 0;
        std::optional<std::int64_t> playbackMaximumPacketSize; // exactly when output is present
    };

    using Observations = std::vector<ZI3AudioTransactionObservation>;
    // A payload of exactly the given number of bytes; may throw.
    using PayloadEncoder = std::function<std::vector<std::uint8_t>(std::int64_t byteCount)>;
    struct PlaybackBatch {
        std::shared_ptr<IsochronousBatch> batch;
        std::vector<std::vector<std::uint8_t>> payloads;
    };
    struct DuplexObservations {
        Observations capture;
        Observations playback;
    };
    // The state the completions of the continuous operations share (ZI3DeviceSessionStreams.cpp).
    struct ContinuousDuplexRun;
    struct LiveAudioStream;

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
    std::shared_ptr<PendingRead> beginReceive(USBPipe& pipe, std::chrono::milliseconds timeout);
    std::optional<std::vector<std::uint8_t>> finishReceive(PendingRead& read,
                                                           std::chrono::milliseconds waitTimeout);
    static std::string hex(std::span<const std::uint8_t> bytes);

    // The audio half's building blocks (ZI3DeviceSessionAudio.cpp).
    void requireOffEventThread() const;
    PreparedAudioCapture prepareAudioCapture(HexLogging hexLogging, const Logger& logger, Playback playback);
    static std::shared_ptr<IsochronousBatch> captureBatch(std::int64_t transactionCount,
                                                          std::int64_t packetSize);
    // Queues the batch and waits for its completion; a transfer that fails as a whole throws.
    void transferSynchronously(USBPipe& pipe, const std::shared_ptr<IsochronousBatch>& batch,
                               std::uint64_t firstFrame, const char* operation);
    Observations captureAudioTransactions(const PreparedAudioCapture& prepared,
                                          std::int64_t transactionCount);
    static Observations captureObservations(const IsochronousBatch& batch);
    static Observations playbackObservations(const IsochronousBatch& batch,
                                             const std::vector<std::vector<std::uint8_t>>& payloads);
    // Without a playback packet size the playback endpoint was not prepared.
    static PlaybackBatch preparePlaybackBatch(std::optional<std::int64_t> playbackPacketSize,
                                              std::span<const ZI3AudioTransactionObservation> mirroring,
                                              const PayloadEncoder& encodePayload);
    Observations sendPlayback(const PreparedAudioCapture& prepared,
                              std::span<const ZI3AudioTransactionObservation> mirroring,
                              const PayloadEncoder& encodePayload);
    DuplexObservations captureWhileSendingPlayback(const PreparedAudioCapture& prepared,
                                                   std::span<const ZI3AudioTransactionObservation> mirroring,
                                                   const PayloadEncoder& encodePayload);
    static ZI3AudioProbeReport probeReport(const PreparedAudioCapture& prepared, Observations transactions);
    ZI3PlaybackProbeReport
    playbackProbe(std::int64_t transactionCount, HexLogging hexLogging, const Logger& logger,
                  const std::function<PayloadEncoder(const PreparedAudioCapture&)>& makeEncoder);
    ZI3FullDuplexProbeReport
    loopbackProbe(std::int64_t timingTransactionCount, HexLogging hexLogging, const Logger& logger,
                  const std::function<PayloadEncoder(const PreparedAudioCapture&)>& makeEncoder);

    // Destroyed in reverse order: the interface first, then the (captured) device, then the host.
    std::shared_ptr<USBHost> m_host;
    std::unique_ptr<USBDevice> m_device; // the controller's device; opened for capture when captured
    bool m_capturedDevice = false;
    // Shared with the completions of the continuous audio operations, which may outlive the
    // operation by a late callback; they hold it weakly.
    std::shared_ptr<USBInterface> m_interface; // interface 0, claimed
    std::shared_ptr<HostClock> m_clock;        // the host's
};
