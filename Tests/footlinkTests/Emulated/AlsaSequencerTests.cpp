// The service's ALSA sequencer endpoint in this process, and the built program's self-test, with
// the real alsa-lib against the kernel's sequencer emulated behind /dev/snd/seq. Music software is
// played by a second alsa-lib client of this process, as a DAW would list, subscribe and read.
#include "AlsaMIDIEndpoint.h"
#include "EmulatedSequencer.h"
#include "MIDIError.h"
#include "TestSupport.h"
#include "VirtualMIDISource.h"
#include "ZI3MIDI.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using zi3::emulated::EmulatedSequencer;
using zi3::emulated::SequencerAddress;
using zi3::emulated::SequencerRequest;

// The service's endpoint is the first user client to open, so it takes firstUserClient, which the
// conversation lines show as 128.
constexpr int serviceClient = EmulatedSequencer::firstUserClient;
// Exactly these two flags are expected: readable, and open to read subscriptions.
constexpr unsigned sourceCapability = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned sourceType =
    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION;
// The line the emulator logs when the service creates its source port as 128:0. Two tests compare
// against it.
const std::string sourceCreated =
    "128:0 created \"Rig Kontrol 3 MIDI\" caps READ|SUBS_READ type MIDI_GENERIC|SOFTWARE|APPLICATION";

// A port as a sequencer client lists it.
struct ListedPort {
    SequencerAddress address;
    std::string clientName;
    std::string portName;
    unsigned capability = 0;
    unsigned type = 0;
};

// Music software on the same sequencer: its own client with one input port, which lists the
// system's ports, subscribes to a source and reads what arrives, through alsa-lib as any sequencer
// program does.
class MusicSoftware final {
public:
    // The handle is opened nonblocking, so takeEvents returns once the queue is empty instead of
    // waiting.
    MusicSoftware() {
        if (snd_seq_open(&m_sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            throw std::runtime_error("the music software could not open the sequencer");
        }
        snd_seq_set_client_name(m_sequencer, "Music Software");
        // The first port of the new client becomes 0, which the conversation lists as 129:0.
        m_port = snd_seq_create_simple_port(m_sequencer, "Input",
                                            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    // The object owns the handle, which is why copying is deleted and one close happens per
    // object.
    ~MusicSoftware() { snd_seq_close(m_sequencer); }
    MusicSoftware(const MusicSoftware&) = delete;
    MusicSoftware& operator=(const MusicSoftware&) = delete;

    SequencerAddress address() const { return {snd_seq_client_id(m_sequencer), m_port}; }

    // Walks every client and every port of each, in the order the sequencer returns them,
    // including system clients and this client itself.
    std::vector<ListedPort> listPorts() const {
        std::vector<ListedPort> listed;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // Starting at -1 makes query_next_client return the first client; the same holds for ports
        // below.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_sequencer, client) >= 0) {
            const int number = snd_seq_client_info_get_client(client);
            snd_seq_port_info_set_client(port, number);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_sequencer, port) >= 0) {
                listed.push_back({{number, snd_seq_port_info_get_port(port)},
                                  snd_seq_client_info_get_name(client),
                                  snd_seq_port_info_get_name(port),
                                  snd_seq_port_info_get_capability(port),
                                  snd_seq_port_info_get_type(port)});
            }
        }
        return listed;
    }

    int subscribeTo(SequencerAddress source) {
        // Subscribes this client's input port to the source. The result is 0 on success or a
        // negative error code.
        return snd_seq_connect_from(m_sequencer, m_port, source.client, source.port);
    }

    // Sends one event straight to a port, as its source port.
    int sendTo(SequencerAddress destination, snd_seq_event_t event) {
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(m_port));
        snd_seq_ev_set_dest(&event, static_cast<unsigned char>(destination.client),
                            static_cast<unsigned char>(destination.port));
        snd_seq_ev_set_direct(&event);
        return snd_seq_event_output_direct(m_sequencer, &event);
    }

    // Every event waiting for this client, without the data of variable-length ones.
    std::vector<snd_seq_event_t> takeEvents() {
        std::vector<snd_seq_event_t> events;
        snd_seq_event_t* event = nullptr;
        // In nonblocking mode, input fails once nothing waits, which ends the loop. Each event is
        // copied before the next read.
        while (snd_seq_event_input(m_sequencer, &event) >= 0 && event != nullptr) {
            events.push_back(*event);
        }
        return events;
    }

