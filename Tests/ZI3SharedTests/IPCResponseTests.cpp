/*
 * Checks ZI3ServerMessage, the envelope the service sends back: a response case or a telemetry
 * case, each wrapping its payload under _0. The tests pin exact JSON forms, round-trip every
 * response case, show which extra members are ignored and which malformed forms are refused, and
 * check that a NaN in a status makes encoding throw.
 */
#include "Link/ZI3IPCResponse.h"
#include "LinkMessageTestSupport.h"

#include "JSON/JSONWriting.h"
#include <gtest/gtest.h>

namespace {

using namespace linkmessages;
using Response = ZI3IPCResponse;
using Message = ZI3ServerMessage;

// Every field gets a distinct non-default value, so a field dropped or swapped in a round trip
// shows up as a mismatch.
OstrelAudioStatus sampleStatus() {
    OstrelAudioStatus status;
    status.ready = true;
    status.profileID = 2;
    status.sampleRate = 48000;
    status.clients = 1;
    status.inputPeak = 0.5;
    status.outputPeak = 0.25;
    status.inputMissing = 3;
    status.outputMissing = 4;
    status.usbErrors = 5;
    status.pitchHz = 440.0;
    return status;
}

// Each row is checked twice: its encoding against the fixed text, and the decoded message's JSON
// against the parsed expected text.
TEST(ServerMessage, FramePayloadsHaveTheirFixedForms) {
    struct Case {
        Message message;
        std::string json;
    };
    const Case cases[] = {
        {Message::Response{Response::Pong{}}, R"({"response":{"_0":{"pong":{}}}})"},
        {Message::Response{Response::Success{}}, R"({"response":{"_0":{"success":{}}}})"},
        {Message::Response{Response::error("Invalid request payload")},
         R"({"response":{"_0":{"error":{"_0":"Invalid request payload"}}}})"},
        {Message::Response{Response::error("")}, R"({"response":{"_0":{"error":{"_0":""}}}})"},
        {Message::Response{Response::State{ZI3ConnectionState::connected(13)}},
         R"({"response":{"_0":{"state":{"_0":{"connected":{"firmware":13}}}}}})"},
        {Message::Response{Response::Calibration{{40, 613, false}}},
         R"({"response":{"_0":{"calibration":{"_0":{"rawMinimum":40,"rawMaximum":613,"inverted":false}}}}})"},
        {Message::Telemetry{ZI3TelemetryEvent::TogglesReset{}},
         R"({"telemetry":{"_0":{"togglesReset":{}}}})"},
    };
    for (const Case& row : cases) {
        EXPECT_TRUE(sameJSON(row.message.encode(), row.json))
            << row.json << " written as " << row.message.encode();
        EXPECT_EQ(Message::decode(row.message.encode()).toJSON(), nlohmann::json::parse(row.json))
            << row.json;
    }
}

// The variant index is compared as well as the JSON, so a response that decodes into another case
// with the same JSON shape is still caught.
TEST(ServerMessage, EveryResponseCaseTravelsUnchanged) {
    const ZI3MIDIPreset preset = ZI3MIDIPreset::defaultDynamic();
    const Response responses[] = {
        Response::Pong{},
        Response::State{ZI3ConnectionState::error("Lost")},
        Response::Preset{preset},
        Response::Calibration{{613, 40, true}},
        Response::AudioState{sampleStatus()},
        Response::Success{},
        Response::error("Switch index must be 1 to 9"),
    };
    for (const Response& response : responses) {
        const Message read = Message::decode(Message(Message::Response{response}).encode());
        const auto* envelope = std::get_if<Message::Response>(&read.value);
        ASSERT_NE(envelope, nullptr);
        EXPECT_EQ(envelope->response.value.index(), response.value.index());
        EXPECT_EQ(envelope->response.toJSON(), response.toJSON());
    }
    // The preset and the audio status are also compared as values, beyond JSON equality, and the
    // preset id is checked on its own.
    const Message read = Message::decode(Message(Message::Response{Response::Preset{preset}}).encode());
    const auto& carried =
        std::get<Response::Preset>(std::get<Message::Response>(read.value).response.value).preset;
    EXPECT_EQ(carried, preset);
    EXPECT_EQ(carried.id, preset.id);
    const Message statusMessage =
        Message::decode(Message(Message::Response{Response::AudioState{sampleStatus()}}).encode());
    const auto& status =
        std::get<Response::AudioState>(std::get<Message::Response>(statusMessage.value).response.value)
            .status;
    EXPECT_EQ(status, sampleStatus());
}

// Unknown members are skipped inside the case, beside the case and beside the envelope, such as
// sequence. fromJSON on a response also reads a bare case without the envelope.
TEST(ServerMessage, ReadsWhatItMayIgnore) {
    const char* cases[] = {
        R"({"response":{"_0":{"pong":{"x":1}}}})",
        R"({"response":{"_0":{"pong":{},"x":true}}})",
        R"({"response":{"_0":{"pong":{}},"extra":1},"sequence":4})",
    };
    for (const char* json : cases) {
        const Message read = Message::decode(json);
        const auto* envelope = std::get_if<Message::Response>(&read.value);
        ASSERT_NE(envelope, nullptr) << json;
        EXPECT_TRUE(std::holds_alternative<Response::Pong>(envelope->response.value)) << json;
    }
    EXPECT_TRUE(std::holds_alternative<Response::Pong>(
        Response::fromJSON(nlohmann::json::parse(R"({"pong":{}})")).value));
}

TEST(ServerMessage, RefusesMalformedFormsWithTheirTexts) {
    // An empty name makes the preset fail validation with the exact text expected below.
    nlohmann::json invalidPreset = ZI3MIDIPreset::defaultStatic().toJSON();
    invalidPreset["name"] = "";
    struct Case {
        const char* shows;
        std::string json;
        std::optional<std::string> description; // nothing: any decoding failure
    };
    const Case cases[] = {
        {"an envelope without a response case", R"({"response":{"_0":{}}})", keyCount},
        {"two response cases", R"({"response":{"_0":{"pong":{},"success":{}}}})", keyCount},
        {"a response case in another letter case", R"({"response":{"_0":{"Pong":{}}}})", keyCount},
        {"a bare response, no envelope", R"({"pong":{}})", keyCount},
        {"both envelope cases", R"({"response":{"_0":{"pong":{}}},"telemetry":{"_0":{"togglesReset":{}}}})",
         keyCount},
        {"a response case holding null", R"({"response":{"_0":{"pong":null}}})", std::nullopt},
        {"a response case holding true", R"({"response":{"_0":{"pong":true}}})", std::nullopt},
        {"an error text not inside an object", R"({"response":{"_0":{"error":"Service unavailable"}}})",
         std::nullopt},
        {"an error without its text", R"({"response":{"_0":{"error":{}}}})", std::nullopt},
        {"an envelope without _0", R"({"response":{"pong":{}}})", std::nullopt},
        {"a preset response whose preset is not valid",
         R"({"response":{"_0":{"preset":{"_0":)" + zi3::writeJSON(invalidPreset) + "}}}}",
         "Preset name must not be empty"},
        {"a state that is not a connection state", R"({"response":{"_0":{"state":{"_0":{"connected":{}}}}}})",
         std::nullopt},
        {"an audio status without usbErrors",
         R"({"response":{"_0":{"audioState":{"_0":{"ready":true,"profileID":0,"sampleRate":48000,"clients":0,)"
         R"("inputPeak":0,"outputPeak":0,"inputMissing":0,"outputMissing":0}}}}})",
         std::nullopt},
    };
    // Rows with a description must fail with exactly that text; the rest only need decoding to
    // fail.
    for (const Case& row : cases) {
        const auto failure = failureOf([&] { Message::decode(row.json); });
        ASSERT_TRUE(failure.has_value()) << row.shows;
        if (row.description) {
            EXPECT_EQ(*failure, *row.description) << row.shows;
        }
    }
    // A well-formed error response decodes without any failure, because the error text is data,
    // not a decoding problem.
    EXPECT_TRUE(failureOf([] { Message::decode(R"({"response":{"_0":{"error":{"_0":"x"}}}})"); }) ==
                std::nullopt);
}

// A NaN peak has no JSON number form, so encoding the whole message throws ZI3EncodingError.
TEST(ServerMessage, ResponseWithANumberJSONCannotCarryIsNotWritten) {
    OstrelAudioStatus status = sampleStatus();
    status.inputPeak = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(Message(Message::Response{Response::AudioState{status}}).encode(), ZI3EncodingError);
}

} // namespace
