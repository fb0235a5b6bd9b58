#pragma once

#include "JSON/JSONEnumeration.h"
#include <array>
#include <string_view>
#include <utility>

// The enumerations of a switch assignment. Each case has a fixed JSON text (zi3::jsonText and
// zi3::fromJSONText); the colours and outputs also have a menu label and a list of all cases.

enum class ZI3MIDIAction {
    cc,            // control change
    programChange, // program change, sent on press only
    note,          // Note On and Note Off
};

enum class ZI3SwitchBehavior {
    momentary, // on while held
    toggle,    // each press flips between on and off
};

enum class ZI3SwitchColor { red, orange, yellow, green, cyan, purple };

enum class ZI3MIDIOutput {
    mac,  // the service's virtual MIDI source on the computer
    din,  // the controller's DIN MIDI output
    both, // both destinations
};

template <>
struct zi3::JSONEnumeration<ZI3MIDIAction> {
    static constexpr std::string_view typeName = "ZI3MIDIAction";
    static constexpr std::array<std::pair<std::string_view, ZI3MIDIAction>, 3> cases{{
        {"cc", ZI3MIDIAction::cc},
        {"programChange", ZI3MIDIAction::programChange},
        {"note", ZI3MIDIAction::note},
    }};
};

template <>
struct zi3::JSONEnumeration<ZI3SwitchBehavior> {
    static constexpr std::string_view typeName = "ZI3SwitchBehavior";
    static constexpr std::array<std::pair<std::string_view, ZI3SwitchBehavior>, 2> cases{{
        {"momentary", ZI3SwitchBehavior::momentary},
        {"toggle", ZI3SwitchBehavior::toggle},
    }};
};

template <>
struct zi3::JSONEnumeration<ZI3SwitchColor> {
    static constexpr std::string_view typeName = "ZI3SwitchColor";
    static constexpr std::array<std::pair<std::string_view, ZI3SwitchColor>, 6> cases{{
        {"red", ZI3SwitchColor::red},
        {"orange", ZI3SwitchColor::orange},
        {"yellow", ZI3SwitchColor::yellow},
        {"green", ZI3SwitchColor::green},
        {"cyan", ZI3SwitchColor::cyan},
        {"purple", ZI3SwitchColor::purple},
    }};
};

template <>
struct zi3::JSONEnumeration<ZI3MIDIOutput> {
    static constexpr std::string_view typeName = "ZI3MIDIOutput";
    static constexpr std::array<std::pair<std::string_view, ZI3MIDIOutput>, 3> cases{{
        {"mac", ZI3MIDIOutput::mac},
        {"din", ZI3MIDIOutput::din},
        {"both", ZI3MIDIOutput::both},
    }};
};

namespace zi3 {

// Every colour in menu order.
inline constexpr std::array<ZI3SwitchColor, 6> allSwitchColors{
    ZI3SwitchColor::red,   ZI3SwitchColor::orange, ZI3SwitchColor::yellow,
    ZI3SwitchColor::green, ZI3SwitchColor::cyan,   ZI3SwitchColor::purple,
};

// Every output in menu order.
inline constexpr std::array<ZI3MIDIOutput, 3> allMIDIOutputs{ZI3MIDIOutput::mac, ZI3MIDIOutput::din,
                                                             ZI3MIDIOutput::both};

// The menu label: "Red", "Orange", "Yellow", "Green", "Cyan", "Purple".
constexpr std::string_view label(ZI3SwitchColor color) noexcept {
    switch (color) {
    case ZI3SwitchColor::red:
        return "Red";
    case ZI3SwitchColor::orange:
        return "Orange";
    case ZI3SwitchColor::yellow:
        return "Yellow";
    case ZI3SwitchColor::green:
        return "Green";
    case ZI3SwitchColor::cyan:
        return "Cyan";
    case ZI3SwitchColor::purple:
        return "Purple";
    }
    return {};
}

// The menu label: "Mac", "MIDI OUT", "Both".
constexpr std::string_view label(ZI3MIDIOutput output) noexcept {
    switch (output) {
    case ZI3MIDIOutput::mac:
        return "Mac";
    case ZI3MIDIOutput::din:
        return "MIDI OUT";
    case ZI3MIDIOutput::both:
        return "Both";
    }
    return {};
}

} // namespace zi3
