#include "AlsaMIDIEndpoint.h"

#include "MIDI/ZI3MIDIEncoding.h"
#include "MIDIError.h"
#include "Preset/ZI3PresetError.h"

#include <alsa/asoundlib.h>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zi3 {
namespace {

// alsa-lib writes its own diagnostics to standard error; ours already name the failed step and
// carry ALSA's code, and standard error is the service's diagnostic stream.
void silenceLibraryMessages(const char*, int, const char*, int, const char*, ...) {}

// Turning MIDI bytes into sequencer events and back is alsa-lib's own coder's job, so that the
// events carry exactly the fields every other sequencer program expects. A coder keeps running
// status between calls; each message is coded from a fresh state.
struct MIDICoderRelease {
    void operator()(snd_midi_event_t* coder) const noexcept { snd_midi_event_free(coder); }
};
using MIDICoder = std::unique_ptr<snd_midi_event_t, MIDICoderRelease>;

// The encoder gathers one message's bytes in a buffer of this size: a channel-voice message has at
// most three.
constexpr std::size_t longestMessageBytes = 3;
// Room for what alsa-lib decodes an event into: a 14-bit controller or a parameter number becomes
// several messages, which the word check then refuses.
constexpr std::size_t decodedBytesCapacity = 16;

MIDICoder makeCoder(std::size_t bufferBytes, const char* operation) {
    snd_midi_event_t* coder = nullptr;
    const int result = snd_midi_event_new(bufferBytes, &coder);
    if (result < 0) {
        throw MIDIError::status(result, operation);
    }
    return MIDICoder(coder);
}

// The status and data bytes of a MIDI 1.0 channel-voice packet word: program change and channel
// pressure carry one data byte, the others two.
struct MessageBytes {
    std::array<unsigned char, 3> bytes{};
    std::size_t length = 0;
};

MessageBytes messageBytes(std::uint32_t word) {
    const auto status = static_cast<unsigned char>(word >> 16);
    const bool oneDataByte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
    return MessageBytes{{status, static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)},
                        oneDataByte ? 2u : 3u};
}

class AlsaMIDIEndpoint final : public MIDIEndpoint {
public:
    explicit AlsaMIDIEndpoint(const std::string& clientName)
        : m_encoder(makeCoder(longestMessageBytes, "Create CoreMIDI client")),
          m_decoder(makeCoder(longestMessageBytes, "Create CoreMIDI client")) {
        // Every decoded message starts with its status byte, as the word check expects.
        snd_midi_event_no_status(m_decoder.get(), 1);
        snd_lib_error_set_handler(silenceLibraryMessages);
        // Non-blocking, so that a publish never waits for room in the output queue: a stalled
        // reader must not stall the controller's MIDI path.
        int result = snd_seq_open(&m_sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        if (result < 0) {
            throw MIDIError::status(result, "Create CoreMIDI client");
        }
        result = snd_seq_set_client_name(m_sequencer, clientName.c_str());
        if (result < 0) {
            snd_seq_close(m_sequencer);
            throw MIDIError::status(result, "Create CoreMIDI client");
        }
        m_clientID = snd_seq_client_id(m_sequencer);
    }

    ~AlsaMIDIEndpoint() override {
        disposeInputPort();
        if (m_sourcePort) {
            snd_seq_delete_simple_port(m_sequencer, *m_sourcePort);
        }
        snd_seq_close(m_sequencer);
    }

    AlsaMIDIEndpoint(const AlsaMIDIEndpoint&) = delete;
    AlsaMIDIEndpoint& operator=(const AlsaMIDIEndpoint&) = delete;

    void createVirtualSource(const std::string& name) override {
        const std::lock_guard guard(m_sequencerLock);
        const int port = snd_seq_create_simple_port(
            m_sequencer, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) {
            throw MIDIError::status(port, "Create virtual MIDI source");
        }
        m_sourcePort = port;
    }

    void publish(std::uint32_t word) override {
        const MessageBytes message = messageBytes(word);
        const std::lock_guard guard(m_sequencerLock);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(m_encoder.get());
        const long consumed = snd_midi_event_encode(m_encoder.get(), message.bytes.data(),
                                                    static_cast<long>(message.length), &event);
        if (!m_sourcePort || consumed != static_cast<long>(message.length) ||
            event.type == SND_SEQ_EVENT_NONE) {
            throw MIDIError::status(-EINVAL, "Publish MIDI event");
        }
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(*m_sourcePort));
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        const int result = snd_seq_event_output_direct(m_sequencer, &event);
        if (result < 0) {
            throw MIDIError::status(result, "Publish MIDI event");
        }
        // The sequencer takes whole events only: a write it cut short delivered nothing, and a
        // message reported as sent must have gone out.
        if (result < snd_seq_event_length(&event)) {
            throw MIDIError::status(-EIO, "Publish MIDI event");
        }
    }

