/*
 * Bridges umockdev's device-file emulation to C++ handlers. A GObject subclass of
 * UMockdevIoctlBase passes each ioctl, read, write and new opening on an attached device node to a
 * DeviceRequestHandler, wrapping umockdev's client in a DeviceRequest. ClientMemory holds a
 * counted reference to a block of the client process's memory, resolved through umockdev, so a
 * handler can read it, write it and follow pointers stored in it. DeviceTestbed owns the umockdev
 * testbed: it adds and removes sysfs devices with their plain device-node files and attaches
 * handlers to nodes. It keeps node paths and attached handlers in maps under one lock until its
 * destructor detaches them, and it refuses to start unless umockdev's preload library is loaded.
 */
#include "DeviceTestbed.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <umockdev.h>

// The handler class that umockdev calls: a subclass of its ioctl base whose virtual functions pass
// each call on to a DeviceRequestHandler.
extern "C" {

// The instance starts with its parent so pointers can be cast between ZI3TestbedHandler and
// UMockdevIoctlBase. handler points at a heap shared_ptr owned by this object and deleted in
// finalize, so the handler lives as long as umockdev keeps the object.
struct ZI3TestbedHandler {
    UMockdevIoctlBase parent_instance;
    std::shared_ptr<zi3::testbed::DeviceRequestHandler>* handler;
    guint64 openings; // only touched on the testbed's worker thread
};

struct ZI3TestbedHandlerClass {
    UMockdevIoctlBaseClass parent_class;
};

// Generates zi3_testbed_handler_get_type and zi3_testbed_handler_parent_class, and expects the
// class_init and init functions defined below.
G_DEFINE_TYPE(ZI3TestbedHandler, zi3_testbed_handler, UMOCKDEV_TYPE_IOCTL_BASE)

static zi3::testbed::DeviceRequestHandler& requestHandler(UMockdevIoctlBase* base) {
    // attach sets the handler before giving the object to umockdev, so a callback never finds the
    // pointer null.
    return **reinterpret_cast<ZI3TestbedHandler*>(base)->handler;
}

// Each hook wraps the client in a DeviceRequest, which takes its own reference, and tells umockdev
// whether the handler dealt with the call.
static gboolean zi3_testbed_handler_ioctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    return requestHandler(base).handleIoctl(zi3::testbed::DeviceRequest(client)) ? TRUE : FALSE;
}

static gboolean zi3_testbed_handler_read(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    return requestHandler(base).handleRead(zi3::testbed::DeviceRequest(client)) ? TRUE : FALSE;
}

static gboolean zi3_testbed_handler_write(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    return requestHandler(base).handleWrite(zi3::testbed::DeviceRequest(client)) ? TRUE : FALSE;
}

// Each opening is numbered on the client object umockdev keeps for the descriptor, so that every
// later call on it can say where it came from.
static const char* const openingKey = "zi3-testbed-opening";

// Openings count up from 1 per handler object; the number is stored as a pointer-sized value on
// the client, so DeviceRequest::opening reads 0 for a client that was never numbered.
static void zi3_testbed_handler_client_connected(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    auto* handler = reinterpret_cast<ZI3TestbedHandler*>(base);
    const guint64 opening = ++handler->openings;
    g_object_set_data(G_OBJECT(client), openingKey, GSIZE_TO_POINTER(opening));
    requestHandler(base).opened(opening);
}

static void zi3_testbed_handler_finalize(GObject* object) {
    // Deleting the heap shared_ptr drops this object's hold on the handler before the parent's
    // finalize runs.
    delete reinterpret_cast<ZI3TestbedHandler*>(object)->handler;
    G_OBJECT_CLASS(zi3_testbed_handler_parent_class)->finalize(object);
}

