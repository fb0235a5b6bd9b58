// The audio half of the device session: the audio-parameter handshake, the isochronous transfer
// building blocks and the probes built from them.

#include "Audio/ZI3Alignment2Encoders.h"
#include "Audio/ZI3LatencySignal.h"
#include "ZI3DeviceSession.h"
#include "ZI3NativeProbe.h"

#include <cmath>
#include <deque>

namespace {

using namespace std::chrono_literals;

// The read timing matches the controller loop: the controller gets 1 s per read, and the host
// waits up to 1.5 s for each.
constexpr auto readCompletionTimeout = 1000ms;
constexpr auto readWaitTimeout = 1500ms;
// Each reply gets its own 3 s, measured afresh for the device-info reply and again for the
// parameter reply.
constexpr auto replyTimeout = 3000ms;
// Eight reads stay queued while the handshake waits, as in the controller loop.
constexpr std::size_t queuedReadCount = 8;
// This alternate setting carries the audio endpoints; prepareAudioCapture switches to it before
// opening any pipe.
constexpr std::uint8_t audioSetting = 1;
// Replies are recognised only by their first byte: 0x01 for device info and 0x09 for audio
// parameters.
constexpr std::uint8_t deviceInfoCommand = 0x01;
constexpr std::uint8_t audioParametersCommand = 0x09;
// This is the upper bound requireTransactionCount allows, and so also the largest batch that a
// checked count can build.
constexpr std::int64_t maximumProbeTransactions = 1024;
// The capture after a full-duplex run has this fixed length, whatever the length of the timing
// capture.
constexpr std::int64_t verificationTransactions = 256;
// The latency probe takes no count, so its timing capture uses this fixed length.
constexpr std::int64_t latencyTimingTransactions = 1024;
// One-shot transfers start this many frames ahead, time enough for the host to schedule them.
constexpr std::uint64_t transferLeadFrames = 5;
// Full duplex starts further ahead than one-shot transfers, so both batches are queued before
// their shared first frame arrives.
constexpr std::uint64_t duplexLeadFrames = 50;
// One deadline covers both full-duplex completions, counted from before the first enqueue. Counted
// as transferSynchronously does, a 1024-transaction batch spans 128 frames plus the 50-frame lead.
constexpr auto duplexTimeout = 3s;
// A synchronous transfer ends with its last frame; one whose completion has not come this long
// after that is cancelled.
constexpr auto synchronousTransferMargin = 1s;
// The test tone is 440 Hz at -30 dBFS for a 48 kHz stream; these values are handed to each tone
// encoder.
constexpr double toneSampleRate = 48'000.0;
constexpr double toneFrequency = 440.0;
constexpr double toneLevelDBFS = -30.0;

// One asynchronous isochronous transfer on its way to its completion. The completion holds it, so a
// completion that comes after its waiter gave up stores into memory that is still there.
struct PendingIsochronousTransfer {
    explicit PendingIsochronousTransfer(std::shared_ptr<HostClock> clock) : completion(std::move(clock)) {}

    std::mutex lock;
    ClockCondition completion;
    bool finished = false;               // guarded by lock
    IOReturn status = kIOReturnNotReady; // guarded by lock

    // The returned completion captures self by value, keeping the record alive until the backend
    // drops the completion.
    USBPipe::IsochronousCompletion handler(const std::shared_ptr<PendingIsochronousTransfer>& self) {
        return [self](IOReturn transferStatus) {
            const std::lock_guard guard(self->lock);
            self->status = transferStatus;
            self->finished = true;
            self->completion.notifyAll();
        };
    }

    // Returns true when the completion came by the deadline; the predicate also covers a
    // completion that arrived before the wait started.
    bool waitUntil(HostTime deadline) {
        std::unique_lock guard(lock);
        return completion.waitUntil(guard, deadline, [&] { return finished; });
    }

