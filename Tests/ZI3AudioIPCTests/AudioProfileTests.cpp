/*
 * Checks the table of six audio profiles looked up by ids 1 to 6, and the two values derived from
 * each profile: the batch length in ms and the delay in frames. Ids outside that range give null,
 * and both derived functions return 0 for a null profile.
 */
#include "ZI3AudioProfile.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

TEST(AudioProfile, LooksUpTheSixProfilesAndComputesTheirBatchAndDelay) {
    struct Case {
        std::uint32_t id;
        const char* name;
        std::uint32_t transactionsPerBatch, batchCount, delayMS, valueA, valueB;
        std::uint32_t batchMS, delayFrames;
    };
    // In every row batchMS is transactionsPerBatch / 8 and delayFrames is delayMS * 48. For
    // stability that is 32 / 8 = 4 and 128 * 48 = 6144.
    const Case cases[] = {
        {1, "stability", 32, 64, 128, 2048, 8192, 4, 6144},
        {2, "balanced", 32, 32, 64, 1024, 4096, 4, 3072},
        {3, "responsive", 16, 32, 32, 512, 2048, 2, 1536},
        {4, "interactive", 8, 32, 16, 256, 1024, 1, 768},
        {5, "interactive-safe", 16, 32, 16, 512, 1536, 2, 768},
        {6, "interactive-buffered", 16, 32, 16, 768, 1536, 2, 768},
    };
    for (const Case& row : cases) {
        const ZI3AudioProfile* profile = zi3_audio_profile_by_id(row.id);
        ASSERT_NE(profile, nullptr) << row.id;
        EXPECT_EQ(profile->id, row.id);
        EXPECT_EQ(std::string(profile->name), row.name);
        EXPECT_EQ(profile->transactionsPerBatch, row.transactionsPerBatch) << row.id;
        EXPECT_EQ(profile->batchCount, row.batchCount) << row.id;
        EXPECT_EQ(profile->delayMS, row.delayMS) << row.id;
        EXPECT_EQ(profile->valueA, row.valueA) << row.id;
        EXPECT_EQ(profile->valueB, row.valueB) << row.id;
        EXPECT_EQ(zi3_audio_profile_batch_ms(profile), row.batchMS) << row.id;
        EXPECT_EQ(zi3_audio_profile_delay_frames(profile), row.delayFrames) << row.id;
    }
}

TEST(AudioProfile, RefusesIdsOutsideOneToSixAndNullProfiles) {
    // 0 and 7 sit just outside each end of the valid range, and the maximum id checks that a large
    // value is refused too.
    for (const std::uint32_t id : {0u, 7u, 8u, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_EQ(zi3_audio_profile_by_id(id), nullptr) << id;
    }
    EXPECT_EQ(zi3_audio_profile_batch_ms(nullptr), 0u);
    EXPECT_EQ(zi3_audio_profile_delay_frames(nullptr), 0u);
}

} // namespace
