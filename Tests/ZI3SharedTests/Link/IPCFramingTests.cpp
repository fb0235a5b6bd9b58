#include "Link/ZI3IPCError.h"
#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCServer.h"
#include "SocketTestSupport.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>

namespace {

using namespace linktest;

struct SocketPair {
    int left = -1;
    int right = -1;
    SocketPair() {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0) {
            left = sockets[0];
            right = sockets[1];
        }
    }
    ~SocketPair() {
        closeLeft();
        closeRight();
    }
    void closeLeft() {
        if (left >= 0) {
            ::close(left);
            left = -1;
        }
    }
    void closeRight() {
        if (right >= 0) {
            ::close(right);
            right = -1;
        }
    }
};

std::vector<std::uint8_t> header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

TEST(IPCFraming, ReadsLengthsFromOneTo999999AndRefusesOthersWithoutReadingOn) {
    struct Case {
        const char* shows;
        std::uint32_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"one byte is the shortest frame", 1, true},
        {"999,999 bytes is the longest frame", 999'999, true},
        {"a zero length is refused", 0, false},
        {"1,000,000 bytes is refused", 1'000'000, false},
        {"the largest 32-bit length is refused", 0xFFFF'FFFF, false},
    };
    for (const Case& row : cases) {
        SocketPair pair;
        std::vector<std::uint8_t> payload(row.accepted ? row.length : 0, 'x');
        std::vector<std::uint8_t> bytes = header(row.length);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        const std::string trailer = "tail";
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        std::thread writer([&] { ZI3IPCFraming::writeAll(pair.left, bytes); });
        const auto read = ZI3IPCFraming::readPayload(pair.right);
        EXPECT_EQ(read.has_value(), row.accepted) << row.shows;
        if (read) {
            EXPECT_EQ(*read, payload) << row.shows;
        }
        // Nothing past the frame, or past a refused length, has been consumed.
        char rest[4] = {};
        EXPECT_EQ(::recv(pair.right, rest, sizeof rest, MSG_WAITALL), 4) << row.shows;
        EXPECT_EQ(std::string(rest, 4), trailer) << row.shows;
        writer.join();
    }
}

TEST(IPCFraming, EndOfStreamInsideAFrameGivesNothing) {
    struct Case {
        const char* shows;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"nothing at all", {}},
        {"one header byte", {0}},
        {"two header bytes", {0, 0}},
        {"three header bytes", {0, 0, 0}},
        {"a header promising 5 bytes and 3 of them", {0, 0, 0, 5, 'a', 'b', 'c'}},
    };
    for (const Case& row : cases) {
        SocketPair pair;
        ASSERT_TRUE(ZI3IPCFraming::writeAll(pair.left, row.bytes));
        pair.closeLeft();
        EXPECT_FALSE(ZI3IPCFraming::readPayload(pair.right).has_value()) << row.shows;
    }
}

TEST(IPCFraming, PayloadThatIsNotJSONIsStillReturned) {
    SocketPair pair;
    ASSERT_TRUE(sendText(pair.left, "not json {"));
    EXPECT_EQ(readText(pair.right), "not json {");
}

TEST(IPCFraming, FrameStartsWithTheBigEndianLength) {
    const auto frame = ZI3IPCFraming::makeFrame(std::string(999'999, 'x'));
    ASSERT_EQ(frame.size(), 4u + 999'999u);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x0F, 0x42, 0x3F}));
    EXPECT_EQ(ZI3IPCFraming::makeFrame("{}"), (std::vector<std::uint8_t>{0, 0, 0, 2, '{', '}'}));
}

TEST(IPCFraming, EmptyBufferIsWrittenAtOnce) {
    SocketPair pair;
    pair.closeRight();
    EXPECT_TRUE(ZI3IPCFraming::writeAll(pair.left, {}));
}

TEST(IPCFraming, WritingToAVanishedPeerFailsWithoutKillingTheProcess) {
    // SIGPIPE keeps its default action here: only MSG_NOSIGNAL keeps the process alive.
    struct sigaction previous {};
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fatal, &previous);
    SocketPair pair;
    pair.closeRight();
    EXPECT_FALSE(ZI3IPCFraming::writeAll(pair.left, ZI3IPCFraming::makeFrame("{\"ping\":{}}")));
    ::sigaction(SIGPIPE, &previous, nullptr);
}

void ignoreSignal(int) {}

TEST(IPCFraming, ReadsAndWritesInterruptedBySignalsAreRepeated) {
    // A handler without SA_RESTART makes blocked reads and writes fail with EINTR.
    struct sigaction previous {};
    struct sigaction interrupting {};
    interrupting.sa_handler = ignoreSignal;
    ::sigemptyset(&interrupting.sa_mask);
    ::sigaction(SIGUSR1, &interrupting, &previous);

    SocketPair pair;
    const std::string payload(999'999, 'p');
    std::atomic<bool> readerDone = false;
    std::atomic<bool> writerDone = false;
    std::optional<std::vector<std::uint8_t>> received;
    bool written = false;
    // The reader starts first and blocks in read; the writer's frame is far larger than the socket
    // buffer, so it blocks in send while the reader is paused.
    std::thread reader([&] {
        received = ZI3IPCFraming::readPayload(pair.right);
        readerDone = true;
    });
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::thread writer([&] {
        written = ZI3IPCFraming::writeAll(pair.left, ZI3IPCFraming::makeFrame(payload));
        writerDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while ((!readerDone || !writerDone) && std::chrono::steady_clock::now() < deadline) {
        if (!readerDone) {
            ::pthread_kill(reader.native_handle(), SIGUSR1);
        }
        if (!writerDone) {
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        }
        std::this_thread::sleep_for(1ms);
    }
    reader.join();
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(written);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(std::string(received->begin(), received->end()), payload);
}

TEST(IPCFraming, AddressHoldsPathsUpTo103Bytes) {
    struct Case {
        const char* shows;
        std::string path;
        std::optional<std::uint32_t> length; // nothing: refused
    };
    const Case cases[] = {
        {"the default path", std::string(ZI3DefaultSocketPath), 2 + 38 + 1},
        {"103 bytes fill the record", "/" + std::string(102, 'a'), 106},
        {"104 bytes are too long", "/" + std::string(103, 'a'), std::nullopt},
        {"the limit counts bytes, not characters: 60 two-byte characters",
         [] {
             std::string path;
             for (int index = 0; index < 60; ++index) {
                 path += "\xC3\xA9";
             }
             return path;
         }(),
         std::nullopt},
    };
    for (const Case& row : cases) {
        if (row.length) {
            const ZI3SocketAddress address = ZI3IPCServer::makeAddress(row.path);
            EXPECT_EQ(address.length, *row.length) << row.shows;
            EXPECT_EQ(address.address.sun_family, AF_UNIX) << row.shows;
            EXPECT_EQ(std::memcmp(address.address.sun_path, row.path.data(), row.path.size()), 0)
                << row.shows;
            EXPECT_EQ(address.address.sun_path[row.path.size()], '\0') << row.shows;
        } else {
            try {
                ZI3IPCServer::makeAddress(row.path);
                ADD_FAILURE() << row.shows;
            } catch (const ZI3IPCError& error) {
                EXPECT_EQ(error.domain(), "ZI3IPC") << row.shows;
                EXPECT_EQ(error.code(), 1) << row.shows;
                EXPECT_STREQ(error.what(), "Socket path too long") << row.shows;
            }
        }
    }
}

} // namespace
