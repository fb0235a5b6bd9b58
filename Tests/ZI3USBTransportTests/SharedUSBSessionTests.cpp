/*
 * Tests the framed request-and-reply protocol that ZI3SharedUSBSession speaks over a Unix socket,
 * with a FakeSharedControlPeer on the other end. Opening checks the socket file, the peer's
 * credentials and the caller's own. A reader thread then puts report frames in a queue and hands
 * replies to waiting requests by sequence number. A request blocks until its reply or a two-second
 * time-out, and the queue holds 64 reports. A frame out of step, a stalled frame, a hang-up, a
 * time-out or close() ends the session, and the later calls checked here are refused with the
 * disconnected text. Tests that need another user run a helper program under setpriv.
 */
#include "FakeSharedControlPeer.h"
#include "ThreadNames.h"
#include "ZI3SharedUSBSession.h"
#include "ZI3TransportError.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zi3test::FakeSharedControlPeer;
using zi3test::frameBytes;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Texts that the session puts into ZI3TransportError; the disconnected text is what calls on an
// ended or closed session get.
constexpr const char* disconnectedText = "Rig Kontrol 3 disconnected";
constexpr const char* ownerNotReadyText = "The shared Audio USB owner is not ready.";
constexpr const char* writeFailedText = "Shared MIDI USB write failed.";
constexpr const char* timedOutText = "Shared MIDI acknowledgement timed out.";
// Used both as the uid and gid given to setpriv and as the owner set with chown and lchown.
constexpr uid_t nobody = 65534;

// The text of the ZI3TransportError that `operation` throws, or "(no error)".
template <typename Operation>
std::string transportErrorText(Operation&& operation) {
    try {
        operation();
    } catch (const ZI3TransportError& error) {
        return error.what();
    }
    return "(no error)";
}

