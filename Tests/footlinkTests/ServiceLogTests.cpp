#include "ServiceLog.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 15s;
constexpr int smallestPipe = 4096;

// A pipe whose write end the log writes to and whose read end the test reads when it chooses.
class Pipe final {
public:
    explicit Pipe(int size = 0) {
        if (::pipe2(m_descriptors, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (size > 0) {
            ::fcntl(m_descriptors[1], F_SETPIPE_SZ, size);
        }
    }
    ~Pipe() {
        closeWriteEnd();
        ::close(m_descriptors[0]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int writeEnd() const { return m_descriptors[1]; }
    void closeWriteEnd() {
        if (m_descriptors[1] >= 0) {
            ::close(m_descriptors[1]);
            m_descriptors[1] = -1;
        }
    }

    // True once the pipe holds this many unread bytes.
    bool waitUntilHolding(int bytes) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            int held = 0;
            ::ioctl(m_descriptors[0], FIONREAD, &held);
            if (held >= bytes) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Reads until the text holds `bytes` bytes, or the writer closed, or nothing came for the patience.
    std::string read(std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            pollfd ready{m_descriptors[0], POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) <= 0) {
                break;
            }
            char buffer[65536];
            const ssize_t count = ::read(m_descriptors[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    // Everything until the write end is closed.
    std::string readAll() { return read(SIZE_MAX); }

private:
    int m_descriptors[2] = {-1, -1};
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ServiceLog, EachStreamGetsItsLinesInTheOrderGiven) {
    Pipe output;
    Pipe errors;
    {
        ServiceLog log(output.writeEnd(), errors.writeEnd());
        log.writeLine(OutputStream::standardOutput, "Preset: Stage");
        log.writeLine(OutputStream::standardError, "Hardware light initialization failed: stalled");
        log.writeLine(OutputStream::standardOutput, "Rig Kontrol 3 connected");
        log.writeLine(OutputStream::standardOutput, "");
        EXPECT_TRUE(log.finish(patience));
        // Lines given after the finish are not taken.
        log.writeLine(OutputStream::standardOutput, "too late");
    }
    output.closeWriteEnd();
    errors.closeWriteEnd();
    EXPECT_EQ(output.readAll(), "Preset: Stage\nRig Kontrol 3 connected\n\n");
    EXPECT_EQ(errors.readAll(), "Hardware light initialization failed: stalled\n");
}

TEST(ServiceLog, AFullQueueDropsAndCountsLinesAndSaysSoAfterTheQueuedOnes) {
    Pipe output(smallestPipe);
    Pipe errors;
    ServiceLog log(output.writeEnd(), errors.writeEnd(), ServiceLog::Limits{.lines = 3, .bytes = 1 << 20});
    // A line longer than the pipe holds the writer in its write until the test reads.
    const std::string blocking(2 * smallestPipe, 'x');
    log.writeLine(OutputStream::standardOutput, blocking);
    ASSERT_TRUE(output.waitUntilHolding(smallestPipe));

    for (int line = 1; line <= 8; ++line) {
        log.writeLine(line == 2 ? OutputStream::standardError : OutputStream::standardOutput,
                      "line " + std::to_string(line));
    }
    // Lines 1 to 3 are queued, 4 to 8 dropped; once the writer has taken the queue, lines are taken again.
    const std::string expectedOutput = blocking + "\nline 1\nline 3\n";
    EXPECT_EQ(output.read(expectedOutput.size()), expectedOutput);
    EXPECT_EQ(errors.read(std::string("line 2\n\u2026 5 log lines dropped\n").size()),
              "line 2\n\u2026 5 log lines dropped\n");
    log.writeLine(OutputStream::standardOutput, "line 9");
    EXPECT_EQ(output.read(7), "line 9\n");
}

TEST(ServiceLog, ByteLimitDropsWhatDoesNotFitButTakesALongLineIntoAnEmptyQueue) {
    Pipe output(smallestPipe);
    Pipe errors;
    ServiceLog log(output.writeEnd(), errors.writeEnd(), ServiceLog::Limits{.lines = 100, .bytes = 64});
    const std::string blocking(2 * smallestPipe, 'x');
    log.writeLine(OutputStream::standardOutput, blocking);
    ASSERT_TRUE(output.waitUntilHolding(smallestPipe));

    const std::string longLine(1000, 'y');
    log.writeLine(OutputStream::standardOutput, longLine); // the queue is empty: taken whole
    log.writeLine(OutputStream::standardOutput, "short");  // the queue is over its bytes: dropped
    const std::string expected = blocking + "\n" + longLine + "\n";
    EXPECT_EQ(output.read(expected.size()), expected);
    const std::string notice = "\u2026 1 log lines dropped\n";
    EXPECT_EQ(errors.read(notice.size()), notice);
}

TEST(ServiceLog, FinishGivesUpOnABlockedStreamWithinItsBudget) {
    Pipe output(smallestPipe);
    Pipe errors;
    auto log = std::make_unique<ServiceLog>(output.writeEnd(), errors.writeEnd());
    log->writeLine(OutputStream::standardOutput, std::string(2 * smallestPipe, 'x'));
    ASSERT_TRUE(output.waitUntilHolding(smallestPipe));
    log->writeLine(OutputStream::standardError, "never written");

    EXPECT_FALSE(log->finish(50ms));
    EXPECT_FALSE(log->finish(50ms)); // a second finish waits no longer than its own budget
    log.reset();                     // and releasing the log leaves the blocked writer behind
    // The writer left behind stops after the write it was in: the error line is never written.
    output.read(2 * smallestPipe + 1);
    errors.closeWriteEnd();
    EXPECT_EQ(errors.readAll(), "");
}

TEST(ServiceLog, LinesOfAnyLengthAndContentFromManyThreadsStayWholeAndInTheirWritersOrder) {
    Pipe output;
    Pipe errors;
    constexpr int writers = 4;
    constexpr int linesPerWriter = 60;
    // Lengths from empty to beyond a pipe's capacity, with bytes that are no text at all.
    const auto lineFor = [](int writer, int line) {
        std::string text = std::to_string(writer) + ":" + std::to_string(line) + ":";
        const std::size_t length = static_cast<std::size_t>(line * line * 37 % 90000);
        for (std::size_t position = 0; position < length; ++position) {
            const auto byte = static_cast<char>((position * 7 + static_cast<std::size_t>(writer)) % 256);
            text.push_back(byte == '\n' ? '\0' : byte);
        }
        return text;
    };
    std::string received;
    std::thread reader([&] { received = output.readAll(); });
    {
        ServiceLog log(output.writeEnd(), errors.writeEnd(),
                       ServiceLog::Limits{.lines = 100000, .bytes = 1 << 30});
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&log, &lineFor, writer] {
                for (int line = 0; line < linesPerWriter; ++line) {
                    log.writeLine(OutputStream::standardOutput, lineFor(writer, line));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_TRUE(log.finish(patience));
    }
    output.closeWriteEnd();
    reader.join();

    std::vector<int> nextLine(writers, 0);
    for (const std::string& line : linesOf(received)) {
        const int writer = line.empty() ? -1 : line[0] - '0';
        ASSERT_TRUE(writer >= 0 && writer < writers) << "a line that no writer wrote whole";
        ASSERT_EQ(line, lineFor(writer, nextLine[static_cast<std::size_t>(writer)]));
        ++nextLine[static_cast<std::size_t>(writer)];
    }
    EXPECT_EQ(nextLine, std::vector<int>(writers, linesPerWriter));
}

} // namespace
