#include "ZI3SharedUSBSession.h"

#include "Protocol/ZI3DeviceProtocol.h"
#include "Protocol/ZI3PacketError.h"
#include "Protocol/ZI3PacketParser.h"
#include "ZI3LightController.h"
#include "ZI3TransportError.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::string_view rootRequiredText =
    "The shared USB control connection requires the authorized MIDI service.";
constexpr std::string_view ownerNotReadyText = "The shared Audio USB owner is not ready.";
constexpr std::string_view requestTooLargeText = "Shared MIDI request is too large.";
constexpr std::string_view invalidReplyText = "Invalid or overflowing shared MIDI reply.";
constexpr std::string_view acknowledgementTimedOutText = "Shared MIDI acknowledgement timed out.";
constexpr std::string_view writeFailedText = "Shared MIDI USB write failed.";
constexpr std::string_view deviceInfoTimedOutText = "Shared MIDI device-info reply timed out.";

constexpr std::string_view readerThreadName = "Tambrook shared MIDI control";

ZI3TransportError usbError(std::string_view text) {
    return ZI3TransportError::usb(std::string(text));
}

ZI3TransportError disconnectedError() {
    return ZI3TransportError::disconnected();
}

// Linux keeps at most 15 bytes of a thread name and refuses longer ones, so the name is cut (at a
// character boundary) rather than lost. The name only helps diagnostics; failing to set it is harmless.
void nameThread(std::thread& thread, std::string_view name) noexcept {
    constexpr std::size_t linuxLimit = 15;
    std::size_t length = std::min(name.size(), linuxLimit);
    while (length < name.size() && length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    const std::string cut(name.substr(0, length));
    pthread_setname_np(thread.native_handle(), cut.c_str());
}

bool setTimeout(int descriptor, int option, std::chrono::milliseconds timeout) noexcept {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) == 0;
}

// Owns a descriptor until it is handed over, so that every early exit of open() closes it.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) noexcept : descriptor(descriptor) {}
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    int get() const noexcept { return descriptor; }
    int release() noexcept { return std::exchange(descriptor, -1); }

private:
    int descriptor;
};

std::vector<std::uint8_t> encodeFrame(std::uint8_t type, std::uint32_t sequence,
                                      std::span<const std::uint8_t> payload) {
    const std::size_t length = payload.size() + ZI3SharedUSBSession::frameHeaderSize;
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 2);
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.push_back(type);
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>(sequence >> shift));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

