/*
 * Checks ZI3ResetTrigger, which matches 32-bit MIDI words against a configured message kind,
 * channel and number and maps a match to a reset target. The tests also cover its JSON form and
 * its range validation. A word packs the message type in the top nibble, a group in the next, then
 * the status byte and two data bytes. For example, 0x20BF6F7F is type 2, group 0, control change
 * on channel 16, controller 111, value 127. The last test checks that reset targets compare and
 * hash well enough to key sets.
 */
#include "MIDI/ZI3ResetTrigger.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace {

using Target = std::optional<ZI3ToggleResetTarget>;

// The trigger used throughout: enabled, control change 111 on channel 16.
const ZI3ResetTrigger resetCC16(true, ZI3MIDIAction::cc, 16, 111);

} // namespace

TEST(ResetTrigger, WordsMatchOnlyTheTriggersMessage) {
    struct Case {
        const char* shows;
        ZI3ResetTrigger trigger;
        std::uint32_t word;
        Target target;
    };
    const ZI3ResetTrigger programSeven(true, ZI3MIDIAction::programChange, 1, 7);
    const ZI3ResetTrigger noteSixty(true, ZI3MIDIAction::note, 1, 60);
    // For control change, the value picks the target: 127 resets all, 1 to 126 reset that preset,
    // and 0 matches nothing. Program change and note on reset all, while a note on with velocity 0
    // or a note off does not match. Only type 2 words match, the group is ignored, and a data byte
    // with its top bit set never matches.
    const Case cases[] = {
        {"control change value 127 resets all", resetCC16, 0x20BF6F7F, ZI3ToggleResetAll{}},
        {"control change value 5 resets preset 5", resetCC16, 0x20BF6F05, ZI3ToggleResetPreset{5}},
        {"control change value 1 resets preset 1", resetCC16, 0x20BF6F01, ZI3ToggleResetPreset{1}},
        {"control change value 126 resets preset 126", resetCC16, 0x20BF6F7E, ZI3ToggleResetPreset{126}},
        {"control change value 0 does nothing", resetCC16, 0x20BF6F00, std::nullopt},
        {"another channel", resetCC16, 0x20BE6F7F, std::nullopt},
        {"another controller", resetCC16, 0x20BF6E7F, std::nullopt},
        {"any group", resetCC16, 0x25BF6F7F, ZI3ToggleResetAll{}},
        {"a note on the trigger's channel and number", resetCC16, 0x209F6F7F, std::nullopt},
        {"message type 4", resetCC16, 0x40BF6F7F, std::nullopt},
        {"message type 1", resetCC16, 0x10BF6F7F, std::nullopt},
        {"second data byte of 0x80 or more", resetCC16, 0x20BF6FFF, std::nullopt},
        {"first data byte of 0x80 or more", resetCC16, 0x20BFEF7F, std::nullopt},
        {"program change resets all", programSeven, 0x20C00700, ZI3ToggleResetAll{}},
        {"another program", programSeven, 0x20C00800, std::nullopt},
        {"a control change with the program's number", programSeven, 0x20B0077F, std::nullopt},
        {"note on resets all", noteSixty, 0x20903C40, ZI3ToggleResetAll{}},
        {"note on with velocity 0", noteSixty, 0x20903C00, std::nullopt},
        {"note off", noteSixty, 0x20803C40, std::nullopt},
        {"disabled", ZI3ResetTrigger(false, ZI3MIDIAction::cc, 16, 111), 0x20BF6F7F, std::nullopt},
        {"channel out of range", ZI3ResetTrigger(true, ZI3MIDIAction::cc, 17, 111), 0x20BF6F7F, std::nullopt},
        {"channel 0 never matches channel 16", ZI3ResetTrigger(true, ZI3MIDIAction::cc, 0, 111), 0x20BF6F7F,
         std::nullopt},
        {"number out of range", ZI3ResetTrigger(true, ZI3MIDIAction::cc, 16, 239), 0x20BF6F7F, std::nullopt},
        {"number -1", ZI3ResetTrigger(true, ZI3MIDIAction::cc, 1, -1), 0x20B07F7F, std::nullopt},
    };
    // target and matches must agree: a word matches exactly when it yields a target.
    for (const Case& row : cases) {
        EXPECT_EQ(row.trigger.target(row.word), row.target) << row.shows;
        EXPECT_EQ(row.trigger.matches(row.word), row.target.has_value()) << row.shows;
    }
}

TEST(ResetTrigger, DisabledTriggerMatchesNoWord) {
    const ZI3ResetTrigger disabled(false, ZI3MIDIAction::cc, 16, 111);
    // Walks every channel-message status from 0x80 to 0xEF with controller 111 and four values;
    // none may match once the trigger is disabled.
    for (std::uint32_t status = 0x80; status <= 0xEF; ++status) {
        for (const std::uint32_t value : {0u, 1u, 64u, 127u}) {
            const std::uint32_t word = 0x20000000 | (status << 16) | (111u << 8) | value;
            EXPECT_FALSE(disabled.matches(word)) << std::hex << word;
        }
    }
}

