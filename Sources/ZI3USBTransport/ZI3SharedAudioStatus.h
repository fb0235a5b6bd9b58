#pragma once

#include "Audio/OstrelAudioStatus.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

class ZI3SharedUSBSession;

// The refusal of the bridge's audio-state answer when the status cannot be had from a shared session:
// "Audio status is unavailable: " followed by the text of what failed.
class ZI3AudioStatusUnavailable final : public std::runtime_error {
public:
    explicit ZI3AudioStatusUnavailable(const std::string& reason);
};

namespace zi3 {

// The bridge's hook for a shared audio-control session: asks the peer for its status and decodes the
// reply. Throws ZI3AudioStatusUnavailable when either step fails.
OstrelAudioStatus sharedAudioStatus(ZI3SharedUSBSession& session);

// Decodes a status reply of the peer. Throws ZI3AudioStatusUnavailable when it is no status record.
OstrelAudioStatus audioStatusFromReply(std::span<const std::uint8_t> reply);

} // namespace zi3
