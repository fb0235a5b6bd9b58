/*
 * Turns the connection state into display text and into the link's tagged-union JSON, reads it
 * back, and compares two states. Writing and reading share one table of case names whose positions
 * must match the variant's alternatives: toJSON writes the name at an alternative's position, and
 * readCase's index is mapped back by the same position.
 */
#include "Link/ZI3ConnectionState.h"

#include "Text/UnicodeText.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <array>

namespace {

using namespace zi3::taggedunion;

// Reordering these names or the variant's alternatives without the other breaks the round trip
// between toJSON and fromJSON.
constexpr std::array<std::string_view, 4> caseNames = {"disconnected", "connecting", "connected", "error"};

} // namespace

std::string ZI3ConnectionState::statusDescription() const {
    return std::visit(Overloaded{
                          [](const Disconnected&) { return std::string("Disconnected"); },
                          [](const Connecting&) { return std::string("Connecting..."); },
                          [](const Connected& state) {
                              // Firmware 13 reads "Connected (Firmware v13)".
                              return "Connected (Firmware v" + std::to_string(state.firmware) + ")";
                          },
                          [](const Error& state) { return "Error: " + state.text; },
                      },
                      value);
}

nlohmann::json ZI3ConnectionState::toJSON() const {
    return std::visit(Overloaded{
                          [](const Disconnected&) { return writeCase(caseNames[0]); },
                          [](const Connecting&) { return writeCase(caseNames[1]); },
                          [](const Connected& state) {
                              // Firmware 13 is written as {"connected":{"firmware":13}}.
                              return writeCase(caseNames[2], {{"firmware", state.firmware}});
                          },
                          [](const Error& state) {
                              // The text has no label, so it sits under "_0":
                              // {"error":{"_0":"text"}}.
                              return writeCase(caseNames[3], {{unlabelledKey, state.text}});
                          },
                      },
                      value);
}

ZI3ConnectionState ZI3ConnectionState::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::TaggedUnionCase read = readCase(value, "ZI3ConnectionState", caseNames);
    switch (read.caseIndex) {
    case 0:
        return disconnected();
    case 1:
        return connecting();
    case 2:
        return connected(read.payload.integer("firmware"));
    // readCase gives only positions in caseNames, so the index left here is 3, the error case.
    default:
        return error(read.payload.string(unlabelledKey));
    }
}

ZI3ConnectionState ZI3ConnectionState::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}

bool operator==(const ZI3ConnectionState& left, const ZI3ConnectionState& right) {
    // Equal indices make the std::get calls on the right side below unable to throw.
    if (left.value.index() != right.value.index()) {
        return false;
    }
    if (const auto* connected = std::get_if<ZI3ConnectionState::Connected>(&left.value)) {
        return connected->firmware == std::get<ZI3ConnectionState::Connected>(right.value).firmware;
    }
    if (const auto* error = std::get_if<ZI3ConnectionState::Error>(&left.value)) {
        // A precomposed "é" thus equals "e" followed by a combining acute accent.
        return zi3::unicode::canonicallyEquivalent(error->text,
                                                   std::get<ZI3ConnectionState::Error>(right.value).text);
    }
    // Disconnected and Connecting carry no values, so the same case is enough.
    return true;
}
