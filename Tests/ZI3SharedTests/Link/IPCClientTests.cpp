/*
 * Tests ZI3IPCClient over a local socket at a file path. Its peer is either a real ZI3IPCServer
 * using `pingHandler` or a ScriptedServer that plays a fixed exchange of text frames. The tests
 * cover connect attempts and pauses, send results and time-outs, telemetry handed to the callback
 * in order while answers go to the waiting sender, and read intervals that batch telemetry but
 * never delay an answer. They also cover concurrent senders taking turns and disconnects reported
 * exactly once. Callback effects are gathered in a shared Observed, and `eventually` waits for
 * effects that happen on the client's reader thread.
 */
#include "Link/ZI3IPCClient.h"
#include "Link/ZI3IPCServer.h"
#include "SocketTestSupport.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace linktest;

// Answers are wrapped as {"response":{"_0":...}} and telemetry as {"telemetry":{"_0":...}}; this
// frame is the answer to a ping.
const std::string pongFrame = R"({"response":{"_0":{"pong":{}}}})";

// Counts what the client's callbacks saw; shared with them so that it outlives the reader thread.
struct Observed {
    std::mutex lock;
    std::vector<ZI3TelemetryEvent> events; // guarded by lock
    std::atomic<int> disconnects = 0;
};

// Both lambdas capture the shared_ptr by value, so Observed stays alive for as long as the client
// holds its callbacks, even after the test drops its own handle.
std::shared_ptr<Observed> observe(ZI3IPCClient& client) {
    auto observed = std::make_shared<Observed>();
    client.setOnTelemetry([observed](ZI3TelemetryEvent event) {
        std::lock_guard guard(observed->lock);
        observed->events.push_back(std::move(event));
    });
    client.setOnDisconnect([observed] { ++observed->disconnects; });
    return observed;
}

// A scripted service: accepts one connection and plays the given script on it on its own thread.
class ScriptedServer {
public:
    // `m_listener` is declared before `m_thread`, so the socket is listening before the thread
    // starts. The thread waits up to `patience` for one connection, runs the script on it and
    // closes it. If no client arrives in time it returns without running the script.
    ScriptedServer(const std::string& path, std::function<void(int)> script)
        : m_listener(listenRaw(path)), m_thread([this, script = std::move(script)] {
              pollfd waiting{m_listener, POLLIN, 0};
              if (::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1) {
                  return;
              }
              const int connection = acceptRaw(m_listener);
              if (connection >= 0) {
                  script(connection);
                  ::close(connection);
              }
          }) {}
    // Joins before closing the listener so the thread never polls a closed descriptor. The script
    // must be able to finish, for example its final `readText` ending when the client disconnects,
    // or this join blocks.
    ~ScriptedServer() {
        m_thread.join();
        ::close(m_listener);
    }

private:
    int m_listener;
    std::thread m_thread;
};

// Answers Ping with Pong and every other request with Success, so a test can tell which request an
// answer belongs to.
ZI3IPCServer::Handler pingHandler() {
    return [](ZI3IPCRequest request) -> ZI3IPCResponse {
        if (std::holds_alternative<ZI3IPCRequest::Ping>(request.value)) {
            return ZI3IPCResponse::Pong{};
        }
        return ZI3IPCResponse::Success{};
    };
}

bool isPong(const std::optional<ZI3IPCResponse>& response) {
    return response && std::holds_alternative<ZI3IPCResponse::Pong>(response->value);
}

TEST(IPCClient, ConnectingAConnectedClientChangesNothing) {
    TemporaryFolder folder;
    ZI3IPCServer server(folder.file("s"), pingHandler(), std::make_shared<FixedConsoleUser>(std::nullopt));
    server.start();
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    // `connect(attempts, delay)` with one attempt and no pause. Calling it again on a live
    // connection returns true at once, even with zero attempts, and reports no disconnect.
    ASSERT_TRUE(client.connect(1, 0));
    EXPECT_TRUE(client.connect(1, 0));
    EXPECT_TRUE(client.connect(0, 0));
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    // The connection stays after an answered request.
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    EXPECT_EQ(observed->disconnects, 0);
}