    // The status is read under the lock because the completion writes it from the event thread.
    IOReturn result() {
        const std::lock_guard guard(lock);
        return status;
    }
};

// A null pipe is allowed because the playback pipe is absent when playback was not asked for.
void abortQuietly(const std::shared_ptr<USBPipe>& pipe) noexcept {
    if (!pipe) {
        return;
    }
    try {
        pipe->abort();
    } catch (...) {
        // A failed abort changes nothing for the caller, whose own outcome is the one to report.
    }
}

// Aborts the pipes when the probe ends, whichever way it ends.
class PipeAborter {
public:
    // Copying is deleted so that each pipe is aborted only once, by one guard.
    explicit PipeAborter(std::vector<std::shared_ptr<USBPipe>> pipes) : m_pipes(std::move(pipes)) {}
    PipeAborter(const PipeAborter&) = delete;
    PipeAborter& operator=(const PipeAborter&) = delete;
    ~PipeAborter() {
        for (const std::shared_ptr<USBPipe>& pipe : m_pipes) {
            abortQuietly(pipe);
        }
    }

private:
    std::vector<std::shared_ptr<USBPipe>> m_pipes;
};

// A timing capture is good enough to time playback when every transaction succeeded and at least
// one carried audio.
bool timingComplete(std::span<const ZI3AudioTransactionObservation> timing) {
    // For example, an empty span returns false because nothing was audible, while three successes
    // carrying 0, 0 and 192 bytes return true.
    bool audible = false;
    for (const ZI3AudioTransactionObservation& observation : timing) {
        if (!observation.succeeded()) {
            return false;
        }
        audible = audible || observation.byteCount() > 0;
    }
    return audible;
}

void requireTransactionCount(std::int64_t count, const char* text) {
    // Both ends are inclusive: 1 and 1024 pass, while 0 and 1025 throw with the caller's text.
    if (count < 1 || count > maximumProbeTransactions) {
        throw ZI3TransportError::usb(text);
    }
}

} // namespace

void ZI3DeviceSession::requireOffEventThread() const {
    // Every audio operation waits for completions that only the event thread delivers; there it
    // would wait for itself for ever.
    if (m_interface->isEventThread()) {
        throw ZI3TransportError::usb("Audio operations cannot run on the USB event thread");
    }
}