// Overrides umockdev's hooks for ioctl, read, write and new clients, and finalize for releasing
// the handler.
static void zi3_testbed_handler_class_init(ZI3TestbedHandlerClass* handlerClass) {
    G_OBJECT_CLASS(handlerClass)->finalize = zi3_testbed_handler_finalize;
    UMockdevIoctlBaseClass* baseClass = UMOCKDEV_IOCTL_BASE_CLASS(handlerClass);
    baseClass->handle_ioctl = zi3_testbed_handler_ioctl;
    baseClass->handle_read = zi3_testbed_handler_read;
    baseClass->handle_write = zi3_testbed_handler_write;
    baseClass->client_connected = zi3_testbed_handler_client_connected;
}

static void zi3_testbed_handler_init(ZI3TestbedHandler* handler) {
    handler->handler = nullptr;
    handler->openings = 0;
}

} // extern "C"

namespace zi3::testbed {

namespace {

// Builds "operation: message", falling back to "unknown error" when no GError was set, frees the
// GError, then throws; callers pass the error straight from a failed umockdev call.
[[noreturn]] void throwGError(GError* error, const std::string& operation) {
    std::string text = operation + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    throw TestbedError(text);
}

} // namespace

// A copy shares the same umockdev block by taking another reference rather than copying bytes; a
// null block stays null.
ClientMemory::ClientMemory(const ClientMemory& other)
    : m_data(other.m_data != nullptr ? UMOCKDEV_IOCTL_DATA(g_object_ref(other.m_data)) : nullptr) {}

ClientMemory& ClientMemory::operator=(const ClientMemory& other) {
    if (this != &other) {
        // Copy and swap: the old block's reference goes with copy when it leaves scope.
        ClientMemory copy(other);
        std::swap(m_data, copy.m_data);
    }
    return *this;
}

// The moved-from object holds null, so its destructor releases nothing.
ClientMemory::ClientMemory(ClientMemory&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)) {}

ClientMemory& ClientMemory::operator=(ClientMemory&& other) noexcept {
    // The old block moves into other, whose destructor releases it.
    std::swap(m_data, other.m_data);
    return *this;
}

ClientMemory::~ClientMemory() {
    if (m_data != nullptr) {
        g_object_unref(m_data);
    }
}

// An empty object gives an empty span; otherwise the span views umockdev's buffer and is valid
// only while this reference is held.
std::span<std::uint8_t> ClientMemory::bytes() const noexcept {
    if (m_data == nullptr) {
        return {};
    }
    return {m_data->data, static_cast<std::size_t>(m_data->data_len)};
}

std::uintptr_t ClientMemory::clientAddress() const noexcept {
    return m_data != nullptr ? m_data->client_addr : 0;
}

std::span<std::uint8_t> ClientMemory::checkedRange(std::size_t offset, std::size_t length) const {
    const std::span<std::uint8_t> all = bytes();
    // Written as length > size - offset so offset plus length cannot overflow: for a 16-byte
    // block, offset 8 and length 8 pass, while offset 12 and length 8 fail since 8 exceeds 4.
    if (offset > all.size() || length > all.size() - offset) {
        throw TestbedError("access beyond a client memory block of " + std::to_string(all.size()) + " bytes");
    }
    return all.subspan(offset, length);
}

// First checks that a pointer fits at offset, then has umockdev resolve the pointer stored there
// into a new block of length bytes of client memory; a failure throws with the GError text.
ClientMemory ClientMemory::pointee(std::size_t offset, std::size_t length) const {
    checkedRange(offset, sizeof(void*));
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(m_data, offset, length, &error);
    if (resolved == nullptr) {
        throwGError(error, "resolving client memory");
    }
    return ClientMemory(resolved);
}

// Makes the pointer slot at offset refer to target's block, after the same bounds check as
// pointee.
void ClientMemory::pointAt(std::size_t offset, const ClientMemory& target) const {
    checkedRange(offset, sizeof(void*));
    if (!umockdev_ioctl_data_set_ptr(m_data, offset, target.m_data)) {
        throw TestbedError("pointing client memory at another block failed");
    }
}