TEST(IPCClient, ConnectMakesItsAttemptsWithPausesOnlyBetweenThem) {
    struct Case {
        const char* shows;
        std::int64_t retries;
        double delay;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // N attempts make N - 1 pauses of `delay` seconds and none after the last: 2 attempts at 0.3 s
    // take at least 300 ms, and 3 at 0.05 s at least 100 ms. Zero or negative counts make no
    // attempt, and a negative or NaN delay makes no pause.
    const Case cases[] = {
        {"no attempt at all", 0, 1.0, 0ms, 500ms},
        {"a negative count of attempts", -3, 1.0, 0ms, 500ms},
        {"two attempts, one pause and none after the last", 2, 0.3, 300ms, 550ms},
        {"three attempts, two pauses", 3, 0.05, 100ms, 1000ms},
        {"a negative delay makes no pause", 3, -1.0, 0ms, 500ms},
        {"a delay that is not a number makes no pause", 3, std::nan(""), 0ms, 500ms},
        {"a path too long for an address", 5, 1.0, 0ms, 500ms},
    };
    TemporaryFolder folder;
    for (const Case& row : cases) {
        // A 200-character name cannot fit in a socket address, so all five attempts fail without
        // any pause even though the delay is 1 s.
        const std::string path = std::string(row.shows) == "a path too long for an address"
                                     ? "/tmp/" + std::string(200, 'x')
                                     : folder.file("nobody-listens");
        ZI3IPCClient client(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.connect(row.retries, row.delay)) << row.shows;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, row.atLeast) << row.shows;
        EXPECT_LT(elapsed, row.below) << row.shows;
    }
}

TEST(IPCClient, SendWithoutConnectionReturnsNothingAtOnceAndCallsNoCallback) {
    ZI3IPCClient client("/tmp/zi3-link-nowhere.sock");
    auto observed = observe(client);
    // With no connection, `send` returns empty at once. `disconnect` on a client that never
    // connected does not call `onDisconnect`.
    EXPECT_FALSE(client.send(ZI3IPCRequest::Ping{}, 5.0).has_value());
    client.disconnect();
    EXPECT_EQ(observed->disconnects, 0);
}

TEST(IPCClient, RequestThatCannotBeEncodedIsNotSentAndKeepsTheConnection) {
    TemporaryFolder folder;
    ZI3IPCServer server(folder.file("s"), pingHandler(), std::make_shared<FixedConsoleUser>(std::nullopt));
    server.start();
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    // An infinite expression cannot be encoded, so `send` returns empty. The ping that follows
    // still gets Pong with no disconnect reported, so the failure never touched the connection.
    EXPECT_FALSE(client.send(ZI3IPCRequest::SetExpression{std::numeric_limits<double>::infinity()}, 5.0));
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    EXPECT_EQ(observed->disconnects, 0);
}

TEST(IPCClient, TimeOutDropsTheConnectionAndReportsItOnce) {
    struct Case {
        const char* shows;
        double timeout;
    };
    const Case cases[] = {
        {"a zero time-out", 0.0},
        {"a negative time-out", -1.0},
        {"a time-out that is not a number", std::nan("")},
        {"a server that never answers", 0.2},
    };
    for (const Case& row : cases) {
        TemporaryFolder folder;
        std::atomic<bool> done = false;
        // The script reads the request and then holds the connection open without answering until
        // `done` is set. That way only the client's own time-out can end the send.
        ScriptedServer server(folder.file("s"), [&](int connection) {
            readText(connection);
            eventually([&] { return done.load(); });
        });
        ZI3IPCClient client(folder.file("s"));
        auto observed = observe(client);
        ASSERT_TRUE(client.connect(1, 0)) << row.shows;
        // Zero, negative and NaN time-outs all end the wait without an answer, just like an
        // expired time-out. Each drops the connection and calls `onDisconnect` exactly once.
        EXPECT_FALSE(client.send(ZI3IPCRequest::Ping{}, row.timeout).has_value()) << row.shows;
        EXPECT_EQ(observed->disconnects, 1) << row.shows;
        // A later send finds no connection; a later connect makes a new one.
        EXPECT_FALSE(client.send(ZI3IPCRequest::Ping{}, 1.0).has_value()) << row.shows;
        // Set at the end of each case so the script returns and the ScriptedServer destructor's
        // join can finish.
        done = true;
    }
}

