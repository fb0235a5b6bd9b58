// The MIDI self-test and the virtual source, run in this process against the in-memory sequencer
// and as the built programs.
#include "InMemoryMIDIEndpoint.h"
#include "MIDIError.h"
#include "TestSupport.h"
#include "VirtualMIDISource.h"
#include "ZI3MIDI.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zi3::testing {
namespace {

using Operation = InMemoryMIDISystem::Operation;

// The exact standard output of a passing self-test, newline included, compared whole.
const std::string passedLine =
    "CoreMIDI self-test passed: CC, Program Change, Note On, Note Off -> input port\n";
// The words a passing self-test publishes, in send order; the drop and duplicate cases check only
// how many of them got out.
const std::vector<std::uint32_t> allFourWords = {0x20B0147F, 0x20CF0700, 0x20913C64, 0x20813C00};

// Returns what() of any std::exception the self-test throws, or "" on success, so a failing
// EXPECT_EQ prints the error text.
std::string selfTestError(const std::shared_ptr<InMemoryMIDISystem>& midi) {
    try {
        ZI3MIDI::selfTest(midi->factory());
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(MIDIError, DescribesAFailedStepWithItsSignedStatus) {
    EXPECT_STREQ(MIDIError::status(-2, "Create CoreMIDI client").what(),
                 "Create CoreMIDI client failed (OSStatus -2)");
    EXPECT_STREQ(MIDIError::status(10830, "Publish MIDI event").what(),
                 "Publish MIDI event failed (OSStatus 10830)");
    // The lowest 32-bit value is written as -2147483647 - 1 because the literal 2147483648 is not
    // an int; it must still print signed.
    EXPECT_STREQ(MIDIError::status(-2147483647 - 1, "Connect self-test source").what(),
                 "Connect self-test source failed (OSStatus -2147483648)");
    EXPECT_STREQ(MIDIError::message("CoreMIDI loopback timed out").what(), "CoreMIDI loopback timed out");
}

// Both ports belong to the one client: the source that publishes and the receiving input port.
TEST(SelfTest, LoopsFourMessagesBackThroughAnInputPortOfTheSameClient) {
    const auto midi = InMemoryMIDISystem::make();
    EXPECT_EQ(selfTestError(midi), "");
    EXPECT_EQ(midi->clientNames(), std::vector<std::string>{"Rig Kontrol Quenvale"});
    const auto ports = midi->ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].portName, "ZI3 CoreMIDI Self-Test");
    EXPECT_TRUE(ports[0].isSource);
    EXPECT_EQ(ports[1].portName, "ZI3 Self-Test Receiver");
    EXPECT_FALSE(ports[1].isSource);
    EXPECT_EQ(ports[1].clientName, "Rig Kontrol Quenvale");
    EXPECT_EQ(midi->publishedWords(), allFourWords);
}

// With deliveries dropped, the first message gets no answer. The self-test waits at least about
// 1.9 s, then stops with a bounded timeout, and nothing after the first message is published.
TEST(SelfTest, AMissingDeliveryTimesOutAndStopsTheTest) {
    const auto midi = InMemoryMIDISystem::make();
    midi->setLoopback(InMemoryMIDISystem::Loopback::drop);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(selfTestError(midi), "CoreMIDI loopback timed out");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait is bounded";
    EXPECT_EQ(midi->publishedWords(), std::vector<std::uint32_t>{0x20B0147F})
        << "later messages are not sent";
}

// With each delivery doubled, the spare copy of the first answer arrives while the second message
// is awaited. The error is raised then, so only two words are published.
TEST(SelfTest, AnExtraDeliveryIsTakenAsTheNextAnswerAndFailsIt) {
    const auto midi = InMemoryMIDISystem::make();
    midi->setLoopback(InMemoryMIDISystem::Loopback::duplicate);
    EXPECT_EQ(selfTestError(midi), "Unexpected CoreMIDI loopback for [207, 7]");
    EXPECT_EQ(midi->publishedWords().size(), 2u);
}

TEST(SelfTest, AFailedSequencerStepNamesItsOperation) {
    struct Case {
        Operation operation;
        std::int32_t status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Operation::createClient, -2, "Create CoreMIDI client failed (OSStatus -2)"},
        {Operation::createSource, -12, "Create virtual MIDI source failed (OSStatus -12)"},
        {Operation::createInputPort, -16, "Create self-test input port failed (OSStatus -16)"},
        {Operation::connect, -22, "Connect self-test source failed (OSStatus -22)"},
        {Operation::publish, -11, "Publish MIDI event failed (OSStatus -11)"},
    };
    // Each row uses a fresh system, so a failure set for one operation does not carry over to the
    // next row.
    for (const Case& row : cases) {
        const auto midi = InMemoryMIDISystem::make();
        midi->failOperation(row.operation, row.status);
        EXPECT_EQ(selfTestError(midi), row.text);
    }
}

