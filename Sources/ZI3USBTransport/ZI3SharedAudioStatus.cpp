/*
 * Turns a shared session's status reply into an OstrelAudioStatus, wrapping any std::exception
 * from the request or from decoding in ZI3AudioStatusUnavailable with the original text.
 */
#include "ZI3SharedAudioStatus.h"

#include "ZI3SharedUSBSession.h"

#include <exception>
#include <string_view>
#include <vector>

ZI3AudioStatusUnavailable::ZI3AudioStatusUnavailable(const std::string& reason)
    : std::runtime_error("Audio status is unavailable: " + reason) {}

OstrelAudioStatus zi3::audioStatusFromReply(std::span<const std::uint8_t> reply) {
    try {
        // The reply bytes are read in place as characters.
        return OstrelAudioStatus::decode(
            std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    } catch (const std::exception& error) {
        throw ZI3AudioStatusUnavailable(error.what());
    }
}

OstrelAudioStatus zi3::sharedAudioStatus(ZI3SharedUSBSession& session) {
    std::vector<std::uint8_t> reply;
    try {
        reply = session.audioStatusJSON();
    } catch (const std::exception& error) {
        throw ZI3AudioStatusUnavailable(error.what());
    }
    // Called outside the first try, so a decoding error is wrapped only once, by
    // audioStatusFromReply.
    return audioStatusFromReply(reply);
}
