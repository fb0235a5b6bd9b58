/*
 * Encodes and decodes ZI3IPCRequest as a tagged-union JSON value. The case names live in caseNames
 * and are picked through the CaseIndex enumerators. toJSON visits the held alternative and writes
 * its name with an object of its fields. fromJSON lets readCase find which name is present, then
 * switches on its position to rebuild the alternative from the payload. Cases whose payload is one
 * unnamed value wrap it with unlabelled, and encode and decode add the text step on top.
 */
#include "ZI3IPCRequest.h"

#include "ZI3TaggedUnionJSON.h"

#include <array>

namespace {

using namespace zi3::taggedunion;
using Request = ZI3IPCRequest;

// The JSON names of the cases, in the order the link declares them; the reader reports the position.
enum CaseIndex : std::size_t {
    // Each enumerator's value is the index of the same name in caseNames, so the two lists must
    // keep the same order and length.
    setSwitch,
    setExpression,
    testLights,
    setResetPresets,
    configureResetTrigger,
    updateToggleDefaults,
    restoreToggleDefaults,
    recallCurrentPreset,
    resetCurrentToggles,
    resetToggles,
    restartService,
    ping,
    getState,
    getPreset,
    setPreset,
    getCalibration,
    getAudioState,
    setCalibration,
    setDisplay,
};

// readCase returns the position of the matching name in this array, and fromJSON reads that
// position as a CaseIndex; reordering the array changes which case a name builds.
constexpr std::array<std::string_view, 19> caseNames = {
    "setSwitch",
    "setExpression",
    "testLights",
    "setResetPresets",
    "configureResetTrigger",
    "updateToggleDefaults",
    "restoreToggleDefaults",
    "recallCurrentPreset",
    "resetCurrentToggles",
    "resetToggles",
    "restartService",
    "ping",
    "getState",
    "getPreset",
    "setPreset",
    "getCalibration",
    "getAudioState",
    "setCalibration",
    "setDisplay",
};

// Wraps a single unnamed value as an object with one member under unlabelledKey, the same key
// fromJSON reads it back from.
JSON unlabelled(JSON payload) {
    return {{unlabelledKey, std::move(payload)}};
}

} // namespace

nlohmann::json ZI3IPCRequest::toJSON() const {
    // Overloaded takes one lambda per alternative. The name comes from the type, so the variant's
    // order of alternatives need not match caseNames.
    return std::visit(
        Overloaded{
            [](const SetSwitch& request) {
                return writeCase(caseNames[setSwitch],
                                 {{"index", request.index}, {"pressed", request.pressed}});
            },
            [](const SetExpression& request) {
                // finite keeps NaN and infinity out, since JSON numbers cannot hold them.
                return writeCase(caseNames[setExpression],
                                 {{"position", finite(request.position, "position")}});
            },
            [](const TestLights& request) {
                return writeCase(caseNames[testLights], {{"mask", request.mask}});
            },
            [](const RestoreToggleDefaults&) { return writeCase(caseNames[restoreToggleDefaults]); },
            [](const RecallCurrentPreset&) { return writeCase(caseNames[recallCurrentPreset]); },
            [](const ResetCurrentToggles&) { return writeCase(caseNames[resetCurrentToggles]); },
            [](const ResetToggles&) { return writeCase(caseNames[resetToggles]); },
            [](const RestartService&) { return writeCase(caseNames[restartService]); },
            [](const Ping&) { return writeCase(caseNames[ping]); },
            [](const GetState&) { return writeCase(caseNames[getState]); },
            [](const GetPreset&) { return writeCase(caseNames[getPreset]); },
            [](const GetCalibration&) { return writeCase(caseNames[getCalibration]); },
            [](const GetAudioState&) { return writeCase(caseNames[getAudioState]); },
            [](const SetCalibration& request) {
                return writeCase(caseNames[setCalibration], unlabelled(request.settings.toJSON()));
            },
            [](const SetDisplay& request) {
                return writeCase(caseNames[setDisplay], unlabelled(request.text));
            },
        },
        value);
}

ZI3IPCRequest ZI3IPCRequest::fromJSON(const nlohmann::json& json, std::string_view path) {
    // read.path is the path of the case's payload, and every error below is reported against it.
    const ReadCase read = readCase(json, caseNames, "ZI3IPCRequest", path);
    const JSON& payload = read.payload;
    switch (static_cast<CaseIndex>(read.index)) {
    case setSwitch:
        return SetSwitch{readInteger(payload, "index", read.path),
                         readBoolean(payload, "pressed", read.path)};
    case setExpression:
        return SetExpression{readNumber(payload, "position", read.path)};
    case testLights:
        return TestLights{readNarrowUnsigned<std::uint16_t>(payload, "mask", read.path)};
    case restoreToggleDefaults:
        return RestoreToggleDefaults{};
    case recallCurrentPreset:
        return RecallCurrentPreset{};
    case resetCurrentToggles:
        return ResetCurrentToggles{};
    case resetToggles:
        return ResetToggles{};
    case restartService:
        return RestartService{};
    case ping:
        return Ping{};
    case getState:
        return GetState{};
    case getPreset:
        return GetPreset{};
    case getCalibration:
        return GetCalibration{};
    case getAudioState:
        return GetAudioState{};
    case setCalibration:
        // The settings' own reader gets the child path under unlabelledKey, so its errors point
        // into the nested object.
        return SetCalibration{ZI3CalibrationSettings::fromJSON(member(payload, unlabelledKey, read.path),
                                                               childPath(read.path, unlabelledKey))};
    case setDisplay:
        return SetDisplay{readString(payload, unlabelledKey, read.path)};
    default:
        // FIXME: the preset and reset-trigger requests wait for the preset model on main.
        fail(read.path, "Unsupported request.");
    }
}

std::string ZI3IPCRequest::encode() const {
    return toJSON().dump(-1, ' ', false, JSON::error_handler_t::replace);
}

ZI3IPCRequest ZI3IPCRequest::decode(std::string_view document) {
    // The path is left at its default, the root.
    return fromJSON(parse(document));
}