bool containsDeviceInfo(const std::vector<ZI3Event>& events) {
    for (const ZI3Event& event : events) {
        if (std::holds_alternative<ZI3DeviceInfoReceived>(event)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<ZI3SharedUSBSession> ZI3SharedUSBSession::open(const std::filesystem::path& path) {
    // The peer trusts whoever reaches it with the controller, so only the service, running as root, may
    // ask; the check comes before anything of the peer's is looked at.
    if (geteuid() != 0) {
        throw usbError(rootRequiredText);
    }

    // A symbolic link is not followed: only a socket that root owns and nobody else can open is the peer.
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != 0 ||
        (status.st_mode & 0077) != 0) {
        throw usbError(ownerNotReadyText);
    }

    DescriptorGuard socketGuard(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socketGuard.get() < 0) {
        throw disconnectedError();
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& pathText = path.native();
    if (pathText.size() >= sizeof address.sun_path) {
        throw disconnectedError();
    }
    std::memcpy(address.sun_path, pathText.c_str(), pathText.size() + 1);
    // A peer whose listen queue is full would hold connect() for as long as it likes; the send time-out
    // bounds that wait as it bounds every later send.
    if (!setTimeout(socketGuard.get(), SO_SNDTIMEO, socketTimeout) ||
        connect(socketGuard.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw disconnectedError();
    }

    // The file checks above can be raced; the credentials of the process that accepted cannot.
    ucred credentials{};
    socklen_t credentialsSize = sizeof credentials;
    if (getsockopt(socketGuard.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &credentialsSize) != 0 ||
        credentialsSize != sizeof credentials || credentials.uid != 0) {
        throw disconnectedError();
    }

    // Linux has no per-socket "no SIGPIPE" option; every send passes MSG_NOSIGNAL instead.
    if (!setTimeout(socketGuard.get(), SO_RCVTIMEO, socketTimeout) ||
        !setTimeout(socketGuard.get(), SO_SNDTIMEO, socketTimeout)) {
        throw disconnectedError();
    }

    auto session = std::make_shared<ZI3SharedUSBSession>(Passkey{}, socketGuard.release());
    session->configure(session);
    return session;
}

ZI3SharedUSBSession::ZI3SharedUSBSession(Passkey, int descriptor) noexcept : descriptor(descriptor) {}

ZI3SharedUSBSession::~ZI3SharedUSBSession() {
    if (worker.joinable()) {
        // The reader may itself have dropped the last reference; it cannot wait for itself.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
    ::close(descriptor);
}

void ZI3SharedUSBSession::configure(const std::shared_ptr<ZI3SharedUSBSession>& self) {
    weakSelf = self;
    // The reader holds the session only while it handles one frame, so that releasing the session is
    // never kept waiting for a reader that owns it.
    worker = std::thread([weakSelf = weakSelf] {
        while (true) {
            const std::shared_ptr<ZI3SharedUSBSession> session = weakSelf.lock();
            if (!session || !session->receiveOne()) {
                return;
            }
        }
    });
    // Named from here, so that the name is in place before open() returns.
    nameThread(worker, readerThreadName);
}

std::optional<std::vector<std::uint8_t>> ZI3SharedUSBSession::readExact(std::size_t count, bool idleAllowed) {
    std::vector<std::uint8_t> buffer(count);
    std::size_t received = 0;
    const Clock::time_point deadline = Clock::now() + frameCompletionTimeout;
    while (received < count) {
        {
            std::lock_guard guard(conditionLock);
            if (closed) {
                throw disconnectedError();
            }
        }
        const ssize_t result = recv(descriptor, buffer.data() + received, count - received, 0);
        if (result > 0) {
            received += static_cast<std::size_t>(result);
            continue;
        }
        if (result == 0) {
            throw disconnectedError();
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // An idle peer is normal between frames; a frame that has begun must finish in time.
            if (idleAllowed && received == 0) {
                return std::nullopt;
            }
            if (Clock::now() < deadline) {
                continue;
            }
        }
        throw disconnectedError();
    }
    return buffer;
}

bool ZI3SharedUSBSession::receiveOne() {
    try {
        const std::optional<std::vector<std::uint8_t>> header = readExact(2, true);
        if (!header) {
            return true;
        }
        const std::size_t length = (static_cast<std::size_t>((*header)[0]) << 8) | (*header)[1];
        if (length < frameHeaderSize || length > frameHeaderSize + maximumPayloadSize) {
            throw disconnectedError();
        }
        std::vector<std::uint8_t> body = std::move(*readExact(length, false));
        const std::uint8_t type = body[0];
        const std::uint32_t number = (static_cast<std::uint32_t>(body[1]) << 24) |
                                     (static_cast<std::uint32_t>(body[2]) << 16) |
                                     (static_cast<std::uint32_t>(body[3]) << 8) | body[4];
        std::vector<std::uint8_t> payload(body.begin() + frameHeaderSize, body.end());
        {
            std::lock_guard guard(conditionLock);
            if (type == static_cast<std::uint8_t>(MessageType::report) && number == 0 && !payload.empty() &&
                packets.size() < maximumQueuedReports) {
                packets.push_back(std::move(payload));
                condition.notify_all();
                return true;
            }
            if ((type == static_cast<std::uint8_t>(MessageType::acknowledgement) ||
                 type == static_cast<std::uint8_t>(MessageType::status)) &&
                pending.contains(number) && !responses.contains(number)) {
                responses.emplace(number, Reply{type, std::move(payload)});
                condition.notify_all();
                return true;
            }
        }
        // A peer that sends what nobody asked for, or more reports than are taken, has lost step with
        // the session; nothing that follows on the stream can be trusted.
        throw usbError(invalidReplyText);
    } catch (...) {
        // The reader has nobody to hand its error to; waiters learn of the end through `closed`.
        endSession();
        return false;
    }
}

ZI3SharedUSBSession::Reply ZI3SharedUSBSession::request(MessageType type,
                                                        std::span<const std::uint8_t> bytes) {
    if (bytes.size() > maximumPayloadSize) {
        throw usbError(requestTooLargeText);
    }
    std::uint32_t number = 0;
    {
        std::lock_guard guard(conditionLock);
        if (closed || pending.size() >= maximumPendingRequests) {
            throw disconnectedError();
        }
        number = zi3::sharedControlSequenceAfter(sequence);
        sequence = number;
        pending.insert(number);
    }

    const std::vector<std::uint8_t> frame = encodeFrame(static_cast<std::uint8_t>(type), number, bytes);
    bool sent = true;
    {
        std::lock_guard guard(writer);
        std::size_t offset = 0;
        while (offset < frame.size()) {
            const ssize_t result =
                ::send(descriptor, frame.data() + offset, frame.size() - offset, MSG_NOSIGNAL);
            if (result > 0) {
                offset += static_cast<std::size_t>(result);
            } else if (result < 0 && errno == EINTR) {
                continue;
            } else {
                // Part of a frame may be on the wire; the stream cannot be resynchronised.
                sent = false;
                break;
            }
        }
    }
    if (!sent) {
        endSession();
        std::lock_guard guard(conditionLock);
        pending.erase(number);
        responses.erase(number);
        throw disconnectedError();
    }

    {
        std::unique_lock guard(conditionLock);
        condition.wait_until(guard, Clock::now() + replyTimeout,
                             [&] { return closed || responses.contains(number); });
        const auto found = responses.find(number);
        if (found != responses.end()) {
            Reply reply = std::move(found->second);
            responses.erase(found);
            pending.erase(number);
            return reply;
        }
        pending.erase(number);
    }
    // A peer that does not answer in time may answer late; the session ends so that a late reply can
    // never be taken for the answer to a later request.
    endSession();
    throw usbError(acknowledgementTimedOutText);
}

void ZI3SharedUSBSession::send(std::span<const std::uint8_t> packet) {
    const Reply reply = request(MessageType::write, packet);
    const bool acknowledged = reply.type == static_cast<std::uint8_t>(MessageType::acknowledgement) &&
                              reply.payload == std::vector<std::uint8_t>{0, 0, 0, 0};
    if (!acknowledged) {
        throw usbError(writeFailedText);
    }
}

std::vector<std::uint8_t> ZI3SharedUSBSession::audioStatusJSON() {
    Reply reply = request(MessageType::statusRequest, {});
    if (reply.type != static_cast<std::uint8_t>(MessageType::status)) {
        throw disconnectedError();
    }
    return std::move(reply.payload);
}

std::optional<std::vector<std::uint8_t>> ZI3SharedUSBSession::nextPacket(Clock::time_point deadline) {
    std::unique_lock guard(conditionLock);
    while (packets.empty()) {
        if (closed) {
            throw disconnectedError();
        }
        if (condition.wait_until(guard, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    if (closed) {
        throw disconnectedError();
    }
    if (packets.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> packet = std::move(packets.front());
    packets.pop_front();
    return packet;
}

void ZI3SharedUSBSession::close() noexcept {
    endSession();
}

void ZI3SharedUSBSession::endSession() noexcept {
    bool wasClosed = false;
    {
        std::lock_guard guard(conditionLock);
        wasClosed = std::exchange(closed, true);
    }
    condition.notify_all();
    if (!wasClosed) {
        // Shutting down rather than closing wakes the reader out of recv() at once, while the descriptor
        // number stays ours until the session is released.
        shutdown(descriptor, SHUT_RDWR);
    }
}

void ZI3SharedUSBSession::monitorControllerEventsWithLights(const ReadyHandler& readyHandler,
                                                            const EventHandler& eventHandler) {
    auto lights =
        std::make_shared<ZI3LightController>([weakSelf = weakSelf](std::span<const std::uint8_t> packet) {
            const std::shared_ptr<ZI3SharedUSBSession> session = weakSelf.lock();
            if (!session) {
                throw disconnectedError();
            }
            session->send(packet);
        });
    ZI3PacketParser parser;
    try {
        send(ZI3ProtocolMessage::getDeviceInfo);
        const Clock::time_point deadline = Clock::now() + deviceInfoTimeout;
        while (true) {
            const std::optional<std::vector<std::uint8_t>> report = nextPacket(deadline);
            if (!report) {
                throw usbError(deviceInfoTimedOutText);
            }
            const std::vector<ZI3Event> events = parser.parse(*report);
            for (const ZI3Event& event : events) {
                eventHandler(event, lights);
            }
            if (containsDeviceInfo(events)) {
                break;
            }
            // Reports already queued are taken without waiting; a stream of them must not stretch the
            // handshake past its limit.
            if (Clock::now() >= deadline) {
                throw usbError(deviceInfoTimedOutText);
            }
        }

        send(ZI3ProtocolMessage::initialDisplay);
        send(ZI3ProtocolMessage::enableControllerReports);
        readyHandler(lights);

        std::vector<ZI3Event> events;
        while (true) {
            const std::optional<std::vector<std::uint8_t>> report =
                nextPacket(Clock::now() + reportWaitInterval);
            if (!report) {
                continue;
            }
            try {
                parser.parse(*report, events);
            } catch (const ZI3PacketError&) {
                // Once running, one garbled report must not cost the musician the controller.
                continue;
            }
            for (const ZI3Event& event : events) {
                eventHandler(event, lights);
            }
        }
    } catch (...) {
        lights->invalidate();
        close();
        throw;
    }
}
