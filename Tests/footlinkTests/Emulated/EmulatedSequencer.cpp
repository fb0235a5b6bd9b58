/*
 * Emulates the kernel's sound sequencer character device inside a umockdev test bed, so code under
 * test can open it, issue ioctls, write events and read them back. Each opening becomes a numbered
 * user client beside two built-in kernel clients. Ioctls manage client names, ports and
 * subscriptions, writes route events to other clients' input queues, and reads drain those queues.
 * A per-client pipe placed at the device node makes poll report pending input. Tests inject
 * failures, refusals and vanishing through setters, and inspect the logged conversation, written
 * events, ports and irregularities; all state is guarded by one mutex.
 */
#include "EmulatedSequencer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sound/asequencer.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zi3::emulated {

namespace {

constexpr const char* deviceNode = "/dev/snd/seq";
constexpr std::size_t eventSize = sizeof(snd_seq_event);
// What the kernel allows: ports per client, and the data of one variable-length event.
constexpr int maximumPorts = 254;
// Variable-length event data must stay below this; write rejects a length equal to or above it.
constexpr unsigned maximumEventLength = 0x3FFFFFFF;
constexpr int userClient = 1;
constexpr int kernelClient = 2;

static_assert(eventSize == 28, "the sequencer's event record is 28 bytes on every architecture");

// Returns true for types 130 through 139, the range write requires to carry the variable-length
// flag.
bool isVariableType(unsigned char type) {
    return type >= 130 && type < 140;
}

// Builds a "|"-joined name list from the set bits, checking the table in order and clearing each
// matched bit; bits left over are appended once in hex. For example, READ and WRITE plus an
// unlisted bit 0x1000 gives "READ|WRITE|0x1000", and zero gives "0".
std::string names(unsigned bits, const std::vector<std::pair<unsigned, const char*>>& table) {
    std::string text;
    for (const auto& [bit, name] : table) {
        if ((bits & bit) != 0) {
            text += (text.empty() ? "" : "|") + std::string(name);
            bits &= ~bit;
        }
    }
    if (bits != 0) {
        char rest[16];
        std::snprintf(rest, sizeof rest, "0x%X", bits);
        text += (text.empty() ? "" : "|") + std::string(rest);
    }
    return text.empty() ? "0" : text;
}

std::string capabilityNames(unsigned capability) {
    return names(capability, {{SNDRV_SEQ_PORT_CAP_READ, "READ"},
                              {SNDRV_SEQ_PORT_CAP_WRITE, "WRITE"},
                              {SNDRV_SEQ_PORT_CAP_SYNC_READ, "SYNC_READ"},
                              {SNDRV_SEQ_PORT_CAP_SYNC_WRITE, "SYNC_WRITE"},
                              {SNDRV_SEQ_PORT_CAP_DUPLEX, "DUPLEX"},
                              {SNDRV_SEQ_PORT_CAP_SUBS_READ, "SUBS_READ"},
                              {SNDRV_SEQ_PORT_CAP_SUBS_WRITE, "SUBS_WRITE"},
                              {SNDRV_SEQ_PORT_CAP_NO_EXPORT, "NO_EXPORT"}});
}

std::string typeNames(unsigned type) {
    return names(type, {{SNDRV_SEQ_PORT_TYPE_SPECIFIC, "SPECIFIC"},
                        {SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC, "MIDI_GENERIC"},
                        {SNDRV_SEQ_PORT_TYPE_MIDI_GM, "MIDI_GM"},
                        {SNDRV_SEQ_PORT_TYPE_MIDI_GS, "MIDI_GS"},
                        {SNDRV_SEQ_PORT_TYPE_MIDI_XG, "MIDI_XG"},
                        {SNDRV_SEQ_PORT_TYPE_MIDI_MT32, "MIDI_MT32"},
                        {SNDRV_SEQ_PORT_TYPE_MIDI_GM2, "MIDI_GM2"},
                        {SNDRV_SEQ_PORT_TYPE_SYNTH, "SYNTH"},
                        {SNDRV_SEQ_PORT_TYPE_DIRECT_SAMPLE, "DIRECT_SAMPLE"},
                        {SNDRV_SEQ_PORT_TYPE_SAMPLE, "SAMPLE"},
                        {SNDRV_SEQ_PORT_TYPE_HARDWARE, "HARDWARE"},
                        {SNDRV_SEQ_PORT_TYPE_SOFTWARE, "SOFTWARE"},
                        {SNDRV_SEQ_PORT_TYPE_SYNTHESIZER, "SYNTHESIZER"},
                        {SNDRV_SEQ_PORT_TYPE_PORT, "PORT"},
                        {SNDRV_SEQ_PORT_TYPE_APPLICATION, "APPLICATION"}});
}

std::string addressText(SequencerAddress address) {
    return std::to_string(address.client) + ":" + std::to_string(address.port);
}

// Renders an event for the conversation log; note-type events show channel, note and velocity,
// controller-type events channel and value, CONTROLLER also its parameter, and every other type
// only its number.
std::string eventText(const snd_seq_event& event) {
    const auto note = [&](const char* name) {
        return std::string(name) + " channel " + std::to_string(event.data.note.channel) + " note " +
               std::to_string(event.data.note.note) + " velocity " + std::to_string(event.data.note.velocity);
    };
    const auto control = [&](const char* name, bool withParameter) {
        std::string text = std::string(name) + " channel " + std::to_string(event.data.control.channel);
        if (withParameter) {
            text += " param " + std::to_string(event.data.control.param);
        }
        return text + " value " + std::to_string(event.data.control.value);
    };
    switch (event.type) {
    case SNDRV_SEQ_EVENT_NOTEON:
        return note("NOTEON");
    case SNDRV_SEQ_EVENT_NOTEOFF:
        return note("NOTEOFF");
    case SNDRV_SEQ_EVENT_KEYPRESS:
        return note("KEYPRESS");
    case SNDRV_SEQ_EVENT_CONTROLLER:
        return control("CONTROLLER", true);
    case SNDRV_SEQ_EVENT_PGMCHANGE:
        return control("PGMCHANGE", false);
    case SNDRV_SEQ_EVENT_CHANPRESS:
        return control("CHANPRESS", false);
    case SNDRV_SEQ_EVENT_PITCHBEND:
        return control("PITCHBEND", false);
    default:
        return "event type " + std::to_string(event.type);
    }
}

// Names the error numbers this emulation is set up to return in refusals; any other number is
// shown as "errno N".
std::string errorName(int errorNumber) {
    switch (errorNumber) {
    case EPERM:
        return "EPERM";
    case ENOENT:
        return "ENOENT";
    case ENXIO:
        return "ENXIO";
    case EAGAIN:
        return "EAGAIN";
    case ENOMEM:
        return "ENOMEM";
    case EBUSY:
        return "EBUSY";
    case ENODEV:
        return "ENODEV";
    case EINVAL:
        return "EINVAL";
    default:
        return "errno " + std::to_string(errorNumber);
    }
}

// Copies the fixed 28-byte header out of a stored record; the record must hold at least eventSize
// bytes, which write guarantees by only storing whole events.
snd_seq_event header(const Bytes& record) {
    snd_seq_event event{};
    std::memcpy(&event, record.data(), eventSize);
    return event;
}

void setHeader(Bytes& record, const snd_seq_event& event) {
    std::memcpy(record.data(), &event, eventSize);
}

// Takes the name up to its first zero byte but never past 64 bytes, so a name filling the whole
// field without a terminator is still read in bounds.
std::string fixedName(const char (&name)[64]) {
    return std::string(name, strnlen(name, sizeof name));
}

// Truncates to size - 1 bytes and zero-fills the rest, so the target always ends with a
// terminator.
template <std::size_t size>
void copyName(char (&target)[size], const std::string& name) {
    std::memset(target, 0, size);
    std::memcpy(target, name.data(), std::min(name.size(), size - 1));
}

} // namespace

