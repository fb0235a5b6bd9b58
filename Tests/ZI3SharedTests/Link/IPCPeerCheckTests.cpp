/*
 * Checks who the server and client accept as a peer, using a separate probe program against
 * sockets in temporary folders. The probe can run as uid and gid 65534 through setpriv. Probe
 * starts that program with its standard output on a pipe; read gathers the output until a marker
 * appears, end of stream or the patience runs out; finish collects the exit status and kills a
 * probe that stays too long. Both tests need root, because only root can start a process as
 * another user, and they skip otherwise.
 */
#include "Link/ZI3IPCClient.h"
#include "Link/ZI3IPCServer.h"
#include "SocketTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so that the probe inherits this process's environment.
extern char** environ;

namespace {

using namespace linktest;

constexpr uid_t otherUser = 65534; // nobody

// A probe process of this test, its standard output on a pipe. It is ended by its id when the test
// is done with it.
class Probe {
public:
    Probe(const std::string& mode, const std::string& path, bool asOtherUser) {
        int output[2];
        // If pipe2 fails, the constructor returns before spawning, so m_process stays -1 and
        // started() reports false.
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> words;
        if (asOtherUser) {
            // setpriv sets the real and effective uid and gid to 65534 and drops supplementary
            // groups before it runs the probe. The probe's socket credentials then belong to that
            // user.
            words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        // The probe's own arguments come next: its mode ("client" or "server" in these tests) and
        // the socket path.
        words.insert(words.end(), {ZI3_LINK_PEER_PROBE, mode, path});
        std::vector<char*> arguments;
        for (std::string& word : words) {
            // These pointers into words stay valid through the spawn, because words is not changed
            // or destroyed before then.
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        if (::posix_spawnp(&m_process, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) {
            m_process = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        // The parent has closed its copy of the write end. Without that, read would never see end
        // of stream after the probe exits.
        m_output = output[0];
    }
    ~Probe() {
        // A probe that is still running gets SIGTERM and is then reaped through finish, which
        // moves on to SIGKILL if the patience runs out.
        if (m_process > 0) {
            ::kill(m_process, SIGTERM);
            finish();
        }
        ::close(m_output);
    }

    // Reads its output until end of stream or until `until` appears, within the patience.
    std::string read(const std::string& until = "") {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // With an empty `until`, only end of stream or the deadline stops the reading.
        while (std::chrono::steady_clock::now() < deadline &&
               (until.empty() || m_text.find(until) == std::string::npos)) {
            pollfd waiting{m_output, POLLIN, 0};
            // poll waits at most 50 ms at a time, so the deadline is still checked while the probe
            // writes nothing.
            if (::poll(&waiting, 1, 50) != 1) {
                continue;
            }
            char buffer[512];
            const ssize_t received = ::read(m_output, buffer, sizeof buffer);
            // Zero means the probe's end of the pipe has closed. A read error also ends the loop.
            if (received <= 0) {
                break;
            }
            m_text.append(buffer, static_cast<std::size_t>(received));
        }
        return m_text;
    }

    // Its exit status, waiting at most the patience; -1 when it did not end in time.
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (m_process > 0) {
            int status = 0;
            // WNOHANG turns waiting into polling every 5 ms, so the deadline can end the wait.
            const pid_t ended = ::waitpid(m_process, &status, WNOHANG);
            if (ended == m_process) {
                m_process = -1;
                // The exit code for a normal exit, otherwise 128 plus the signal number: a probe
                // ended by SIGTERM (15) gives 143.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_process, SIGKILL);
                ::waitpid(m_process, &status, 0);
                m_process = -1;
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    bool started() const { return m_process > 0; }

private:
    pid_t m_process = -1;
    int m_output = -1;
    std::string m_text;
};

TEST(IPCPeerCheck, RootServiceAdmitsOnlyRootAndTheConsoleUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running a peer as another user needs root";
    }
    struct Case {
        const char* shows;
        std::optional<uid_t> consoleUser;
        bool admitted;
    };
    const Case cases[] = {
        {"no console user: only root", std::nullopt, false},
        {"the peer is the console user", otherUser, true},
        {"root holds the console: only root", 0, false},
        {"someone else holds the console", 1000, false},
    };
    for (const Case& row : cases) {
        TemporaryFolder folder;
        // The folder is opened to 0755 so that the probe running as 65534 can reach the socket
        // inside it. FixedConsoleUser decides which console user, besides root, the server admits.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        ZI3IPCServer server(
            folder.file("midi.sock"), [](ZI3IPCRequest) { return ZI3IPCResponse{ZI3IPCResponse::Pong{}}; },
            std::make_shared<FixedConsoleUser>(row.consoleUser));
        server.start();
        Probe probe("client", folder.file("midi.sock"), true);
        ASSERT_TRUE(probe.started()) << row.shows;
        const std::string output = probe.read();
        const int status = probe.finish();
        if (row.admitted) {
            EXPECT_EQ(status, 0) << row.shows;
            // An admitted probe prints the server's pong reply as JSON and exits with 0.
            EXPECT_EQ(output, R"({"response":{"_0":{"pong":{}}}})") << row.shows;
        } else {
            // Closed without a word.
            EXPECT_EQ(status, 2) << row.shows;
            EXPECT_EQ(output, "") << row.shows;
        }
    }
}

TEST(IPCPeerCheck, ClientRefusesAServerOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running a peer as another user needs root";
    }
    struct Case {
        const char* shows;
        bool serverIsOtherUser;
        bool connects;
    };
    const Case cases[] = {
        {"a server of another user bound the path first", true, false},
        {"a server of root", false, true},
    };
    for (const Case& row : cases) {
        TemporaryFolder folder;
        // The folder is given to 65534 so that a probe running as that user can create its socket
        // there.
        ASSERT_EQ(::chown(folder.path().c_str(), otherUser, otherUser), 0);
        Probe probe("server", folder.file("midi.sock"), row.serverIsOtherUser);
        ASSERT_TRUE(probe.started()) << row.shows;
        // The client connects only after the probe has printed "ready", so the socket already
        // exists.
        ASSERT_NE(probe.read("ready").find("ready"), std::string::npos) << row.shows;
        ZI3IPCClient client(folder.file("midi.sock"));
        // The refusal comes from the client's own check of the server's owner. The send that
        // follows must then fail as well.
        EXPECT_EQ(client.connect(2, 0.01), row.connects) << row.shows;
        const auto response = client.send(ZI3IPCRequest::Ping{}, 5.0);
        EXPECT_EQ(response.has_value(), row.connects) << row.shows;
    }
}

} // namespace
