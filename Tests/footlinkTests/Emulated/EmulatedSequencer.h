#pragma once

#include "Testbed/DeviceTestbed.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zi3::emulated {

using Bytes = std::vector<std::uint8_t>;

struct SequencerAddress {
    int client = 0;
    int port = 0;
    friend auto operator<=>(const SequencerAddress&, const SequencerAddress&) = default;
};

// A port as the sequencer describes it to every client.
struct SequencerPort {
    SequencerAddress address;
    std::string name;
    unsigned capability = 0;
    unsigned type = 0;
};

// The requests a test can have the sequencer refuse, named after their ioctl.
enum class SequencerRequest {
    protocolVersion,
    clientID,
    setClientInfo,
    createPort,
    deletePort,
    subscribePort
};

// One event as a client wrote it: the writing client, and the event's record as written (the fixed
// 28 bytes, followed by the data of a variable-length event). alsa-lib's snd_seq_event_t has the
// layout of the fixed part.
struct WrittenEvent {
    int client = 0;
    Bytes record;
};

// The kernel's ALSA sequencer core behind /dev/snd/seq, down to the calls alsa-lib makes: every
// opening of the node is a new user client (numbered from 128, beside the kernel's System client 0
// and Midi Through client 14), with its name, its ports, subscriptions between ports, and direct
// event delivery, to a port of a user client or to the subscribers of the sending port, into the
// receiving client's input. Checks and errors are the kernel's: a port is created only in the
// caller's own client, a third client subscribes only to a port with the read and subscribe-read
// capabilities, only whole events are taken from a write. Each descriptor polls readable while its
// client has input waiting, as the kernel's does. Events scheduled on a queue, timers and
// announcements are not emulated; every descriptor reads as non-blocking (EAGAIN when nothing
// waits), since the flag is not passed on to the emulation, and a client stays when its descriptor
// is closed, since umockdev does not report the close.
//
// Everything that happens is written down as a conversation, one line per step: "client 128 named
// "X"", "128:0 created "Y" caps READ|SUBS_READ type MIDI_GENERIC", "128:0 sends CONTROLLER channel 0
// param 20 value 127 to 128:1". Thread-safe; the testbed calls it on its worker thread and tests on
// theirs.
class EmulatedSequencer final : public testbed::DeviceRequestHandler {
public:
    static constexpr int firstUserClient = 128;

    // Puts /dev/snd/seq into the testbed with a new sequencer behind it. The testbed must outlive it.
    static std::shared_ptr<EmulatedSequencer> install(testbed::DeviceTestbed& testbed);
    explicit EmulatedSequencer(testbed::DeviceTestbed& testbed);
    ~EmulatedSequencer() override;
    EmulatedSequencer(const EmulatedSequencer&) = delete;
    EmulatedSequencer& operator=(const EmulatedSequencer&) = delete;

    void opened(std::uint64_t opening) override;
    bool handleIoctl(const testbed::DeviceRequest& request) override;
    bool handleRead(const testbed::DeviceRequest& request) override;
    bool handleWrite(const testbed::DeviceRequest& request) override;

    // The sequencer's side.
    // Every later request of this kind fails with the error, once the given number of them has
    // succeeded.
    void fail(SequencerRequest request, int errorNumber, std::size_t afterSuccesses = 0);
    // Descriptors opened from now on get the error for every call, as when the kernel refuses to
    // open one more client.
    void refuseNewClients(int errorNumber);
    // The protocol version the sequencer reports from now on.
    void reportProtocolVersion(int version);
    // Every later write is cut short: the sequencer takes the whole events within the first
    // `acceptedBytes` and reports that many bytes written.
    void shortenWrites(std::size_t acceptedBytes);
    // Undoes every refusal, failure, version and short write set up before.
    void answerNormally();
    // The sound core goes away: the node leaves /dev, and every call on a descriptor still open
    // fails with ENODEV.
    void vanish();

    // What happened.
    std::vector<std::string> conversation() const;
    std::vector<WrittenEvent> writtenEvents() const;
    // The ports that exist now, by address.
    std::vector<SequencerPort> ports() const;
    std::optional<std::string> clientName(int client) const;
    // Requests the emulation does not know ("ioctl 0x..."), events on a queue, and memory that could
    // not be read; empty while the clients stay within what is emulated.
    std::vector<std::string> irregularities() const;

private:
    struct Port {
        std::string name;
        unsigned capability = 0;
        unsigned type = 0;
        int midiChannels = 0;
        int midiVoices = 0;
        int synthVoices = 0;
    };
    struct Client {
        std::string name;
        int type = 0; // the kernel's client type: user or kernel
        std::map<int, Port> ports;
        std::vector<Bytes> input; // whole records waiting to be read, each padded as read returns it
        int readiness = -1;       // this side of the pipe its descriptor polls; -1 for kernel clients
        bool signalled = false;   // whether the pipe holds the byte that makes it readable
    };
    struct Subscription {
        SequencerAddress sender;
        SequencerAddress destination;
        friend auto operator<=>(const Subscription&, const Subscription&) = default;
    };

    // Each runs with m_lock held and returns the call's result: 0 or more, or a negative errno.
    long answerIoctl(int caller, const testbed::DeviceRequest& request);
    long getClientInfo(const testbed::ClientMemory& block);
    long setClientInfo(int caller, const testbed::ClientMemory& block);
    long queryNextClient(const testbed::ClientMemory& block);
    long createPort(int caller, const testbed::ClientMemory& block);
    long deletePort(int caller, const testbed::ClientMemory& block);
    long getPortInfo(const testbed::ClientMemory& block, bool next);
    long subscribe(int caller, const testbed::ClientMemory& block, bool connect);
    long write(int caller, const testbed::ClientMemory& buffer);
    long read(int caller, const testbed::ClientMemory& buffer);
    long deliver(int caller, Bytes record);

    // Puts a fresh pipe at the node for the next opening to get.
    void prepareNextNode();
    // Makes the client's descriptor poll readable exactly while input waits for it.
    void updateReadiness(Client& client);
    const Port* findPort(SequencerAddress address) const;
    void fillPortInfo(SequencerAddress address, const Port& port, const testbed::ClientMemory& block) const;
    std::optional<int> callerOf(const testbed::DeviceRequest& request) const;
    void say(std::string line);

    testbed::DeviceTestbed& m_testbed;
    const std::string m_nodePath; // the node inside the testbed
    const std::string m_pipeDirectory;
    std::string m_sysfsPath; // set once while installing

    mutable std::mutex m_lock;
    std::map<std::uint64_t, int> m_clientOfOpening;                       // guarded by m_lock
    std::map<std::uint64_t, int> m_refusedOpenings;                       // guarded by m_lock: to errno
    std::map<int, Client> m_clients;                                      // guarded by m_lock
    std::vector<Subscription> m_subscriptions;                            // guarded by m_lock
    std::map<unsigned long, std::pair<int, std::size_t>> m_ioctlFailures; // guarded by m_lock
    std::optional<int> m_newClientRefusal;                                // guarded by m_lock
    int m_protocolVersion;                                                // guarded by m_lock
    std::optional<std::size_t> m_acceptedWriteBytes;                      // guarded by m_lock
    bool m_vanished = false;                                              // guarded by m_lock
    std::vector<std::string> m_conversation;                              // guarded by m_lock
    std::vector<WrittenEvent> m_written;                                  // guarded by m_lock
    std::vector<std::string> m_irregularities;                            // guarded by m_lock
    int m_nextReadiness = -1;                                             // guarded by m_lock
    int m_pipesMade = 0;                                                  // guarded by m_lock
};

} // namespace zi3::emulated