template <typename Operation>
auto inBackground(Operation&& operation) {
    return std::async(std::launch::async, std::forward<Operation>(operation));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ConnectedSession {
    FakeSharedControlPeer peer;
    std::shared_ptr<ZI3SharedUSBSession> session;

    // peer is declared before session, so it is listening when open() connects; the accept
    // completes once the session exists.
    ConnectedSession() : session(ZI3SharedUSBSession::open(peer.path())) { peer.acceptConnection(); }
};

// Runs `command` through the shell with a hard time limit and gives its standard output.
std::string runCommand(const std::string& command) {
    // The command runs under timeout 20, so a hung helper cannot stall the test, and popen
    // captures only standard output.
    std::string output;
    FILE* pipe = popen(("timeout 20 " + command).c_str(), "r");
    if (pipe == nullptr) {
        return "(popen failed)";
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    // Trailing newlines are stripped so a one-line message compares directly with the expected
    // text.
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// Runs the helper with real and effective uid and gid of nobody and no supplementary groups, so it
// holds no root rights.
std::string asUnprivilegedUser(const std::string& arguments) {
    return "setpriv --reuid=" + std::to_string(nobody) + " --regid=" + std::to_string(nobody) +
           " --clear-groups " + ZI3_SHARED_CONTROL_HELPER + " " + arguments;
}

// The reader thread is found by this name, which lets the tests see it start with the session and
// stop after it.
bool readerThreadIsRunning() {
    return threadIsRunning("Tambrook shared");
}

// Every case must fail with the same owner-not-ready text; only the prepared path differs, so each
// check is tested on its own.
TEST(SharedUSBSession, RefusesSocketFilesThatAreNotPrivateRootSockets) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path& folder)> prepare;
    };
    // Each case keeps its listening socket alive in `listeners` so that only the named fault differs.
    std::vector<zi3test::Descriptor> listeners;
    const auto socketWithMode = [&](const std::filesystem::path& path, mode_t mode) {
        listeners.push_back(zi3test::listenAt(path, mode));
        return path;
    };
    const Case cases[] = {
        {"missing file", [](const auto& folder) { return folder / "absent.sock"; }},
        {"regular file",
         [](const auto& folder) {
             // The regular file gets mode 0600 like a valid socket, so only its file type is
             // wrong.
             std::ofstream(folder / "file.sock") << "x";
             chmod((folder / "file.sock").c_str(), 0600);
             return folder / "file.sock";
         }},
        {"directory",
         [](const auto& folder) {
             std::filesystem::create_directory(folder / "folder.sock");
             return folder / "folder.sock";
         }},
        {"socket open to the group",
         [&](const auto& folder) { return socketWithMode(folder / "group.sock", 0660); }},
        {"socket open to others",
         [&](const auto& folder) { return socketWithMode(folder / "others.sock", 0604); }},
        {"socket owned by another user",
         [&](const auto& folder) {
             const auto path = socketWithMode(folder / "owned.sock", 0600);
             // Giving a file to another user needs root rights, so this case depends on the test
             // running as root.
             EXPECT_EQ(lchown(path.c_str(), nobody, nobody), 0);
             return path;
         }},
        {"symbolic link to a private root socket",
         [&](const auto& folder) {
             // The target would pass every check, so the refusal has to come from the path being a
             // link.
             const auto target = socketWithMode(folder / "target.sock", 0600);
             std::filesystem::create_symlink(target, folder / "link.sock");
             return folder / "link.sock";
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh folder for each case keeps one case's files from affecting the next.
        zi3test::TemporaryFolder folder;
        const std::filesystem::path path = testCase.prepare(folder.path());
        EXPECT_EQ(transportErrorText([&] { ZI3SharedUSBSession::open(path); }), ownerNotReadyText);
    }
}

TEST(SharedUSBSession, RefusesAServiceThatIsNotRootBeforeLookingAtTheFile) {
    // The path does not exist, so a file check made first would give the owner text instead.
    EXPECT_EQ(runCommand(asUnprivilegedUser("open /nonexistent/shared-control.sock")),
              "The shared USB control connection requires the authorized MIDI service.");
}

// The helper, running as nobody, binds the socket inside a folder nobody owns; this test then
// gives the socket file to root with mode 0600.
TEST(SharedUSBSession, RefusesAPeerThatIsNotRootEvenWhenTheFilePasses) {
    zi3test::TemporaryFolder folder;
    const std::filesystem::path peerFolder = folder.path() / "peer";
    std::filesystem::create_directory(peerFolder);
    ASSERT_EQ(chown(peerFolder.c_str(), nobody, nobody), 0);
    // Mode 0755 on the outer folder lets nobody enter it and reach the peer folder.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::filesystem::path path = peerFolder / "shared-control.sock";

    FILE* helper = popen(("timeout 20 " + asUnprivilegedUser("listen " + path.string())).c_str(), "r");
    ASSERT_NE(helper, nullptr);
    char line[32] = {};
    // Blocking on the helper's first line makes sure the socket exists before its owner and mode
    // are changed.
    ASSERT_NE(std::fgets(line, sizeof line, helper), nullptr);
    EXPECT_STREQ(line, "ready\n");
    // The file now passes every check; only the peer's credentials give it away.
    ASSERT_EQ(lchown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);

    // The text differs from ownerNotReadyText, which tells this refusal apart from a failed file
    // check.
    EXPECT_EQ(transportErrorText([&] { ZI3SharedUSBSession::open(path); }), disconnectedText);
    // pclose waits for the helper to exit, which it does once the connection ends or its
    // five-second poll runs out.
    pclose(helper);
}

TEST(SharedUSBSession, ReaderThreadRunsUnderItsCutNameUntilTheSessionIsReleased) {
    ConnectedSession connected;
    EXPECT_TRUE(readerThreadIsRunning());

    // The reader lets go of the session within one receive time-out and then ends.
    connected.session.reset();
    // The end of stream within a second shows the reader shut the socket after the session was
    // released.
    EXPECT_TRUE(connected.peer.sawEndOfStream(1s));
    // The thread can outlive the socket briefly, so its end is polled for up to a second.
    const Clock::time_point deadline = Clock::now() + 1s;
    while (readerThreadIsRunning() && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(readerThreadIsRunning());
}

TEST(SharedUSBSession, FramesRequestsWithSequenceNumbersCountingFromOne) {
    ConnectedSession connected;
    auto& peer = connected.peer;

    auto write = inBackground([&] { connected.session->send(Bytes{0x0B, 0x01, 0x0A, 0x00}); });
    // The first two bytes give the length of what follows: one type byte (2), a four-byte sequence
    // number (1) and the four-byte packet make 9.
    EXPECT_EQ(peer.readRawFrame(), (Bytes{0x00, 0x09, 0x02, 0x00, 0x00, 0x00, 0x01, 0x0B, 0x01, 0x0A, 0x00}));
    peer.writeFrame(FakeSharedControlPeer::acknowledgementType, 1, FakeSharedControlPeer::successBytes());
    write.get();

    auto status = inBackground([&] { return connected.session->audioStatusJSON(); });
    // The status request has type 4, sequence number 2 and no payload, so its length field is 5.
    EXPECT_EQ(peer.readRawFrame(), (Bytes{0x00, 0x05, 0x04, 0x00, 0x00, 0x00, 0x02}));
    const std::string json = R"({"ready":true})";
    peer.writeFrame(FakeSharedControlPeer::statusType, 2, Bytes(json.begin(), json.end()));
    EXPECT_EQ(status.get(), Bytes(json.begin(), json.end()));

    // The largest request fills the largest frame; one byte more is refused before a number is taken.
    EXPECT_EQ(transportErrorText([&] { connected.session->send(Bytes(513, 0xAA)); }),
              "Shared MIDI request is too large.");
    auto largest = inBackground([&] { connected.session->send(Bytes(512, 0xAA)); });
    const Bytes raw = peer.readRawFrame();
    // The frame is 519 bytes: 2 length bytes plus 517, which is one type byte, four sequence bytes
    // and 512 payload bytes; the length field reads 0x0205 = 517.
    ASSERT_EQ(raw.size(), 519u);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 7), (Bytes{0x02, 0x05, 0x02, 0x00, 0x00, 0x00, 0x03}));
    // The refused 513-byte request took no number, so this one still carries 3.
    peer.writeFrame(FakeSharedControlPeer::acknowledgementType, 3, FakeSharedControlPeer::successBytes());
    largest.get();
}

TEST(SharedUSBSession, SequenceNumbersSkipZeroWhenTheyWrap) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 2}, {0xFFFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFF, 1}};
    for (const auto& [last, next] : cases) {
        EXPECT_EQ(zi3::sharedControlSequenceAfter(last), next) << "after " << last;
    }
}

