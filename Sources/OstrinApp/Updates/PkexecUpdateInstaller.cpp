/*
 * Checks that the installer script exists and is root-controlled, then spawns the elevation
 * program with the script, build and signature as arguments. It streams the package into the
 * program's standard input, collects its standard error, and maps the exit status to installed,
 * cancelled or failed. Descriptor owns each socket and pipe end, so every early return closes
 * them. Feeding and reading share one poll loop, and the child is reaped only after both streams
 * are closed.
 */
#include "Updates/PkexecUpdateInstaller.h"

#include "Service/RootControlledPath.h"
#include "Service/SystemServiceProbes.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// pkexec's status when the user dismissed the password prompt.
constexpr int promptDismissedStatus = 126;
// What is kept of the installer's messages; its failure line is far shorter.
constexpr std::size_t messageCapacity = 4096;

// Owns one descriptor. reset closes it at most once and leaves -1, which poll ignores and the loop
// below treats as closed.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) noexcept : m_descriptor(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return m_descriptor; }
    void reset() noexcept {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
        m_descriptor = -1;
    }

private:
    int m_descriptor;
};

// Text made only of blanks trims to empty, which sends install on to its status-based message.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string failureText(int error) {
    return PkexecUpdateInstaller::launchFailurePrefix + std::generic_category().message(error);
}

} // namespace

const std::string PkexecUpdateInstaller::missingInstallerMessage =
    "The update installer is missing. Reinstall Tambrook MIDI.";
const std::string PkexecUpdateInstaller::untrustedInstallerMessage =
    "The update installer is not installed system-wide. Reinstall Tambrook MIDI as administrator.";
const std::string PkexecUpdateInstaller::launchFailurePrefix = "Could not ask for administrator rights: ";

PkexecUpdateInstaller::PkexecUpdateInstaller()
    : PkexecUpdateInstaller(TAMBROOK_PKEXEC, TAMBROOK_UPDATE_INSTALLER,
                            std::make_shared<SystemServiceProbes>()) {}

PkexecUpdateInstaller::PkexecUpdateInstaller(std::string elevationProgram, std::string installer,
                                             std::shared_ptr<const ServiceProbes> probes)
    : m_elevationProgram(std::move(elevationProgram)), m_installer(std::move(installer)),
      m_probes(std::move(probes)) {}

UpdateInstallation PkexecUpdateInstaller::install(const std::string& build, const std::string& signature,
                                                  std::span<const unsigned char> package) const {
    using Outcome = UpdateInstallation::Outcome;
    if (!m_probes->exists(m_installer)) {
        return {Outcome::failed, missingInstallerMessage};
    }
    // Root runs this file after the administrator's password: a file that another account could
    // replace would hand that account root.
    if (!isRootControlledPath(m_installer, *m_probes)) {
        return {Outcome::failed, untrustedInstallerMessage};
    }

    // Standard input is a socket, so that writing to an installer that has stopped reading fails with
    // EPIPE instead of raising SIGPIPE in the whole application.
    int input[2];
    // CLOEXEC keeps these ends out of the executed program. The copies that adddup2 places on
    // descriptors 0 and 2 lose the flag, so only they stay open in the child.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        return {Outcome::failed, failureText(errno)};
    }
    Descriptor ourInput(input[0]);
    Descriptor theirInput(input[1]);
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        return {Outcome::failed, failureText(errno)};
    }
    Descriptor ourErrors(errors[0]);
    Descriptor theirErrors(errors[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirErrors.get(), STDERR_FILENO);
    // The arguments go to the program as they are, through no shell.
    std::vector<std::string> words = {m_elevationProgram, m_installer, build, signature};
    // The strings in words must live until posix_spawn returns, since arguments points into their
    // buffers.
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn reports failure through its return value, not through errno.
    const int spawned =
        posix_spawn(&child, m_elevationProgram.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {Outcome::failed, failureText(spawned)};
    }
    // Closing our copies of the child's ends is required. While the write end of the error pipe
    // stays open here, reading it would never reach end-of-file and the loop would not end.
    theirInput.reset();
    theirErrors.reset();

    // Feeds the package and collects the messages together: an installer that writes much before it
    // reads must not leave both sides waiting.
    std::size_t written = 0;
    // An empty package closes the input at once, so the installer reads end-of-file straight away.
    if (package.empty()) {
        ourInput.reset();
    }
    std::string messages;
    while (ourInput.get() >= 0 || ourErrors.get() >= 0) {
        // Closed ends carry -1, which poll skips, so the loop keeps serving whichever stream is
        // still open.
        pollfd watched[2] = {{ourErrors.get(), POLLIN, 0}, {ourInput.get(), POLLOUT, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((watched[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t sent = send(ourInput.get(), package.data() + written, package.size() - written,
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
            }
            // An installer that ended or stopped reading gets no more; its status tells what happened.
            if (written == package.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
                // Example: for a 10000-byte package, a first send of 8192 leaves 1808. Once
                // written reaches 10000 the socket is closed and the installer sees the end of its
                // input.
                ourInput.reset();
            }
        }
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t received = read(ourErrors.get(), buffer, sizeof buffer);
            // Past the cap, reads continue but their bytes are dropped, so an installer that
            // writes a lot never blocks on a full pipe. With 4000 bytes kept, a 200-byte read adds
            // only 96.
            if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN)) {
                ourErrors.reset();
            } else if (received > 0 && messages.size() < messageCapacity) {
                messages.append(
                    buffer, std::min(static_cast<std::size_t>(received), messageCapacity - messages.size()));
            }
        }
    }
    ourInput.reset();

    int status = 0;
    // Waits until the child ends, retrying on interruption; this also reaps it.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return {Outcome::failed, failureText(errno)};
        }
    }
    // Success and the dismissed prompt are tested before any message, so text the installer wrote
    // on the way to either outcome is ignored.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {Outcome::installed, {}};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == promptDismissedStatus) {
        return {Outcome::cancelled, {}};
    }
    const std::string message = trimmed(messages);
    if (!message.empty()) {
        return {Outcome::failed, message};
    }
    // Example: exit status 3 with no message gives "The update installer ended with status 3."
    return {Outcome::failed,
            WIFEXITED(status)
                ? "The update installer ended with status " + std::to_string(WEXITSTATUS(status)) + "."
                : "The update installer was stopped by signal " + std::to_string(WTERMSIG(status)) + "."};
}
