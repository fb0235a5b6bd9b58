/*
 * Keeps the six timing profiles in a constant table and looks one up by id; two helpers derive
 * batch milliseconds and playback delay in 48 kHz frames, each returning 0 for null.
 */
#include "ZI3AudioProfile.h"

#include <array>

namespace {

// Entries must stay in id order, since lookup indexes by id minus one.
constexpr std::array<ZI3AudioProfile, 6> profiles{{
    {1, "stability", 32, 64, 128, 2048, 8192},
    {2, "balanced", 32, 32, 64, 1024, 4096},
    {3, "responsive", 16, 32, 32, 512, 2048},
    {4, "interactive", 8, 32, 16, 256, 1024},
    {5, "interactive-safe", 16, 32, 16, 512, 1536},
    {6, "interactive-buffered", 16, 32, 16, 768, 1536},
}};

} // namespace

extern "C" const ZI3AudioProfile* zi3_audio_profile_by_id(uint32_t id) {
    // Unsigned: id 0 wraps to a huge index and is refused with every id above 6.
    const std::uint32_t index = id - 1u;
    return index < profiles.size() ? &profiles[index] : nullptr;
}

extern "C" uint32_t zi3_audio_profile_batch_ms(const ZI3AudioProfile* profile) {
    // Integer division: 32 transactions give 4 ms, 8 give 1 ms.
    return profile == nullptr ? 0u : profile->transactionsPerBatch / 8u;
}

extern "C" uint32_t zi3_audio_profile_delay_frames(const ZI3AudioProfile* profile) {
    // Example: delayMS 64 gives 64 × 48,000 / 1,000 = 3,072 frames.
    return profile == nullptr ? 0u : profile->delayMS * 48'000u / 1'000u;
}
