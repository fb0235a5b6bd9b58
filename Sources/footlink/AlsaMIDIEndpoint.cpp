#include "AlsaMIDIEndpoint.h"

#include "MIDIError.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zi3 {
namespace {

// alsa-lib writes its own diagnostics to standard error; ours already name the failed step and
// carry ALSA's code, and standard error is the service's diagnostic stream.
void silenceLibraryMessages(const char*, int, const char*, int, const char*, ...) {}

std::optional<snd_seq_event_t> eventForWord(std::uint32_t word) {
    const auto status = static_cast<std::uint8_t>(word >> 16);
    const auto first = static_cast<std::uint8_t>(word >> 8);
    const auto second = static_cast<std::uint8_t>(word);
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    switch (status & 0xF0) {
    case 0x80:
        snd_seq_ev_set_noteoff(&event, channel, first, second);
        break;
    case 0x90:
        snd_seq_ev_set_noteon(&event, channel, first, second);
        break;
    case 0xA0:
        snd_seq_ev_set_keypress(&event, channel, first, second);
        break;
    case 0xB0:
        snd_seq_ev_set_controller(&event, channel, first, second);
        break;
    case 0xC0:
        snd_seq_ev_set_pgmchange(&event, channel, first);
        break;
    case 0xD0:
        snd_seq_ev_set_chanpress(&event, channel, first);
        break;
    case 0xE0:
        snd_seq_ev_set_pitchbend(&event, channel, ((second << 7) | first) - 8192);
        break;
    default:
        return std::nullopt;
    }
    return event;
}

std::optional<std::uint32_t> wordForEvent(const snd_seq_event_t& event) {
    const auto word = [](unsigned status, unsigned first, unsigned second) -> std::uint32_t {
        return 0x20000000u | ((status & 0xFF) << 16) | ((first & 0x7F) << 8) | (second & 0x7F);
    };
    const unsigned channel = event.data.note.channel & 0x0F;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEOFF:
        return word(0x80 | channel, event.data.note.note, event.data.note.velocity);
    case SND_SEQ_EVENT_NOTEON:
        return word(0x90 | channel, event.data.note.note, event.data.note.velocity);
    case SND_SEQ_EVENT_KEYPRESS:
        return word(0xA0 | channel, event.data.note.note, event.data.note.velocity);
    case SND_SEQ_EVENT_CONTROLLER:
        return word(0xB0 | (event.data.control.channel & 0x0F), event.data.control.param,
                    static_cast<unsigned>(event.data.control.value));
    case SND_SEQ_EVENT_PGMCHANGE:
        return word(0xC0 | (event.data.control.channel & 0x0F),
                    static_cast<unsigned>(event.data.control.value), 0);
    case SND_SEQ_EVENT_CHANPRESS:
        return word(0xD0 | (event.data.control.channel & 0x0F),
                    static_cast<unsigned>(event.data.control.value), 0);
    case SND_SEQ_EVENT_PITCHBEND: {
        const unsigned value = static_cast<unsigned>(event.data.control.value + 8192);
        return word(0xE0 | (event.data.control.channel & 0x0F), value & 0x7F, (value >> 7) & 0x7F);
    }
    default:
        return std::nullopt;
    }
}

class AlsaMIDIEndpoint final : public MIDIEndpoint {
public:
    explicit AlsaMIDIEndpoint(const std::string& clientName) {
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
        std::optional<snd_seq_event_t> event = eventForWord(word);
        if (!event || !m_sourcePort) {
            throw MIDIError::status(-EINVAL, "Publish MIDI event");
        }
        snd_seq_ev_set_source(&*event, static_cast<unsigned char>(*m_sourcePort));
        snd_seq_ev_set_subs(&*event);
        snd_seq_ev_set_direct(&*event);
        const std::lock_guard guard(m_sequencerLock);
        const int result = snd_seq_event_output_direct(m_sequencer, &*event);
        if (result < 0) {
            throw MIDIError::status(result, "Publish MIDI event");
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
            {
                const std::lock_guard guard(m_sequencerLock);
                snd_seq_event_t* event = nullptr;
                while (snd_seq_event_input(m_sequencer, &event) >= 0 && event != nullptr) {
                    if (const auto word = wordForEvent(*event)) {
                        words.push_back(*word);
                    }
                }
            }
            // Delivered outside the sequencer lock, so that a receiver may publish.
            for (const std::uint32_t word : words) {
                receiver(word);
            }
        }
    }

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
