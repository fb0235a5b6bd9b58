/*
 * Checks the IPC requests and the server response that carry whole presets. Each request must
 * survive encode then decode unchanged, malformed preset payloads must make decode throw, and a
 * preset response must keep the preset and its id. An undeclared key or a preset that fails
 * validation rejects the whole request, not just the preset.
 */
#include "ZI3IPCRequest.h"
#include "ZI3IPCResponse.h"

#include <gtest/gtest.h>

namespace {

// Preset text taken from the factory preset's own JSON, spliced into hand-written request
// envelopes below.
std::string factoryPresetJSON() {
    return ZI3MIDIPreset::zi3FactoryDefault().toJSON().dump();
}

} // namespace

// The toggle-default update is tried with active both true and false, showing that the flag itself
// travels rather than falling back to a default.
TEST(IPCPresetMessages, RequestsCarryingPresetsAndTriggersSurviveWritingAndReading) {
    const std::vector<std::pair<std::string, ZI3IPCRequest>> rows = {
        {"setPreset", ZI3IPCRequest::SetPreset{ZI3MIDIPreset::defaultDynamic()}},
        {"updateToggleDefaults active",
         ZI3IPCRequest::UpdateToggleDefaults{ZI3MIDIPreset::genericToggleCC(), true}},
        {"updateToggleDefaults remembered",
         ZI3IPCRequest::UpdateToggleDefaults{ZI3MIDIPreset::genericToggleCC(), false}},
        {"setResetPresets empty", ZI3IPCRequest::SetResetPresets{}},
        {"setResetPresets two",
         ZI3IPCRequest::SetResetPresets{{ZI3MIDIPreset::zi3FactoryDefault(), ZI3MIDIPreset::blankDefault()}}},
        {"configureResetTrigger",
         ZI3IPCRequest::ConfigureResetTrigger{ZI3ResetTrigger(true, ZI3MIDIAction::note, 3, 60)}},
    };
    for (const auto& [name, request] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ZI3IPCRequest::decode(request.encode()), request);
    }
    // An empty list written as _0 reads back equal to a default-constructed SetResetPresets.
    EXPECT_EQ(ZI3IPCRequest::SetResetPresets{},
              std::get<ZI3IPCRequest::SetResetPresets>(
                  ZI3IPCRequest::decode(R"({"setResetPresets":{"_0":[]}})").value));
}

TEST(IPCPresetMessages, RequestsWithAnUnusablePresetDoNotRead) {
    // insert(1, ...) places an extra key right after the preset object's opening brace, so the
    // JSON stays well-formed and only the undeclared key is at fault.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"updateToggleDefaults without active",
         R"({"updateToggleDefaults":{"_0":)" + factoryPresetJSON() + "}}"},
        {"setPreset without a preset", R"({"setPreset":{}})"},
        {"setPreset with a null preset", R"({"setPreset":{"_0":null}})"},
        {"setPreset with an undeclared key",
         R"({"setPreset":{"_0":)" + factoryPresetJSON().insert(1, R"("colour":"red",)") + "}}"},
        {"setPreset with a preset that fails validation",
         R"({"setPreset":{"_0":{"version":1,"name":"","defaultChannel":1,"switches":[]}}})"},
        {"setResetPresets with an object for the list", R"({"setResetPresets":{"_0":{}}})"},
        {"configureResetTrigger without a type",
         R"({"configureResetTrigger":{"_0":{"enabled":true,"channel":1,"number":2}}})"},
    };
    for (const auto& [name, document] : rows) {
        SCOPED_TRACE(name);
        EXPECT_ANY_THROW(ZI3IPCRequest::decode(document));
    }
}

TEST(IPCPresetMessages, PresetResponseCarriesTheWholePreset) {
    const ZI3MIDIPreset preset = ZI3MIDIPreset::loopyProDefault();
    const ZI3ServerMessage message = ZI3ServerMessage::Response{ZI3IPCResponse::Preset{preset}};
    const auto read = ZI3ServerMessage::decode(message.encode());
    const auto& response = std::get<ZI3ServerMessage::Response>(read.value).response;
    const auto& carried = std::get<ZI3IPCResponse::Preset>(response.value).preset;
    EXPECT_EQ(carried, preset);
    // The id is checked on its own as well as through whole-preset equality.
    EXPECT_EQ(carried.id, preset.id);
    // The preset sits under the key preset, inside the response case object, inside the envelope's
    // _0.
    EXPECT_TRUE(message.toJSON()["response"]["_0"].contains("preset"));
}