TEST(SharedUSBSession, WriteSucceedsOnlyOnAnAcknowledgementOfFourZeroBytes) {
    struct Case {
        const char* name;
        std::uint8_t replyType;
        Bytes payload;
        const char* expected;
    };
    // Only an acknowledgement frame whose payload is exactly four zero bytes counts as success; a
    // wrong length, a nonzero byte, or a status frame carrying the same bytes refuses the write.
    const Case cases[] = {
        {"four zero bytes", FakeSharedControlPeer::acknowledgementType, {0, 0, 0, 0}, "(no error)"},
        {"failure code", FakeSharedControlPeer::acknowledgementType, {0, 0, 0, 1}, writeFailedText},
        {"three zero bytes", FakeSharedControlPeer::acknowledgementType, {0, 0, 0}, writeFailedText},
        {"five zero bytes", FakeSharedControlPeer::acknowledgementType, {0, 0, 0, 0, 0}, writeFailedText},
        {"empty acknowledgement", FakeSharedControlPeer::acknowledgementType, {}, writeFailedText},
        {"status reply to a write", FakeSharedControlPeer::statusType, {0, 0, 0, 0}, writeFailedText},
    };
    // One session for every case: a refused write leaves it open for the next.
    ConnectedSession connected;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto write =
            inBackground([&] { return transportErrorText([&] { connected.session->send(Bytes{0x01}); }); });
        // The reply reuses the sequence number the peer read, so only its type and payload differ
        // between cases.
        const zi3test::PeerFrame frame = connected.peer.readFrame();
        connected.peer.writeFrame(testCase.replyType, frame.sequence, testCase.payload);
        EXPECT_EQ(write.get(), testCase.expected);
    }
}

