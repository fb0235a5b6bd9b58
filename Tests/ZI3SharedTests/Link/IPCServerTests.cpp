/*
 * Runs ZI3IPCServer over real Unix sockets in a temporary folder and talks to it through raw
 * descriptors and through ZI3IPCClient. Each server comes from the fixture's makeServer. Its
 * request and disconnect callbacks log into a shared Journal and reply through answer(), so tests
 * can check which switch indices arrived, which client sent the latest request and which clients
 * were reported gone. The cases cover starting over existing files, socket permissions, ordered
 * and malformed requests, the client cap, telemetry broadcasts and their backlog, stop and
 * restart, running out of descriptors, and destruction.
 */
#include "Link/ZI3IPCClient.h"
#include "Link/ZI3IPCError.h"
#include "Link/ZI3IPCServer.h"
#include "SocketTestSupport.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>

namespace {

using namespace linktest;

// What the server's callbacks saw; shared with them so that it outlives every server thread.
struct Journal {
    std::mutex lock;
    std::vector<std::int64_t> switchIndices;  // guarded by lock
    std::vector<ZI3UUID> requestClients;      // guarded by lock
    std::vector<ZI3UUID> disconnectedClients; // guarded by lock

    // Counts reports under the lock; tests poll this through eventually while server threads
    // append to the list.
    std::size_t disconnections() {
        std::lock_guard guard(lock);
        return disconnectedClients.size();
    }
};

// Replies to Ping with Pong and to GetState with a connected state whose firmware is 13. A
// SetDisplay with the text "throw" makes it throw, so tests can see how a handler's exception
// reaches the client. Anything else gets Success.
ZI3IPCResponse answer(const ZI3IPCRequest& request) {
    if (std::holds_alternative<ZI3IPCRequest::Ping>(request.value)) {
        return ZI3IPCResponse::Pong{};
    }
    if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
        return ZI3IPCResponse::State{ZI3ConnectionState::connected(13)};
    }
    if (const auto* display = std::get_if<ZI3IPCRequest::SetDisplay>(&request.value)) {
        if (display->text == "throw") {
            throw std::runtime_error("The display is busy.");
        }
    }
    return ZI3IPCResponse::Success{};
}

const std::string pingFrame = R"({"ping":{}})";
const std::string pongFrame = R"({"response":{"_0":{"pong":{}}}})";

class IPCServerTest : public ::testing::Test {
protected:
    std::unique_ptr<ZI3IPCServer> makeServer(std::optional<uid_t> consoleUser = std::nullopt) {
        // Each lambda holds its own copy of the shared_ptr instead of capturing this, so a
        // callback still running on a server thread keeps the journal alive.
        auto journal = m_journal;
        return std::make_unique<ZI3IPCServer>(
            m_folder.file("midi.sock"),
            [journal](ZI3IPCRequest request, ZI3UUID client) {
                {
                    std::lock_guard guard(journal->lock);
                    journal->requestClients.push_back(client);
                    if (const auto* press = std::get_if<ZI3IPCRequest::SetSwitch>(&request.value)) {
                        journal->switchIndices.push_back(press->index);
                    }
                }
                return answer(request);
            },
            [journal](ZI3UUID client) {
                std::lock_guard guard(journal->lock);
                journal->disconnectedClients.push_back(client);
            },
            std::make_shared<FixedConsoleUser>(consoleUser));
    }

    std::string path() const { return m_folder.file("midi.sock"); }

    TemporaryFolder m_folder;
    std::shared_ptr<Journal> m_journal = std::make_shared<Journal>();
};

TEST_F(IPCServerTest, StartingARunningServerChangesNothing) {
    auto server = makeServer();
    server->start();
    struct stat first {};
    ASSERT_EQ(::lstat(path().c_str(), &first), 0);
    EXPECT_NO_THROW(server->start());
    struct stat second {};
    ASSERT_EQ(::lstat(path().c_str(), &second), 0);
    // The same inode shows that the second start neither removed nor recreated the socket file.
    EXPECT_EQ(first.st_ino, second.st_ino);
    const int client = connectRaw(path());
    ASSERT_TRUE(sendText(client, pingFrame));
    EXPECT_EQ(readText(client), pongFrame);
    ::close(client);
}

