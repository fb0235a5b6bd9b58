/*
 * Tests the simulator's line-based control server, reached through a Unix socket in a fresh
 * temporary folder. Each test starts a simulated controller with zi3::startSimController and talks
 * to it through ControlClient. The tests check that every command line gets one answer, either
 * "ok" or "error" with a reason, and that controller events and broadcast lines are pushed to
 * every open connection. They also cover handlers the program adds at run time, the socket file's
 * permissions, and what happens when a socket or other file is already at the path and when the
 * server is stopped.
 */
#include "ControlClient.h"
#include "SimControlServer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Makes a unique directory that is deleted with everything in it when the object goes away, so
// socket files made inside it are removed too.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // The array must be writable because mkdtemp replaces the six trailing X characters in
        // place.
        char pattern[] = "/tmp/zi3simXXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = made;
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    // Only builds the path; no file is created.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Members are built in declaration order and destroyed in reverse, so the folder exists before the
// server binds its socket in it and outlives the server.
class SimControlServerTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimControlledController sim = zi3::startSimController(folder.file("control.sock"));
};

// One table row: shows labels a failure, before sets up state, and line must produce exactly
// answer.
struct CommandCase {
    const char* shows;
    std::vector<std::string> before; // commands run first, each expected to answer "ok"
    std::string line;
    std::string answer;
};

TEST_F(SimControlServerTest, AnswersEveryCommandWithOkOrTheReasonForRefusingIt) {
    // The rows test both sides of each limit: switch 1 and 9 against 0 and 10, pedal 65535 against
    // 65536 and -1, and a 64-byte report against a 65-byte one. Rows with an empty before list
    // need no attached controller, so devinfo and fault settings are accepted while detached.
    const std::vector<CommandCase> cases = {
        {"starts detached", {}, "detach", "error controller is not attached"},
        {"presses need an attached controller", {}, "press 1", "error controller is not attached"},
        {"attach", {}, "attach", "ok"},
        {"attach twice", {"attach"}, "attach", "error controller is already attached"},
        {"press in range", {"attach"}, "press 9", "ok"},
        {"release in range", {"attach"}, "release 1", "ok"},
        {"switch 0", {"attach"}, "press 0", "error switch must be 1...9"},
        {"switch 10", {"attach"}, "release 10", "error switch must be 1...9"},
        {"switch not a number", {"attach"}, "press one", "error switch must be 1...9"},
        {"switch with trailing text", {"attach"}, "press 1 2", "error switch must be 1...9"},
        {"pedal top", {"attach"}, "pedal 65535", "ok"},
        {"pedal over range", {"attach"}, "pedal 65536", "error pedal value must be 0...65535"},
        {"pedal negative", {"attach"}, "pedal -1", "error pedal value must be 0...65535"},
        {"raw report", {"attach"}, "report 04 10 00", "ok"},
        {"empty raw report", {"attach"}, "report", "ok"},
        {"odd hex", {"attach"}, "report 04 1", "error invalid hex bytes: 04 1"},
        {"hex without spaces", {"attach"}, "report 0410", "error invalid hex bytes: 0410"},
        {"report too long",
         {"attach"},
         "report " + zi3::simHex(std::vector<std::uint8_t>(65, 0x04)),
         "error report is longer than 64 bytes"},
        {"report of a full buffer",
         {"attach"},
         "report " + zi3::simHex(std::vector<std::uint8_t>(64, 0x04)),
         "ok"},
        {"devinfo answer", {}, "devinfo answer", "ok"},
        {"devinfo mute", {}, "devinfo mute", "ok"},
        {"devinfo bytes", {}, "devinfo 01 02", "ok"},
        {"devinfo nonsense", {}, "devinfo loud", "error invalid hex bytes: loud"},
        {"configured off", {}, "configured off", "ok"},
        {"configured maybe", {}, "configured maybe", "error configured takes on or off"},
        {"fail-write short", {}, "fail-write short", "ok"},
        {"fail-write other", {}, "fail-write slow", "error fail-write takes error, short or timeout"},
        {"read-status stall", {}, "read-status stall", "ok"},
        {"read-status other", {}, "read-status late", "error read-status takes nodevice, error or stall"},
        {"attach with arguments", {}, "attach now", "error this command takes no arguments"},
        {"unknown command", {}, "bogus 1", "error unknown command: bogus"},
        {"empty line", {}, "", "error empty command"},
        {"carriage return before newline", {}, "attach\r", "ok"},
    };
    // Each row gets its own folder and controller, so state set by an earlier row, such as being
    // attached, cannot change a later answer; "starts detached" depends on this.
    for (const CommandCase& row : cases) {
        TemporaryFolder rowFolder;
        SimControlledController fresh = zi3::startSimController(rowFolder.file("c.sock"));
        ControlClient client(fresh.server->socketPath());
        for (const std::string& command : row.before) {
            // ASSERT ends the whole test at the first failed setup command, so the checked line is
            // never judged against the wrong state.
            ASSERT_EQ(client.command(command), "ok") << row.shows;
        }
        EXPECT_EQ(client.command(row.line), row.answer) << row.shows;
    }
}