    void createInputPort(const std::string& name, Receiver receiver) override {
        const int wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeDescriptor < 0) {
            throw MIDIError::status(-errno, "Create self-test input port");
        }
        int port = 0;
        {
            const std::lock_guard guard(m_sequencerLock);
            port = snd_seq_create_simple_port(m_sequencer, name.c_str(),
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        }
        if (port < 0) {
            close(wakeDescriptor);
            throw MIDIError::status(port, "Create self-test input port");
        }
        m_inputPort = port;
        m_wakeDescriptor = wakeDescriptor;
        m_receiverThread = std::thread([this, receiver = std::move(receiver)] { receiveLoop(receiver); });
    }

    void connectSourceToInput() override {
        const std::lock_guard guard(m_sequencerLock);
        const int result = (m_inputPort && m_sourcePort)
                               ? snd_seq_connect_from(m_sequencer, *m_inputPort, m_clientID, *m_sourcePort)
                               : -EINVAL;
        if (result < 0) {
            throw MIDIError::status(result, "Connect self-test source");
        }
    }

    void disconnectSourceFromInput() noexcept override {
        const std::lock_guard guard(m_sequencerLock);
        if (m_inputPort && m_sourcePort) {
            snd_seq_disconnect_from(m_sequencer, *m_inputPort, m_clientID, *m_sourcePort);
        }
    }

    void disposeInputPort() noexcept override {
        if (!m_inputPort) {
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeDescriptor, &one, sizeof one);
        m_receiverThread.join();
        close(m_wakeDescriptor);
        const std::lock_guard guard(m_sequencerLock);
        snd_seq_delete_simple_port(m_sequencer, *m_inputPort);
        m_inputPort.reset();
    }

private:
    // The channel-voice message of an event, or nothing for an event that is not one such message:
    // system messages and system-exclusive data, controllers sent as several messages, and the
    // sequencer's own announcements.
    std::optional<std::uint32_t> wordForEvent(const snd_seq_event_t& event) {
        std::array<unsigned char, decodedBytesCapacity> bytes{};
        snd_midi_event_reset_decode(m_decoder.get());
        const long length =
            snd_midi_event_decode(m_decoder.get(), bytes.data(), static_cast<long>(bytes.size()), &event);
        if (length <= 0) {
            return std::nullopt;
        }
        try {
            return ZI3MIDIEncoding::umpWord(std::span(bytes.data(), static_cast<std::size_t>(length)));
        } catch (const ZI3PresetError&) {
            return std::nullopt;
        }
    }

    // Runs on the receiver thread until disposeInputPort() writes the wake descriptor.
    void receiveLoop(const Receiver& receiver) {
        std::vector<pollfd> descriptors;
        {
            const std::lock_guard guard(m_sequencerLock);
            const int count = snd_seq_poll_descriptors_count(m_sequencer, POLLIN);
            descriptors.resize(static_cast<std::size_t>(count > 0 ? count : 0));
            snd_seq_poll_descriptors(m_sequencer, descriptors.data(),
                                     static_cast<unsigned>(descriptors.size()), POLLIN);
        }
        descriptors.push_back(pollfd{m_wakeDescriptor, POLLIN, 0});
        for (;;) {
            if (poll(descriptors.data(), descriptors.size(), -1) < 0 && errno != EINTR) {
                return;
            }
            if (descriptors.back().revents != 0) {
                return;
            }
            std::vector<std::uint32_t> words;
            bool sequencerGone = false;
            {
                const std::lock_guard guard(m_sequencerLock);
                snd_seq_event_t* event = nullptr;
                int result = 0;
                while ((result = snd_seq_event_input(m_sequencer, &event)) >= 0 && event != nullptr) {
                    if (const auto word = wordForEvent(*event)) {
                        words.push_back(*word);
                    }
                }
                // Nothing left to read, or events lost to a full input queue, which the sequencer
                // reports once: reading goes on. Any other failure leaves a descriptor that would
                // poll ready for ever, so the thread ends.
                sequencerGone = result < 0 && result != -EAGAIN && result != -ENOSPC;
            }
            // Delivered outside the sequencer lock, so that a receiver may publish.
            for (const std::uint32_t word : words) {
                receiver(word);
            }
            if (sequencerGone) {
                return;
            }
        }
    }

    // The encoder is used under m_sequencerLock by publish(); the decoder only on the receiver thread.
    MIDICoder m_encoder;
    MIDICoder m_decoder;
    snd_seq_t* m_sequencer = nullptr;
    int m_clientID = 0;
    // Guards every use of m_sequencer after construction: the receiver thread drains input while
    // another thread may publish, and alsa-lib does not lock a handle itself.
    std::mutex m_sequencerLock;
    std::optional<int> m_sourcePort;
    std::optional<int> m_inputPort;
    int m_wakeDescriptor = -1;
    std::thread m_receiverThread;
};

} // namespace

std::unique_ptr<MIDIEndpoint> makeAlsaMIDIEndpoint(const std::string& clientName) {
    return std::make_unique<AlsaMIDIEndpoint>(clientName);
}

} // namespace zi3
