/*
 * Checks ZI3TelemetryEvent against its JSON form: an object with one key naming the case, holding
 * an object payload. The tests decode each case, send each case through toJSON and back through
 * fromJSON, refuse malformed payloads, and refuse to encode a pedal position that is not finite.
 * Decoding goes through nlohmann::json::parse rather than the strict parser, and failures are read
 * through failureOf and keyCount.
 */
#include "Link/ZI3TelemetryEvent.h"
#include "LinkMessageTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace linkmessages;
using Event = ZI3TelemetryEvent;

// Parses with the plain nlohmann parser, so only the event decoder's own checks are exercised.
Event decode(const std::string& json) {
    return Event::fromJSON(nlohmann::json::parse(json));
}

// Unknown keys inside a payload or beside the case key are ignored, and a position of 1 reads as
// 1.0. sourceIndex may be absent or null for nothing, and stateChanged and operationFailed wrap
// their value under "_0".
TEST(TelemetryEvent, ReadsEveryCaseAndWhatItMayIgnore) {
    struct Case {
        std::string json;
        Event expected;
    };
    const Case cases[] = {
        {R"({"switchEvent":{"index":3,"pressed":true,"lightOn":true}})", Event::SwitchEvent{3, true, true}},
        {R"({"switchEvent":{"index":3,"pressed":true,"lightOn":false,"x":1}})",
         Event::SwitchEvent{3, true, false}},
        {R"({"pedalEvent":{"raw":512,"position":1,"midiValue":127}})", Event::PedalEvent{512, 1.0, 127}},
        {R"({"pedalEvent":{"raw":512,"position":0.5,"midiValue":64}})", Event::PedalEvent{512, 0.5, 64}},
        {R"({"stateChanged":{"_0":{"connected":{"firmware":13}}}})",
         Event::StateChanged{ZI3ConnectionState::connected(13)}},
        {R"({"stateChanged":{"_0":{"disconnected":{}}}})",
         Event::StateChanged{ZI3ConnectionState::disconnected()}},
        {R"({"midiDispatched":{"bytes":[176,20,127],"description":"x"}})",
         Event::MIDIDispatched{{176, 20, 127}, "x", std::nullopt}},
        {R"({"midiDispatched":{"bytes":[176,20,127],"description":"x","sourceIndex":null}})",
         Event::MIDIDispatched{{176, 20, 127}, "x", std::nullopt}},
        {R"({"midiDispatched":{"bytes":[],"description":"x","sourceIndex":0}})",
         Event::MIDIDispatched{{}, "x", 0}},
        {R"({"togglesReset":{}})", Event::TogglesReset{}},
        {R"({"togglesReset":{"x":[]},"other":1})", Event::TogglesReset{}},
        {R"({"operationFailed":{"_0":"MIDI output failed: gone"}})",
         Event::OperationFailed{"MIDI output failed: gone"}},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(decode(row.json), row.expected) << row.json;
    }
}

// Every case must decode back to an equal event, including non-ASCII text, an empty failure text
// and a negative raw value. An absent sourceIndex is left out of the output rather than written as
// null, and togglesReset writes an empty object.
TEST(TelemetryEvent, EveryCaseTravelsUnchangedAndAnAbsentSourceIsNotWritten) {
    const Event events[] = {
        Event::SwitchEvent{9, false, true},
        Event::PedalEvent{-4, 0.125, 255},
        Event::StateChanged{ZI3ConnectionState::error("Gerät getrennt")},
        Event::MIDIDispatched{{192, 5}, "PC 5 ch 1 → Mac", 4},
        Event::MIDIDispatched{{144, 60, 100}, "Note On", std::nullopt},
        Event::TogglesReset{},
        Event::OperationFailed{""},
    };
    for (const Event& event : events) {
        const nlohmann::json written = event.toJSON();
        // dump() shows the written form when the comparison fails.
        EXPECT_EQ(Event::fromJSON(written), event) << written.dump();
    }
    const nlohmann::json withoutSource =
        Event(Event::MIDIDispatched{{176, 20, 127}, "x", std::nullopt}).toJSON();
    EXPECT_FALSE(withoutSource["midiDispatched"].contains("sourceIndex"));
    EXPECT_EQ(Event(Event::TogglesReset{}).toJSON(), nlohmann::json::parse(R"({"togglesReset":{}})"));
}

// Each row must fail to decode. The failure text is compared only where description is set, which
// is just the two rows about the number of case keys.
TEST(TelemetryEvent, RefusesMalformedForms) {
    struct Case {
        const char* shows;
        std::string json;
        std::optional<std::string> description; // nothing: any decoding failure
    };
    // The first three rows show that midiValue and every byte are refused outside 0 to 255.
    const Case cases[] = {
        {"a MIDI value of 256", R"({"pedalEvent":{"raw":512,"position":1,"midiValue":256}})", std::nullopt},
        {"a negative MIDI value", R"({"pedalEvent":{"raw":512,"position":1,"midiValue":-1}})", std::nullopt},
        {"a byte of 256", R"({"midiDispatched":{"bytes":[176,256],"description":"x"}})", std::nullopt},
        {"a fractional source", R"({"midiDispatched":{"bytes":[],"description":"x","sourceIndex":1.5}})",
         std::nullopt},
        {"a text for the source", R"({"midiDispatched":{"bytes":[],"description":"x","sourceIndex":"1"}})",
         std::nullopt},
        {"no bytes", R"({"midiDispatched":{"description":"x"}})", std::nullopt},
        {"a switch event without lightOn", R"({"switchEvent":{"index":3,"pressed":true}})", std::nullopt},
        {"a case holding an array", R"({"togglesReset":[]})", std::nullopt},
        {"two cases", R"({"togglesReset":{},"pedalEvent":{"raw":0,"position":0,"midiValue":0}})", keyCount},
        {"a failure text that is a number", R"({"operationFailed":{"_0":1}})", std::nullopt},
        {"a state change to no state", R"({"stateChanged":{"_0":{}}})", keyCount},
    };
    for (const Case& row : cases) {
        const auto failure = failureOf([&] { decode(row.json); });
        // ASSERT stops the test at the first row that decodes, so later rows are not reached.
        ASSERT_TRUE(failure.has_value()) << row.shows;
        if (row.description) {
            EXPECT_EQ(*failure, *row.description) << row.shows;
        }
    }
}

// Encoding throws ZI3EncodingError for an infinite or NaN position, since JSON numbers have no
// form for either.
TEST(TelemetryEvent, PositionThatIsNotFiniteCannotBeWritten) {
    EXPECT_THROW(Event(Event::PedalEvent{0, std::numeric_limits<double>::infinity(), 0}).toJSON(),
                 ZI3EncodingError);
    EXPECT_THROW(Event(Event::PedalEvent{0, std::numeric_limits<double>::quiet_NaN(), 0}).toJSON(),
                 ZI3EncodingError);
}

} // namespace