TEST(SharedUSBSession, StatusAnsweredWithAnotherTypeIsRefusedButTheSessionStaysOpen) {
    ConnectedSession connected;
    auto status =
        inBackground([&] { return transportErrorText([&] { connected.session->audioStatusJSON(); }); });
    const zi3test::PeerFrame request = connected.peer.readFrame();
    EXPECT_EQ(request.type, FakeSharedControlPeer::statusRequestType);
    EXPECT_TRUE(request.payload.empty());
    connected.peer.writeFrame(FakeSharedControlPeer::acknowledgementType, request.sequence,
                              FakeSharedControlPeer::successBytes());
    // A reply of the wrong type fails only this request, with the disconnected text.
    EXPECT_EQ(status.get(), disconnectedText);

    // A following write still goes through, which shows the session stayed open.
    auto write = inBackground([&] { connected.session->send(Bytes{0x01}); });
    connected.peer.acknowledgeWrite();
    write.get();
}

TEST(SharedUSBSession, UnansweredRequestTimesOutAfterTwoSecondsAndClosesTheSession) {
    ConnectedSession connected;
    const Clock::time_point start = Clock::now();
    auto write =
        inBackground([&] { return transportErrorText([&] { connected.session->send(Bytes{0x01}); }); });
    // The peer reads the request but never answers it.
    const zi3test::PeerFrame frame = connected.peer.readFrame();

    EXPECT_EQ(write.get(), timedOutText);
    // A window of 1.95 to 3 seconds brackets the two-second request time-out.
    EXPECT_GE(secondsSince(start), 1.95);
    EXPECT_LT(secondsSince(start), 3.0);
    // The time-out also shuts the connection, as the end of stream shows.
    EXPECT_TRUE(connected.peer.sawEndOfStream(1s));
    // A late reply cannot revive the session or be taken for a later request.
    EXPECT_EQ(transportErrorText([&] { connected.session->send(Bytes{0x01}); }), disconnectedText);
    EXPECT_EQ(transportErrorText([&] { connected.session->nextPacket(Clock::now()); }), disconnectedText);
}

TEST(SharedUSBSession, QueuesSixtyFourReportsInOrder) {
    ConnectedSession connected;
    for (std::uint8_t index = 0; index < 64; ++index) {
        connected.peer.writeReport(Bytes{0x04, index, 0x00});
    }
    // The acknowledgement travels behind the reports, so once the write returns all of them are queued.
    auto write = inBackground([&] { connected.session->send(Bytes{0x01}); });
    connected.peer.acknowledgeWrite();
    write.get();

    for (std::uint8_t index = 0; index < 64; ++index) {
        // Reports come out in the order they arrived, each as the bytes the peer wrote.
        EXPECT_EQ(connected.session->nextPacket(Clock::now()), (Bytes{0x04, index, 0x00}));
    }
    // With the queue empty, nextPacket gives nullopt once the deadline 50 ms ahead has passed.
    EXPECT_EQ(connected.session->nextPacket(Clock::now() + 50ms), std::nullopt);
    // Taking reports from the queue sends nothing to the peer.
    EXPECT_TRUE(connected.peer.staysQuiet(100ms));
}