TEST_F(IPCServerTest, RefusesToReplaceAnythingButItsOwnLeftoverSocket) {
    struct Case {
        const char* shows;
        std::function<void(const std::string&)> make;
        bool replaced;
    };
    const Case cases[] = {
        {"a regular file", [](const std::string& at) { std::ofstream(at) << "keep"; }, false},
        {"a directory", [](const std::string& at) { std::filesystem::create_directory(at); }, false},
        {"a symbolic link to a socket of ours",
         [this](const std::string& at) {
             ::close(listenRaw(m_folder.file("target.sock")));
             std::filesystem::create_symlink(m_folder.file("target.sock"), at);
         },
         false},
        {"a socket of another user",
         [](const std::string& at) {
             ::close(listenRaw(at));
             // lchown changes the owner of the socket file itself. Only root can do this, which is
             // why the loop skips the case for other users.
             ASSERT_EQ(::lchown(at.c_str(), 65534, 65534), 0);
         },
         false},
        {"a leftover socket of our own", [](const std::string& at) { ::close(listenRaw(at)); }, true},
    };
    for (const Case& row : cases) {
        if (::geteuid() != 0 && std::string(row.shows) == "a socket of another user") {
            continue; // only root can give a file away
        }
        // Removes what the previous case left, directories and target.sock included, so each case
        // starts from an empty folder.
        std::filesystem::remove_all(path());
        std::filesystem::remove_all(m_folder.file("target.sock"));
        row.make(path());
        struct stat before {};
        ASSERT_EQ(::lstat(path().c_str(), &before), 0) << row.shows;
        auto server = makeServer();
        if (row.replaced) {
            EXPECT_NO_THROW(server->start()) << row.shows;
            const int client = connectRaw(path());
            EXPECT_TRUE(sendText(client, pingFrame)) << row.shows;
            EXPECT_EQ(readText(client), pongFrame) << row.shows;
            ::close(client);
            continue;
        }
        try {
            server->start();
            ADD_FAILURE() << row.shows;
        } catch (const ZI3IPCError& error) {
            EXPECT_EQ(error.domain(), "ZI3IPC") << row.shows;
            EXPECT_EQ(error.code(), 2) << row.shows;
            EXPECT_STREQ(error.what(), "Refusing to replace a foreign file at the MIDI socket path.")
                << row.shows;
        }
        struct stat after {};
        ASSERT_EQ(::lstat(path().c_str(), &after), 0) << row.shows;
        // An unchanged inode and mode show that a refused start neither replaced nor altered what
        // it found.
        EXPECT_EQ(before.st_ino, after.st_ino) << row.shows;
        EXPECT_EQ(before.st_mode, after.st_mode) << row.shows;
    }
}

TEST_F(IPCServerTest, StartFailuresNameTheStepAndLeaveTheServerStopped) {
    struct Case {
        const char* shows;
        std::string path;
        std::string domain;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"a path over 103 bytes", "/tmp/" + std::string(120, 'a'), "ZI3IPC", 1, "Socket path too long"},
        {"a folder that does not exist", m_folder.file("missing/midi.sock"), "POSIX", ENOENT,
         "Failed to bind socket"},
    };
    for (const Case& row : cases) {
        ZI3IPCServer server(
            row.path, [](ZI3IPCRequest) { return ZI3IPCResponse{ZI3IPCResponse::Success{}}; },
            std::make_shared<FixedConsoleUser>(std::nullopt));
        try {
            server.start();
            ADD_FAILURE() << row.shows;
        } catch (const ZI3IPCError& error) {
            EXPECT_EQ(error.domain(), row.domain) << row.shows;
            EXPECT_EQ(error.code(), row.code) << row.shows;
            EXPECT_EQ(error.what(), row.text) << row.shows;
        }
        server.stop(); // a stopped server ignores stop
    }
}

