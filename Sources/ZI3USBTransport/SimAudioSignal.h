#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One stereo frame the simulated controller played, at its position on the device's sample
// timeline (six frames per 125 µs microframe, frame 6m starting microframe m).
struct SimAudioFrame {
    std::uint64_t position = 0;
    std::int32_t channel1 = 0; // signed 24-bit
    std::int32_t channel2 = 0;

    friend bool operator==(const SimAudioFrame&, const SimAudioFrame&) = default;
};

// The sample side of the simulated controller's audio interface, one stereo stream in the
// alignment-2 layout: it makes the capture payloads and takes apart the playback payloads.
//
// Capture: each transaction of microframe m carries frames 6m onward, every frame a group of
// channel 1 (check byte 01) and a group of channel 2 (check byte 00); the phase runs on from one
// payload to the next, as the device's does. The samples are silence, or with loopback the
// frames played `latency` frames earlier.
//
// Playback: the sample bytes of consecutive payloads form one byte sequence of 6-byte frames that
// starts at byte position 4 (the encoders' start); a transfer that does not follow the previous one
// directly starts a new sequence, laid on the timeline from its first microframe.
//
// Not thread-safe; the simulated controller guards it.
class SimAudioSignal {
public:
    static constexpr std::size_t maximumKeptFrames = std::size_t{1} << 20;

    // Forgets everything played and restarts the capture phase (a newly attached device).
    void reset();
    void setLoopback(std::optional<std::uint64_t> latencyFrames) { m_loopbackLatency = latencyFrames; }

    std::vector<std::uint8_t> capturePayload(std::uint64_t microframe, std::uint32_t byteCount);

    // Starts a playback transfer; its payloads follow with playbackPayload() in transaction order.
    void beginPlayback(std::uint64_t firstMicroframe, std::uint64_t microframeCount);
    void playbackPayload(std::span<const std::uint8_t> payload);

    // Every frame played, oldest first (at most maximumKeptFrames).
    std::vector<SimAudioFrame> playbackFrames() const;
    // Playback check bytes that were not what the layout asks for.
    std::uint64_t playbackCheckErrors() const noexcept { return m_playbackCheckErrors; }

private:
    struct Segment {
        std::uint64_t firstPosition = 0;
        std::vector<SimAudioFrame> frames;
    };

    std::optional<SimAudioFrame> playedFrame(std::uint64_t position) const;
    void keep(const SimAudioFrame& frame);

    std::optional<std::uint64_t> m_loopbackLatency;
    std::uint8_t m_capturePhase = 1; // of the next capture group

    std::vector<Segment> m_segments; // playback, oldest first
    std::size_t m_keptFrames = 0;
    std::uint64_t m_nextPlaybackMicroframe = 0; // where a continuing transfer would begin
    bool m_playbackStarted = false;
    std::uint64_t m_anchor = 0;        // timeline position of frame 0 of the current sequence
    std::uint64_t m_bytePosition = 0;  // in the current sequence
    std::uint8_t m_frameBytes[6] = {}; // of the frame being assembled
    std::uint64_t m_playbackCheckErrors = 0;
};
