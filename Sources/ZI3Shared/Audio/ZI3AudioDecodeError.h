#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

// The error of the alignment-2 codec and the signal tools. `what()` is the fixed English text of
// the case; numbers appear in decimal, floating-point ones in their shortest form that reads back
// the same ("0.0", "-5.0", "1e+16", "nan").
class ZI3AudioDecodeError final : public std::exception {
public:
    // A stream count outside 1...32, although the text speaks only of positive counts.
    struct InvalidStreamCount {
        std::int64_t count = 0;
        friend bool operator==(const InvalidStreamCount&, const InvalidStreamCount&) = default;
    };
    struct MisalignedPayload {
        std::int64_t byteCount = 0;
        std::int64_t groupSize = 0;
        friend bool operator==(const MisalignedPayload&, const MisalignedPayload&) = default;
    };
    struct InvalidPlaybackChannel {
        std::int64_t channel = 0;
        friend bool operator==(const InvalidPlaybackChannel&, const InvalidPlaybackChannel&) = default;
    };
    struct InvalidSampleRate {
        double sampleRate = 0.0;
        friend bool operator==(const InvalidSampleRate&, const InvalidSampleRate&) = default;
    };
    struct InvalidToneFrequency {
        double frequency = 0.0;
        friend bool operator==(const InvalidToneFrequency&, const InvalidToneFrequency&) = default;
    };
    struct InvalidToneLevel {
        double levelDBFS = 0.0;
        friend bool operator==(const InvalidToneLevel&, const InvalidToneLevel&) = default;
    };
    using Case = std::variant<InvalidStreamCount, MisalignedPayload, InvalidPlaybackChannel,
                              InvalidSampleRate, InvalidToneFrequency, InvalidToneLevel>;

    explicit ZI3AudioDecodeError(Case value);

    static ZI3AudioDecodeError invalidStreamCount(std::int64_t count) {
        return ZI3AudioDecodeError(InvalidStreamCount{count});
    }
    static ZI3AudioDecodeError misalignedPayload(std::int64_t byteCount, std::int64_t groupSize) {
        return ZI3AudioDecodeError(MisalignedPayload{byteCount, groupSize});
    }
    static ZI3AudioDecodeError invalidPlaybackChannel(std::int64_t channel) {
        return ZI3AudioDecodeError(InvalidPlaybackChannel{channel});
    }
    static ZI3AudioDecodeError invalidSampleRate(double sampleRate) {
        return ZI3AudioDecodeError(InvalidSampleRate{sampleRate});
    }
    static ZI3AudioDecodeError invalidToneFrequency(double frequency) {
        return ZI3AudioDecodeError(InvalidToneFrequency{frequency});
    }
    static ZI3AudioDecodeError invalidToneLevel(double levelDBFS) {
        return ZI3AudioDecodeError(InvalidToneLevel{levelDBFS});
    }

    const Case& value() const noexcept { return m_value; }
    const std::string& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    // Case and values; a value that is not a number equals nothing.
    friend bool operator==(const ZI3AudioDecodeError& left, const ZI3AudioDecodeError& right) {
        return left.m_value == right.m_value;
    }

private:
    Case m_value;
    std::string m_description;
};
