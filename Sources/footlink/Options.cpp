/*
 * Parses the service's command-line options into a preset and a few flags, and throws
 * ZI3PresetError on any word it does not accept. A first pass walks the words in order, rejecting
 * repeats and unknown options, and records each option's value. A second pass applies them:
 * --validate-preset loads and returns at once, otherwise --preset replaces the factory default,
 * calibration overrides go into the preset's expression settings, and the result is validated
 * before the save path and quiet flag are stored. The parsed values are only recorded; nothing is
 * loaded from or written to disk except through the preset loader.
 */
#include "Options.h"

#include "Preset/ZI3PresetError.h"

#include <charconv>
#include <map>
#include <set>
#include <string_view>

namespace {

constexpr std::string_view quietOption = "--quiet";
constexpr std::string_view invertExpressionOption = "--invert-expression";
constexpr std::string_view presetOption = "--preset";
constexpr std::string_view savePresetOption = "--save-preset";
constexpr std::string_view validatePresetOption = "--validate-preset";
constexpr std::string_view expressionMinimumOption = "--expression-min";
constexpr std::string_view expressionMaximumOption = "--expression-max";

// Decides whether the word after an option is consumed as its value; any option not listed here or
// handled as a flag is unknown.
bool takesValue(std::string_view word) {
    return word == presetOption || word == savePresetOption || word == validatePresetOption ||
           word == expressionMinimumOption || word == expressionMaximumOption;
}

// A decimal integer with an optional "+" or "-" in front and nothing else; out of range or not a
// number gives nothing.
std::optional<std::int64_t> rawPedalValue(std::string_view text) {
    // Examples: "+65535" gives 65535, "-0" gives 0, "-5" gives -5 and is then rejected, "65536" is
    // rejected, and "1e3" or "" fail the digit check.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    // A digit string too long for int64 makes from_chars report an error, so it is rejected rather
    // than wrapped.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

// Wraps the parse so that the error message names the option whose value was bad.
std::int64_t requireRawPedalValue(std::string_view option, const std::string& text) {
    const auto value = rawPedalValue(text);
    if (!value) {
        throw ZI3PresetError(std::string(option) + " requires an integer from 0 to 65535");
    }
    return *value;
}

ZI3MIDIPreset loadPreset(const std::string& path) {
    return ZI3MIDIPreset::load(std::filesystem::path(path));
}

} // namespace

// The factory default stays the preset unless --preset or --validate-preset replaces it.
Options::Options(const std::vector<std::string>& arguments) : preset(ZI3MIDIPreset::zi3FactoryDefault()) {
    std::set<std::string, std::less<>> seen;
    std::map<std::string, std::string, std::less<>> values;
    for (std::size_t position = 0; position < arguments.size();) {
        const std::string& word = arguments[position];
        // Only option words enter `seen`; values are skipped by the step of two, so two options
        // may share a value, but "--quiet --quiet" throws.
        if (!seen.insert(word).second) {
            throw ZI3PresetError("Repeated option: " + word);
        }
        if (word == quietOption || word == invertExpressionOption) {
            position += 1;
        } else if (takesValue(word)) {
            // An empty next word or one starting with "--" counts as a missing value, so "--preset
            // --quiet" throws instead of loading a file named "--quiet".
            const bool hasValue = position + 1 < arguments.size() && !arguments[position + 1].empty() &&
                                  !arguments[position + 1].starts_with("--");
            if (!hasValue) {
                throw ZI3PresetError(word + " requires a value; use --help");
            }
            values[word] = arguments[position + 1];
            position += 2;
        } else {
            throw ZI3PresetError("Unknown option: " + word + "; use --help");
        }
    }

    if (const auto validated = values.find(validatePresetOption); validated != values.end()) {
        // `seen` holds only option words, so any other option given alongside makes the count
        // exceed one.
        if (seen.size() != 1) {
            throw ZI3PresetError("--validate-preset must be used on its own");
        }
        preset = loadPreset(validated->second);
        validationOnly = true;
        return;
    }

    if (const auto given = values.find(presetOption); given != values.end()) {
        preset = loadPreset(given->second);
    }

    // Calibration runs after --preset, so the overrides apply to the loaded preset rather than to
    // the factory default.
    const bool calibrates = seen.contains(expressionMinimumOption) ||
                            seen.contains(expressionMaximumOption) || seen.contains(invertExpressionOption);
    if (calibrates) {
        if (!preset.expression) {
            throw ZI3PresetError("This preset disables expression; add its expression configuration before "
                                 "overriding calibration");
        }
        if (const auto minimum = values.find(expressionMinimumOption); minimum != values.end()) {
            preset.expression->rawMinimum = requireRawPedalValue(expressionMinimumOption, minimum->second);
        }
        if (const auto maximum = values.find(expressionMaximumOption); maximum != values.end()) {
            preset.expression->rawMaximum = requireRawPedalValue(expressionMaximumOption, maximum->second);
        }
        // The option can only turn inversion on: a preset that is already inverted stays so.
        preset.expression->inverted = preset.expression->inverted || seen.contains(invertExpressionOption);
    }

    // Runs after the overrides so that the edited calibration is checked together with the rest of
    // the preset.
    preset.validate();

    if (const auto save = values.find(savePresetOption); save != values.end()) {
        saveURL = std::filesystem::path(save->second);
    }
    quiet = seen.contains(quietOption);
}