// Holding a reference lets a DeviceRequest outlive the callback that made it; each copy takes
// another reference and each destructor drops one.
DeviceRequest::DeviceRequest(UMockdevIoctlClient* client)
    : m_client(UMOCKDEV_IOCTL_CLIENT(g_object_ref(client))) {}

DeviceRequest::DeviceRequest(const DeviceRequest& other)
    : m_client(UMOCKDEV_IOCTL_CLIENT(g_object_ref(other.m_client))) {}

DeviceRequest::~DeviceRequest() {
    g_object_unref(m_client);
}

unsigned long DeviceRequest::ioctlCode() const {
    return umockdev_ioctl_client_get_request(m_client);
}

// Returns the first pointer-sized bytes of the argument, or 0 when there is no argument or it is
// shorter, for ioctls that pass a value rather than a pointer.
std::uintptr_t DeviceRequest::argument() const {
    UMockdevIoctlData* data = umockdev_ioctl_client_get_arg(m_client);
    std::uintptr_t value = 0;
    if (data != nullptr && static_cast<std::size_t>(data->data_len) >= sizeof value) {
        std::memcpy(&value, data->data, sizeof value);
    }
    return value;
}

// Treats the argument as a pointer and resolves length bytes of client memory behind it; a failure
// throws with the GError text.
ClientMemory DeviceRequest::argumentBlock(std::size_t length) const {
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(m_client);
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(argument, 0, length, &error);
    if (resolved == nullptr) {
        throwGError(error, "resolving an ioctl argument");
    }
    return ClientMemory(resolved);
}

// Unlike argumentBlock, returns the argument block itself with a fresh reference, without
// following any pointer.
ClientMemory DeviceRequest::buffer() const {
    return ClientMemory(UMOCKDEV_IOCTL_DATA(g_object_ref(umockdev_ioctl_client_get_arg(m_client))));
}

std::string DeviceRequest::deviceNode() const {
    const char* node = umockdev_ioctl_client_get_devnode(m_client);
    return node != nullptr ? node : "";
}

std::uint64_t DeviceRequest::opening() const {
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(m_client), openingKey));
}

void DeviceRequest::complete(long result) const {
    // complete finishes the call with result and errno 0, while fail gives -1 with the errno, as a
    // failing system call returns.
    umockdev_ioctl_client_complete(m_client, result, 0);
}

void DeviceRequest::fail(int errorNumber) const {
    umockdev_ioctl_client_complete(m_client, -1, errorNumber);
}

bool DeviceTestbed::isAvailable() {
    // Only checks that LD_PRELOAD names umockdev's preload library, which routes the process's
    // device-file calls to the testbed.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::string(preload).find("libumockdev-preload.so") != std::string::npos;
}

DeviceTestbed::DeviceTestbed() {
    if (!isAvailable()) {
        throw TestbedError("emulated devices need the test to run under umockdev-wrapper");
    }
    m_testbed = umockdev_testbed_new();
}

DeviceTestbed::~DeviceTestbed() {
    std::map<std::string, UMockdevIoctlBase*> attachments;
    {
        // The maps are emptied under the lock, and detaching then happens outside it; each handler
        // object's reference is dropped after its detach, and the testbed's last.
        const std::lock_guard guard(m_lock);
        attachments.swap(m_attachments);
    }
    for (const auto& [node, handler] : attachments) {
        umockdev_testbed_detach_ioctl(m_testbed, node.c_str(), nullptr);
        g_object_unref(handler);
    }
    g_object_unref(m_testbed);
}

std::string DeviceTestbed::rootDirectory() const {
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    std::string path = root;
    g_free(root);
    return path;
}