// Creates the emulation, attaches it at the node path so the test bed forwards that node's
// requests to it, and registers a sound device whose sysfs path is kept for vanish. The first
// readiness pipe is made under the lock so the first opening finds one waiting.
std::shared_ptr<EmulatedSequencer> EmulatedSequencer::install(testbed::DeviceTestbed& testbed) {
    auto sequencer = std::make_shared<EmulatedSequencer>(testbed);
    testbed.attach(deviceNode, sequencer);
    testbed::DeviceDescription description;
    description.subsystem = "sound";
    description.name = "virtual/sound/seq";
    description.deviceNode = deviceNode;
    description.attributes = {{"dev", "116:1"}};
    description.properties = {{"DEVNAME", deviceNode}};
    sequencer->m_sysfsPath = testbed.addDevice(description);
    const std::lock_guard guard(sequencer->m_lock);
    sequencer->prepareNextNode();
    return sequencer;
}

// Closes each client's readiness pipe and the spare one prepared for the next opening; clients
// whose pipe was handed out hold it here, so each descriptor is closed exactly once.
EmulatedSequencer::~EmulatedSequencer() {
    for (const auto& [number, client] : m_clients) {
        if (client.readiness >= 0) {
            close(client.readiness);
        }
    }
    if (m_nextReadiness >= 0) {
        close(m_nextReadiness);
    }
}

// umockdev passes a descriptor's reads, writes and ioctls to the emulation but leaves poll to the
// file at the node, so what the node is decides what poll says. A pipe polls readable while it holds
// a byte; one per opening keeps the clients apart. The file at the node is replaced after every
// opening; the descriptor keeps the pipe it opened.
void EmulatedSequencer::prepareNextNode() {
    // The running counter gives each pipe a fresh name in the pipe directory before rename moves
    // it onto the node path.
    const std::string path = m_pipeDirectory + "/" + std::to_string(++m_pipesMade);
    if (mkfifo(path.c_str(), 0600) != 0) {
        throw testbed::TestbedError("making the pipe " + path + " failed");
    }
    // Opening a FIFO for both reading and writing does not wait for a peer, and non-blocking mode
    // lets updateReadiness probe it without stalling.
    const int descriptor = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0 || rename(path.c_str(), m_nodePath.c_str()) != 0) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        throw testbed::TestbedError("putting the pipe " + path + " at " + m_nodePath +
                                    " failed: " + std::strerror(errno));
    }
    m_nextReadiness = descriptor;
}

