/*
 * Exercises length-prefixed framing over connected Unix stream socket pairs. A frame is a 4-byte
 * big-endian length followed by that many payload bytes, and only lengths from 1 to 999,999 are
 * accepted. writeAll pushes bytes into one end, on a second thread whenever a frame is too large
 * for the socket to buffer. readPayload reads one frame; PayloadReader reads frame after frame
 * through its own buffer and returns nothing for good after a refused or cut frame. Other cases
 * cover a peer that has gone (SIGPIPE), calls interrupted by signals (EINTR) and the limits
 * makeAddress puts on socket paths.
 */
#include "Link/ZI3IPCError.h"
#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCServer.h"
#include "SocketTestSupport.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <span>
#include <string>
#include <thread>

namespace {

using namespace linktest;

// Owns both ends of a connected AF_UNIX stream pair. Both ends stay -1 if socketpair fails. Either
// end can be closed early to act as a peer that leaves, and the destructor then skips it.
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
        // The check and the reset to -1 keep the destructor from closing a descriptor number a
        // second time after an early close; by then that number may belong to another open file.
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

// Builds the 4-byte frame header, most significant byte first: 5 gives {0, 0, 0, 5}, and 999,999
// gives {0x00, 0x0F, 0x42, 0x3F}.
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
        // Refused rows send no payload, so the "tail" bytes come right after the header. A reader
        // that went past a refused header would swallow them, and the trailer check below would
        // fail.
        std::vector<std::uint8_t> payload(row.accepted ? row.length : 0, 'x');
        std::vector<std::uint8_t> bytes = header(row.length);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        const std::string trailer = "tail";
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        // The writer gets its own thread because a 999,999-byte frame is more than the socket pair
        // can buffer, so writing it all before reading would block forever.
        std::thread writer([&] { ZI3IPCFraming::writeAll(pair.left, bytes); });
        const auto read = ZI3IPCFraming::readPayload(pair.right);
        EXPECT_EQ(read.has_value(), row.accepted) << row.shows;
        if (read) {
            EXPECT_EQ(*read, payload) << row.shows;
        }
        // Nothing past the frame, or past a refused length, has been consumed.
        char rest[4] = {};
        // MSG_WAITALL makes recv wait for all four trailer bytes, so the comparison sees exactly
        // the bytes that followed the frame or the refused header.
        EXPECT_EQ(::recv(pair.right, rest, sizeof rest, MSG_WAITALL), 4) << row.shows;
        EXPECT_EQ(std::string(rest, 4), trailer) << row.shows;
        // The join comes after the reads, because writeAll can only return once the reader has
        // drained enough of a large frame.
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
        // These inputs are at most a few bytes, so writeAll returns at once without a separate
        // writer thread. Closing the left end then puts end of stream inside the header or
        // payload.
        ASSERT_TRUE(ZI3IPCFraming::writeAll(pair.left, row.bytes));
        pair.closeLeft();
        EXPECT_FALSE(ZI3IPCFraming::readPayload(pair.right).has_value()) << row.shows;
    }
}

