/*
 * Starts a child program for a test with its standard output and error on pipes, then reads those
 * pipes and reaps the child, each under a deadline. The constructor builds the argument list,
 * optionally prefixed with setpriv, and a merged environment, then forks and execs. collect polls
 * both pipes and appends to m_output and m_error until both are closed. waitForLine rescans the
 * collected text and calls collect in slices of at most 100 ms. wait reaps the child and stores
 * the ProcessResult in m_result, which signal and the destructor check before they touch the pid.
 */
#include "ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// The test's own environment, the base that environmentFor edits.
extern char** environ;

namespace zi3::testing {
namespace {

// Entries without '=' are skipped, and a repeated name keeps its later value. Launch entries set
// or erase names. Because the map sorts, the result is ordered by name: with PATH=/bin inherited
// and launch {PATH: absent, A: "1"}, the result is just "A=1".
std::vector<std::string> environmentFor(const ProcessLaunch& launch) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto separator = text.find('=');
        if (separator != std::string::npos) {
            variables[text.substr(0, separator)] = text.substr(separator + 1);
        }
    }
    for (const auto& [name, value] : launch.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

// The pointers point into the strings' own buffers, so texts must outlive them and stay unchanged;
// the final nullptr is the terminator execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

RunningProcess::RunningProcess(const ProcessLaunch& launch) {
    std::vector<std::string> command;
    // The program then follows "--" as setpriv's argument, and argumentPointers[0] becomes the
    // setpriv path that execve runs.
    if (launch.asNobody) {
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    command.push_back(launch.program);
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environment = environmentFor(launch);
    // Built before fork: the child may only call async-signal-safe functions.
    std::vector<char*> argumentPointers = pointersTo(command);
    std::vector<char*> environmentPointers = pointersTo(environment);

    int output[2];
    int error[2];
    // O_CLOEXEC keeps these descriptors from passing through exec; only the dup2 copies on 1 and 2
    // survive it.
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // A refused size only fails the test; the launch goes on with the system's pipe size.
    if (launch.outputPipeSize > 0 && fcntl(output[1], F_SETPIPE_SZ, launch.outputPipeSize) < 0) {
        ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
    }
    m_pid = fork();
    if (m_pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(error[1], STDERR_FILENO);
        // Standard input comes from /dev/null, so the child never reads the test's own input.
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives exec, so any signals blocked in the test process are unblocked
        // for the child.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, launch.ignoresTerminate ? SIG_IGN : SIG_DFL);
        execve(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        // Reached only when execve fails; _exit skips the exit handlers of the test process copied
        // into the child.
        _exit(127);
    }
    // Once the parent drops its write ends, the read ends see end of file as soon as the child's
    // copies close.
    close(output[1]);
    close(error[1]);
    m_outputDescriptor = output[0];
    m_errorDescriptor = error[0];
    // After a failed fork m_pid stays negative, and wait then returns an empty result.
    if (m_pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    }
}

RunningProcess::~RunningProcess() {
    // An unset m_result means no wait has reaped the child yet.
    if (m_pid > 0 && !m_result) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outputDescriptor >= 0) {
        close(m_outputDescriptor);
    }
    if (m_errorDescriptor >= 0) {
        close(m_errorDescriptor);
    }
}

bool RunningProcess::collect(std::chrono::milliseconds timeout) {
    std::vector<pollfd> descriptors;
    for (const int descriptor : {m_outputDescriptor, m_errorDescriptor}) {
        if (descriptor >= 0) {
            descriptors.push_back({descriptor, POLLIN, 0});
        }
    }
    if (descriptors.empty()) {
        return false;
    }
    // A timeout or poll error still returns true, so callers keep looping until their own
    // deadline.
    if (poll(descriptors.data(), descriptors.size(), static_cast<int>(timeout.count())) <= 0) {
        return true;
    }
    for (const pollfd& ready : descriptors) {
        if (ready.revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(ready.fd, buffer, sizeof buffer);
        const bool isOutput = ready.fd == m_outputDescriptor;
        if (count > 0) {
            (isOutput ? m_output : m_error).append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            close(ready.fd);
            (isOutput ? m_outputDescriptor : m_errorDescriptor) = -1;
        }
    }
    return true;
}

bool RunningProcess::waitForOutputLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitForLine(m_output, prefix, timeout);
}

bool RunningProcess::waitForErrorLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitForLine(m_error, prefix, timeout);
}

// The text is rescanned whole on every pass. A line counts only if a newline ends it, because the
// last, unterminated fragment leaves the stream at eof. With "ready\nrea" and prefix "rea",
// "ready" matches; with "rea" alone, nothing matches yet.
bool RunningProcess::waitForLine(const std::string& text, const std::string& prefix,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!lines.eof() && line.starts_with(prefix)) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // collect reads both pipes whichever text is searched; the search gives up at the deadline
        // or once both pipes are closed.
        if (left <= 0ms || !collect(std::min(left, 100ms))) {
            return false;
        }
    }
}

void RunningProcess::signal(int number) {
    // Once wait has reaped the child, its pid is no longer signalled.
    if (m_pid > 0 && !m_result) {
        kill(m_pid, number);
    }
}

ProcessResult RunningProcess::wait(std::chrono::milliseconds timeout, OutputReading reading) {
    if (m_result) {
        return *m_result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The first phase reads output until the deadline or until both pipes close.
    while (reading == OutputReading::collect && std::chrono::steady_clock::now() < deadline &&
           collect(100ms)) {
    }
    if (m_pid <= 0) {
        m_result = ProcessResult{};
        return *m_result;
    }
    // The pipes close when the child exits; a child that closed them early is still held to the
    // same deadline.
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        // Any failure other than EINTR also ends the polling.
        if (ended == m_pid || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the process did not end within " << timeout.count() << " ms; killed";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        usleep(10'000);
    }
    if (reading == OutputReading::leaveUnread) {
        // What the child left in the pipes; they close with its end.
        while (collect(100ms)) {
        }
    }
    ProcessResult result;
    // If the status shows neither an exit nor a signal, both fields stay absent.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminatingSignal = WTERMSIG(status);
    }
    result.standardOutput = m_output;
    result.standardError = m_error;
    // Later calls to wait return this same result, and signal and the destructor then leave the
    // pid alone.
    m_result = result;
    return result;
}

ProcessResult runProcess(const ProcessLaunch& launch, std::chrono::milliseconds timeout) {
    RunningProcess process(launch);
    return process.wait(timeout);
}

} // namespace zi3::testing
