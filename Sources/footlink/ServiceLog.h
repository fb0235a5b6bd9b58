#pragma once

#include "LineSink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The running service's output: one bounded queue of lines, written in the order they were given by
// one thread of its own to two file descriptors (standard output and standard error), so that a
// paused terminal, a pipe nobody reads or a slow journal delays only that thread.
//
// When the queue is full, lines are dropped and counted until the writer has taken what is queued;
// right after writing that, it writes "… <n> log lines dropped" to standard error. A line longer than
// the whole queue is still taken when the queue is empty, so no line is lost for its length alone.
class ServiceLog final : public LineSink {
public:
    struct Limits {
        std::size_t lines = 1024;
        std::size_t bytes = std::size_t{128} * 1024;
    };
    // How long a stop or a restart lets the writer empty the queue before the process ends anyway.
    static constexpr auto finishBudget = std::chrono::milliseconds(1000);

    // The descriptors stay the caller's; they must stay open while the log lives.
    ServiceLog(int outputDescriptor, int errorDescriptor, Limits limits);
    ServiceLog(int outputDescriptor, int errorDescriptor)
        : ServiceLog(outputDescriptor, errorDescriptor, Limits{}) {}
    // Finishes within finishBudget.
    ~ServiceLog() override;
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    void writeLine(OutputStream stream, std::string line) noexcept override;

    // Takes no more lines and gives the writer at most the budget to write out the queue; what it
    // has not written by then is dropped, and a write it is blocked in is left behind. True when
    // everything queued was written. Safe to call more than once and from several threads.
    bool finish(std::chrono::milliseconds budget) noexcept;

private:
    struct State;

    std::shared_ptr<State> m_state;
    std::mutex m_threadLock;
    std::thread m_writer; // guarded by m_threadLock once started; joined or let go by finish()
};