ZI3DeviceSession::PreparedAudioCapture
ZI3DeviceSession::prepareAudioCapture(HexLogging hexLogging, const Logger& logger, Playback playback) {
    // This check runs first, before the interface changes its setting or opens any pipe.
    requireOffEventThread();
    // This switches only when the setting differs or is unknown.
    if (m_interface->currentAlternateSetting() != audioSetting) {
        m_interface->selectAlternateSetting(audioSetting);
    }
    // Pipes opened before a failure here are released, which cancels nothing: none has a request.
    const std::shared_ptr<USBPipe> in = m_interface->openPipe(ZI3USB::commandInEndpoint);
    const std::shared_ptr<USBPipe> out = m_interface->openPipe(ZI3USB::commandOutEndpoint);
    const std::shared_ptr<USBPipe> capture = m_interface->openPipe(ZI3USB::audioCaptureEndpoint);
    // The playback pipe is opened only for probes that play, so PreparedAudioCapture::output is
    // null otherwise.
    const std::shared_ptr<USBPipe> playbackPipe =
        playback == Playback::included ? m_interface->openPipe(ZI3USB::audioPlaybackEndpoint) : nullptr;

    try {
        // These reads live on in their completions after the deque is gone, until the command
        // pipes are aborted.
        std::deque<std::shared_ptr<PendingRead>> reads;
        for (std::size_t i = 0; i < queuedReadCount; ++i) {
            reads.push_back(beginReceive(*in, readCompletionTimeout));
        }
        // Every packet that arrives meanwhile is consumed; the deadline is looked at before each
        // wait, so the wait may run past it by one read.
        const auto waitForReply = [&](std::uint8_t command, const char* timeoutText) {
            const HostTime deadline = m_clock->now() + hostTicks(replyTimeout);
            while (m_clock->now() < deadline) {
                const std::shared_ptr<PendingRead> oldest = reads.front();
                reads.pop_front();
                const std::optional<std::vector<std::uint8_t>> packet =
                    finishReceive(*oldest, readWaitTimeout);
                reads.push_back(beginReceive(*in, readCompletionTimeout));
                if (!packet) {
                    continue;
                }
                if (hexLogging == HexLogging::on) {
                    logger("IN:  " + hex(*packet));
                }
                // Packets for other commands are logged and then dropped; an empty packet never
                // matches.
                if (!packet->empty() && packet->front() == command) {
                    return *packet;
                }
            }
            // This is reached only when the deadline passes without a matching reply.
            throw ZI3TransportError::usb(timeoutText);
        };

        send(ZI3ProtocolMessage::getDeviceInfo, *out, hexLogging, logger);
        const std::vector<std::uint8_t> infoReply =
            waitForReply(deviceInfoCommand, "Timed out waiting for device info before audio capture");
        // The reply's first byte is the command byte, so the device info is parsed from the
        // remaining bytes.
        const ZI3DeviceInfo deviceInfo = ZI3DeviceInfo::fromBytes(std::span(infoReply).subspan(1));

        // The larger of the analog and digital counts decides; a stereo stream needs at least two
        // channels.
        const int inputs = std::max(deviceInfo.analogAudioInputCount, deviceInfo.digitalAudioInputCount);
        if (inputs < 2) {
            throw ZI3TransportError::usb("ZI3 device info reports no stereo audio input stream");
        }
        const int outputs = std::max(deviceInfo.analogAudioOutputCount, deviceInfo.digitalAudioOutputCount);
        // The stream count is the larger of the input pairs and the output pairs; for example, 2
        // inputs and 4 outputs give max(1, 2) = 2 streams.
        const ZI3AudioProbeConfiguration configuration(std::max(inputs / 2, outputs / 2),
                                                       deviceInfo.dataAlignment);
        if (configuration.dataAlignment() != 2) {
            throw ZI3TransportError::usb("Audio meter currently supports alignment 2; device reported " +
                                         std::to_string(configuration.dataAlignment()));
        }

        // The display setup goes out before the parameters, in the same order as the controller
        // handshake.
        send(ZI3ProtocolMessage::initialDisplay, *out, hexLogging, logger);
        send(configuration.command(), *out, hexLogging, logger);
        const std::vector<std::uint8_t> parameterReply =
            waitForReply(audioParametersCommand, "Timed out waiting for audio-parameter reply 09 01");
        // A matching reply always has its command byte, so a size of 1 means byte 1 is missing;
        // byte 1 must be 0x01 for the parameters to count as accepted.
        if (parameterReply.size() == 1) {
            throw ZI3TransportError::usb("Truncated audio-parameter reply: " + hex(parameterReply));
        }
        if (parameterReply[1] != 0x01) {
            throw ZI3TransportError::usb("ZI3 rejected the audio parameters: " + hex(parameterReply));
        }

        // A zero size would make every capture batch empty, with every transaction asking for
        // nothing.
        const std::int64_t capturePacketSize = capture->maximumPacketSize();
        if (capturePacketSize == 0) {
            throw ZI3TransportError::usb("Audio capture endpoint reports a zero maximum packet size");
        }
        std::optional<std::int64_t> playbackPacketSize;
        if (playbackPipe) {
            playbackPacketSize = playbackPipe->maximumPacketSize();
            if (*playbackPacketSize == 0) {
                throw ZI3TransportError::usb("Audio playback endpoint reports a zero maximum packet size");
            }
        }
        // Completes the reads still queued.
        abortQuietly(in);
        abortQuietly(out);
        // Only the command pipes are aborted here; the audio pipes go to the caller, who must
        // abort or release them.
        return {capture, playbackPipe, deviceInfo, configuration, capturePacketSize, playbackPacketSize};
    } catch (...) {
        // On any failure all four pipes are aborted, including a null playback pipe, which
        // abortQuietly skips, and then the error goes on.
        for (const std::shared_ptr<USBPipe>& pipe : {in, out, capture, playbackPipe}) {
            abortQuietly(pipe);
        }
        throw;
    }
}