// An event caused through one connection must also reach a connection that sent nothing.
TEST_F(SimControlServerTest, PushesControllerEventsToEveryConnection) {
    ControlClient first(sim.server->socketPath());
    ControlClient second(sim.server->socketPath());
    ASSERT_EQ(first.command("attach"), "ok");
    // second never sent a command, so the only way this line reaches it is as a pushed event.
    EXPECT_EQ(second.readLine(), "attached");

    // A command written to the controller over USB shows as "out", DIN MIDI also as "din".
    auto device = sim.controller->findDevice(0x17CC, 0x1940);
    ASSERT_TRUE(device);
    auto interface = device->claimInterface(0);
    interface->selectAlternateSetting(1);
    auto out = interface->openPipe(0x01);
    // In this test and the DIN ones below, the third byte equals the number of bytes that follow
    // it, here 3. Those trailing bytes, B0 07 64, are what the "din" line repeats.
    const std::vector<std::uint8_t> midi = {0x07, 0x00, 0x03, 0xB0, 0x07, 0x64};
    EXPECT_EQ(out->send(midi, 1000ms), midi.size());
    // Both clients get the same two lines in the same order, the raw frame first and then its DIN
    // bytes.
    for (ControlClient* client : {&first, &second}) {
        EXPECT_EQ(client->readLine(), "out 07 00 03 B0 07 64");
        EXPECT_EQ(client->readLine(), "din B0 07 64");
    }

    // This time the command comes from the other connection and the event goes to first.
    ASSERT_EQ(second.command("detach"), "ok");
    EXPECT_EQ(first.readLine(), "detached");
}

// A handler added after a client connected still serves that client. It receives only the text
// after the command name, "-50" here, and its return value is sent back as the answer unchanged.
TEST_F(SimControlServerTest, CommandsAddedByTheProgramAnswerAndBroadcastReachEveryone) {
    ControlClient early(sim.server->socketPath());
    std::string received;
    sim.server->addCommand("midi-fail-send", [&](std::string_view arguments) {
        received = arguments;
        return arguments == "off" || arguments == "-50" ? std::string("ok") : std::string("error bad status");
    });
    ControlClient late(sim.server->socketPath());
    EXPECT_EQ(early.command("midi-fail-send -50"), "ok");
    EXPECT_EQ(received, "-50");
    EXPECT_EQ(late.command("midi-fail-send x"), "error bad status");

    // A broadcast line goes out unchanged, quotes included, to every client connected at that
    // moment.
    sim.server->broadcast("source \"footlink\" \"Rig Kontrol 3 MIDI\"");
    EXPECT_EQ(early.readLine(), "source \"footlink\" \"Rig Kontrol 3 MIDI\"");
    EXPECT_EQ(late.readLine(), "source \"footlink\" \"Rig Kontrol 3 MIDI\"");
}