TEST(SharedUSBSession, ASixtyFifthUntakenReportEndsTheSession) {
    ConnectedSession connected;
    // Nothing takes reports here, so the 65th report overflows the 64-report queue and ends the
    // session.
    for (std::uint8_t index = 0; index < 65; ++index) {
        connected.peer.writeReport(Bytes{0x04, index, 0x00});
    }
    EXPECT_TRUE(connected.peer.sawEndOfStream(2s));
    EXPECT_EQ(transportErrorText([&] { connected.session->nextPacket(Clock::now()); }), disconnectedText);
}

TEST(SharedUSBSession, FramesOutOfStepWithTheSessionEndIt) {
    const std::string json = "{}";
    const Bytes zeros{0, 0, 0, 0};
    const auto concatenated = [](Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    struct Case {
        const char* name;
        Bytes bytes; // sent while one write with sequence number 1 is waiting
        const char* writeResult;
    };
    // A length under 5 cannot hold the type and sequence number, and 518 goes past the 517 of the
    // largest frame; these, like frames of the wrong kind or with the wrong number, end the
    // session while the write waits, and that write then reports the time-out text.
    const Case cases[] = {
        {"unknown type", frameBytes(9, 0, Bytes{0x01}), timedOutText},
        {"write request from the peer", frameBytes(2, 1, Bytes{0x01}), timedOutText},
        {"report with a sequence number", frameBytes(1, 7, Bytes{0x04, 0x00, 0x00}), timedOutText},
        {"report without payload", frameBytes(1, 0, {}), timedOutText},
        {"acknowledgement nobody waits for", frameBytes(3, 99, zeros), timedOutText},
        {"status nobody waits for", frameBytes(5, 99, Bytes(json.begin(), json.end())), timedOutText},
        {"length below five", Bytes{0x00, 0x04, 0x03, 0x00, 0x00, 0x00}, timedOutText},
        {"length above 517", Bytes{0x02, 0x06, 0x03, 0x00, 0x00, 0x00, 0x01}, timedOutText},
        // The first reply answers the write; the second finds nobody waiting.
        {"second reply to one request", concatenated(frameBytes(3, 1, zeros), frameBytes(3, 1, zeros)),
         "(no error)"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ConnectedSession connected;
        const Clock::time_point start = Clock::now();
        auto write =
            inBackground([&] { return transportErrorText([&] { connected.session->send(Bytes{0x01}); }); });
        // The case bytes are written for sequence number 1, which the first request of a fresh
        // session gets.
        EXPECT_EQ(connected.peer.readFrame().sequence, 1u);
        connected.peer.writeBytes(testCase.bytes);

        EXPECT_TRUE(connected.peer.sawEndOfStream(1s));
        // The waiting request learns of the end at once, not after its own time-out.
        EXPECT_EQ(write.get(), testCase.writeResult);
        // 1.5 seconds is below the two-second request time-out, so the write cannot have ended on
        // its own timer.
        EXPECT_LT(secondsSince(start), 1.5);
        EXPECT_EQ(transportErrorText([&] { connected.session->nextPacket(Clock::now()); }), disconnectedText);
    }
}

TEST(SharedUSBSession, PeerHangingUpFailsEveryWaiterPromptly) {
    ConnectedSession connected;
    const Clock::time_point start = Clock::now();
    auto report = inBackground(
        [&] { return transportErrorText([&] { connected.session->nextPacket(Clock::now() + 5s); }); });
    auto write =
        inBackground([&] { return transportErrorText([&] { connected.session->send(Bytes{0x01}); }); });
    // Reading the frame makes sure the write is waiting before the hang-up.
    connected.peer.readFrame();
    connected.peer.hangUp();

    EXPECT_EQ(report.get(), disconnectedText);
    // The waiting request gets the time-out text although it ends well before two seconds, while
    // the report waiter gets the disconnected text.
    EXPECT_EQ(write.get(), timedOutText);
    EXPECT_LT(secondsSince(start), 1.5);
}

TEST(SharedUSBSession, IdleSocketKeepsTheReaderWaitingQuietly) {
    ConnectedSession connected;
    // Several receive time-outs pass without a byte; the session must neither end nor send anything.
    EXPECT_TRUE(connected.peer.staysQuiet(700ms));
    connected.peer.writeReport(Bytes{0x04, 0x10, 0x00});
    // The first report after the quiet spell is still delivered.
    EXPECT_EQ(connected.session->nextPacket(Clock::now() + 2s), (Bytes{0x04, 0x10, 0x00}));
}

TEST(SharedUSBSession, AFrameThatStallsEndsTheSessionAfterTwoSeconds) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The second case sends a seven-byte header whose length 8 promises three payload bytes that
    // never come; in both cases the session gives up on the rest after about two seconds.
    const Case cases[] = {
        {"after its first byte", Bytes{0x00}},
        {"after its header", Bytes{0x00, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ConnectedSession connected;
        const Clock::time_point start = Clock::now();
        connected.peer.writeBytes(testCase.bytes);
        EXPECT_TRUE(connected.peer.sawEndOfStream(4s));
        EXPECT_GE(secondsSince(start), 1.95);
        EXPECT_LT(secondsSince(start), 3.0);
    }
}

TEST(SharedUSBSession, SixteenRequestsWaitAtOnceAndRepliesMatchBySequenceNumber) {
    ConnectedSession connected;
    constexpr std::uint8_t requestCount = 16;
    std::vector<std::future<std::string>> writes;
    for (std::uint8_t index = 0; index < requestCount; ++index) {
        // index is captured by value because the loop variable moves on before the threads run.
        writes.push_back(inBackground(
            [&, index] { return transportErrorText([&] { connected.session->send(Bytes{index}); }); }));
    }
    std::vector<zi3test::PeerFrame> frames;
    for (std::uint8_t index = 0; index < requestCount; ++index) {
        frames.push_back(connected.peer.readFrame());
    }
    // Every one of the sixteen is now waiting: a seventeenth is refused and nothing is sent for it.
    EXPECT_EQ(transportErrorText([&] { connected.session->send(Bytes{0xFF}); }), disconnectedText);
    EXPECT_TRUE(connected.peer.staysQuiet(50ms));

    // Replies in reverse order; odd packets are refused, so each request must get its own verdict.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        // The verdict is the packet's first byte modulo 2, which is 0 (success) for even packets
        // and 1 (failure) for odd ones, so a reply handed to the wrong request would flip its
        // result.
        const Bytes verdict{0, 0, 0, static_cast<std::uint8_t>(frame->payload.at(0) % 2)};
        connected.peer.writeFrame(FakeSharedControlPeer::acknowledgementType, frame->sequence, verdict);
    }
    for (std::uint8_t index = 0; index < requestCount; ++index) {
        EXPECT_EQ(writes[index].get(), index % 2 == 0 ? "(no error)" : writeFailedText)
            << "packet " << int(index);
    }

    auto write = inBackground([&] { connected.session->send(Bytes{0x01}); });
    // The refused seventeenth request took no number, so the next request gets 17, right after the
    // sixteen.
    EXPECT_EQ(connected.peer.acknowledgeWrite().sequence, 17u);
    write.get();
}

TEST(SharedUSBSession, CloseWakesWaitersAndRefusesEveryLaterOperation) {
    ConnectedSession connected;
    const Clock::time_point start = Clock::now();
    auto report = inBackground(
        [&] { return transportErrorText([&] { connected.session->nextPacket(Clock::now() + 5s); }); });
    std::this_thread::sleep_for(50ms); // lets the waiter block first; the result is the same either way
    connected.session->close();

    EXPECT_EQ(report.get(), disconnectedText);
    // The waiter's deadline was five seconds, so ending within one shows close() woke it.
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_TRUE(connected.peer.sawEndOfStream(1s));
    EXPECT_EQ(transportErrorText([&] { connected.session->send(Bytes{0x01}); }), disconnectedText);
    EXPECT_EQ(transportErrorText([&] { connected.session->audioStatusJSON(); }), disconnectedText);
    // A second close() on the closed session is expected not to throw.
    connected.session->close();
}

} // namespace
