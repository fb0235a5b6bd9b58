/*
 * Checks how the shared audio status is decoded from a bridge reply and how it is fetched over a
 * shared session. audioStatusFromReply must turn a full JSON record into the expected
 * OstrelAudioStatus and accept a null pitch and unknown keys. It must also turn each decoder
 * failure into a ZI3AudioStatusUnavailable whose text is the fixed prefix followed by the
 * decoder's own message. sharedAudioStatus runs against a FakeSharedControlPeer: the test reads
 * the request frame and answers it, then shows that a reply of the wrong type and a closed session
 * both end in the same refusal.
 */
#include "FakeSharedControlPeer.h"
#include "ZI3SharedAudioStatus.h"
#include "ZI3SharedUSBSession.h"

#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using zi3test::FakeSharedControlPeer;
using Bytes = std::vector<std::uint8_t>;

// Every refusal text starts with this prefix, and the expected texts below are built by appending
// the underlying message to it.
constexpr const char* unavailablePrefix = "Audio status is unavailable: ";

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The refusal text of the answer, or nothing when a record came back.
template <typename Operation>
std::optional<std::string> refusalText(Operation&& operation) {
    try {
        operation();
    } catch (const ZI3AudioStatusUnavailable& refusal) {
        return refusal.what();
    }
    return std::nullopt;
}

// Carries every field of wholeStatus() with the same values, so decoding it must give exactly that
// record.
const std::string wholeRecord =
    R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":1,"inputPeak":0.5,"outputPeak":0.25,)"
    R"("inputMissing":3,"outputMissing":4,"usbErrors":5,"pitchHz":440.0,"pitchConfidence":0.9})";

OstrelAudioStatus wholeStatus() {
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
    status.pitchConfidence = 0.9;
    return status;
}

TEST(SharedAudioStatus, DecodesTheRecordTheBridgeAnswersWith) {
    EXPECT_EQ(zi3::audioStatusFromReply(bytesOf(wholeRecord)), wholeStatus());

    // The reply below has pitchHz as null and no pitchConfidence at all; both must leave the
    // optional fields empty, and the unknown peerOnly key must be ignored rather than refused.
    OstrelAudioStatus withoutPitch = wholeStatus();
    withoutPitch.pitchHz.reset();
    withoutPitch.pitchConfidence.reset();
    const std::string reply =
        R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":1,"inputPeak":0.5,"outputPeak":0.25,)"
        R"("inputMissing":3,"outputMissing":4,"usbErrors":5,"pitchHz":null,"peerOnly":"kept out"})";
    EXPECT_EQ(zi3::audioStatusFromReply(bytesOf(reply)), withoutPitch);
}

TEST(SharedAudioStatus, RefusesRepliesThatAreNoStatusRecordWithTheDecoderText) {
    struct Case {
        const char* name;
        std::string reply;
    };
    // Each reply is refused by OstrelAudioStatus::decode itself, and its text is collected first,
    // so the expected refusal follows the decoder's own wording; 4294967296 is 2^32, one more than
    // a 32-bit count can hold.
    const Case cases[] = {
        {"not JSON", R"({"ready":)"},
        {"empty reply", ""},
        {"missing count", R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":1,"inputPeak":0.5,)"
                          R"("outputPeak":0.25,"inputMissing":3,"outputMissing":4})"},
        {"count beyond 32 bits", R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":4294967296,)"
                                 R"("inputPeak":0.5,"outputPeak":0.25,"inputMissing":3,"outputMissing":4,)"
                                 R"("usbErrors":5})"},
        {"number for a flag", R"({"ready":1,"profileID":2,"sampleRate":48000,"clients":1,"inputPeak":0.5,)"
                              R"("outputPeak":0.25,"inputMissing":3,"outputMissing":4,"usbErrors":5})"},
        {"array instead of a record", "[]"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::string decoderText;
        try {
            OstrelAudioStatus::decode(testCase.reply);
            ADD_FAILURE() << "the decoder took the reply";
        } catch (const std::exception& error) {
            decoderText = error.what();
        }
        // An empty decoder text would let the next check pass on the bare prefix alone, so it is
        // ruled out here.
        EXPECT_FALSE(decoderText.empty());
        EXPECT_EQ(refusalText([&] { zi3::audioStatusFromReply(bytesOf(testCase.reply)); }),
                  unavailablePrefix + decoderText);
    }
}

TEST(SharedAudioStatus, AsksThePeerAndRefusesWithTheTransportText) {
    FakeSharedControlPeer peer;
    const std::shared_ptr<ZI3SharedUSBSession> session = ZI3SharedUSBSession::open(peer.path());
    peer.acceptConnection();

    // The call blocks until the peer answers, so it runs on another thread while this thread plays
    // the peer.
    auto answered = std::async(std::launch::async, [&] { return zi3::sharedAudioStatus(*session); });
    const zi3test::PeerFrame request = peer.readFrame();
    EXPECT_EQ(request.type, FakeSharedControlPeer::statusRequestType);
    peer.writeFrame(FakeSharedControlPeer::statusType, request.sequence, bytesOf(wholeRecord));
    EXPECT_EQ(answered.get(), wholeStatus());

    // A status answered with an acknowledgement leaves the session open; a closed session refuses too.
    auto refused = std::async(std::launch::async,
                              [&] { return refusalText([&] { zi3::sharedAudioStatus(*session); }); });
    // The status request is answered with an acknowledgement frame instead of a status frame,
    // which refuses it with the disconnected text.
    peer.writeFrame(FakeSharedControlPeer::acknowledgementType, peer.readFrame().sequence,
                    FakeSharedControlPeer::successBytes());
    EXPECT_EQ(refused.get(), std::string(unavailablePrefix) + "Rig Kontrol 3 disconnected");

    // Once the session is closed, the call is refused without waiting for the peer, so it can run
    // on this thread.
    session->close();
    EXPECT_EQ(refusalText([&] { zi3::sharedAudioStatus(*session); }),
              std::string(unavailablePrefix) + "Rig Kontrol 3 disconnected");
}

} // namespace
