/*
 * Builds the English text of each decode error once, at construction, so what() only returns a
 * stored string. Integer fields are printed with std::to_string. Floating-point fields go through
 * a formatter that relies on std::to_chars without a precision, which gives the shortest digits
 * that read back the same value.
 */
#include "Audio/ZI3AudioDecodeError.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Fixed notation between 1e-4 and 2^53 (and for zero), always with a fractional part; scientific
// notation outside; the shortest digits that read back as the same value either way.
std::string describe(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const double magnitude = std::fabs(value);
    // Examples: -5 prints fixed as "-5" and gains ".0"; 0.5 stays "0.5"; 1e16 is at least 2^53 and
    // prints as "1e+16"; negative zero counts as zero and becomes "-0.0".
    const bool fixed = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 0x1p53);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // Fixed output of a whole number has no point, so one is added to keep a fractional part;
    // scientific text is left as it is.
    if (fixed && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string describe(const ZI3AudioDecodeError::Case& value) {
    using zi3::taggedunion::Overloaded;
    // Every lambda returns std::string (a literal plus a std::string), because std::visit needs
    // one return type for all alternatives.
    return std::visit(
        Overloaded{
            [](const ZI3AudioDecodeError::InvalidStreamCount& error) {
                return "audio stream count must be positive (received " + std::to_string(error.count) + ")";
            },
            [](const ZI3AudioDecodeError::MisalignedPayload& error) {
                return "alignment-2 payload has " + std::to_string(error.byteCount) +
                       " bytes; expected a multiple of " + std::to_string(error.groupSize);
            },
            [](const ZI3AudioDecodeError::InvalidPlaybackChannel& error) {
                return "playback channel must be 1 or 2 (received " + std::to_string(error.channel) + ")";
            },
            [](const ZI3AudioDecodeError::InvalidSampleRate& error) {
                return "sample rate must be positive (received " + describe(error.sampleRate) + ")";
            },
            [](const ZI3AudioDecodeError::InvalidToneFrequency& error) {
                return "tone frequency must be above zero and below Nyquist (received " +
                       describe(error.frequency) + ")";
            },
            [](const ZI3AudioDecodeError::InvalidToneLevel& error) {
                return "tone level must be in -120...0 dBFS (received " + describe(error.levelDBFS) + ")";
            },
        },
        value);
}

} // namespace

// m_value is declared before m_description, so it is initialised first and describe reads the
// stored case. If the members were reordered, describe would read an uninitialised variant.
ZI3AudioDecodeError::ZI3AudioDecodeError(Case value) : m_value(value), m_description(describe(m_value)) {}