std::shared_ptr<IsochronousBatch> ZI3DeviceSession::captureBatch(std::int64_t transactionCount,
                                                                 std::int64_t packetSize) {
    auto batch = std::make_shared<IsochronousBatch>();
    // Each transaction gets one zeroed slot of packetSize bytes; for example, 3 transactions of
    // 192 bytes give offsets 0, 192 and 384 in a 576-byte buffer. Each status stays
    // kIOReturnInvalid until the backend fills it in.
    batch->data.assign(static_cast<std::size_t>(transactionCount * packetSize), 0);
    batch->transactions.reserve(static_cast<std::size_t>(transactionCount));
    for (std::int64_t index = 0; index < transactionCount; ++index) {
        batch->transactions.push_back({static_cast<std::uint32_t>(index * packetSize),
                                       static_cast<std::uint32_t>(packetSize), kIOReturnInvalid, 0, 0});
    }
    return batch;
}

void ZI3DeviceSession::transferSynchronously(USBPipe& pipe, const std::shared_ptr<IsochronousBatch>& batch,
                                             std::uint64_t firstFrame, const char* operation) {
    auto pending = std::make_shared<PendingIsochronousTransfer>(m_clock);
    // The frame is read before the enqueue, so the deadline also covers the lead between now and
    // firstFrame.
    const std::uint64_t current = m_interface->currentFrame().frame;
    pipe.enqueueIsochronous(batch, firstFrame, pending->handler(pending));
    const std::uint64_t framesAhead = firstFrame > current ? firstFrame - current : 0;
    // Frames are counted as eight transactions per frame, rounded up. For example, 1024
    // transactions starting 5 frames ahead give 5 + 128 = 133 frames, so the deadline is 133 ms
    // plus the 1 s margin. The frame count is capped at 60 000 frames.
    const std::uint64_t frames = framesAhead + (batch->transactions.size() + 7) / 8;
    const HostTime deadline = m_clock->now() +
                              std::min<std::uint64_t>(frames, 60'000) * hostTicksPerMillisecond +
                              hostTicks(synchronousTransferMargin);
    if (!pending->waitUntil(deadline)) {
        // The cancelled completion stores into `pending`, which it holds.
        pipe.abort();
        // A timeout surfaces as a USBHostError carrying kIOReturnTimeout and the operation's name,
        // not as a ZI3TransportError.
        throw USBHostError(kIOReturnTimeout, operation);
    }
    const IOReturn status = pending->result();
    if (status != kIOReturnSuccess) {
        throw USBHostError(status, operation);
    }
}

ZI3DeviceSession::Observations ZI3DeviceSession::captureObservations(const IsochronousBatch& batch) {
    Observations observations;
    observations.reserve(batch.transactions.size());
    for (std::size_t index = 0; index < batch.transactions.size(); ++index) {
        const IsochronousTransaction& transaction = batch.transactions[index];
        const std::uint64_t end = std::uint64_t{transaction.offset} + transaction.completeCount;
        // A transaction whose reported count runs past the buffer is refused instead of read; the
        // sum is taken in 64 bits, so it cannot wrap.
        if (end > batch.data.size()) {
            throw ZI3TransportError::usb("Audio transaction " + std::to_string(index) +
                                         " returned an invalid range " + std::to_string(transaction.offset) +
                                         "..<" + std::to_string(end));
        }
        const auto first = batch.data.begin() + static_cast<std::ptrdiff_t>(transaction.offset);
        // Each observation copies only the bytes actually received and keeps its index and status.
        observations.emplace_back(static_cast<std::int64_t>(index), transaction.status,
                                  std::vector<std::uint8_t>(first, first + transaction.completeCount),
                                  transaction.completeCount);
    }
    return observations;
}

ZI3DeviceSession::Observations
ZI3DeviceSession::playbackObservations(const IsochronousBatch& batch,
                                       const std::vector<std::vector<std::uint8_t>>& payloads) {
    Observations observations;
    observations.reserve(batch.transactions.size());
    for (std::size_t index = 0; index < batch.transactions.size(); ++index) {
        // payloads must match the transactions index for index; preparePlaybackBatch builds both
        // in the same loop.
        observations.emplace_back(static_cast<std::int64_t>(index), batch.transactions[index].status,
                                  payloads[index], batch.transactions[index].completeCount);
    }
    return observations;
}

ZI3DeviceSession::Observations
ZI3DeviceSession::captureAudioTransactions(const PreparedAudioCapture& prepared,
                                           std::int64_t transactionCount) {
    const std::shared_ptr<IsochronousBatch> batch =
        captureBatch(transactionCount, prepared.endpointMaximumPacketSize);
    // The capture starts five frames after the current one.
    const std::uint64_t firstFrame = m_interface->currentFrame().frame + transferLeadFrames;
    transferSynchronously(*prepared.input, batch, firstFrame, "Isochronous capture");
    return captureObservations(*batch);
}

ZI3DeviceSession::PlaybackBatch
ZI3DeviceSession::preparePlaybackBatch(std::optional<std::int64_t> playbackPacketSize,
                                       std::span<const ZI3AudioTransactionObservation> mirroring,
                                       const PayloadEncoder& encodePayload) {
    if (!playbackPacketSize) {
        throw ZI3TransportError::usb("Audio playback endpoint was not prepared");
    }
    const std::int64_t packetSize = *playbackPacketSize;
    PlaybackBatch playback{std::make_shared<IsochronousBatch>(), {}};
    // Each playback transaction gets a full packet-sized slot but asks only for its payload's
    // length.
    playback.batch->data.assign(mirroring.size() * static_cast<std::size_t>(packetSize), 0);
    playback.payloads.reserve(mirroring.size());
    for (std::size_t index = 0; index < mirroring.size(); ++index) {
        // The playback follows the device's sample clock: as many bytes as the capture delivered.
        const std::int64_t wanted = mirroring[index].succeeded() ? mirroring[index].byteCount() : 0;
        if (wanted > packetSize) {
            throw ZI3TransportError::usb("Playback transaction " + std::to_string(index) + " needs " +
                                         std::to_string(wanted) + " bytes; endpoint maximum is " +
                                         std::to_string(packetSize));
        }
        // The encoder is called once per transaction, in order, so a stateful encoder continues
        // across the batch; the length it returns is checked before the copy.
        std::vector<std::uint8_t> payload = encodePayload(wanted);
        if (static_cast<std::int64_t>(payload.size()) != wanted) {
            throw ZI3TransportError::usb("Playback encoder returned " + std::to_string(payload.size()) +
                                         " bytes; expected " + std::to_string(wanted));
        }
        const std::size_t offset = index * static_cast<std::size_t>(packetSize);
        std::copy(payload.begin(), payload.end(),
                  playback.batch->data.begin() + static_cast<std::ptrdiff_t>(offset));
        playback.batch->transactions.push_back({static_cast<std::uint32_t>(offset),
                                                static_cast<std::uint32_t>(payload.size()), kIOReturnInvalid,
                                                0, 0});
        playback.payloads.push_back(std::move(payload));
    }
    return playback;
}

ZI3DeviceSession::Observations
ZI3DeviceSession::sendPlayback(const PreparedAudioCapture& prepared,
                               std::span<const ZI3AudioTransactionObservation> mirroring,
                               const PayloadEncoder& encodePayload) {
    // This is checked here as well as through the packet size in preparePlaybackBatch, because a
    // batch is useless without the pipe.
    if (!prepared.output) {
        throw ZI3TransportError::usb("Audio playback endpoint was not prepared");
    }
    const PlaybackBatch playback =
        preparePlaybackBatch(prepared.playbackMaximumPacketSize, mirroring, encodePayload);
    const std::uint64_t firstFrame = m_interface->currentFrame().frame + transferLeadFrames;
    transferSynchronously(*prepared.output, playback.batch, firstFrame, "Isochronous playback");
    return playbackObservations(*playback.batch, playback.payloads);
}

ZI3DeviceSession::DuplexObservations
ZI3DeviceSession::captureWhileSendingPlayback(const PreparedAudioCapture& prepared,
                                              std::span<const ZI3AudioTransactionObservation> mirroring,
                                              const PayloadEncoder& encodePayload) {
    if (!prepared.output) {
        throw ZI3TransportError::usb("Audio playback endpoint was not prepared");
    }
    // The capture batch has as many transactions as the mirrored timing capture, each sized to the
    // capture endpoint's maximum.
    const std::shared_ptr<IsochronousBatch> captured =
        captureBatch(static_cast<std::int64_t>(mirroring.size()), prepared.endpointMaximumPacketSize);
    const PlaybackBatch playback =
        preparePlaybackBatch(prepared.playbackMaximumPacketSize, mirroring, encodePayload);
    auto captureTransfer = std::make_shared<PendingIsochronousTransfer>(m_clock);
    auto playbackTransfer = std::make_shared<PendingIsochronousTransfer>(m_clock);

    // Both on the same frame, so that the capture hears the playback from its first sample.
    const std::uint64_t firstFrame = m_interface->currentFrame().frame + duplexLeadFrames;
    // The deadline is fixed before either enqueue, so both waits share the same 3 s.
    const HostTime deadline = m_clock->now() + hostTicks(duplexTimeout);
    prepared.input->enqueueIsochronous(captured, firstFrame, captureTransfer->handler(captureTransfer));
    try {
        prepared.output->enqueueIsochronous(playback.batch, firstFrame,
                                            playbackTransfer->handler(playbackTransfer));
    } catch (...) {
        abortQuietly(prepared.input);
        // If the playback cannot be queued, the capture that is already queued is aborted and
        // waited for (its result ignored) before the enqueue error goes on.
        captureTransfer->waitUntil(deadline);
        throw;
    }
    // The playback wait is skipped when the capture wait has already timed out.
    if (!captureTransfer->waitUntil(deadline) || !playbackTransfer->waitUntil(deadline)) {
        // Late completions store into the two records and the batches, which they hold.
        abortQuietly(prepared.input);
        abortQuietly(prepared.output);
        throw ZI3TransportError::usb("Timed out waiting for full-duplex USB completion");
    }
    // The capture status is checked first, so when both transfers failed, the capture's error is
    // the one reported.
    if (const IOReturn status = captureTransfer->result(); status != kIOReturnSuccess) {
        throw ZI3TransportError::iokit(status, "Full-duplex capture");
    }
    if (const IOReturn status = playbackTransfer->result(); status != kIOReturnSuccess) {
        throw ZI3TransportError::iokit(status, "Full-duplex playback");
    }
    return {captureObservations(*captured), playbackObservations(*playback.batch, playback.payloads)};
}

ZI3AudioProbeReport ZI3DeviceSession::probeReport(const PreparedAudioCapture& prepared,
                                                  Observations transactions) {
    return {prepared.deviceInfo, prepared.configuration, prepared.endpointMaximumPacketSize,
            std::move(transactions)};
}

ZI3AudioProbeReport ZI3DeviceSession::probeAudioCapture(std::int64_t transactionCount, HexLogging hexLogging,
                                                        const Logger& logger) {
    requireTransactionCount(transactionCount, "Audio probe transaction count must be in 1...1024");
    // The count is checked before any USB traffic, and the guard aborts the capture pipe whether
    // the capture returns or throws.
    const PreparedAudioCapture prepared = prepareAudioCapture(hexLogging, logger, Playback::excluded);
    const PipeAborter aborter({prepared.input});
    return probeReport(prepared, captureAudioTransactions(prepared, transactionCount));
}

void ZI3DeviceSession::meterAudioCapture(double duration, std::int64_t transactionsPerBatch,
                                         HexLogging hexLogging, const Logger& logger,
                                         const AudioReadyHandler& readyHandler,
                                         const AudioBatchHandler& batchHandler) {
    // Zero is refused although the text reads 0...60; so is a value that is not a number.
    if (!(duration > 0.0 && duration <= 60.0)) {
        throw ZI3TransportError::usb("Audio meter duration must be in 0...60 seconds");
    }
    requireTransactionCount(transactionsPerBatch, "Audio meter batch size must be in 1...1024 transactions");
    const PreparedAudioCapture prepared = prepareAudioCapture(hexLogging, logger, Playback::excluded);
    const PipeAborter aborter({prepared.input});
    // The caller hears the device info and the configuration before the first batch is captured.
    readyHandler(prepared.deviceInfo, prepared.configuration);
    // On the monotonic clock, so that setting the system's clock neither cuts nor stretches it.
    const HostTime deadline = m_clock->now() + static_cast<HostTime>(std::ceil(duration * 1e9));
    // The deadline is only checked between batches, so the last batch may end past it; each batch
    // is a fresh synchronous capture.
    while (m_clock->now() < deadline) {
        batchHandler(probeReport(prepared, captureAudioTransactions(prepared, transactionsPerBatch)));
    }
}

ZI3PlaybackProbeReport ZI3DeviceSession::playbackProbe(
    std::int64_t transactionCount, HexLogging hexLogging, const Logger& logger,
    const std::function<PayloadEncoder(const PreparedAudioCapture&)>& makeEncoder) {
    requireTransactionCount(transactionCount, "Playback transaction count must be in 1...1024");
    const PreparedAudioCapture prepared = prepareAudioCapture(hexLogging, logger, Playback::included);
    const PipeAborter aborter({prepared.input, prepared.output});
    // The timing capture decides how many bytes each playback transaction carries.
    Observations timing = captureAudioTransactions(prepared, transactionCount);
    if (!timingComplete(timing)) {
        throw ZI3TransportError::usb("Timing capture was incomplete; refusing to submit playback data");
    }
    // The encoder is built only after the timing capture passes, from the prepared stream
    // configuration.
    const PayloadEncoder encoder = makeEncoder(prepared);
    Observations playback = sendPlayback(prepared, timing, encoder);
    // The verification capture uses the same count as the timing capture.
    Observations verification = captureAudioTransactions(prepared, transactionCount);
    return {probeReport(prepared, std::move(timing)), std::move(playback),
            probeReport(prepared, std::move(verification))};
}

ZI3PlaybackProbeReport ZI3DeviceSession::probeSilentPlayback(std::int64_t transactionCount,
                                                             HexLogging hexLogging, const Logger& logger) {
    return playbackProbe(transactionCount, hexLogging, logger, [](const PreparedAudioCapture& prepared) {
        // The encoder is held in a shared_ptr so that copies of the PayloadEncoder share one
        // encoder's state.
        auto encoder = std::make_shared<ZI3Alignment2SilenceEncoder>(prepared.configuration.streamCount());
        return PayloadEncoder([encoder](std::int64_t byteCount) { return encoder->encode(byteCount); });
    });
}

ZI3PlaybackProbeReport ZI3DeviceSession::probeTonePlayback(std::int64_t channel,
                                                           std::int64_t transactionCount,
                                                           HexLogging hexLogging, const Logger& logger) {
    return playbackProbe(
        transactionCount, hexLogging, logger, [channel](const PreparedAudioCapture& prepared) {
            // One encoder for every transaction, so the tone runs on across them.
            auto encoder = std::make_shared<ZI3Alignment2ToneEncoder>(
                prepared.configuration.streamCount(), channel, toneSampleRate, toneFrequency, toneLevelDBFS);
            return PayloadEncoder([encoder](std::int64_t byteCount) { return encoder->encode(byteCount); });
        });
}

ZI3FullDuplexProbeReport ZI3DeviceSession::loopbackProbe(
    std::int64_t timingTransactionCount, HexLogging hexLogging, const Logger& logger,
    const std::function<PayloadEncoder(const PreparedAudioCapture&)>& makeEncoder) {
    // The count is not checked here: probeToneLoopback checks it, and probeLatencyLoopback passes
    // the fixed 1024.
    const PreparedAudioCapture prepared = prepareAudioCapture(hexLogging, logger, Playback::included);
    const PipeAborter aborter({prepared.input, prepared.output});
    Observations timing = captureAudioTransactions(prepared, timingTransactionCount);
    if (!timingComplete(timing)) {
        throw ZI3TransportError::usb("Timing capture was incomplete; refusing to start full-duplex I/O");
    }
    const PayloadEncoder encoder = makeEncoder(prepared);
    // The duplex capture and playback both have as many transactions as the timing capture.
    DuplexObservations duplex = captureWhileSendingPlayback(prepared, timing, encoder);
    Observations verification = captureAudioTransactions(prepared, verificationTransactions);
    return {probeReport(prepared, std::move(timing)), std::move(duplex.playback),
            probeReport(prepared, std::move(duplex.capture)), probeReport(prepared, std::move(verification))};
}

ZI3FullDuplexProbeReport ZI3DeviceSession::probeToneLoopback(std::int64_t outputChannel,
                                                             std::int64_t transactionCount,
                                                             HexLogging hexLogging, const Logger& logger) {
    requireTransactionCount(transactionCount, "Full-duplex transaction count must be in 1...1024");
    return loopbackProbe(
        transactionCount, hexLogging, logger, [outputChannel](const PreparedAudioCapture& prepared) {
            auto encoder = std::make_shared<ZI3Alignment2ToneEncoder>(prepared.configuration.streamCount(),
                                                                      outputChannel, toneSampleRate,
                                                                      toneFrequency, toneLevelDBFS);
            return PayloadEncoder([encoder](std::int64_t byteCount) { return encoder->encode(byteCount); });
        });
}

ZI3FullDuplexProbeReport ZI3DeviceSession::probeLatencyLoopback(std::int64_t outputChannel,
                                                                HexLogging hexLogging, const Logger& logger) {
    return loopbackProbe(
        latencyTimingTransactions, hexLogging, logger, [outputChannel](const PreparedAudioCapture& prepared) {
            // This check runs inside the encoder factory, so it fails only after the handshake and
            // the timing capture have run.
            if (prepared.configuration.streamCount() != 1) {
                throw ZI3TransportError::usb("Latency probe requires exactly one stereo stream");
            }
            auto encoder = std::make_shared<ZI3Alignment2LatencyEncoder>(outputChannel);
            return PayloadEncoder([encoder](std::int64_t byteCount) { return encoder->encode(byteCount); });
        });
}

ZI3NativeReport ZI3DeviceSession::probeNativeSilentDuplex(std::uint32_t seconds) {
    // The range is checked before any USB traffic.
    if (seconds < 1 || seconds > 10) {
        throw ZI3TransportError::usb("Native probe duration must be in 1...10 seconds");
    }
    // The run reports its failures as fault codes; its pipes are released, not aborted.
    const PreparedAudioCapture prepared = prepareAudioCapture(
        HexLogging::off, [](const std::string&) {}, Playback::included);
    if (prepared.configuration.streamCount() != 1 || !prepared.output) {
        throw ZI3TransportError::usb("Native probe requires the measured stereo mode-2 ZI3 layout");
    }
    // The packet size is the smaller of the capture endpoint's maximum and the configuration's
    // per-transaction maximum. For example, 1024 and 392 give 392, which passes because it is at
    // most 512, a multiple of 8, and within a playback maximum of at least 392.
    const std::int64_t packetSize = std::min<std::int64_t>(
        prepared.endpointMaximumPacketSize, prepared.configuration.maximumBytesPerTransaction());
    if (packetSize < 1 || packetSize > 512 || packetSize % 8 != 0 || !prepared.playbackMaximumPacketSize ||
        *prepared.playbackMaximumPacketSize < packetSize) {
        throw ZI3TransportError::usb(
            "Native probe endpoint capacities do not match the configured packet size");
    }
    // The run shares the session's clock and interface and gets the checked packet size along with
    // both audio pipes.
    return ZI3RunNativeSilentProbe(m_clock, m_interface, prepared.input, prepared.output,
                                   static_cast<std::uint32_t>(packetSize), seconds);
}
