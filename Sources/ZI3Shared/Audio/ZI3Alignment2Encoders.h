#pragma once

#include <cstdint>
#include <vector>

// Playback payloads in the alignment-2 layout for N stereo streams. Each group of 4N bytes is 2N
// sample bytes, then the N check bytes, then N sample bytes; sample bytes are taken one per stream
// per pass, three passes per group. Each stream is its own byte sequence of 6-byte stereo frames
// (channel 1 high, middle, low, then channel 2), starting at byte position 4, the middle byte of
// channel 2 of frame 0. Check byte j of the payload's group g is (j x 2) | (1 - g mod 2), so every
// payload starts with phase 1.

// Silent payloads; keeps no state.
class ZI3Alignment2SilenceEncoder {
public:
    // Throws ZI3AudioDecodeError (invalidStreamCount) unless 1 <= streamCount <= 32.
    explicit ZI3Alignment2SilenceEncoder(std::int64_t streamCount);

    // byteCount zero bytes apart from the check bytes. Throws ZI3AudioDecodeError
    // (misalignedPayload) unless byteCount is at least 0 and a multiple of 4N.
    std::vector<std::uint8_t> encode(std::int64_t byteCount) const;

    std::int64_t streamCount() const noexcept { return m_streamCount; }

private:
    std::int64_t m_streamCount;
};

// A sine tone on one channel of every stream, silence on the other. The byte positions run on
// across calls, so consecutive payloads continue the tone.
class ZI3Alignment2ToneEncoder {
public:
    // Checks in this order, each throwing ZI3AudioDecodeError with the offending value: stream count
    // 1...32, channel 1 or 2, sample rate above 0, frequency above 0 and below half the sample rate,
    // level in -120...0 dBFS (a value that is not a number fails every check).
    ZI3Alignment2ToneEncoder(std::int64_t streamCount, std::int64_t activeChannel, double sampleRate,
                             double frequency, double levelDBFS);

    // Throws ZI3AudioDecodeError (misalignedPayload) unless byteCount is at least 0 and a multiple
    // of 4N, before anything changes.
    std::vector<std::uint8_t> encode(std::int64_t byteCount);

    std::int64_t streamCount() const noexcept { return m_streamCount; }
    std::int64_t activeChannel() const noexcept { return m_activeChannel; }
    double sampleRate() const noexcept { return m_sampleRate; }
    double frequency() const noexcept { return m_frequency; }
    double levelDBFS() const noexcept { return m_levelDBFS; }
    double linearAmplitude() const noexcept { return m_linearAmplitude; }
    const std::vector<std::int64_t>& pcmBytePositions() const noexcept { return m_pcmBytePositions; }

private:
    std::uint8_t nextByte(std::size_t stream);

    std::int64_t m_streamCount;
    std::int64_t m_activeChannel;
    double m_sampleRate;
    double m_frequency;
    double m_levelDBFS;
    std::vector<std::int64_t> m_pcmBytePositions;
    double m_linearAmplitude;
};
