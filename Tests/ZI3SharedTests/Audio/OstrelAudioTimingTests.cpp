/*
 * Checks the two OstrelAudioTiming cases, balanced with raw value 94 and lowLatency with 98. The
 * zi3::audiotiming functions give each case's title, reference latency and profile name and
 * convert it to and from its raw value and JSON. A case is identified only by its raw value: its
 * hash equals the hash of that number, and no other raw value maps to a case.
 */
#include "Audio/OstrelAudioTiming.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

namespace timing = zi3::audiotiming;

TEST(AudioTiming, HasTwoFixedProfilesIdentifiedByTheirRawValue) {
    struct Case {
        OstrelAudioTiming timing;
        std::uint32_t id;
        const char* title;
        double referenceMS;
        const char* profileName;
    };
    const Case cases[] = {
        {OstrelAudioTiming::balanced, 94, "Balanced", 14.51, "fixed22-44k-6ms-in206-primary"},
        {OstrelAudioTiming::lowLatency, 98, "Low latency", 11.84, "fixed22-44k-4ms-in176-out177"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(timing::id(row.timing), row.id);
        EXPECT_EQ(timing::title(row.timing), row.title);
        EXPECT_EQ(timing::referenceMS(row.timing), row.referenceMS);
        EXPECT_EQ(timing::profileName(row.timing), row.profileName);
        EXPECT_EQ(timing::fromRawValue(row.id), row.timing);
        EXPECT_EQ(timing::toJSON(row.timing), nlohmann::json(row.id));
        EXPECT_EQ(std::hash<OstrelAudioTiming>{}(row.timing), std::hash<std::uint32_t>{}(row.id));
    }
    EXPECT_EQ(timing::allCases,
              (std::array<OstrelAudioTiming, 2>{OstrelAudioTiming::balanced, OstrelAudioTiming::lowLatency}));
    // Neighbours of both raw values and the 32-bit extremes have no case.
    for (const std::uint32_t rawValue : {0u, 93u, 95u, 96u, 97u, 99u, 4'294'967'295u}) {
        EXPECT_FALSE(timing::fromRawValue(rawValue)) << rawValue;
    }
}

TEST(AudioTiming, ReadsOnlyTheRawValueOfACase) {
    struct Case {
        const char* json;
        std::optional<OstrelAudioTiming> timing;
    };
    // Only a JSON integer equal to a raw value is read. 4294967390 is 2^32 + 94, outside 32 bits,
    // and is refused rather than read as 94.
    const Case cases[] = {
        {"94", OstrelAudioTiming::balanced},
        {"98", OstrelAudioTiming::lowLatency},
        {"96", std::nullopt},
        {"\"94\"", std::nullopt},
        {"-94", std::nullopt},
        {"4294967390", std::nullopt},
        {"94.5", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& row : cases) {
        const nlohmann::json json = nlohmann::json::parse(row.json);
        std::optional<OstrelAudioTiming> read;
        // A refusal throws ZI3DecodingError and leaves read empty, so a wrong JSON kind and an
        // unknown raw value both compare against nothing.
        try {
            read = timing::fromJSON(zi3::StrictJSONValue(json));
        } catch (const ZI3DecodingError&) {
        }
        EXPECT_EQ(read, row.timing) << row.json;
    }
}

} // namespace