TEST_F(IPCServerTest, SocketFileIsOpenToAllForARootServiceAndPrivateOtherwise) {
    auto server = makeServer();
    server->start();
    struct stat status {};
    ASSERT_EQ(::lstat(path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // A root server leaves the socket open to every user (0666); any other server keeps it to the
    // owner (0600).
    EXPECT_EQ(status.st_mode & 0777, ::geteuid() == 0 ? 0666u : 0600u);
}

TEST_F(IPCServerTest, AnswersPipelinedRequestsOnceEachInOrder) {
    auto server = makeServer();
    server->start();
    const int client = connectRaw(path());
    constexpr int requestCount = 50;
    // All requests go out before any answer is read: the server must still answer each once, in order.
    for (int index = 1; index <= requestCount; ++index) {
        // Builds a request such as {"setSwitch":{"index":7,"pressed":true}} for index 7.
        ASSERT_TRUE(
            sendText(client, R"({"setSwitch":{"index":)" + std::to_string(index) + R"(,"pressed":true}})"));
    }
    // GetState is queued last, so its reply must come after all 50 Success replies.
    ASSERT_TRUE(sendText(client, R"({"getState":{}})"));
    for (int index = 1; index <= requestCount; ++index) {
        EXPECT_EQ(readText(client), R"({"response":{"_0":{"success":{}}}})");
    }
    const auto state = readText(client);
    ASSERT_TRUE(state.has_value());
    // Compares parsed JSON so that key order and spacing cannot make the test fail.
    EXPECT_EQ(nlohmann::json::parse(*state),
              nlohmann::json::parse(R"({"response":{"_0":{"state":{"_0":{"connected":{"firmware":13}}}}}})"));
    std::vector<std::int64_t> expected;
    for (int index = 1; index <= requestCount; ++index) {
        expected.push_back(index);
    }
    std::lock_guard guard(m_journal->lock);
    // The journal shows that the handler received the indices 1 to 50 in order.
    EXPECT_EQ(m_journal->switchIndices, expected);
    ::close(client);
}

TEST_F(IPCServerTest, UnreadableRequestGetsOneErrorAndTheConnectionStays) {
    struct Case {
        const char* shows;
        std::string payload;
    };
    // Each payload arrives in a valid frame but cannot be decoded as a request. The ping sent
    // after it must still get its pong, showing the connection stayed open.
    const Case cases[] = {
        {"text that is not JSON", "hello"},
        {"a case name in the wrong letter case", R"({"Ping":{}})"},
        {"two case names", R"({"ping":{},"getState":{}})"},
        {"a case holding null", R"({"ping":null})"},
        {"a missing value", R"({"setSwitch":{"index":3}})"},
        {"ill-formed UTF-8", "{\"setDisplay\":{\"_0\":\"\xFF\"}}"},
        {"nesting deep enough to exhaust a recursive reader",
         std::string(100'000, '[') + std::string(100'000, ']')},
    };
    auto server = makeServer();
    server->start();
    const int client = connectRaw(path());
    for (const Case& row : cases) {
        ASSERT_TRUE(sendText(client, row.payload)) << row.shows;
        ASSERT_TRUE(sendText(client, pingFrame)) << row.shows;
        EXPECT_EQ(readText(client), R"({"response":{"_0":{"error":{"_0":"Invalid request payload"}}}})")
            << row.shows;
        EXPECT_EQ(readText(client), pongFrame) << row.shows;
    }
    ::close(client);
}

TEST_F(IPCServerTest, HandlerFailureIsAnsweredWithItsText) {
    auto server = makeServer();
    server->start();
    const int client = connectRaw(path());
    ASSERT_TRUE(sendText(client, R"({"setDisplay":{"_0":"throw"}})"));
    // The text of the exception the handler threw becomes the error message in the reply.
    EXPECT_EQ(readText(client), R"({"response":{"_0":{"error":{"_0":"The display is busy."}}}})");
    ASSERT_TRUE(sendText(client, pingFrame));
    EXPECT_EQ(readText(client), pongFrame);
    ::close(client);
}

TEST_F(IPCServerTest, BadFrameOrVanishingClientEndsOnlyThatConnectionAndIsReportedOnce) {
    struct Case {
        const char* shows;
        std::vector<std::uint8_t> bytes;
        bool closeAfterwards;
    };
    // The two bad lengths make the server close the connection itself. In the last two cases the
    // client leaves in the middle of a frame instead.
    const Case cases[] = {
        {"a zero length", {0, 0, 0, 0}, false},
        {"a length of 1,000,000", {0x00, 0x0F, 0x42, 0x40}, false},
        {"a client that leaves inside the header", {0, 0}, true},
        {"a client that leaves inside the payload", {0, 0, 0, 100, '{', '"'}, true},
    };
    auto server = makeServer();
    server->start();
    const int bystander = connectRaw(path());
    std::size_t ended = 0;
    for (const Case& row : cases) {
        const int client = connectRaw(path());
        // A ping first, so that the journal's latest requester is this connection and its
        // identifier can be compared with the disconnect report.
        ASSERT_TRUE(sendText(client, pingFrame)) << row.shows;
        ASSERT_EQ(readText(client), pongFrame) << row.shows;
        ZI3UUID identifier;
        {
            std::lock_guard guard(m_journal->lock);
            identifier = m_journal->requestClients.back();
        }
        ASSERT_TRUE(sendBytes(client, row.bytes)) << row.shows;
        if (row.closeAfterwards) {
            ::close(client);
        } else {
            // After a bad length the server must close its end first; the client sees end of
            // stream before it closes its own end.
            EXPECT_TRUE(seesEndOfStream(client)) << row.shows;
            ::close(client);
        }
        ++ended;
        // Each case raises the expected count by exactly one. The sleep and the final check after
        // the loop catch a duplicate report that arrives late.
        ASSERT_TRUE(eventually([&] { return m_journal->disconnections() == ended; })) << row.shows;
        std::lock_guard guard(m_journal->lock);
        EXPECT_EQ(m_journal->disconnectedClients.back(), identifier) << row.shows;
    }
    ASSERT_TRUE(sendText(bystander, pingFrame));
    EXPECT_EQ(readText(bystander), pongFrame);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_journal->disconnections(), ended);
    ::close(bystander);
}

TEST_F(IPCServerTest, ClientBeyondThe32ndIsClosedUntilOneLeaves) {
    auto server = makeServer();
    server->start();
    std::vector<int> clients;
    // Every one of the clients is pinged, so each is surely registered before the extra one
    // connects.
    for (std::size_t index = 0; index < ZI3IPCServer::maximumClients; ++index) {
        clients.push_back(connectRaw(path()));
        ASSERT_TRUE(sendText(clients.back(), pingFrame));
        ASSERT_EQ(readText(clients.back()), pongFrame) << "client " << index + 1;
    }
    const int extra = connectRaw(path());
    ASSERT_GE(extra, 0);
    // The kernel accepts the extra connection, but the server closes it. The send result is
    // ignored because the send may fail once the socket is closed.
    sendText(extra, pingFrame);
    EXPECT_TRUE(seesEndOfStream(extra));
    ::close(extra);

    ::close(clients.back());
    clients.pop_back();
    // Waiting for the report makes sure the server has freed the slot before the replacement
    // connects.
    ASSERT_TRUE(eventually([&] { return m_journal->disconnections() == 1; }));
    const int replacement = connectRaw(path());
    ASSERT_TRUE(sendText(replacement, pingFrame));
    EXPECT_EQ(readText(replacement), pongFrame);
    ::close(replacement);
    for (const int client : clients) {
        ::close(client);
    }
}

TEST_F(IPCServerTest, TelemetryReachesEveryClientInTheOrderRaised) {
    auto server = makeServer();
    server->start();
    constexpr std::size_t clientCount = 3;
    constexpr std::int64_t eventCount = 100;
    struct Received {
        std::mutex lock;
        std::vector<std::int64_t> indices; // guarded by lock
    };
    std::vector<std::shared_ptr<Received>> received;
    std::vector<std::unique_ptr<ZI3IPCClient>> clients;
    for (std::size_t index = 0; index < clientCount; ++index) {
        auto record = std::make_shared<Received>();
        received.push_back(record);
        auto client = std::make_unique<ZI3IPCClient>(path());
        // The record has its own lock because the test thread reads indices while this callback
        // appends to them.
        client->setOnTelemetry([record](ZI3TelemetryEvent event) {
            if (const auto* press = std::get_if<ZI3TelemetryEvent::SwitchEvent>(&event.value)) {
                std::lock_guard guard(record->lock);
                record->indices.push_back(press->index);
            }
        });
        ASSERT_TRUE(client->connect(1, 0));
        // The answer proves the server has registered this client before the broadcasts begin.
        ASSERT_TRUE(client->send(ZI3IPCRequest::Ping{}, 5.0).has_value());
        clients.push_back(std::move(client));
    }
    for (std::int64_t index = 1; index <= eventCount; ++index) {
        server->broadcast(ZI3TelemetryEvent::SwitchEvent{index, true, false});
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t index = 1; index <= eventCount; ++index) {
        expected.push_back(index);
    }
    for (const auto& record : received) {
        // Waits until at least 100 events have arrived, then compares them exactly, so an extra or
        // out-of-order event fails.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(record->lock);
            return record->indices.size() >= expected.size();
        }));
        std::lock_guard guard(record->lock);
        EXPECT_EQ(record->indices, expected);
    }
}