TEST(IPCClient, TelemetryBeforeTheResponseArrivesInOrderAndTheResponseReachesTheSender) {
    TemporaryFolder folder;
    ScriptedServer server(folder.file("s"), [](int connection) {
        // A failed ASSERT here only returns from the script lambda. The order sent is three
        // telemetry frames first, then the answer.
        ASSERT_EQ(readText(connection), R"({"getState":{}})");
        for (int index = 1; index <= 3; ++index) {
            sendText(connection, R"({"telemetry":{"_0":{"switchEvent":{"index":)" + std::to_string(index) +
                                     R"(,"pressed":true,"lightOn":true}}}})");
        }
        sendText(connection, R"({"response":{"_0":{"state":{"_0":{"connected":{"firmware":13}}}}}})");
        readText(connection);
    });
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    const auto response = client.send(ZI3IPCRequest::GetState{}, 5.0);
    ASSERT_TRUE(response.has_value());
    const auto* state = std::get_if<ZI3IPCResponse::State>(&response->value);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state, ZI3ConnectionState::connected(13));
    // The count is checked right after `send` returns, so telemetry read before the answer must
    // already be handed to the callback by then, in sending order.
    std::lock_guard guard(observed->lock);
    ASSERT_EQ(observed->events.size(), 3u);
    for (std::int64_t index = 1; index <= 3; ++index) {
        EXPECT_EQ(observed->events[index - 1],
                  ZI3TelemetryEvent(ZI3TelemetryEvent::SwitchEvent{index, true, true}));
    }
}

std::string switchEventFrame(int index) {
    return R"({"telemetry":{"_0":{"switchEvent":{"index":)" + std::to_string(index) +
           R"(,"pressed":true,"lightOn":true}}}})";
}

// With a read interval, a stream of frames is read in bunches, at most one an interval, and handed on
// whole and in order.
TEST(IPCClient, WithAReadIntervalAStreamComesInBunchesWholeAndInOrder) {
    // 40 frames 5 ms apart take about 200 ms, which spans two 100 ms intervals.
    constexpr int frames = 40;
    constexpr auto gap = 5ms;
    constexpr auto interval = 100ms;
    TemporaryFolder folder;
    ScriptedServer server(folder.file("s"), [&](int connection) {
        for (int index = 1; index <= frames; ++index) {
            sendText(connection, switchEventFrame(index));
            std::this_thread::sleep_for(gap);
        }
        readText(connection);
    });
    ZI3IPCClient client(folder.file("s"));
    client.setReadInterval(interval);
    auto observed = std::make_shared<Observed>();
    auto arrivals = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    client.setOnTelemetry([observed, arrivals](ZI3TelemetryEvent event) {
        std::lock_guard guard(observed->lock);
        observed->events.push_back(std::move(event));
        arrivals->push_back(std::chrono::steady_clock::now());
    });
    ASSERT_TRUE(client.connect(1, 0));
    // Waits for all 40 events before disconnecting, so the order check below sees the complete
    // stream.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(observed->lock);
        return observed->events.size() == frames;
    }));
    client.disconnect();
    std::lock_guard guard(observed->lock);
    for (std::int64_t index = 1; index <= frames; ++index) {
        EXPECT_EQ(observed->events[index - 1],
                  ZI3TelemetryEvent(ZI3TelemetryEvent::SwitchEvent{index, true, true}));
    }
    // Frames read together are handed on together; the stream lasts two intervals.
    int bunches = 1;
    for (std::size_t index = 1; index < arrivals->size(); ++index) {
        // Consecutive callbacks more than 20 ms apart are counted as separate bunches.
        if ((*arrivals)[index] - (*arrivals)[index - 1] > 20ms) {
            ++bunches;
        }
    }
    EXPECT_LE(bunches, 6) << "read frame by frame, " << frames << " frames come one by one";
}

