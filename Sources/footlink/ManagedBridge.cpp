#include "ManagedBridge.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace ManagedBridge {
namespace {

using namespace std::chrono_literals;

constexpr auto stopTimeout = 5s;
constexpr auto stopPollInterval = 50ms;
constexpr std::size_t executablePathCapacity = 4096;
constexpr std::string_view deletedSuffix = " (deleted)";

std::filesystem::path resolvingSymlinks(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

// Every process ID of the system, in the order /proc lists them.
std::vector<pid_t> processIDs() {
    std::vector<pid_t> processes;
    DIR* directory = opendir("/proc");
    if (directory == nullptr) {
        return processes;
    }
    // readdir races only on a stream that several threads share; this one is the call's own.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        pid_t process = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
        if (error == std::errc() && end == name.data() + name.size()) {
            processes.push_back(process);
        }
    }
    closedir(directory);
    return processes;
}

// A pidfd names one process for as long as it is held: signalling through it can never reach
// another process that has been given the same ID after the stale one exited.
class ProcessHandle final {
public:
    explicit ProcessHandle(pid_t process)
        : m_descriptor(static_cast<int>(syscall(SYS_pidfd_open, process, 0))) {}
    ~ProcessHandle() {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool isOpen() const noexcept { return m_descriptor >= 0; }
    int signal(int number) const noexcept {
        return static_cast<int>(syscall(SYS_pidfd_send_signal, m_descriptor, number, nullptr, 0));
    }
    // True once the process has ended; waits at most the timeout for that.
    bool waitForExit(std::chrono::milliseconds timeout) const noexcept {
        pollfd descriptor{m_descriptor, POLLIN, 0};
        return poll(&descriptor, 1, static_cast<int>(timeout.count())) > 0;
    }

private:
    int m_descriptor;
};

bool isRunning(pid_t process, const std::string& executable) {
    return executablePath(process) == executable;
}

void stopStaleProcess(pid_t process, const std::string& staleExecutable) {
    ProcessHandle handle(process);
    if (!handle.isOpen()) {
        if (errno == ESRCH) {
            return;
        }
        throw Failure("Could not stop the previous MIDI service");
    }
    // The ID may have been reused between the listing and the handle: only a process that runs
    // the stale executable now that it is pinned is signalled.
    if (!isRunning(process, staleExecutable)) {
        return;
    }
    if (handle.signal(SIGTERM) != 0) {
        if (errno == ESRCH) {
            return;
        }
        throw Failure("Could not stop the previous MIDI service");
    }
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
    while (std::chrono::steady_clock::now() < deadline && isRunning(process, staleExecutable)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (handle.waitForExit(std::clamp(left, 0ms, std::chrono::milliseconds(stopPollInterval)))) {
            break;
        }
    }
    if (isRunning(process, staleExecutable)) {
        throw Failure("The previous MIDI service has not stopped; USB was not opened");
    }
}

void stopDevelopmentInstance(const std::string& programPath) {
    const pid_t ownProcess = getpid();
    const auto ownExecutable = executablePath(ownProcess);
    const std::filesystem::path ownLocation = resolvingSymlinks(ownExecutable ? *ownExecutable : programPath);

    std::optional<std::filesystem::path> staleLocation;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the service changes its environment.
    if (const char* project = std::getenv("OSTREL_LEGACY_PROJECT")) {
        staleLocation = resolvingSymlinks(std::filesystem::path(project) / ".build/debug/footlink");
    } else {
        staleLocation = legacyExecutable(ownLocation);
    }
    if (!staleLocation) {
        throw Failure("The managed MIDI helper must be started by its system service");
    }

    const std::vector<pid_t> processes = processIDs();
    if (processes.empty()) {
        throw Failure("Cannot inspect the previous MIDI service");
    }
    const std::string staleExecutable = staleLocation->string();
    for (const pid_t process : processes) {
        if (process < 1 || process == ownProcess) {
            continue;
        }
        if (isRunning(process, staleExecutable)) {
            stopStaleProcess(process, staleExecutable);
        }
    }
}

} // namespace

std::optional<std::filesystem::path> legacyExecutable(const std::filesystem::path& location) {
    const std::filesystem::path folder = location.parent_path();
    const std::filesystem::path contents = folder.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (folder.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app") {
        return std::nullopt;
    }
    return resolvingSymlinks(bundle.parent_path() / ".build/debug/footlink");
}

std::optional<std::string> executablePath(pid_t process) {
    const std::string link = "/proc/" + std::to_string(process) + "/exe";
    std::array<char, executablePathCapacity> buffer{};
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    // The kernel marks an executable that was replaced or removed while running; it is still
    // the program that was started from that path.
    if (path.ends_with(deletedSuffix)) {
        path.resize(path.size() - deletedSuffix.size());
    }
    return path;
}

int prepare(LaunchMode mode, const Environment& environment) {
    if (mode == LaunchMode::managed) {
        stopDevelopmentInstance(environment.programPath);
    }
    const int descriptor = open(environment.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw Failure("Cannot create the MIDI service lock");
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        throw Failure("Another MIDI service is already running");
    }
    return descriptor;
}

} // namespace ManagedBridge