private:
    snd_seq_t* m_sequencer = nullptr;
    int m_port = -1;
};

// What the service's input port hears; the receiver runs on the endpoint's thread.
class HeardWords final {
public:
    MIDIEndpoint::Receiver receiver() {
        // The lambda captures this, so the HeardWords object must outlive the input port that
        // calls it.
        return [this](std::uint32_t word) {
            {
                const std::lock_guard guard(m_lock);
                m_words.push_back(word);
            }
            // Notifying after the guard is released lets a waiting thread take the lock at once.
            m_changed.notify_all();
        };
    }

    std::vector<std::uint32_t> words() {
        const std::lock_guard guard(m_lock);
        return m_words;
    }

    // Waits up to 10 seconds for at least count words. On timeout it returns whatever arrived, so
    // the caller's comparison fails instead of hanging.
    std::vector<std::uint32_t> waitFor(std::size_t count) {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, 10s, [&] { return m_words.size() >= count; });
        return m_words;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_words; // guarded by m_lock
};

// Reads the first sizeof(snd_seq_event_t) bytes of the record. The callers check the record size
// before using the result.
snd_seq_event_t eventOf(const zi3::emulated::WrittenEvent& written) {
    snd_seq_event_t event{};
    std::memcpy(&event, written.record.data(), sizeof event);
    return event;
}

// Returns the message of a std::exception thrown by step, or an empty string when step returns
// normally. Other exception types propagate.
std::string errorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Runs the self-test with its standard output kept.
std::string selfTestOutput() {
    std::ostringstream output;
    // Standard output is redirected and restored on both paths, so a failing self-test does not
    // leave std::cout pointing at a destroyed stream.
    std::streambuf* const previous = std::cout.rdbuf(output.rdbuf());
    try {
        ZI3MIDI::selfTest(zi3::makeAlsaMIDIEndpoint);
    } catch (...) {
        std::cout.rdbuf(previous);
        throw;
    }
    std::cout.rdbuf(previous);
    return output.str();
}

std::vector<zi3::emulated::SequencerPort> userPorts(const EmulatedSequencer& sequencer) {
    std::vector<zi3::emulated::SequencerPort> ports = sequencer.ports();
    // Drops the ports of clients numbered below the service's client, so that only ports made by
    // the service or the music software count.
    std::erase_if(ports, [](const auto& port) { return port.address.client < serviceClient; });
    return ports;
}

class AlsaSequencer : public ::testing::Test {
protected:
    // After every test, the emulator must have recorded no irregularities in how alsa-lib talked
    // to it.
    void TearDown() override { EXPECT_EQ(sequencer->irregularities(), std::vector<std::string>{}); }

    // Declared before sequencer, so it is constructed first and install receives a ready testbed.
    zi3::testbed::DeviceTestbed testbed;
    std::shared_ptr<EmulatedSequencer> sequencer = EmulatedSequencer::install(testbed);
};

TEST_F(AlsaSequencer, ListsTheServiceAsAReadableSubscribableMIDISourceOfItsNamedClient) {
    VirtualMIDISource source("Rig Kontrol 3 MIDI", zi3::makeAlsaMIDIEndpoint);
    EXPECT_EQ(sequencer->clientName(serviceClient), "Rig Kontrol Quenvale");

    MusicSoftware music;
    const std::vector<ListedPort> listed = music.listPorts();
    const auto found = std::find_if(listed.begin(), listed.end(), [](const ListedPort& port) {
        return port.portName == "Rig Kontrol 3 MIDI";
    });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->clientName, "Rig Kontrol Quenvale");
    EXPECT_EQ(found->address, (SequencerAddress{serviceClient, 0}));
    // Readable and open to subscription by other clients, and nothing else: a source, not a
    // destination, and not hidden from routing.
    EXPECT_EQ(found->capability, sourceCapability);
    // A generic MIDI port of a software application, the kinds that sequencer programs list as MIDI
    // inputs.
    EXPECT_EQ(found->type, sourceType);

    // Another client may subscribe to it, which the kernel allows only for such a port.
    EXPECT_EQ(music.subscribeTo(found->address), 0);
    // The full exchange: the service becomes client 128 and the music software 129, and the
    // subscription runs from the service's port 0 to the software's port 0.
    EXPECT_EQ(sequencer->conversation(),
              (std::vector<std::string>{
                  "client 128 opened", "client 128 named \"Rig Kontrol Quenvale\"", sourceCreated,
                  "client 129 opened", "client 129 named \"Music Software\"",
                  "129:0 created \"Input\" caps WRITE|SUBS_WRITE type MIDI_GENERIC|APPLICATION",
                  "128:0 -> 129:0 subscribed"}));
}