// A request's answer is read at once, however long the read interval.
TEST(IPCClient, AReadIntervalNeverHoldsAnAnswerBack) {
    TemporaryFolder folder;
    ScriptedServer server(folder.file("s"), [](int connection) {
        sendText(connection, switchEventFrame(1));
        ASSERT_EQ(readText(connection), R"({"ping":{}})");
        sendText(connection, pongFrame);
        readText(connection);
    });
    ZI3IPCClient client(folder.file("s"));
    // The interval equals `patience`, so the reader would wait that long between reads. The ping
    // below must still be answered in under half of it.
    client.setReadInterval(
        std::chrono::milliseconds(std::chrono::duration_cast<std::chrono::milliseconds>(patience)));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    // The reader has read the frame and waits out its interval.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(observed->lock);
        return observed->events.size() == 1;
    }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, patience / 2);
    client.disconnect();
}

// Requests sent back to back while telemetry streams in, as a moving pedal pushes the display: an
// answer may be read before its sender waits for it, and still reaches that sender, paired with its
// own request.
TEST(IPCClient, RequestsBackToBackAmidTelemetryEachGetTheirOwnAnswerAndLoseNoEvent) {
    TemporaryFolder folder;
    ZI3IPCServer server(folder.file("s"), pingHandler(), std::make_shared<FixedConsoleUser>(std::nullopt));
    server.start();
    ZI3IPCClient client(folder.file("s"));
    // An 8 ms interval makes the reader often pick up an answer together with telemetry in one
    // read, before the sender has begun to wait.
    client.setReadInterval(8ms);
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    // Answered once the server has taken the connection in, so that it streams to it.
    ASSERT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    constexpr int events = 300;
    const auto eventAt = [](int index) {
        // Each event's fields come from its index, so every event is distinct and the order can be
        // checked position by position.
        return ZI3TelemetryEvent(ZI3TelemetryEvent::PedalEvent{index, index / 300.0, 0});
    };
    std::thread stream([&] {
        for (int index = 0; index < events; ++index) {
            server.broadcast(eventAt(index));
            std::this_thread::sleep_for(1ms);
        }
    });
    int unanswered = 0;
    int mismatched = 0;
    for (int request = 0; request < 400; ++request) {
        // Requests alternate between Ping and SetDisplay. `pingHandler` answers them with Pong and
        // Success, so an answer handed to the wrong sender shows up as a mismatch.
        const bool ping = request % 2 == 0;
        const std::optional<ZI3IPCResponse> response =
            ping ? client.send(ZI3IPCRequest::Ping{}, 5.0)
                 : client.send(ZI3IPCRequest::SetDisplay{"12"}, 5.0);
        if (!response) {
            ++unanswered;
        } else if (ping != std::holds_alternative<ZI3IPCResponse::Pong>(response->value)) {
            ++mismatched;
        }
    }
    stream.join();
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(mismatched, 0);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(observed->lock);
        return observed->events.size() == static_cast<size_t>(events);
    }));
    std::lock_guard guard(observed->lock);
    for (size_t index = 0; index < observed->events.size(); ++index) {
        ASSERT_EQ(observed->events[index], eventAt(static_cast<int>(index))) << "event " << index;
    }
    EXPECT_EQ(observed->disconnects, 0);
}

TEST(IPCClient, UnreadableServerFrameIsSkippedAndTheNextIsHandled) {
    TemporaryFolder folder;
    ScriptedServer server(folder.file("s"), [](int connection) {
        readText(connection);
        // "garbage" is not JSON, and the next frame lacks the "_0" wrapper. Both must be skipped
        // without a disconnect, so only the togglesReset event and the later pong count.
        sendText(connection, "garbage");
        sendText(connection, R"({"response":{"pong":{}}})");
        sendText(connection, R"({"telemetry":{"_0":{"togglesReset":{}}}})");
        sendText(connection, pongFrame);
        readText(connection);
    });
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    std::lock_guard guard(observed->lock);
    ASSERT_EQ(observed->events.size(), 1u);
    EXPECT_EQ(observed->events[0], ZI3TelemetryEvent(ZI3TelemetryEvent::TogglesReset{}));
    EXPECT_EQ(observed->disconnects, 0);
}