TEST(ResetTrigger, ValidateChecksChannelAndNumber) {
    struct Case {
        std::int64_t channel;
        std::int64_t number;
        bool valid;
    };
    // Channel must be 1 to 16 and number 0 to 127; each row sits just inside or just outside one
    // of these bounds.
    const Case cases[] = {{1, 0, true},   {16, 127, true}, {0, 0, false},
                          {17, 0, false}, {1, -1, false},  {1, 128, false}};
    for (const Case& row : cases) {
        const ZI3ResetTrigger trigger(true, ZI3MIDIAction::note, row.channel, row.number);
        if (row.valid) {
            EXPECT_NO_THROW(trigger.validate()) << row.channel << " " << row.number;
            continue;
        }
        try {
            trigger.validate();
            ADD_FAILURE() << row.channel << " " << row.number << " passed";
        } catch (const ZI3PresetError& error) {
            EXPECT_STREQ(error.what(), "Reset MIDI channel must be 1\u201316; number must be 0\u2013127.");
        }
    }
}

// fromJSON needs all four keys with exact types: a boolean, a type string in its exact case, and
// integer channel and number. Other keys are ignored and ranges are left to validate. Any missing
// or mistyped key, or a value that is not an object, throws ZI3DecodingError.
TEST(ResetTrigger, JSONFormReadsTheFourKeysAndIgnoresOthers) {
    struct Case {
        const char* shows;
        std::string text;
        std::optional<ZI3ResetTrigger> trigger;
    };
    const Case cases[] = {
        {"the example", R"({"enabled":true,"type":"cc","channel":16,"number":111})", resetCC16},
        {"unknown keys are ignored", R"({"enabled":false,"type":"note","channel":3,"number":64,"extra":1})",
         ZI3ResetTrigger(false, ZI3MIDIAction::note, 3, 64)},
        {"ranges are not checked when reading",
         R"({"enabled":true,"type":"programChange","channel":0,"number":500})",
         ZI3ResetTrigger(true, ZI3MIDIAction::programChange, 0, 500)},
        {"number missing", R"({"enabled":true,"type":"cc","channel":16})", std::nullopt},
        {"enabled missing", R"({"type":"cc","channel":16,"number":1})", std::nullopt},
        {"enabled null", R"({"enabled":null,"type":"cc","channel":16,"number":1})", std::nullopt},
        {"enabled as a number", R"({"enabled":1,"type":"cc","channel":16,"number":1})", std::nullopt},
        {"type in another case", R"({"enabled":true,"type":"CC","channel":16,"number":1})", std::nullopt},
        {"type not a string", R"({"enabled":true,"type":0,"channel":16,"number":1})", std::nullopt},
        {"channel as a boolean", R"({"enabled":true,"type":"cc","channel":true,"number":1})", std::nullopt},
        {"channel as text", R"({"enabled":true,"type":"cc","channel":"16","number":1})", std::nullopt},
        {"number with a fraction", R"({"enabled":true,"type":"cc","channel":16,"number":1.5})", std::nullopt},
        {"not an object", R"([true,"cc",16,1])", std::nullopt},
    };
    for (const Case& row : cases) {
        const nlohmann::json json = zi3::parseJSON(row.text);
        if (row.trigger) {
            EXPECT_EQ(ZI3ResetTrigger::fromJSON(json), *row.trigger) << row.shows;
        } else {
            EXPECT_THROW(ZI3ResetTrigger::fromJSON(json), ZI3DecodingError) << row.shows;
        }
    }
}

TEST(ResetTrigger, JSONFormWritesTheFourKeysAndReadsBack) {
    const ZI3ResetTrigger triggers[] = {resetCC16, ZI3ResetTrigger(false, ZI3MIDIAction::programChange, 2, 0),
                                        ZI3ResetTrigger(true, ZI3MIDIAction::note, 1, 60)};
    for (const ZI3ResetTrigger& trigger : triggers) {
        const nlohmann::json json = trigger.toJSON();
        // toJSON writes exactly four keys, and reading them back gives an equal trigger.
        EXPECT_EQ(json.size(), 4u);
        EXPECT_EQ(ZI3ResetTrigger::fromJSON(json), trigger);
    }
    EXPECT_EQ(resetCC16.toJSON(),
              nlohmann::json::parse(R"({"enabled":true,"type":"cc","channel":16,"number":111})"));
    EXPECT_EQ(ZI3ResetTrigger(false, ZI3MIDIAction::programChange, 2, 0).toJSON().at("type"),
              "programChange");
}

TEST(ToggleResetTarget, ServesAsKeyOfMapsAndSets) {
    const std::set<ZI3ToggleResetTarget> ordered{ZI3ToggleResetAll{}, ZI3ToggleResetPreset{2},
                                                 ZI3ToggleResetPreset{1}, ZI3ToggleResetPreset{2}};
    // The duplicate preset 2 collapses, leaving three ordered keys; the hashed set likewise keeps
    // one of each, and preset 0 still differs from all.
    EXPECT_EQ(ordered.size(), 3u);
    const std::unordered_set<ZI3ToggleResetTarget> hashed{ZI3ToggleResetAll{}, ZI3ToggleResetAll{},
                                                          ZI3ToggleResetPreset{1}, ZI3ToggleResetPreset{1}};
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_NE(ZI3ToggleResetTarget(ZI3ToggleResetPreset{1}), ZI3ToggleResetTarget(ZI3ToggleResetPreset{2}));
    EXPECT_NE(ZI3ToggleResetTarget(ZI3ToggleResetPreset{0}), ZI3ToggleResetTarget(ZI3ToggleResetAll{}));
}
