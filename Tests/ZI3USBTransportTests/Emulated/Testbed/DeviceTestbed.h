#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// umockdev's types, named here so that tests need not see GLib.
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

// Emulated devices for tests. A testbed is a private sysfs and /dev that this process sees in place
// of the real ones while it runs under umockdev-wrapper; a request handler attached to a device
// node answers the process's ioctl, read and write calls on that node the way the node's kernel
// driver would. Libraries such as libusb and alsa-lib then run unchanged against the emulation.
namespace zi3::testbed {

class TestbedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A block of the calling process's memory that a request points at, copied into this process.
// Changes made here are written back to the caller when its request completes. Copies share the
// block.
class ClientMemory {
public:
    ClientMemory() = default;
    ClientMemory(const ClientMemory& other);
    ClientMemory& operator=(const ClientMemory& other);
    ClientMemory(ClientMemory&& other) noexcept;
    ClientMemory& operator=(ClientMemory&& other) noexcept;
    ~ClientMemory();

    explicit operator bool() const noexcept { return m_data != nullptr; }
    std::span<std::uint8_t> bytes() const noexcept;
    // Where the block lives in the calling process; identifies it across requests.
    std::uintptr_t clientAddress() const noexcept;

    template <class Value>
    Value read(std::size_t offset = 0) const {
        Value value{};
        std::memcpy(&value, checkedRange(offset, sizeof value).data(), sizeof value);
        return value;
    }
    template <class Value>
    void write(const Value& value, std::size_t offset = 0) const {
        std::memcpy(checkedRange(offset, sizeof value).data(), &value, sizeof value);
    }

    // The `length` bytes that the pointer stored at `offset` of this block points at.
    ClientMemory pointee(std::size_t offset, std::size_t length) const;
    // Makes the pointer stored at `offset` point at `target` when the request completes, as a
    // kernel hands back a structure the caller submitted earlier.
    void pointAt(std::size_t offset, const ClientMemory& target) const;

private:
    friend class DeviceRequest;
    explicit ClientMemory(UMockdevIoctlData* adopted) noexcept : m_data(adopted) {}
    std::span<std::uint8_t> checkedRange(std::size_t offset, std::size_t length) const;

    UMockdevIoctlData* m_data = nullptr; // one reference owned
};

// One ioctl, read or write call of the process on an emulated node, waiting for its answer. The
// call returns when the request is completed, at once or later and from any thread. Copies share
// the call; it is completed once.
class DeviceRequest {
public:
    explicit DeviceRequest(UMockdevIoctlClient* client);
    DeviceRequest(const DeviceRequest& other);
    DeviceRequest& operator=(const DeviceRequest& other) = delete;
    ~DeviceRequest();

    // The ioctl's request code.
    unsigned long ioctlCode() const;
    // The ioctl's third argument as the caller passed it: a number or an address.
    std::uintptr_t argument() const;
    // The `length` bytes the ioctl's argument points at.
    ClientMemory argumentBlock(std::size_t length) const;
    // The buffer of a read or write call; its size is the call's length.
    ClientMemory buffer() const;
    // The device node the call was made on.
    std::string deviceNode() const;
    // Which opening of the node the call came through: the number DeviceRequestHandler::opened was
    // told, the same for every call on one descriptor.
    std::uint64_t opening() const;

    // The call returns `result`.
    void complete(long result) const;
    // The call returns -1 with errno set.
    void fail(int errorNumber) const;

private:
    UMockdevIoctlClient* m_client; // one reference owned
};

// Answers the calls on one device node. Called on the testbed's worker thread, one call at a time.
// An ioctl the handler does not take (returns false) fails with ENOTTY; a read it does not take
// reads nothing. umockdev does not tell when the process closes a descriptor of the node.
class DeviceRequestHandler {
public:
    virtual ~DeviceRequestHandler() = default;
    // The process opened the node; the openings are numbered from 1 in the order they happened.
    virtual void opened(std::uint64_t) {}
    virtual bool handleIoctl(const DeviceRequest& request) = 0;
    virtual bool handleRead(const DeviceRequest&) { return false; }
    virtual bool handleWrite(const DeviceRequest&) { return false; }
};

// One device as sysfs and udev describe it.
struct DeviceDescription {
    std::string subsystem;  // "usb", "sound"
    std::string name;       // path below /sys/devices, unique in the testbed: "usb1/1-1"
    std::string deviceNode; // "/dev/bus/usb/001/002"; empty for a device without one
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> binaryAttributes;
    std::vector<std::pair<std::string, std::string>> properties; // udev properties
};

// The testbed of this process. There is one at a time: it takes over the process's view of /sys
// and /dev while it exists.
class DeviceTestbed {
public:
    // Throws TestbedError outside umockdev-wrapper, where nothing would be emulated.
    DeviceTestbed();
    // Detaches every handler and removes the testbed's files. Everything that opened an emulated
    // node must have closed it first.
    ~DeviceTestbed();
    DeviceTestbed(const DeviceTestbed&) = delete;
    DeviceTestbed& operator=(const DeviceTestbed&) = delete;

    // Whether the process runs with umockdev's preload library.
    static bool isAvailable();

    // Creates the device's sysfs entry, attributes and node, then announces it with an "add"
    // uevent, so that a listener never sees a half-described device. Returns the sysfs path.
    std::string addDevice(const DeviceDescription& device);
    // Announces the removal with a "remove" uevent and removes the sysfs entry and the node. A
    // handler attached to the node stays attached for descriptors still open on it.
    void removeDevice(const std::string& sysfsPath);
    void setAttribute(const std::string& sysfsPath, const std::string& name, const std::string& value);

    // Routes the calls on the node to the handler until the testbed ends.
    void attach(const std::string& deviceNode, std::shared_ptr<DeviceRequestHandler> handler);

    std::string rootDirectory() const;

private:
    UMockdevTestbed* m_testbed = nullptr;
    std::mutex m_lock;
    std::map<std::string, std::string> m_nodes;              // guarded by m_lock: sysfs path to node
    std::map<std::string, UMockdevIoctlBase*> m_attachments; // guarded by m_lock: node to handler
};

} // namespace zi3::testbed
