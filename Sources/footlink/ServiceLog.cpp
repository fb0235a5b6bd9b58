#include "ServiceLog.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace {

struct QueuedLine {
    OutputStream stream;
    std::string text; // with its line feed
};

// Writes all of the bytes, waiting as long as the reader makes it wait. A descriptor that cannot be
// written to any more (a closed pipe, a closed descriptor) loses the rest of the line.
void writeAll(int descriptor, const std::string& bytes) noexcept {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the stream non-blocking; wait for room as a blocking write would.
            pollfd ready{descriptor, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else {
            return;
        }
    }
}

} // namespace

// Shared by the log and its writer thread, so that a writer left behind in a blocked write by
// finish() never touches a destroyed log.
struct ServiceLog::State {
    State(int outputDescriptor, int errorDescriptor, Limits limits)
        : outputDescriptor(outputDescriptor), errorDescriptor(errorDescriptor), limits(limits) {}

    const int outputDescriptor;
    const int errorDescriptor;
    const Limits limits;

    std::mutex lock;
    std::condition_variable workQueued; // wakes the writer
    std::condition_variable workDone;   // wakes finish() when the writer has written what it took
    std::deque<QueuedLine> queue;       // guarded by lock
    std::size_t queuedBytes = 0;        // guarded by lock
    // Set by the first dropped line and cleared when the writer takes the queue: lines given in between
    // are dropped too, so that the drop notice stands where the lost lines stood.
    bool dropping = false;     // guarded by lock
    std::uint64_t dropped = 0; // guarded by lock: lines dropped since the writer last took the queue
    bool writing = false;      // guarded by lock: the writer has lines in hand
    bool finishing = false;    // guarded by lock: no more lines are taken
    bool abandoned = false;    // guarded by lock: the writer stops after the write it is in

    void run() {
        // Every signal stays with the service's other threads. A write to a pipe whose reader has gone
        // then fails with EPIPE instead of raising SIGPIPE in the process.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);

        std::deque<QueuedLine> batch;
        for (;;) {
            std::uint64_t droppedNow = 0;
            {
                std::unique_lock guard(lock);
                workQueued.wait(guard,
                                [this] { return !queue.empty() || dropped > 0 || finishing || abandoned; });
                if (abandoned || (queue.empty() && dropped == 0)) {
                    return;
                }
                batch.swap(queue);
                queuedBytes = 0;
                dropping = false;
                droppedNow = std::exchange(dropped, 0);
                writing = true;
            }
            for (const QueuedLine& line : batch) {
                writeAll(line.stream == OutputStream::standardOutput ? outputDescriptor : errorDescriptor,
                         line.text);
                if (isAbandoned()) {
                    return;
                }
            }
            batch.clear();
            if (droppedNow > 0) {
                writeAll(errorDescriptor, "\u2026 " + std::to_string(droppedNow) + " log lines dropped\n");
            }
            {
                std::lock_guard guard(lock);
                writing = false;
            }
            workDone.notify_all();
        }
    }

    bool isAbandoned() {
        std::lock_guard guard(lock);
        return abandoned;
    }
};

ServiceLog::ServiceLog(int outputDescriptor, int errorDescriptor, Limits limits)
    : m_state(std::make_shared<State>(outputDescriptor, errorDescriptor, limits)) {
    m_writer = std::thread([state = m_state] { state->run(); });
}

ServiceLog::~ServiceLog() {
    finish(finishBudget);
}

void ServiceLog::writeLine(OutputStream stream, std::string line) noexcept {
    State& state = *m_state;
    try {
        line.push_back('\n');
        {
            std::lock_guard guard(state.lock);
            if (state.finishing) {
                return;
            }
            const bool fits = state.queue.size() < state.limits.lines &&
                              state.queuedBytes + line.size() <= state.limits.bytes;
            if (state.dropping || (!fits && !state.queue.empty())) {
                state.dropping = true;
                ++state.dropped;
                return;
            }
            state.queuedBytes += line.size();
            state.queue.push_back({stream, std::move(line)});
        }
        state.workQueued.notify_one();
    } catch (...) {
        // Without memory for the line it is dropped like a line that found the queue full; the writer is
        // woken to say so even when nothing else is queued.
        {
            std::lock_guard guard(state.lock);
            state.dropping = true;
            ++state.dropped;
        }
        state.workQueued.notify_one();
    }
}

bool ServiceLog::finish(std::chrono::milliseconds budget) noexcept {
    State& state = *m_state;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    bool written = false;
    {
        std::unique_lock guard(state.lock);
        state.finishing = true;
        state.workQueued.notify_one();
        written = state.workDone.wait_until(guard, deadline, [&state] {
            return state.queue.empty() && state.dropped == 0 && !state.writing;
        });
        if (!written) {
            state.abandoned = true;
            state.workQueued.notify_one();
        }
    }
    std::lock_guard threadGuard(m_threadLock);
    if (m_writer.joinable()) {
        // A writer still blocked in a write holds the state itself and ends when the write returns.
        if (written) {
            m_writer.join();
        } else {
            m_writer.detach();
        }
    }
    return written;
}