TEST(IPCClient, ServerClosingWhileASenderWaitsEndsTheWaitAtOnce) {
    TemporaryFolder folder;
    // The script reads the request and returns, which closes the connection. The 30 s time-out
    // must end well before 5 s have passed.
    ScriptedServer server(folder.file("s"), [](int connection) { readText(connection); });
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.send(ZI3IPCRequest::Ping{}, 30.0).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(eventually([&] { return observed->disconnects == 1; }));
    // Pauses briefly to confirm that no second disconnect report follows the first.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(observed->disconnects, 1);
}

TEST(IPCClient, SecondSenderWritesOnlyAfterTheFirstHasItsResult) {
    TemporaryFolder folder;
    std::atomic<bool> secondArrivedEarly = false;
    ScriptedServer server(folder.file("s"), [&](int connection) {
        ASSERT_TRUE(readText(connection).has_value());
        // While the first request is unanswered, no second frame may arrive.
        pollfd waiting{connection, POLLIN, 0};
        // Polls for 200 ms. Any readable data means the second sender wrote before the first had
        // its answer.
        secondArrivedEarly = ::poll(&waiting, 1, 200) != 0;
        sendText(connection, pongFrame);
        ASSERT_TRUE(readText(connection).has_value());
        sendText(connection, pongFrame);
        readText(connection);
    });
    ZI3IPCClient client(folder.file("s"));
    ASSERT_TRUE(client.connect(1, 0));
    std::optional<ZI3IPCResponse> first;
    std::optional<ZI3IPCResponse> second;
    std::thread firstSender([&] { first = client.send(ZI3IPCRequest::Ping{}, 5.0); });
    // The 50 ms head start lets the first sender's request go out before the second sender starts.
    std::this_thread::sleep_for(50ms);
    std::thread secondSender([&] { second = client.send(ZI3IPCRequest::Ping{}, 5.0); });
    firstSender.join();
    secondSender.join();
    EXPECT_TRUE(isPong(first));
    EXPECT_TRUE(isPong(second));
    EXPECT_FALSE(secondArrivedEarly);
}

TEST(IPCClient, DisconnectingTwiceReportsOnce) {
    TemporaryFolder folder;
    ZI3IPCServer server(folder.file("s"), pingHandler(), std::make_shared<FixedConsoleUser>(std::nullopt));
    server.start();
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    client.disconnect();
    // The second call finds no connection and reports nothing more.
    client.disconnect();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(observed->disconnects, 1);
    // A new connection after the old one ended.
    ASSERT_TRUE(client.connect(1, 0));
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
}

TEST(IPCClient, ServerThatStopsIsReportedOnceAndAReconnectFindsItAgain) {
    TemporaryFolder folder;
    ZI3IPCServer server(folder.file("s"), pingHandler(), std::make_shared<FixedConsoleUser>(std::nullopt));
    server.start();
    ZI3IPCClient client(folder.file("s"));
    auto observed = observe(client);
    ASSERT_TRUE(client.connect(1, 0));
    ASSERT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    server.stop();
    EXPECT_TRUE(eventually([&] { return observed->disconnects == 1; }));
    // With the server stopped, the single attempt fails.
    EXPECT_FALSE(client.connect(1, 0));
    server.start();
    // Two attempts 50 ms apart reach the restarted server. Neither the failed connect nor this one
    // adds to the single disconnect reported earlier.
    ASSERT_TRUE(client.connect(2, 0.05));
    EXPECT_TRUE(isPong(client.send(ZI3IPCRequest::Ping{}, 5.0)));
    EXPECT_EQ(observed->disconnects, 1);
}

} // namespace