// Keeps the pipe holding one byte exactly while the client has queued input; signalled records
// whether the byte is there. Nothing happens when that already matches, so a byte is written only
// when input goes from empty to non-empty and read only when it empties.
void EmulatedSequencer::updateReadiness(Client& client) {
    if (client.readiness < 0 || client.signalled == !client.input.empty()) {
        return;
    }
    char byte = 0;
    const ssize_t moved =
        client.input.empty() ? ::read(client.readiness, &byte, 1) : ::write(client.readiness, &byte, 1);
    if (moved != 1) {
        m_irregularities.push_back("the readiness pipe did not take its byte");
        return;
    }
    client.signalled = !client.input.empty();
}

// The pipe directory lives under the test bed's root so it is created with and removed alongside
// that tree.
EmulatedSequencer::EmulatedSequencer(testbed::DeviceTestbed& testbed)
    : m_testbed(testbed), m_nodePath(testbed.rootDirectory() + deviceNode),
      m_pipeDirectory(testbed.rootDirectory() + "/sequencer-input"), m_protocolVersion(SNDRV_SEQ_VERSION) {
    std::filesystem::create_directories(m_pipeDirectory);
    // The kernel's own clients, as a machine without sound hardware shows them.
    Client system;
    system.name = "System";
    system.type = kernelClient;
    // Port fields follow the order name, capability, type, MIDI channels, MIDI voices, synth
    // voices.
    system.ports[0] = Port{
        "Timer", SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE, 0, 0, 0,
        0};
    system.ports[1] = Port{"Announce", SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0, 0, 0, 0};
    m_clients[SNDRV_SEQ_CLIENT_SYSTEM] = std::move(system);
    Client through;
    through.name = "Midi Through";
    through.type = kernelClient;
    through.ports[0] = Port{"Midi Through Port-0",
                            SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_WRITE |
                                SNDRV_SEQ_PORT_CAP_SUBS_READ | SNDRV_SEQ_PORT_CAP_SUBS_WRITE,
                            SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC | SNDRV_SEQ_PORT_TYPE_SOFTWARE,
                            16,
                            0,
                            0};
    m_clients[SNDRV_SEQ_CLIENT_DUMMY] = std::move(through);
}

// Called for each opening the test bed connects; the opening's number keys both maps used to find
// its client later.
void EmulatedSequencer::opened(std::uint64_t opening) {
    const std::lock_guard guard(m_lock);
    // umockdev connects an opening even when the node has gone and the open itself failed; such
    // an opening never becomes a client.
    if (m_vanished) {
        m_refusedOpenings[opening] = ENODEV;
        return;
    }
    // The refused opening's pipe is closed and replaced, so the next accepted opening still gets a
    // pipe of its own at the node.
    if (m_newClientRefusal) {
        m_refusedOpenings[opening] = *m_newClientRefusal;
        say("an opening refused with " + errorName(*m_newClientRefusal));
        close(std::exchange(m_nextReadiness, -1));
        prepareNextNode();
        return;
    }
    // Takes the lowest free client number from firstUserClient upward; because the map is searched
    // each time, numbers freed from the map would be reused.
    int number = firstUserClient;
    while (m_clients.contains(number)) {
        ++number;
    }
    Client client;
    client.name = "Client-" + std::to_string(number);
    client.type = userClient;
    // The client takes the pipe sitting at the node when it was opened, and a new one is put in
    // its place for the next opening.
    client.readiness = std::exchange(m_nextReadiness, -1);
    m_clients[number] = std::move(client);
    m_clientOfOpening[opening] = number;
    say("client " + std::to_string(number) + " opened");
    prepareNextNode();
}