// The buffered reader returns the frames one by one, in order, however the bytes arrive: many frames
// in one write, a frame in pieces, frames longer than its buffer; it refuses what readPayload refuses.
TEST(IPCFramingReader, ReturnsEachFrameWholeAndInOrderHoweverTheBytesArrive) {
    const std::vector<std::string> payloads{"{\"a\":1}", std::string(1, 'x'),       std::string(70'000, 'l'),
                                            "{}",        std::string(999'999, 'm'), "end"};
    // The stream joins all six frames end to end; each case below changes only how that same
    // stream is split into writes.
    std::vector<std::uint8_t> stream;
    for (const std::string& payload : payloads) {
        const auto frame = ZI3IPCFraming::makeFrame(payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    struct Case {
        const char* shows;
        std::size_t piece; // bytes per write; 0: all at once
    };
    const Case cases[] = {{"all in one write", 0}, {"a byte at a time", 1}, {"in pieces of 1,000", 1'000}};
    for (const Case& row : cases) {
        SocketPair pair;
        std::thread writer([&] {
            // A piece of 0 means a single write of the whole stream. min trims the last piece to
            // whatever remains, so pieces of 1,000 end with the remainder of the stream size.
            const std::size_t piece = row.piece == 0 ? stream.size() : row.piece;
            for (std::size_t start = 0; start < stream.size(); start += piece) {
                const std::size_t count = std::min(piece, stream.size() - start);
                ZI3IPCFraming::writeAll(pair.left, std::span(stream).subspan(start, count));
            }
            // Closing after the last write gives the reader end of stream, which the final next()
            // must report as nothing.
            pair.closeLeft();
        });
        // The reader runs on the main thread while the writer thread feeds the other end.
        ZI3IPCFraming::PayloadReader reader(pair.right);
        for (const std::string& payload : payloads) {
            const auto read = reader.next();
            ASSERT_TRUE(read.has_value()) << row.shows;
            EXPECT_EQ(std::string(read->begin(), read->end()), payload) << row.shows;
        }
        EXPECT_FALSE(reader.next().has_value()) << row.shows << ": the stream has ended";
        writer.join();
    }
}

TEST(IPCFramingReader, RefusesWhatReadPayloadRefusesAndStaysOver) {
    struct Case {
        const char* shows;
        std::vector<std::uint8_t> bytes;
    };
    // Each refused header is followed by a valid one-byte frame. The second next() must still give
    // nothing, which shows the reader does not pick up reading again at that frame.
    const Case cases[] = {
        {"a zero length", {0, 0, 0, 0, 0, 0, 0, 1, 'a'}},
        {"1,000,000 bytes", {0x00, 0x0F, 0x42, 0x40, 0, 0, 0, 1, 'a'}},
        {"the largest 32-bit length", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'a'}},
        {"three header bytes, then the end", {0, 0, 0}},
        {"a header promising 5 bytes and 3 of them, then the end", {0, 0, 0, 5, 'a', 'b', 'c'}},
    };
    for (const Case& row : cases) {
        SocketPair pair;
        ASSERT_TRUE(ZI3IPCFraming::writeAll(pair.left, row.bytes));
        pair.closeLeft();
        ZI3IPCFraming::PayloadReader reader(pair.right);
        EXPECT_FALSE(reader.next().has_value()) << row.shows;
        EXPECT_FALSE(reader.next().has_value()) << row.shows << ": a refused frame ends the reading";
    }
}

TEST(IPCFraming, PayloadThatIsNotJSONIsStillReturned) {
    SocketPair pair;
    // The framing layer does not look inside the payload: the unbalanced text comes back exactly
    // as sent.
    ASSERT_TRUE(sendText(pair.left, "not json {"));
    EXPECT_EQ(readText(pair.right), "not json {");
}

TEST(IPCFraming, FrameStartsWithTheBigEndianLength) {
    const auto frame = ZI3IPCFraming::makeFrame(std::string(999'999, 'x'));
    // The frame is the 999,999 payload bytes plus the 4-byte header.
    ASSERT_EQ(frame.size(), 4u + 999'999u);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x0F, 0x42, 0x3F}));
    EXPECT_EQ(ZI3IPCFraming::makeFrame("{}"), (std::vector<std::uint8_t>{0, 0, 0, 2, '{', '}'}));
}

TEST(IPCFraming, EmptyBufferIsWrittenAtOnce) {
    SocketPair pair;
    pair.closeRight();
    // The peer is already closed, yet an empty buffer is reported as written, because there is
    // nothing to send.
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
    // The right end is closed, so the send fails. writeAll must report false instead of the
    // process dying from the signal.
    EXPECT_FALSE(ZI3IPCFraming::writeAll(pair.left, ZI3IPCFraming::makeFrame("{\"ping\":{}}")));
    ::sigaction(SIGPIPE, &previous, nullptr);
}

// Does nothing. It is installed only so that SIGUSR1 interrupts blocking calls instead of ending
// the process.
void ignoreSignal(int) {}

TEST(IPCFraming, ReadsAndWritesInterruptedBySignalsAreRepeated) {
    // A handler without SA_RESTART makes blocked reads and writes fail with EINTR.
    struct sigaction previous {};
    struct sigaction interrupting {};
    // sa_flags stays zero from the value-initialisation, and that is what leaves SA_RESTART off.
    interrupting.sa_handler = ignoreSignal;
    ::sigemptyset(&interrupting.sa_mask);
    ::sigaction(SIGUSR1, &interrupting, &previous);

    // Both ways of reading: a frame at a time, and through the buffered reader.
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "a frame at a time");
        SocketPair pair;
        const std::string payload(999'999, 'p');
        // Atomics, because the main thread polls these flags while the worker threads set them.
        std::atomic<bool> readerDone = false;
        std::atomic<bool> writerDone = false;
        // The worker threads write received and written, and the main thread reads them only after
        // both joins.
        std::optional<std::vector<std::uint8_t>> received;
        bool written = false;
        // The reader starts first and blocks in read; the writer's frame is far larger than the socket
        // buffer, so it blocks in send while the reader is paused.
        std::thread reader([&] {
            if (buffered) {
                ZI3IPCFraming::PayloadReader frames(pair.right);
                if (const auto read = frames.next()) {
                    received.emplace(read->begin(), read->end());
                }
            } else {
                received = ZI3IPCFraming::readPayload(pair.right);
            }
            readerDone = true;
        });
        // The 20 ms pause gives the reader time to reach its blocking read before the first signal
        // arrives.
        std::this_thread::sleep_for(20ms);
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::thread writer([&] {
            written = ZI3IPCFraming::writeAll(pair.left, ZI3IPCFraming::makeFrame(payload));
            writerDone = true;
        });
        // Signals go out every millisecond until both threads finish or the patience runs out.
        // Each one can break a blocked recv or send with EINTR, and the framing code must repeat
        // the call instead of failing.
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
        EXPECT_TRUE(written);
        EXPECT_TRUE(received.has_value());
        if (received) {
            EXPECT_EQ(std::string(received->begin(), received->end()), payload);
        }
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(IPCFraming, AddressHoldsPathsUpTo103Bytes) {
    struct Case {
        const char* shows;
        std::string path;
        std::optional<std::uint32_t> length; // nothing: refused
    };
    // The expected length counts the 2 bytes in front of sun_path, the path itself and its
    // terminating zero: 2 + 103 + 1 = 106.
    const Case cases[] = {
        {"the default path", std::string(ZI3DefaultSocketPath), 2 + 38 + 1},
        {"103 bytes fill the record", "/" + std::string(102, 'a'), 106},
        {"104 bytes are too long", "/" + std::string(103, 'a'), std::nullopt},
        {"the limit counts bytes, not characters: 60 two-byte characters",
         [] {
             // 60 repetitions of a two-byte sequence make 120 bytes. That is over the 103-byte
             // limit even though it is only 60 characters.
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
            // The path bytes are copied into sun_path unchanged, and a zero byte follows them.
            EXPECT_EQ(std::memcmp(address.address.sun_path, row.path.data(), row.path.size()), 0)
                << row.shows;
            EXPECT_EQ(address.address.sun_path[row.path.size()], '\0') << row.shows;
        } else {
            // A path that is too long must make makeAddress throw ZI3IPCError; returning normally
            // counts as a failure.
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