TEST_F(SimControlServerTest, AClientGetsEveryEventThatHappensAfterItsConnectReturned) {
    // The accept thread may not have taken the connection yet when the event happens.
    for (int round = 0; round < 20; ++round) {
        // Twenty rounds of connect-then-broadcast give the race between accept and broadcast many
        // chances to drop an event.
        ControlClient client(sim.server->socketPath());
        sim.server->broadcast("midi F8 " + std::to_string(round));
        EXPECT_EQ(client.readLine(), "midi F8 " + std::to_string(round));
    }
}

// An exception thrown by a handler becomes "error " followed by its message, and the next command
// on the same connection is still answered.
TEST_F(SimControlServerTest, AHandlerThatThrowsIsAnsweredWithItsText) {
    sim.server->addCommand("explode",
                           [](std::string_view) -> std::string { throw std::runtime_error("boom"); });
    ControlClient client(sim.server->socketPath());
    EXPECT_EQ(client.command("explode"), "error boom");
    EXPECT_EQ(client.command("attach"), "ok");
}

// The line is 100 bytes over the limit, and the expected answer names 4096. After the refusal, the
// rest of the overlong line must not be read as a new command, because the next command gets a
// normal "ok".
TEST_F(SimControlServerTest, AnOverlongLineIsRefusedAndTheConnectionGoesOn) {
    ControlClient client(sim.server->socketPath());
    client.sendLine(std::string(SimControlServer::maximumLineLength + 100, 'x'));
    EXPECT_EQ(client.readLine(), "error line is longer than 4096 bytes");
    EXPECT_EQ(client.command("attach"), "ok");
}

TEST_F(SimControlServerTest, SeveralCommandsInOnePacketGetOneAnswerEach) {
    ControlClient client(sim.server->socketPath());
    // All three commands arrive in one write, so the server must split them at each newline and
    // answer each one in order.
    client.sendRaw("attach\npress 1\nrelease 1\n");
    EXPECT_EQ(client.readAnswer(), "ok");
    EXPECT_EQ(client.readAnswer(), "ok");
    EXPECT_EQ(client.readAnswer(), "ok");
}

// lstat checks the path itself, so a symlink to a socket would fail the type check. Masking with
// 0777 keeps only the permission bits, and 0600 allows only the owning user.
TEST(SimControlServerSocket, OnlyTheOwnerMayConnect) {
    TemporaryFolder folder;
    const SimControlledController sim = zi3::startSimController(folder.file("control.sock"));
    struct stat status {};
    ASSERT_EQ(::lstat(sim.server->socketPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A server can start at a path where a socket was used before. A path holding a regular file is
// refused with std::system_error, and the file is left untouched.
TEST(SimControlServerSocket, ReplacesAStaleSocketButNoOtherFile) {
    TemporaryFolder folder;
    const std::string path = folder.file("control.sock");
    {
        const SimControlledController first = zi3::startSimController(path);
        first.server->stop();
    }
    {
        // A socket file left behind (as by a killed process) is replaced.
        const SimControlledController first = zi3::startSimController(path);
        ::unlink(path.c_str());
    }
    const std::string regular = folder.file("notes.txt");
    std::ofstream(regular) << "keep me";
    EXPECT_THROW(zi3::startSimController(regular), std::system_error);
    EXPECT_TRUE(std::filesystem::exists(regular));
    const SimControlledController again = zi3::startSimController(path);
    ControlClient client(path);
    // A client command proves that the server started last is the one answering at that path.
    EXPECT_EQ(client.command("attach"), "ok");
}

// After stop, a connected client gets no further line within two seconds, and the socket file is
// gone.
TEST(SimControlServerSocket, StopEndsConnectedClients) {
    TemporaryFolder folder;
    SimControlledController sim = zi3::startSimController(folder.file("control.sock"));
    ControlClient client(sim.server->socketPath());
    ASSERT_EQ(client.command("attach"), "ok");
    sim.server->stop();
    EXPECT_EQ(client.readLine(2s), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(sim.server->socketPath()));
}

} // namespace