// Returns the client number for the request's opening, or nothing for openings that were refused
// or never reported through opened.
std::optional<int> EmulatedSequencer::callerOf(const testbed::DeviceRequest& request) const {
    const auto found = m_clientOfOpening.find(request.opening());
    if (found == m_clientOfOpening.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Checks run in a fixed order: a refused opening keeps its own error even after vanish, then
// vanish gives ENODEV, then an unknown opening gives EBADF. Always returns true, so the test bed
// treats every ioctl on the node as answered here.
bool EmulatedSequencer::handleIoctl(const testbed::DeviceRequest& request) {
    const std::lock_guard guard(m_lock);
    long result = 0;
    try {
        if (const auto refused = m_refusedOpenings.find(request.opening());
            refused != m_refusedOpenings.end()) {
            result = -refused->second;
        } else if (m_vanished) {
            result = -ENODEV;
        } else if (const std::optional<int> caller = callerOf(request); !caller) {
            m_irregularities.push_back("a call on a descriptor the sequencer never saw opened");
            result = -EBADF;
        } else {
            // An injected failure is a pair of error number and remaining successes. With
            // afterSuccesses 2, the first two calls of that code are answered normally, each
            // counting down, and the third and every later one fail with the stored error until
            // answerNormally clears it.
            const unsigned long code = request.ioctlCode();
            const auto failure = m_ioctlFailures.find(code);
            if (failure != m_ioctlFailures.end() && failure->second.second == 0) {
                result = -failure->second.first;
            } else {
                if (failure != m_ioctlFailures.end()) {
                    --failure->second.second;
                }
                result = answerIoctl(*caller, request);
            }
        }
    } catch (const testbed::TestbedError& error) {
        // An argument that points nowhere readable, as the kernel answers it.
        m_irregularities.push_back(error.what());
        result = -EFAULT;
    }
    // Negative results carry the error number; zero or positive ones become the ioctl's return
    // value.
    if (result < 0) {
        request.fail(static_cast<int>(-result));
    } else {
        request.complete(result);
    }
    return true;
}

long EmulatedSequencer::answerIoctl(int caller, const testbed::DeviceRequest& request) {
    const unsigned long code = request.ioctlCode();
    // The argument size comes from the ioctl code itself, so each argument block matches the
    // structure the caller passed.
    const std::size_t size = _IOC_SIZE(code);
    switch (code) {
    case SNDRV_SEQ_IOCTL_PVERSION:
        request.argumentBlock(size).write(m_protocolVersion);
        return 0;
    case SNDRV_SEQ_IOCTL_CLIENT_ID:
        request.argumentBlock(size).write(caller);
        return 0;
    case SNDRV_SEQ_IOCTL_RUNNING_MODE: {
        const auto mode = request.argumentBlock(size).read<snd_seq_running_info>();
        if (!m_clients.contains(mode.client)) {
            return -ENOENT;
        }
        // This emulation runs on little-endian machines, beside callers of its own word size.
        if (mode.big_endian != 0 || mode.cpu_mode > sizeof(long)) {
            return -EINVAL;
        }
        return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO:
        return getClientInfo(request.argumentBlock(size));
    case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO:
        return setClientInfo(caller, request.argumentBlock(size));
    case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT:
        return queryNextClient(request.argumentBlock(size));
    case SNDRV_SEQ_IOCTL_CREATE_PORT:
        return createPort(caller, request.argumentBlock(size));
    case SNDRV_SEQ_IOCTL_DELETE_PORT:
        return deletePort(caller, request.argumentBlock(size));
    case SNDRV_SEQ_IOCTL_GET_PORT_INFO:
        return getPortInfo(request.argumentBlock(size), false);
    case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT:
        return getPortInfo(request.argumentBlock(size), true);
    case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT:
        return subscribe(caller, request.argumentBlock(size), true);
    case SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT:
        return subscribe(caller, request.argumentBlock(size), false);
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "ioctl 0x%lX", code);
        m_irregularities.push_back(text);
        return -ENOTTY;
    }
    }
}

// Only the client number is taken from the caller's structure; the rest is zeroed and refilled, so
// stale fields in the caller's buffer never leak back.
long EmulatedSequencer::getClientInfo(const testbed::ClientMemory& block) {
    auto info = block.read<snd_seq_client_info>();
    const auto found = m_clients.find(info.client);
    if (found == m_clients.end()) {
        return -ENOENT;
    }
    const Client& client = found->second;
    info = snd_seq_client_info{};
    info.client = found->first;
    info.type = client.type;
    copyName(info.name, client.name);
    info.num_ports = static_cast<int>(client.ports.size());
    info.card = -1;
    // User clients all report this process's id, since every opening comes from the process
    // running the test.
    info.pid = client.type == userClient ? getpid() : -1;
    block.write(info);
    return 0;
}

// A client may only change itself and may not change its type; an empty name leaves the current
// one, and only an actual change is logged.
long EmulatedSequencer::setClientInfo(int caller, const testbed::ClientMemory& block) {
    const auto info = block.read<snd_seq_client_info>();
    Client& client = m_clients.at(caller);
    if (info.client != caller) {
        return -EPERM;
    }
    if (info.type != client.type) {
        return -EINVAL;
    }
    if (info.name[0] != '\0') {
        const std::string name = fixedName(info.name);
        if (name != client.name) {
            client.name = name;
            say("client " + std::to_string(caller) + " named \"" + name + "\"");
        }
    }
    return 0;
}

// Finds the first client numbered above the given one. The starting number is clamped so -1 starts
// the listing at 0 and INT_MAX does not overflow when incremented; the answer is then filled in by
// getClientInfo on the same block.
long EmulatedSequencer::queryNextClient(const testbed::ClientMemory& block) {
    auto info = block.read<snd_seq_client_info>();
    const int from = info.client < INT_MAX ? std::max(info.client + 1, 0) : INT_MAX;
    const auto next = m_clients.lower_bound(from);
    if (next == m_clients.end()) {
        return -ENOENT;
    }
    info.client = next->first;
    block.write(info);
    return getClientInfo(block);
}

// Ports may only be created on the caller's own client and the kernel pointer must be null. With
// the given-port flag the requested number is used or refused; otherwise the lowest free number is
// taken. The full port info, including the chosen number, is written back so the caller learns its
// address.
long EmulatedSequencer::createPort(int caller, const testbed::ClientMemory& block) {
    auto info = block.read<snd_seq_port_info>();
    if (info.addr.client != caller) {
        return -EPERM;
    }
    if (info.kernel != nullptr) {
        return -EINVAL;
    }
    Client& client = m_clients.at(caller);
    int number = 0;
    if ((info.flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) != 0) {
        number = info.addr.port;
        if (number >= SNDRV_SEQ_ADDRESS_UNKNOWN) {
            return -EINVAL;
        }
        if (client.ports.contains(number)) {
            return -EBUSY;
        }
    } else {
        while (client.ports.contains(number)) {
            ++number;
        }
    }
    // The limit is checked after choosing the number, so a taken requested number reports EBUSY
    // even when the client is full.
    if (static_cast<int>(client.ports.size()) >= maximumPorts) {
        return -ENOMEM;
    }
    Port port{fixedName(info.name), info.capability,  info.type,
              info.midi_channels,   info.midi_voices, info.synth_voices};
    const SequencerAddress address{caller, number};
    say(addressText(address) + " created \"" + port.name + "\" caps " + capabilityNames(port.capability) +
        " type " + typeNames(port.type));
    client.ports[number] = port;
    fillPortInfo(address, port, block);
    return 0;
}

// Deleting a port also drops every subscription that names it at either end, so later lookups and
// use counts never see it.
long EmulatedSequencer::deletePort(int caller, const testbed::ClientMemory& block) {
    const auto info = block.read<snd_seq_port_info>();
    if (info.addr.client != caller) {
        return -EPERM;
    }
    Client& client = m_clients.at(caller);
    if (client.ports.erase(info.addr.port) == 0) {
        return -ENOENT;
    }
    const SequencerAddress address{caller, info.addr.port};
    std::erase_if(m_subscriptions, [&](const Subscription& subscription) {
        return subscription.sender == address || subscription.destination == address;
    });
    say(addressText(address) + " deleted");
    return 0;
}

// An unknown client gives ENXIO and an unknown port ENOENT. For a listing, lower_bound returns the
// first existing port at or after the next number, skipping gaps.
long EmulatedSequencer::getPortInfo(const testbed::ClientMemory& block, bool next) {
    const auto info = block.read<snd_seq_port_info>();
    const auto client = m_clients.find(info.addr.client);
    if (client == m_clients.end()) {
        return -ENXIO;
    }
    const auto& ports = client->second.ports;
    // The port number is a byte: after 255, the next one is 0, where a listing starts.
    const auto port =
        next ? ports.lower_bound(static_cast<unsigned char>(info.addr.port + 1)) : ports.find(info.addr.port);
    if (port == ports.end()) {
        return -ENOENT;
    }
    fillPortInfo({client->first, port->first}, port->second, block);
    return 0;
}

// Builds the structure from scratch; read_use counts subscriptions where the port sends and
// write_use those where it receives.
void EmulatedSequencer::fillPortInfo(SequencerAddress address, const Port& port,
                                     const testbed::ClientMemory& block) const {
    snd_seq_port_info info{};
    info.addr.client = static_cast<unsigned char>(address.client);
    info.addr.port = static_cast<unsigned char>(address.port);
    copyName(info.name, port.name);
    info.capability = port.capability;
    info.type = port.type;
    info.midi_channels = port.midiChannels;
    info.midi_voices = port.midiVoices;
    info.synth_voices = port.synthVoices;
    for (const Subscription& subscription : m_subscriptions) {
        info.read_use += subscription.sender == address ? 1 : 0;
        info.write_use += subscription.destination == address ? 1 : 0;
    }
    block.write(info);
}

// Returns a pointer into the port map, or null when the client or the port is absent; it stays
// valid only until that map changes.
const EmulatedSequencer::Port* EmulatedSequencer::findPort(SequencerAddress address) const {
    const auto client = m_clients.find(address.client);
    if (client == m_clients.end()) {
        return nullptr;
    }
    const auto port = client->second.ports.find(address.port);
    return port != client->second.ports.end() ? &port->second : nullptr;
}

// The same checks serve subscribing and unsubscribing. A missing port gives EINVAL when connecting
// and ENXIO when disconnecting, and an existing route gives EBUSY on connect while an absent one
// gives ENOENT on disconnect.
long EmulatedSequencer::subscribe(int caller, const testbed::ClientMemory& block, bool connect) {
    const auto request = block.read<snd_seq_port_subscribe>();
    const Subscription subscription{{request.sender.client, request.sender.port},
                                    {request.dest.client, request.dest.port}};
    const Port* sender = findPort(subscription.sender);
    const Port* destination = findPort(subscription.destination);
    if (sender == nullptr || destination == nullptr) {
        return connect ? -EINVAL : -ENXIO;
    }
    // A third client may connect two ports only if both allow it; a client connecting its own port
    // needs no permission for that side, but the other side must allow the subscription.
    const auto allows = [](const Port& port, unsigned wanted) {
        return (port.capability & wanted) == wanted;
    };
    if (caller != subscription.sender.client && caller != subscription.destination.client &&
        (allows(*sender, SNDRV_SEQ_PORT_CAP_NO_EXPORT) ||
         allows(*destination, SNDRV_SEQ_PORT_CAP_NO_EXPORT))) {
        return -EPERM;
    }
    if (caller != subscription.sender.client &&
        !allows(*sender, SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ)) {
        return -EPERM;
    }
    if (caller != subscription.destination.client &&
        !allows(*destination, SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE)) {
        return -EPERM;
    }
    // Subscriptions compare by sender and destination address, so the same pair can be stored once
    // at most.
    const auto existing = std::find(m_subscriptions.begin(), m_subscriptions.end(), subscription);
    const std::string route =
        addressText(subscription.sender) + " -> " + addressText(subscription.destination);
    if (connect) {
        if (existing != m_subscriptions.end()) {
            return -EBUSY;
        }
        m_subscriptions.push_back(subscription);
        say(route + " subscribed");
    } else {
        if (existing == m_subscriptions.end()) {
            return -ENOENT;
        }
        m_subscriptions.erase(existing);
        say(route + " unsubscribed");
    }
    return 0;
}

// Uses the same refusal, vanish and unknown-opening order as handleIoctl, and always claims the
// write.
bool EmulatedSequencer::handleWrite(const testbed::DeviceRequest& request) {
    const std::lock_guard guard(m_lock);
    long result = 0;
    if (const auto refused = m_refusedOpenings.find(request.opening()); refused != m_refusedOpenings.end()) {
        result = -refused->second;
    } else if (m_vanished) {
        result = -ENODEV;
    } else if (const std::optional<int> caller = callerOf(request)) {
        result = write(*caller, request.buffer());
    } else {
        result = -EBADF;
    }
    if (result < 0) {
        request.fail(static_cast<int>(-result));
    } else {
        request.complete(result);
    }
    return true;
}

long EmulatedSequencer::write(int caller, const testbed::ClientMemory& buffer) {
    const std::span<const std::uint8_t> all = buffer.bytes();
    // With shortenWrites set, only the first accepted bytes are looked at and that count is
    // reported as written. For example, with 30 accepted bytes and two 28-byte events, one event
    // is delivered and 30 is returned.
    const std::size_t reported =
        m_acceptedWriteBytes ? std::min(*m_acceptedWriteBytes, all.size()) : all.size();
    const std::span<const std::uint8_t> bytes = all.first(reported);
    std::size_t position = 0;
    long error = -EINVAL;
    // Only whole events are taken, one after the other, as the kernel does; the first one that fails
    // ends the write, which then reports the bytes of the events before it, or the error.
    while (bytes.size() - position >= eventSize) {
        snd_seq_event event{};
        std::memcpy(&event, bytes.data() + position, eventSize);
        std::size_t length = eventSize;
        // The length flags say whether event data follows inline or stays in the writer's memory;
        // only inline data can be read from the buffer here.
        const unsigned lengthType = event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK;
        if (lengthType == SNDRV_SEQ_EVENT_LENGTH_VARUSR) {
            m_irregularities.push_back("an event whose data stays in the writer's memory");
            error = -EINVAL;
            break;
        }
        const bool variable = lengthType == SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
        if (variable != isVariableType(event.type) ||
            (variable && event.data.ext.len >= maximumEventLength)) {
            error = -EINVAL;
            break;
        }
        // NONE events pass this check, are consumed without being stored or delivered, and still
        // count toward the bytes written.
        if (event.type >= 150 && event.type != SNDRV_SEQ_EVENT_NONE) {
            error = -EINVAL;
            break;
        }
        if (variable) {
            const std::size_t dataLength = event.data.ext.len;
            // Inline data that would run past the buffer ends the write instead of being read
            // partially.
            if (dataLength > bytes.size() - position - eventSize) {
                error = -EINVAL;
                break;
            }
            length += dataLength;
        }
        if (event.type != SNDRV_SEQ_EVENT_NONE) {
            Bytes record(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                         bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
            // Every accepted event is recorded as the caller sent it, before delivery, so a test
            // sees it even when delivery fails.
            m_written.push_back({caller, record});
            error = deliver(caller, std::move(record));
            if (error < 0) {
                break;
            }
        }
        position += length;
    }
    // A shortened write reports its chosen count whatever happened to the events inside it.
    if (m_acceptedWriteBytes) {
        return static_cast<long>(reported);
    }
    return position > 0 ? static_cast<long>(position) : error;
}

// Routes one record and returns a negative error or a non-negative count that write only checks
// for failure. The source client is always overwritten with the caller, so a sender cannot pose as
// another client.
long EmulatedSequencer::deliver(int caller, Bytes record) {
    snd_seq_event event = header(record);
    event.source.client = static_cast<unsigned char>(caller);
    const SequencerAddress source{caller, event.source.port};
    // A queue of SUBSCRIBERS is treated as direct delivery to the source port's subscribers.
    if (event.queue == SNDRV_SEQ_ADDRESS_SUBSCRIBERS) {
        event.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;
        event.queue = SNDRV_SEQ_QUEUE_DIRECT;
    }
    if (event.queue != SNDRV_SEQ_QUEUE_DIRECT) {
        m_irregularities.push_back("an event scheduled on queue " + std::to_string(event.queue));
        return -EINVAL;
    }
    if (event.type == SNDRV_SEQ_EVENT_NOTE) {
        // A note with a duration needs a queue for its note-off.
        return -EINVAL;
    }
    if (event.dest.client == SNDRV_SEQ_ADDRESS_BROADCAST) {
        m_irregularities.push_back("a broadcast event");
        return -EINVAL;
    }

    // The data of a variable-length event is read back in whole records after the event.
    const bool variable = isVariableType(event.type);
    if (variable) {
        event.data.ext.ptr = nullptr;
        // Pads the data to whole 28-byte records after the header. For example, 10 data bytes give
        // (10 + 27) / 28 * 28 = 28, a 56-byte record; no data leaves 28 bytes, and 28 data bytes
        // also give 56.
        record.resize(eventSize + (record.size() - eventSize + eventSize - 1) / eventSize * eventSize);
    }
    // Delivers to one address, only to an existing port of a user client; kernel clients and
    // missing ports give ENOENT. Each receiver gets its own copy with the destination rewritten,
    // and its pipe is set readable.
    const auto deliverTo = [&](SequencerAddress destination) -> long {
        const auto client = m_clients.find(destination.client);
        if (client == m_clients.end() || !client->second.ports.contains(destination.port) ||
            client->second.type != userClient) {
            return -ENOENT;
        }
        snd_seq_event delivered = event;
        delivered.dest.client = static_cast<unsigned char>(destination.client);
        delivered.dest.port = static_cast<unsigned char>(destination.port);
        Bytes copy = record;
        setHeader(copy, delivered);
        client->second.input.push_back(std::move(copy));
        updateReadiness(client->second);
        say(addressText(source) + " sends " + eventText(event) + " to " + addressText(destination));
        return 1;
    };

    if (event.dest.client != SNDRV_SEQ_ADDRESS_SUBSCRIBERS) {
        return deliverTo({event.dest.client, event.dest.port});
    }
    // Subscriber delivery needs the source port to exist on the caller's client.
    if (findPort(source) == nullptr) {
        return -EINVAL;
    }
    // Tries every subscription of the source even after a failure; the first error wins over the
    // count of successful deliveries, and a send to no subscriber is logged and returns 0.
    long delivered = 0;
    long firstError = 0;
    for (const Subscription& subscription : m_subscriptions) {
        if (subscription.sender != source) {
            continue;
        }
        const long result = deliverTo(subscription.destination);
        if (result < 0) {
            firstError = firstError != 0 ? firstError : result;
        } else {
            ++delivered;
        }
    }
    if (delivered == 0 && firstError == 0) {
        say(addressText(source) + " sends " + eventText(event) + " to no subscriber");
    }
    return firstError < 0 ? firstError : delivered;
}

// Mirrors handleWrite for reads: refusal, vanish and unknown opening checked first, always
// claiming the request.
bool EmulatedSequencer::handleRead(const testbed::DeviceRequest& request) {
    const std::lock_guard guard(m_lock);
    long result = 0;
    if (const auto refused = m_refusedOpenings.find(request.opening()); refused != m_refusedOpenings.end()) {
        result = -refused->second;
    } else if (m_vanished) {
        result = -ENODEV;
    } else if (const std::optional<int> caller = callerOf(request)) {
        result = read(*caller, request.buffer());
    } else {
        result = -EBADF;
    }
    if (result < 0) {
        request.fail(static_cast<int>(-result));
    } else {
        request.complete(result);
    }
    return true;
}

// Copies whole queued records in order while each fits in the remaining space. For example, with a
// 60-byte buffer and records of 28 and 56 bytes, only the first is copied and 28 returned; the
// second stays queued.
long EmulatedSequencer::read(int caller, const testbed::ClientMemory& buffer) {
    const std::span<std::uint8_t> bytes = buffer.bytes();
    // A buffer too small for a single event header is refused outright rather than reporting
    // nothing waiting.
    if (bytes.size() < eventSize) {
        return -EINVAL;
    }
    Client& client = m_clients.at(caller);
    std::vector<Bytes>& input = client.input;
    std::size_t position = 0;
    std::size_t taken = 0;
    while (taken < input.size() && input[taken].size() <= bytes.size() - position) {
        std::memcpy(bytes.data() + position, input[taken].data(), input[taken].size());
        position += input[taken].size();
        ++taken;
    }
    // Only the records copied are removed, and the pipe is emptied if the queue became empty, so
    // poll stops reporting input.
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
    updateReadiness(client);
    // Nothing waiting, or the next event does not fit: a non-blocking read has nothing to give.
    return position > 0 ? static_cast<long>(position) : -EAGAIN;
}

// Maps the test-facing request kind to its ioctl code; the mapping needs no lock, which is taken
// only to store the failure.
void EmulatedSequencer::fail(SequencerRequest request, int errorNumber, std::size_t afterSuccesses) {
    const unsigned long code = [request] {
        switch (request) {
        case SequencerRequest::protocolVersion:
            return SNDRV_SEQ_IOCTL_PVERSION;
        case SequencerRequest::clientID:
            return SNDRV_SEQ_IOCTL_CLIENT_ID;
        case SequencerRequest::setClientInfo:
            return SNDRV_SEQ_IOCTL_SET_CLIENT_INFO;
        case SequencerRequest::createPort:
            return SNDRV_SEQ_IOCTL_CREATE_PORT;
        case SequencerRequest::deletePort:
            return SNDRV_SEQ_IOCTL_DELETE_PORT;
        case SequencerRequest::subscribePort:
            return SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT;
        }
        return 0ul;
    }();
    const std::lock_guard guard(m_lock);
    // Replaces any earlier failure set for the same ioctl, restarting its count of successes.
    m_ioctlFailures[code] = {errorNumber, afterSuccesses};
}

// Affects only openings reported after this call; existing clients keep working.
void EmulatedSequencer::refuseNewClients(int errorNumber) {
    const std::lock_guard guard(m_lock);
    m_newClientRefusal = errorNumber;
}

void EmulatedSequencer::reportProtocolVersion(int version) {
    const std::lock_guard guard(m_lock);
    m_protocolVersion = version;
}

// Stays in force for every later write until answerNormally resets it.
void EmulatedSequencer::shortenWrites(std::size_t acceptedBytes) {
    const std::lock_guard guard(m_lock);
    m_acceptedWriteBytes = acceptedBytes;
}

// Clears every injected behaviour set through the setters above; a vanished sequencer and openings
// already refused keep answering with their errors.
void EmulatedSequencer::answerNormally() {
    const std::lock_guard guard(m_lock);
    m_ioctlFailures.clear();
    m_newClientRefusal.reset();
    m_protocolVersion = SNDRV_SEQ_VERSION;
    m_acceptedWriteBytes.reset();
}

// After this every request fails with ENODEV, apart from refused openings, which keep their own
// error, and openings then reported never become clients.
void EmulatedSequencer::vanish() {
    {
        const std::lock_guard guard(m_lock);
        m_vanished = true;
        say("the sequencer vanished");
        // Every descriptor polls readable, as the kernel reports an error condition, so that a
        // waiting reader learns of it from its next read.
        for (auto& [number, client] : m_clients) {
            // A client already signalled keeps its single byte; adding another would break
            // updateReadiness's one-byte rule.
            if (client.readiness >= 0 && !client.signalled) {
                char byte = 0;
                client.signalled = ::write(client.readiness, &byte, 1) == 1;
            }
        }
    }
    // The device is removed from the test bed after the lock is released.
    m_testbed.removeDevice(m_sysfsPath);
}

// Returns a copy of the human-readable log built by say, taken under the lock.
std::vector<std::string> EmulatedSequencer::conversation() const {
    const std::lock_guard guard(m_lock);
    return m_conversation;
}

// Returns a copy of every event accepted by write, in the order written.
std::vector<WrittenEvent> EmulatedSequencer::writtenEvents() const {
    const std::lock_guard guard(m_lock);
    return m_written;
}

// Lists every port of every client, kernel clients included, ordered by client number and then
// port number.
std::vector<SequencerPort> EmulatedSequencer::ports() const {
    const std::lock_guard guard(m_lock);
    std::vector<SequencerPort> ports;
    for (const auto& [number, client] : m_clients) {
        for (const auto& [portNumber, port] : client.ports) {
            ports.push_back({{number, portNumber}, port.name, port.capability, port.type});
        }
    }
    return ports;
}

std::optional<std::string> EmulatedSequencer::clientName(int client) const {
    const std::lock_guard guard(m_lock);
    const auto found = m_clients.find(client);
    if (found == m_clients.end()) {
        return std::nullopt;
    }
    return found->second.name;
}

// Returns a copy of the list of requests the emulation does not model or that arrived in an
// unexpected state.
std::vector<std::string> EmulatedSequencer::irregularities() const {
    const std::lock_guard guard(m_lock);
    return m_irregularities;
}

// Callers already hold the lock; say itself does not take it.
void EmulatedSequencer::say(std::string line) {
    m_conversation.push_back(std::move(line));
}

} // namespace zi3::emulated