TEST_F(IPCServerTest, EventThatCannotBeEncodedIsDroppedAndLaterEventsStillArrive) {
    auto server = makeServer();
    server->start();
    const int client = connectRaw(path());
    ASSERT_TRUE(sendText(client, pingFrame));
    ASSERT_EQ(readText(client), pongFrame);
    // NaN has no JSON form, so this event cannot be encoded.
    server->broadcast(ZI3TelemetryEvent::PedalEvent{512, std::numeric_limits<double>::quiet_NaN(), 64});
    server->broadcast(ZI3TelemetryEvent::TogglesReset{});
    // The next frame on the wire is togglesReset, which shows nothing was sent for the dropped
    // event.
    EXPECT_EQ(readText(client), R"({"telemetry":{"_0":{"togglesReset":{}}}})");
    ::close(client);
}

TEST_F(IPCServerTest, BacklogOf128DeliveriesCutsOffEveryClient) {
    auto server = makeServer();
    server->start();
    // One client stops reading, so deliveries stall on its full socket for the 1.0 s send time-out;
    // the other reads everything it gets.
    const int stalled = connectRaw(path());
    ASSERT_TRUE(sendText(stalled, pingFrame));
    ASSERT_EQ(readText(stalled), pongFrame);
    const int reading = connectRaw(path());
    ASSERT_TRUE(sendText(reading, pingFrame));
    ASSERT_EQ(readText(reading), pongFrame);

    // 400 events of 16,000 bytes make about 6.4 MB, far more than the stalled socket can take in,
    // so undelivered events pile up past the backlog limit.
    const std::string bulk(16'000, 'x');
    constexpr int broadcasts = 400;
    for (int index = 0; index < broadcasts; ++index) {
        server->broadcast(ZI3TelemetryEvent::OperationFailed{bulk});
    }
    // Both clients are cut off long before 400 deliveries could have been written to the stalled one.
    int framesRead = 0;
    // Reads frames until readText gives nothing, meaning the server has cut this reading client
    // off.
    while (readText(reading)) {
        ++framesRead;
    }
    EXPECT_LT(framesRead, broadcasts);
    EXPECT_TRUE(eventually([&] { return m_journal->disconnections() == 2; }));
    ::close(stalled);
    ::close(reading);

    // The server keeps serving: a new client is admitted and answered.
    const int later = connectRaw(path());
    ASSERT_TRUE(sendText(later, pingFrame));
    EXPECT_EQ(readText(later), pongFrame);
    ::close(later);
}

TEST_F(IPCServerTest, StopEndsEveryClientRemovesTheFileAndTheServerCanStartAgain) {
    auto server = makeServer();
    server->start();
    std::vector<int> clients;
    for (int index = 0; index < 3; ++index) {
        clients.push_back(connectRaw(path()));
        ASSERT_TRUE(sendText(clients.back(), pingFrame));
        ASSERT_EQ(readText(clients.back()), pongFrame);
    }
    server->stop();
    // symlink_status counts even a dangling link as existing, so the check proves the path is
    // truly empty.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
    for (const int client : clients) {
        EXPECT_TRUE(seesEndOfStream(client));
        ::close(client);
    }
    EXPECT_TRUE(eventually([&] { return m_journal->disconnections() == 3; }));
    // With the file removed, a new connection attempt fails with -1.
    EXPECT_EQ(connectRaw(path()), -1);
    server->stop();

    // The same server object starts again on the same path.
    server->start();
    const int client = connectRaw(path());
    ASSERT_TRUE(sendText(client, pingFrame));
    EXPECT_EQ(readText(client), pongFrame);
    ::close(client);
}

TEST_F(IPCServerTest, AcceptingGoesOnAfterRunningOutOfDescriptors) {
    auto server = makeServer();
    server->start();
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // The cap of 1024 limits how many descriptors the filler loop below has to open.
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Use up every descriptor but one, which the client's socket takes: accept then fails with EMFILE.
    std::vector<int> fillers;
    // dup(0) repeats until it fails, taking every free descriptor below the limit.
    for (int filler = ::dup(0); filler >= 0; filler = ::dup(0)) {
        fillers.push_back(filler);
    }
    ASSERT_FALSE(fillers.empty());
    ::close(fillers.back());
    fillers.pop_back();
    const int client = connectRaw(path());
    ASSERT_GE(client, 0);
    // Give the accept loop time to fail at least once, then hand the descriptors back.
    std::this_thread::sleep_for(250ms);
    for (const int filler : fillers) {
        ::close(filler);
    }
    ::setrlimit(RLIMIT_NOFILE, &original);
    // Accepting resumed after the failures, so the waiting connection is now answered.
    ASSERT_TRUE(sendText(client, pingFrame));
    EXPECT_EQ(readText(client), pongFrame);
    ::close(client);
}

TEST_F(IPCServerTest, ReleasingTheServerStopsItAndNoCallbackFollows) {
    auto server = makeServer();
    server->start();
    const int client = connectRaw(path());
    ASSERT_TRUE(sendText(client, pingFrame));
    ASSERT_EQ(readText(client), pongFrame);
    // Destroying the server stops it, which closes its client and removes the socket file.
    server.reset();
    // The disconnection was reported before the release returned.
    EXPECT_EQ(m_journal->disconnections(), 1u);
    EXPECT_TRUE(seesEndOfStream(client));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
    ::close(client);
}

} // namespace
