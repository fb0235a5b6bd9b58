/*
 * Answers the service probes on Linux with direct system calls. File questions use stat, lstat,
 * readlink, and a non-blocking open followed by fstat. A program run spawns the program into a
 * fresh process group and waits on a pidfd until a deadline. On time-out it kills the program and
 * its group before reaping it. The ping opens one client connection to the service's socket. Two
 * small owner types release a file descriptor and the spawn settings on every return path.
 */
#include "Service/SystemServiceProbes.h"

#include "Link/ZI3IPCClient.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

// Handed to posix_spawn so the program inherits this process's environment.
extern char** environ;

namespace {

// Size of each piece handed to the read sink; the buffer lives on the stack for one read call.
constexpr std::size_t readChunkBytes = std::size_t{64} * 1024;
// readlink filling this buffer completely is taken as possible truncation and refused.
constexpr std::size_t linkTargetCapacity = 4096;

// Closes the descriptor it holds when it goes out of scope; a negative value, as a failed open
// returns, is held but never closed.
class Descriptor final {
public:
    explicit Descriptor(int value) noexcept : m_value(value) {}
    ~Descriptor() {
        if (m_value >= 0) {
            close(m_value);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return m_value; }
    bool isOpen() const noexcept { return m_value >= 0; }

private:
    int m_value;
};

// Owns the spawn settings for the one call that uses them.
struct SpawnSettings final {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Only a normal exit gives a status; a process ended by a signal gives nothing, so a killed query
// reads as failure.
std::optional<int> exitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return std::nullopt;
}

// Blocks until the process is reaped, retrying waitpid whenever a signal interrupts it.
int reap(pid_t process) {
    int waitStatus = 0;
    while (waitpid(process, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return waitStatus;
}

// True once the process has ended (it is then still to be reaped), false when the time-out passed.
bool waitForExit(pid_t process, std::chrono::steady_clock::time_point deadline) {
    // A pidfd becomes readable when the process ends; if pidfd_open fails, syscall returns -1, the
    // descriptor stays closed and the polling branch below is used.
    const Descriptor handle(static_cast<int>(syscall(SYS_pidfd_open, process, 0)));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline one last non-blocking check; WNOWAIT leaves the ended process unreaped
        // so that reap can still collect its status.
        if (left.count() <= 0) {
            siginfo_t information{};
            return waitid(P_PID, static_cast<id_t>(process), &information, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   information.si_pid == process;
        }
        if (handle.isOpen()) {
            pollfd readiness{handle.get(), POLLIN, 0};
            // The remaining time is recomputed each pass, so a poll cut short by a signal resumes
            // with what is left, and a poll that times out leads to the final check above.
            const int ready = poll(&readiness, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        } else {
            // Kernels without pidfd: look every few milliseconds.
            siginfo_t information{};
            if (waitid(P_PID, static_cast<id_t>(process), &information, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                information.si_pid == process) {
                return true;
            }
            // The deadline is tested again only after each 5 ms pause.
            usleep(5000);
        }
    }
}

} // namespace

// stat follows links, so a link to an executable regular file passes; access checks execute
// permission against this process's real IDs.
bool SystemServiceProbes::isExecutable(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool SystemServiceProbes::exists(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::optional<ServiceFileEntry> SystemServiceProbes::entry(const std::string& path) const {
    struct stat status {};
    // lstat reports a link itself rather than its target; anything other than a regular file,
    // directory or link stays Kind::other.
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    ServiceFileEntry entry;
    if (S_ISREG(status.st_mode)) {
        entry.kind = ServiceFileEntry::Kind::regular;
    } else if (S_ISDIR(status.st_mode)) {
        entry.kind = ServiceFileEntry::Kind::directory;
    } else if (S_ISLNK(status.st_mode)) {
        entry.kind = ServiceFileEntry::Kind::symbolicLink;
    }
    entry.owner = status.st_uid;
    entry.permissions = status.st_mode & 07777;
    return entry;
}

std::optional<std::string> SystemServiceProbes::linkTarget(const std::string& path) const {
    std::array<char, linkTargetCapacity> buffer{};
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    // An empty result, or one that fills the whole buffer, gives nothing: a 4096-byte result
    // cannot be told apart from a longer target cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool SystemServiceProbes::read(const std::string& path, const ReadSink& sink) const {
    // Without O_NONBLOCK a FIFO put at the path would hold the refresh forever.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    // fstat checks the descriptor that will actually be read, so a path replaced after the open
    // cannot change what is read; anything but a regular file is refused.
    if (!file.isOpen() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    std::array<std::uint8_t, readChunkBytes> buffer{};
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        // End of file after any number of pieces is success; an empty file calls the sink zero
        // times.
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
    }
}

std::optional<int> SystemServiceProbes::run(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout) const {
    // posix_spawn takes mutable char pointers, so the words are copied into strings owned here;
    // argv points into them and must not outlive this call.
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    SpawnSettings settings;
    // Standard input and output go to /dev/null, and standard error duplicates output; every
    // descriptor above 2 is closed in the child so none reach the program.
    posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&settings.actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
    // A group of its own, so that a time-out also ends whatever the program has started; default
    // signal handling, since this process ignores SIGPIPE.
    sigset_t defaults;
    // All signals except SIGKILL and SIGSTOP, whose handling cannot be changed, get their defaults
    // back in the child, and the child's mask is emptied.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Group 0 makes the child lead a new group whose ID equals its process ID, which is what kill
    // with -process below relies on.
    posix_spawnattr_setpgroup(&settings.attributes, 0);
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    posix_spawnattr_setsigmask(&settings.attributes, &unblocked);

    // The deadline is taken before the spawn, so the spawn's own time counts against the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t process = -1;
    if (posix_spawn(&process, program.c_str(), &settings.actions, &settings.attributes, argv.data(),
                    environ) != 0) {
        return std::nullopt;
    }
    if (waitForExit(process, deadline)) {
        return exitStatusOf(reap(process));
    }
    // The program keeps its ID, and its group that ID, until it is reaped, so neither signal can
    // reach a stranger; the group's covers what the program has started, the other a program that
    // left the group.
    kill(process, SIGKILL);
    kill(-process, SIGKILL);
    // Reaped so that no zombie remains; a time-out gives nothing whatever the program's exit
    // status.
    reap(process);
    return std::nullopt;
}

bool SystemServiceProbes::answersPing(const std::string& socketPath,
                                      std::chrono::milliseconds timeout) const {
    // The time-out is passed to send as seconds in a double, so the 500 ms ping time-out becomes
    // 0.5.
    ZI3IPCClient client(socketPath);
    if (!client.connect(1, 0)) {
        return false;
    }
    const std::optional<ZI3IPCResponse> response =
        client.send(ZI3IPCRequest(ZI3IPCRequest::Ping{}), std::chrono::duration<double>(timeout).count());
    client.disconnect();
    // No response, or any response other than a pong, counts as no answer.
    return response && std::holds_alternative<ZI3IPCResponse::Pong>(response->value);
}