TEST_F(AlsaSequencer, EveryChannelVoiceMessageReachesASubscriberAsTheMatchingEvent) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        snd_seq_event_type_t type;
        unsigned channel;
        // In the rows below, these columns hold what the event carries, not the raw wire bytes.
        int first;  // note or controller number; unused for one-byte messages
        int second; // velocity or value
    };
    // Pitch bend combines its low and high data bytes into 14 bits and subtracts 8192. So
    // 0x00,0x40 gives 0x40 * 128 - 8192 = 0, and 0x7F,0x7F gives 16383 - 8192 = 8191. A note on
    // with velocity 0 stays a note on event.
    const std::vector<Case> cases = {
        {"note on", {0x90, 0x3C, 0x64}, SND_SEQ_EVENT_NOTEON, 0, 60, 100},
        {"note on, channel 16, lowest note", {0x9F, 0x00, 0x7F}, SND_SEQ_EVENT_NOTEON, 15, 0, 127},
        {"note on with velocity 0 stays a note on", {0x93, 0x40, 0x00}, SND_SEQ_EVENT_NOTEON, 3, 64, 0},
        {"note off", {0x80, 0x3C, 0x40}, SND_SEQ_EVENT_NOTEOFF, 0, 60, 64},
        {"note off, channel 16, highest note", {0x8F, 0x7F, 0x00}, SND_SEQ_EVENT_NOTEOFF, 15, 127, 0},
        {"control change", {0xB0, 0x14, 0x7F}, SND_SEQ_EVENT_CONTROLLER, 0, 20, 127},
        {"control change, channel 16, controller 0", {0xBF, 0x00, 0x00}, SND_SEQ_EVENT_CONTROLLER, 15, 0, 0},
        {"control change 123, all notes off", {0xB9, 0x7B, 0x00}, SND_SEQ_EVENT_CONTROLLER, 9, 123, 0},
        {"program change", {0xC0, 0x00}, SND_SEQ_EVENT_PGMCHANGE, 0, 0, 0},
        {"program change, channel 16, program 128", {0xCF, 0x7F}, SND_SEQ_EVENT_PGMCHANGE, 15, 0, 127},
        {"polyphonic pressure", {0xA2, 0x3C, 0x21}, SND_SEQ_EVENT_KEYPRESS, 2, 60, 33},
        {"channel pressure", {0xD4, 0x5A}, SND_SEQ_EVENT_CHANPRESS, 4, 0, 90},
        {"pitch bend lowest", {0xE0, 0x00, 0x00}, SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192},
        {"pitch bend centre", {0xE5, 0x00, 0x40}, SND_SEQ_EVENT_PITCHBEND, 5, 0, 0},
        {"pitch bend highest", {0xEF, 0x7F, 0x7F}, SND_SEQ_EVENT_PITCHBEND, 15, 0, 8191},
    };

    VirtualMIDISource source("Rig Kontrol 3 MIDI", zi3::makeAlsaMIDIEndpoint);
    // With nobody subscribed, the sequencer takes the message and delivers it nowhere.
    const std::uint8_t unheard[] = {0xB0, 0x01, 0x02};
    ASSERT_EQ(errorOf([&] { source.send(unheard); }), "");
    EXPECT_EQ(sequencer->conversation().back(),
              "128:0 sends CONTROLLER channel 0 param 1 value 2 to no subscriber");

    MusicSoftware music;
    ASSERT_EQ(music.subscribeTo({serviceClient, 0}), 0);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Counting writes before each send lets the row require exactly one new written event.
        const std::size_t writtenBefore = sequencer->writtenEvents().size();
        ASSERT_EQ(errorOf([&] { source.send(row.bytes); }), "");

        // What the service wrote: one event of fixed length from its source port, to whoever is
        // subscribed, at once.
        const std::vector<zi3::emulated::WrittenEvent> written = sequencer->writtenEvents();
        ASSERT_EQ(written.size(), writtenBefore + 1);
        EXPECT_EQ(written.back().client, serviceClient);
        // A fixed-length event is exactly one snd_seq_event_t, which also makes eventOf's copy
        // complete.
        EXPECT_EQ(written.back().record.size(), sizeof(snd_seq_event_t));
        const snd_seq_event_t sent = eventOf(written.back());
        EXPECT_EQ(sent.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_FIXED);
        EXPECT_EQ(sent.queue, SND_SEQ_QUEUE_DIRECT);
        EXPECT_EQ(sent.source.port, 0);
        EXPECT_EQ(sent.dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS);

        // What the music software read.
        const std::vector<snd_seq_event_t> heard = music.takeEvents();
        ASSERT_EQ(heard.size(), 1u);
        const snd_seq_event_t& event = heard.front();
        EXPECT_EQ(event.type, row.type);
        EXPECT_EQ(event.source.client, serviceClient);
        EXPECT_EQ(event.source.port, 0);
        // Note messages carry their data in the note field and everything else in the control
        // field, so each row is checked through the matching field.
        if (snd_seq_ev_is_note_type(&event)) {
            EXPECT_EQ(event.data.note.channel, row.channel);
            EXPECT_EQ(event.data.note.note, row.first);
            EXPECT_EQ(event.data.note.velocity, row.second);
        } else {
            EXPECT_EQ(event.data.control.channel, row.channel);
            EXPECT_EQ(event.data.control.param, static_cast<unsigned>(row.first));
            EXPECT_EQ(event.data.control.value, row.second);
        }
    }
}

