/*
 * Simulates the sample side of one stereo audio stream for the simulated controller. Capture
 * payloads are built as 4-byte groups: a check byte followed by a big-endian 24-bit sample. The
 * groups alternate between channel 1 and channel 2, and the phase carries over from one call to
 * the next. Playback payloads have their check bytes counted against the expected pattern, and
 * their other bytes are assembled into 6-byte frames. Those frames are kept in timeline segments,
 * oldest first. With loopback set, capture reads those kept frames back through playedFrame,
 * shifted by the latency.
 */
#include "SimAudioSignal.h"

#include <algorithm>

namespace {

constexpr std::uint64_t framesPerMicroframe = 6;
// A group is four bytes in both directions. Capture places the check byte first. Playback places
// it at playbackCheckPosition, so each group still carries three sample bytes.
constexpr std::size_t groupBytes = 4;
// Within a playback group of one stream: two sample bytes, the check byte, one sample byte.
constexpr std::size_t playbackCheckPosition = 2;
// The playback encoders start each stream at the middle byte of channel 2 of frame 0.
constexpr std::uint64_t playbackStartByte = 4;

// Joins three big-endian bytes and sign-extends bit 23. For example, FF FF FE gives 0xFFFFFE,
// which has bit 23 set, so the result is 0xFFFFFE - 0x1000000 = -2.
std::int32_t signed24(const std::uint8_t* bytes) {
    const auto value = static_cast<std::int32_t>((bytes[0] << 16) | (bytes[1] << 8) | bytes[2]);
    return (value & 0x800000) != 0 ? value - 0x1000000 : value;
}

} // namespace

void SimAudioSignal::reset() {
    m_capturePhase = 1;
    m_segments.clear();
    m_keptFrames = 0;
    m_playbackStarted = false;
    m_playbackCheckErrors = 0;
}

// Searches the newest segment first, so where a restarted sequence covers positions an older one
// also holds, the newer frame wins. The position is checked against firstPosition before the
// subtraction, so the offset cannot wrap.
std::optional<SimAudioFrame> SimAudioSignal::playedFrame(std::uint64_t position) const {
    for (auto segment = m_segments.rbegin(); segment != m_segments.rend(); ++segment) {
        if (position >= segment->firstPosition &&
            position - segment->firstPosition < segment->frames.size()) {
            return segment->frames[position - segment->firstPosition];
        }
    }
    return std::nullopt;
}

std::vector<std::uint8_t> SimAudioSignal::capturePayload(std::uint64_t microframe, std::uint32_t byteCount) {
    std::vector<std::uint8_t> payload(byteCount, 0);
    const std::uint64_t firstFrame = microframe * framesPerMicroframe;
    // A payload that starts with channel 2 finishes the frame before its first one.
    const std::uint64_t lead = m_capturePhase == 1 ? 0 : 1;
    std::uint8_t phase = m_capturePhase;
    for (std::size_t group = 0; group * groupBytes < byteCount; ++group) {
        const std::uint64_t frame = firstFrame + (group + lead) / 2 - lead;
        std::int32_t sample = 0;
        // Before the played timeline reaches the latency, or where no kept frame matches, the
        // sample stays 0 (silence).
        if (m_loopbackLatency && frame >= *m_loopbackLatency) {
            if (const std::optional<SimAudioFrame> played = playedFrame(frame - *m_loopbackLatency)) {
                sample = phase == 1 ? played->channel1 : played->channel2;
            }
        }
        // Keeps the two's-complement low 24 bits, so -2 is sent as FF FF FE.
        const auto raw = static_cast<std::uint32_t>(sample) & 0xFFFFFF;
        const std::uint8_t bytes[groupBytes] = {phase, static_cast<std::uint8_t>(raw >> 16),
                                                static_cast<std::uint8_t>(raw >> 8),
                                                static_cast<std::uint8_t>(raw)};
        // A byteCount that is not a multiple of 4 cuts off the last group. That partial group
        // still flips the phase below. For example, 6 bytes writes group 0 whole and only the
        // check byte and high sample byte of group 1.
        for (std::size_t index = 0; index < groupBytes && group * groupBytes + index < byteCount; ++index) {
            payload[group * groupBytes + index] = bytes[index];
        }
        phase ^= 1;
    }
    m_capturePhase = phase;
    return payload;
}