std::string DeviceTestbed::addDevice(const DeviceDescription& device) {
    // umockdev takes attributes and properties as null-terminated arrays of name then value, so
    // each pair adds two entries and a final null ends the list; the strings belong to device,
    // which outlives the call.
    std::vector<gchar*> attributes;
    for (const auto& [name, value] : device.attributes) {
        attributes.push_back(const_cast<gchar*>(name.c_str()));
        attributes.push_back(const_cast<gchar*>(value.c_str()));
    }
    attributes.push_back(nullptr);
    std::vector<gchar*> properties;
    for (const auto& [name, value] : device.properties) {
        properties.push_back(const_cast<gchar*>(name.c_str()));
        properties.push_back(const_cast<gchar*>(value.c_str()));
    }
    properties.push_back(nullptr);

    gchar* created = umockdev_testbed_add_devicev(m_testbed, device.subsystem.c_str(), device.name.c_str(),
                                                  nullptr, attributes.data(), properties.data());
    if (created == nullptr) {
        throw TestbedError("adding device " + device.name + " to the testbed failed");
    }
    const std::string sysfsPath = created;
    g_free(created);

    for (const auto& [name, value] : device.binaryAttributes) {
        // The value is copied because the call takes a non-const pointer.
        std::vector<std::uint8_t> copy = value;
        umockdev_testbed_set_attribute_binary(m_testbed, sysfsPath.c_str(), name.c_str(), copy.data(),
                                              static_cast<gint>(copy.size()));
    }
    if (!device.deviceNode.empty()) {
        // The node itself is a plain file; what the process does with it goes to the handler.
        const std::filesystem::path node = rootDirectory() + device.deviceNode;
        // The node is an empty file under the testbed root, with its parent directories created
        // first; only devices with a node are recorded in m_nodes.
        std::filesystem::create_directories(node.parent_path());
        std::ofstream{node};
        const std::lock_guard guard(m_lock);
        m_nodes[sysfsPath] = device.deviceNode;
    }
    // Adding announced the device before its binary attributes existed; announcing it again once it
    // is complete lets a listener that skipped the first announcement pick it up.
    umockdev_testbed_uevent(m_testbed, sysfsPath.c_str(), "add");
    return sysfsPath;
}

void DeviceTestbed::removeDevice(const std::string& sysfsPath) {
    // The remove event is sent before the device's sysfs entry is deleted, and its node file is
    // removed afterwards, ignoring failure.
    umockdev_testbed_uevent(m_testbed, sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, sysfsPath.c_str());
    std::string node;
    {
        const std::lock_guard guard(m_lock);
        if (const auto found = m_nodes.find(sysfsPath); found != m_nodes.end()) {
            node = found->second;
            m_nodes.erase(found);
        }
    }
    if (!node.empty()) {
        std::error_code ignored;
        std::filesystem::remove(rootDirectory() + node, ignored);
    }
}

void DeviceTestbed::setAttribute(const std::string& sysfsPath, const std::string& name,
                                 const std::string& value) {
    umockdev_testbed_set_attribute(m_testbed, sysfsPath.c_str(), name.c_str(), value.c_str());
}

void DeviceTestbed::attach(const std::string& deviceNode, std::shared_ptr<DeviceRequestHandler> handler) {
    // The handler is stored before attaching so no callback can find it null. If attaching fails,
    // unreffing the object runs finalize, which deletes the stored shared_ptr; on success the
    // reference kept in m_attachments is released by the destructor.
    auto* object = static_cast<ZI3TestbedHandler*>(g_object_new(zi3_testbed_handler_get_type(), nullptr));
    object->handler = new std::shared_ptr<DeviceRequestHandler>(std::move(handler));
    auto* base = reinterpret_cast<UMockdevIoctlBase*>(object);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, deviceNode.c_str(), base, &error)) {
        g_object_unref(object);
        throwGError(error, "attaching a handler to " + deviceNode);
    }
    const std::lock_guard guard(m_lock);
    m_attachments[deviceNode] = base;
}

} // namespace zi3::testbed