// Creating the source makes a single port under the same client name. The three refused inputs
// publish nothing, which shows they are checked before sending.
TEST(VirtualMIDISource, PublishesAChannelVoiceMessageAsOneWordAndRefusesAnythingElseBeforeSending) {
    const auto midi = InMemoryMIDISystem::make();
    VirtualMIDISource source("Rig Kontrol 3 MIDI", midi->factory());
    ASSERT_EQ(midi->ports().size(), 1u);
    EXPECT_EQ(midi->ports()[0].clientName, "Rig Kontrol Quenvale");
    EXPECT_EQ(midi->ports()[0].portName, "Rig Kontrol 3 MIDI");

    const std::vector<std::uint8_t> controlChange = {0xB0, 0x14, 0x7F};
    source.send(controlChange);
    for (const std::vector<std::uint8_t>& invalid :
         {std::vector<std::uint8_t>{0xF8}, std::vector<std::uint8_t>{0x90, 0x3C},
          std::vector<std::uint8_t>{}}) {
        EXPECT_ANY_THROW(source.send(invalid));
    }
    EXPECT_EQ(midi->publishedWords(), std::vector<std::uint32_t>{0x20B0147F});

    // After publishing is made to fail, send must throw MIDIError carrying the signed status.
    midi->failOperation(Operation::publish, -11);
    try {
        source.send(controlChange);
        ADD_FAILURE() << "a failing sequencer must fail the send";
    } catch (const MIDIError& error) {
        EXPECT_STREQ(error.what(), "Publish MIDI event failed (OSStatus -11)");
    }
}

// The same folder serves both runs: one as the test's user and one through setpriv as 65534.
// Streaming asNobody labels whichever run fails.
TEST(SelfTestProgram, PassesOnTheInMemorySequencerWithoutRootRights) {
    TemporaryDirectory folder;
    for (const bool asNobody : {false, true}) {
        ProcessLaunch launch = simulatedService(folder, {"--self-test"});
        launch.asNobody = asNobody;
        const ProcessResult result = runProcess(launch);
        EXPECT_EQ(result.exitStatus, 0) << asNobody;
        EXPECT_EQ(result.standardOutput, passedLine);
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(SelfTestProgram, WithoutTheALSASequencerFailsWithTheClientStatus) {
    struct stat sequencer {};
    // The check runs only where /dev/snd/seq is absent; the real program then fails to create its
    // client, exits with status 1 and writes only the error line.
    if (stat("/dev/snd/seq", &sequencer) == 0) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    const ProcessResult result = runProcess(command(footlinkProgram, {"--self-test"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "error: Create CoreMIDI client failed (OSStatus -2)\n");
}

} // namespace
} // namespace zi3::testing

// Here, outside zi3::testing, names are qualified. Three messages more than the kept count are
// sent, and each carries its index masked to seven bits as the third byte.
TEST(VirtualMIDISource, TheInMemorySequencerKeepsOnlyTheLatestPublishedMessages) {
    const auto midi = zi3::InMemoryMIDISystem::make();
    VirtualMIDISource source("Rig Kontrol 3 MIDI", midi->factory());
    const std::size_t total = zi3::InMemoryMIDISystem::keptPublishedWords + 3;
    for (std::size_t message = 0; message < total; ++message) {
        const std::uint8_t bytes[] = {0xB0, 7, static_cast<std::uint8_t>(message & 0x7F)};
        source.send(bytes);
    }
    const std::vector<std::uint32_t> kept = midi->publishedWords();
    ASSERT_EQ(kept.size(), zi3::InMemoryMIDISystem::keptPublishedWords);
    // Messages 0 to 2 are discarded, so the oldest kept word carries index 3 and the newest
    // carries total - 1.
    EXPECT_EQ(kept.front(), 0x20B00703u);
    EXPECT_EQ(kept.back(), 0x20B00700u | ((total - 1) & 0x7F));
}