// The self-test adds a second port, 128:1, to the same client and subscribes the source to it. It
// sends four messages and tears everything down in reverse order. Channels appear counted from 0
// in the log.
TEST_F(AlsaSequencer, SelfTestLoopsItsFourMessagesThroughAnInputPortOfTheSameClient) {
    EXPECT_EQ(selfTestOutput(),
              "CoreMIDI self-test passed: CC, Program Change, Note On, Note Off -> input port\n");
    EXPECT_EQ(
        sequencer->conversation(),
        (std::vector<std::string>{
            "client 128 opened",
            "client 128 named \"Rig Kontrol Quenvale\"",
            "128:0 created \"ZI3 CoreMIDI Self-Test\" caps READ|SUBS_READ type "
            "MIDI_GENERIC|SOFTWARE|APPLICATION",
            "128:1 created \"ZI3 Self-Test Receiver\" caps WRITE|SUBS_WRITE type MIDI_GENERIC|APPLICATION",
            "128:0 -> 128:1 subscribed",
            "128:0 sends CONTROLLER channel 0 param 20 value 127 to 128:1",
            "128:0 sends PGMCHANGE channel 15 value 7 to 128:1",
            "128:0 sends NOTEON channel 1 note 60 velocity 100 to 128:1",
            "128:0 sends NOTEOFF channel 1 note 60 velocity 0 to 128:1",
            "128:0 -> 128:1 unsubscribed",
            "128:1 deleted",
            "128:0 deleted",
        }));
}

