#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zi3::testing {

using namespace std::chrono_literals;

// A program to start, with changes to the test's own environment: a value sets a variable, an
// absent value removes it.
struct ProcessLaunch {
    std::string program;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
    // Starts the program with SIGTERM ignored; the disposition survives exec.
    bool ignoresTerminate = false;
    // Runs the program as the unprivileged user 65534 through setpriv.
    bool asNobody = false;
    // The capacity of the standard output pipe in bytes (at least a page); 0 keeps the system's.
    int outputPipeSize = 0;
};

// Whether waiting for a child reads its output pipes meanwhile.
enum class OutputReading { collect, leaveUnread };

inline ProcessLaunch command(std::string program, std::vector<std::string> arguments) {
    ProcessLaunch launch;
    launch.program = std::move(program);
    launch.arguments = std::move(arguments);
    return launch;
}

struct ProcessResult {
    // The exit status, or absent when a signal ended the process.
    std::optional<int> exitStatus;
    std::optional<int> terminatingSignal;
    std::string standardOutput;
    std::string standardError;
};

// A started child whose standard output and error are collected. Every wait has a deadline; a
// child still running when the object goes is killed and reaped.
class RunningProcess final {
public:
    explicit RunningProcess(const ProcessLaunch& launch);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const noexcept { return m_pid; }
    // True once a whole line of standard output (or error) starts with the prefix. Reads both pipes.
    bool waitForOutputLine(const std::string& prefix, std::chrono::milliseconds timeout);
    bool waitForErrorLine(const std::string& prefix, std::chrono::milliseconds timeout);
    // What has been read from the pipes so far.
    const std::string& outputSoFar() const noexcept { return m_output; }
    const std::string& errorsSoFar() const noexcept { return m_error; }
    void signal(int number);
    // Waits for the exit; a child that outlives the time-out is killed and the test fails. With
    // leaveUnread, the pipes are read only once the child has ended, so a child whose output nobody
    // reads meanwhile shows whether it can end all the same.
    ProcessResult wait(std::chrono::milliseconds timeout, OutputReading reading = OutputReading::collect);

private:
    bool waitForLine(const std::string& text, const std::string& prefix, std::chrono::milliseconds timeout);
    // Reads what is ready on the pipes for at most the time given; false once both are closed.
    bool collect(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_outputDescriptor = -1;
    int m_errorDescriptor = -1;
    std::string m_output;
    std::string m_error;
    std::optional<ProcessResult> m_result;
};

ProcessResult runProcess(const ProcessLaunch& launch, std::chrono::milliseconds timeout = 30s);

} // namespace zi3::testing