void SimAudioSignal::beginPlayback(std::uint64_t firstMicroframe, std::uint64_t microframeCount) {
    // A transfer that starts exactly where the previous one ended continues the same byte
    // sequence. Otherwise a new segment is anchored at firstMicroframe*6, the byte position
    // restarts at 4, and any half-built frame is dropped.
    if (!m_playbackStarted || firstMicroframe != m_nextPlaybackMicroframe) {
        m_playbackStarted = true;
        m_anchor = firstMicroframe * framesPerMicroframe;
        m_bytePosition = playbackStartByte;
        std::fill(std::begin(m_frameBytes), std::end(m_frameBytes), 0);
        m_segments.push_back({m_anchor, {}});
    }
    m_nextPlaybackMicroframe = firstMicroframe + microframeCount;
}

void SimAudioSignal::playbackPayload(std::span<const std::uint8_t> payload) {
    if (!m_playbackStarted) {
        return;
    }
    for (std::size_t index = 0; index < payload.size(); ++index) {
        const std::size_t group = index / groupBytes;
        // The expected check byte is 1 for even groups and 0 for odd groups. The count starts
        // again at group 0 for every payload.
        if (index % groupBytes == playbackCheckPosition) {
            const auto expected = static_cast<std::uint8_t>(1 - group % 2);
            if (payload[index] != expected) {
                ++m_playbackCheckErrors;
            }
            continue;
        }
        m_frameBytes[m_bytePosition % 6] = payload[index];
        // With the start at byte 4, the first two sample bytes complete frame 0 at the anchor.
        // That frame has channel 1 and the top byte of channel 2 left at zero.
        if (m_bytePosition % 6 == 5) {
            keep({m_anchor + m_bytePosition / 6, signed24(m_frameBytes), signed24(m_frameBytes + 3)});
            std::fill(std::begin(m_frameBytes), std::end(m_frameBytes), 0);
        }
        ++m_bytePosition;
    }
}

void SimAudioSignal::keep(const SimAudioFrame& frame) {
    if (m_segments.empty()) {
        m_segments.push_back({frame.position, {}});
    }
    m_segments.back().frames.push_back(frame);
    ++m_keptFrames;
    // The oldest frames go first; a run of minutes would otherwise keep growing.
    while (m_keptFrames > maximumKeptFrames && !m_segments.empty()) {
        Segment& oldest = m_segments.front();
        // Trimming goes down to half the limit, not just under it. For example, at 2^20+1 kept
        // frames it drops 524289 frames, leaving 524288. This makes trims rare. The only remaining
        // segment is never erased, because it is the one still being filled.
        const std::size_t drop = std::min(oldest.frames.size(), m_keptFrames - maximumKeptFrames / 2);
        oldest.frames.erase(oldest.frames.begin(), oldest.frames.begin() + static_cast<std::ptrdiff_t>(drop));
        oldest.firstPosition += drop;
        m_keptFrames -= drop;
        if (oldest.frames.empty() && m_segments.size() > 1) {
            m_segments.erase(m_segments.begin());
        }
    }
}

// Segments are concatenated in the order they were started. A restarted sequence that covers
// earlier positions therefore makes positions repeat in the result.
std::vector<SimAudioFrame> SimAudioSignal::playbackFrames() const {
    std::vector<SimAudioFrame> frames;
    frames.reserve(m_keptFrames);
    for (const Segment& segment : m_segments) {
        frames.insert(frames.end(), segment.frames.begin(), segment.frames.end());
    }
    return frames;
}