TEST_F(AlsaSequencer, SelfTestProgramPassesAgainstTheSequencer) {
    // A separate process also reaches the emulated sequencer, as the client name and the four
    // written events it leaves behind show.
    const zi3::testing::ProcessResult result =
        zi3::testing::runProcess(zi3::testing::command(zi3::testing::footlinkProgram, {"--self-test"}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput,
              "CoreMIDI self-test passed: CC, Program Change, Note On, Note Off -> input port\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(sequencer->clientName(serviceClient), "Rig Kontrol Quenvale");
    EXPECT_EQ(sequencer->writtenEvents().size(), 4u);
    EXPECT_EQ(userPorts(*sequencer).size(), 0u) << "both ports are gone when the program ends";
}

TEST_F(AlsaSequencer, ARefusedStepFailsWithItsOperationAndALSAsCode) {
    struct Case {
        const char* name;
        // Sets up the emulator's refusal before the step runs.
        std::function<void(EmulatedSequencer&)> refuse;
        bool selfTest; // otherwise the service's source alone
        std::string text;
    };
    // The code in each expected text is the negated error number given to the refusal: EPERM gives
    // -1, and the version row gives the negated SND_ERROR_INCOMPATIBLE_VERSION.
    const std::vector<Case> cases = {
        {"the kernel opens no more clients",
         [](EmulatedSequencer& sequencer) { sequencer.refuseNewClients(ENOMEM); }, false,
         "Create CoreMIDI client failed (OSStatus -12)"},
        {"a sequencer of another protocol version",
         [](EmulatedSequencer& sequencer) { sequencer.reportProtocolVersion(2 << 16); }, false,
         "Create CoreMIDI client failed (OSStatus -" + std::to_string(SND_ERROR_INCOMPATIBLE_VERSION) + ")"},
        {"naming the client refused",
         [](EmulatedSequencer& sequencer) { sequencer.fail(SequencerRequest::setClientInfo, EPERM); }, false,
         "Create CoreMIDI client failed (OSStatus -1)"},
        {"no room for the source port",
         [](EmulatedSequencer& sequencer) { sequencer.fail(SequencerRequest::createPort, ENOMEM); }, false,
         "Create virtual MIDI source failed (OSStatus -12)"},
        {"no room for the self-test's input port",
         [](EmulatedSequencer& sequencer) { sequencer.fail(SequencerRequest::createPort, ENOMEM, 1); }, true,
         "Create self-test input port failed (OSStatus -12)"},
        {"the self-test's connection refused",
         [](EmulatedSequencer& sequencer) { sequencer.fail(SequencerRequest::subscribePort, EPERM); }, true,
         "Connect self-test source failed (OSStatus -1)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's refusal, so each row fails only at its own step.
        sequencer->answerNormally();
        row.refuse(*sequencer);
        const std::string error = errorOf([&] {
            if (row.selfTest) {
                selfTestOutput();
            } else {
                VirtualMIDISource source("Rig Kontrol 3 MIDI", zi3::makeAlsaMIDIEndpoint);
            }
        });
        EXPECT_EQ(error, row.text);
        // Even when a later step fails, no user port may remain from an earlier step.
        EXPECT_EQ(userPorts(*sequencer).size(), 0u) << "whatever was created is removed again";
        EXPECT_EQ(sequencer->irregularities(), std::vector<std::string>{});
    }
}

TEST_F(AlsaSequencer, AWriteTheSequencerCutsShortFailsTheSendRatherThanCountingAsSent) {
    VirtualMIDISource source("Rig Kontrol 3 MIDI", zi3::makeAlsaMIDIEndpoint);
    MusicSoftware music;
    ASSERT_EQ(music.subscribeTo({serviceClient, 0}), 0);
    const std::uint8_t controlChange[] = {0xB0, 0x14, 0x7F};
    // The emulator accepts nothing, one byte, or all but the last byte of the event. Every one of
    // these short writes must be reported as a failure.
    for (const std::size_t acceptedBytes : {std::size_t{0}, std::size_t{1}, sizeof(snd_seq_event_t) - 1}) {
        SCOPED_TRACE(acceptedBytes);
        sequencer->shortenWrites(acceptedBytes);
        EXPECT_EQ(errorOf([&] { source.send(controlChange); }), "Publish MIDI event failed (OSStatus -5)");
        EXPECT_EQ(music.takeEvents().size(), 0u) << "no part of an event is delivered";
    }
    // A normal send then delivers exactly one event, so none of the short writes left a partial
    // event queued.
    sequencer->answerNormally();
    EXPECT_EQ(errorOf([&] { source.send(controlChange); }), "");
    EXPECT_EQ(music.takeEvents().size(), 1u);
}

TEST_F(AlsaSequencer, ASequencerThatVanishesFailsEverySendAndTheServiceStillClosesCleanly) {
    VirtualMIDISource source("Rig Kontrol 3 MIDI", zi3::makeAlsaMIDIEndpoint);
    MIDIEndpoint& endpoint = source.endpoint();
    HeardWords heard;
    endpoint.createInputPort("ZI3 Self-Test Receiver", heard.receiver());
    // Subscribes the endpoint's own input port to its own source, so a send travels out through
    // the sequencer and back.
    endpoint.connectSourceToInput();
    const std::uint8_t controlChange[] = {0xB0, 0x07, 0x64};
    ASSERT_EQ(errorOf([&] { source.send(controlChange); }), "");
    // The received word carries the sent bytes B0 07 64 in its low three bytes, with 0x20 in the
    // top byte.
    ASSERT_EQ(heard.waitFor(1), std::vector<std::uint32_t>{0x20B00764});

    sequencer->vanish();
    // Once the sequencer has vanished, sends fail rather than counting as sent.
    EXPECT_EQ(errorOf([&] { source.send(controlChange); }), "Publish MIDI event failed (OSStatus -19)");
    // The receiver wakes to a failed read; taking the port down still ends its thread.
    endpoint.disconnectSourceFromInput();
    endpoint.disposeInputPort();
    EXPECT_EQ(heard.words(), std::vector<std::uint32_t>{0x20B00764});
    // A new client cannot be opened either, since the device itself is gone.
    EXPECT_EQ(errorOf([] { VirtualMIDISource another("Rig Kontrol 3 MIDI", zi3::makeAlsaMIDIEndpoint); }),
              "Create CoreMIDI client failed (OSStatus -2)");
    EXPECT_EQ(sequencer->conversation().back(), "the sequencer vanished");
}

TEST_F(AlsaSequencer, TheInputPortHearsChannelVoiceMessagesAndNothingOfOtherEvents) {
    VirtualMIDISource source("ZI3 CoreMIDI Self-Test", zi3::makeAlsaMIDIEndpoint);
    HeardWords heard;
    source.endpoint().createInputPort("ZI3 Self-Test Receiver", heard.receiver());
    // The input port is the client's second port, 1, because the source took port 0.
    const SequencerAddress input{serviceClient, 1};
    MusicSoftware music;

    struct Case {
        const char* name;
        std::function<void(snd_seq_event_t&)> make;
    };
    // Static, so the pointer handed to the sysex event is still valid when the lambda runs. The
    // const_cast only matches alsa-lib's non-const parameter.
    static const unsigned char identityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const std::vector<Case> others = {
        {"system exclusive",
         [](snd_seq_event_t& event) {
             snd_seq_ev_set_sysex(&event, sizeof identityRequest,
                                  const_cast<unsigned char*>(identityRequest));
         }},
        {"clock", [](snd_seq_event_t& event) { event.type = SND_SEQ_EVENT_CLOCK; }},
        {"song position",
         [](snd_seq_event_t& event) {
             event.type = SND_SEQ_EVENT_SONGPOS;
             event.data.control.value = 16;
         }},
        {"14-bit controller, two messages on the wire",
         [](snd_seq_event_t& event) {
             snd_seq_ev_set_controller(&event, 0, 7, 1000);
             event.type = SND_SEQ_EVENT_CONTROL14;
         }},
        {"registered parameter",
         [](snd_seq_event_t& event) {
             snd_seq_ev_set_controller(&event, 0, 0x0000, 200);
             event.type = SND_SEQ_EVENT_REGPARAM;
         }},
        {"a port's announcement",
         [](snd_seq_event_t& event) {
             event.type = SND_SEQ_EVENT_PORT_START;
             event.data.addr.client = 129;
             event.data.addr.port = 0;
         }},
    };
    for (const Case& row : others) {
        SCOPED_TRACE(row.name);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        row.make(event);
        // Each event goes straight to the input port, and the sequencer must accept all of them.
        EXPECT_GE(music.sendTo(input, event), 0);
    }
    // A message sent after all of them arrives, so every one before it has been read.
    snd_seq_event_t noteOn;
    snd_seq_ev_clear(&noteOn);
    snd_seq_ev_set_noteon(&noteOn, 2, 60, 90);
    ASSERT_GE(music.sendTo(input, noteOn), 0);
    // 0x92 is a note on for channel index 2, 0x3C is note 60 and 0x5A is velocity 90, so this is
    // the only word expected.
    EXPECT_EQ(heard.waitFor(1), std::vector<std::uint32_t>{0x20923C5A});
    // Taking the port down ends its thread, so no word can arrive after the final check below.
    source.endpoint().disposeInputPort();
    EXPECT_EQ(heard.words(), std::vector<std::uint32_t>{0x20923C5A});
}

} // namespace
