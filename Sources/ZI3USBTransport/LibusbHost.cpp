/*
 * Implements the USB host interface on top of libusb. One LibusbContext owns the libusb context
 * and an event thread that handles completions, runs posted tasks and drops retired bookkeeping;
 * devices, handles, interfaces and pipes all hold shared pointers down to it. A pipe submits each
 * transfer with a TransferRecord as its user data, and transferFinished, on the event thread,
 * reports the result, removes the transfer from the pipe's in-flight set, frees it and retires the
 * record. Synchronous writes block on a WriteOutcome, while reads and isochronous batches finish
 * through their completions. libusb codes are translated into IOReturn values in one place.
 */
#include "LibusbHost.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <libusb-1.0/libusb.h>
#include <pthread.h>
#include <set>
#include <thread>
#include <utility>

namespace zi3 {

// Any code not listed, such as LIBUSB_ERROR_OTHER, becomes the generic kIOReturnError.
IOReturn ioReturnFromLibusbError(int libusbError) noexcept {
    switch (libusbError) {
    case LIBUSB_SUCCESS:
        return kIOReturnSuccess;
    case LIBUSB_ERROR_IO:
        return kIOReturnIOError;
    case LIBUSB_ERROR_INVALID_PARAM:
        return kIOReturnBadArgument;
    case LIBUSB_ERROR_ACCESS:
        return kIOReturnNotPrivileged;
    case LIBUSB_ERROR_NO_DEVICE:
        return kIOReturnNoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
        return kIOReturnNotFound;
    case LIBUSB_ERROR_BUSY:
        return kIOReturnExclusiveAccess;
    case LIBUSB_ERROR_TIMEOUT:
        return kIOReturnTimeout;
    case LIBUSB_ERROR_OVERFLOW:
        return kIOReturnOverrun;
    case LIBUSB_ERROR_PIPE:
        return kIOUSBPipeStalled;
    case LIBUSB_ERROR_INTERRUPTED:
        return kIOReturnAborted;
    case LIBUSB_ERROR_NO_MEM:
        return kIOReturnNoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return kIOReturnUnsupported;
    default:
        return kIOReturnError;
    }
}

// LIBUSB_TRANSFER_ERROR and any status not listed map to kIOReturnError.
IOReturn ioReturnFromTransferStatus(int transferStatus) noexcept {
    switch (transferStatus) {
    case LIBUSB_TRANSFER_COMPLETED:
        return kIOReturnSuccess;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return kIOReturnTimeout;
    case LIBUSB_TRANSFER_CANCELLED:
        return kIOReturnAborted;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return kIOReturnNoDevice;
    case LIBUSB_TRANSFER_STALL:
        return kIOUSBPipeStalled;
    case LIBUSB_TRANSFER_OVERFLOW:
        return kIOReturnOverrun;
    default:
        return kIOReturnError;
    }
}

// Lays the transactions end to end in their order, since libusb places the packets of an
// isochronous transfer back to back in one buffer. A slot that runs past batch.data is copied only
// as far as the data goes and the rest stays zero, and position still advances by the full
// requestCount so later packets keep their places. With requests of 4 and 4 at offsets 0 and 8
// over 10 bytes, the second packet copies bytes 8 and 9 followed by two zeros.
std::vector<std::uint8_t> packIsochronousPayload(const IsochronousBatch& batch) {
    std::size_t total = 0;
    for (const IsochronousTransaction& transaction : batch.transactions) {
        total += transaction.requestCount;
    }
    std::vector<std::uint8_t> packed(total, 0);
    std::size_t position = 0;
    for (const IsochronousTransaction& transaction : batch.transactions) {
        const std::size_t available =
            transaction.offset < batch.data.size()
                ? std::min<std::size_t>(transaction.requestCount, batch.data.size() - transaction.offset)
                : 0;
        std::copy_n(batch.data.begin() + static_cast<std::ptrdiff_t>(transaction.offset), available,
                    packed.begin() + static_cast<std::ptrdiff_t>(position));
        position += transaction.requestCount;
    }
    return packed;
}

// Mirrors packIsochronousPayload: position walks the packed buffer by requestCount, so a packet's
// received bytes are read from where the pack placed them. Each count is clamped to 0 to
// requestCount, and a transaction with no packet result counts as an error with no bytes.
void applyIsochronousResults(IsochronousBatch& batch, std::span<const std::uint8_t> packed,
                             std::span<const IsochronousPacketResult> packets, int transferStatus,
                             bool incoming) {
    // A packet reported as completed but empty inside a cancelled, disconnected or failed transfer
    // takes the transfer's code instead, so the caller sees why nothing arrived; a cancellation
    // turns such a packet into kIOReturnAborted.
    const bool transferFailed = transferStatus == LIBUSB_TRANSFER_CANCELLED ||
                                transferStatus == LIBUSB_TRANSFER_NO_DEVICE ||
                                transferStatus == LIBUSB_TRANSFER_ERROR;
    const IOReturn transferCode = ioReturnFromTransferStatus(transferStatus);
    std::size_t position = 0;
    for (std::size_t index = 0; index < batch.transactions.size(); ++index) {
        IsochronousTransaction& transaction = batch.transactions[index];
        const IsochronousPacketResult result =
            index < packets.size() ? packets[index] : IsochronousPacketResult{LIBUSB_TRANSFER_ERROR, 0};
        const auto count = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(result.actualLength, 0, transaction.requestCount));
        IOReturn status = ioReturnFromTransferStatus(result.status);
        if (transferFailed && status == kIOReturnSuccess && count == 0) {
            status = transferCode;
        }
        // Only inbound transfers copy back, and never more than the packed bytes left or the room
        // from the slot's offset to the end of batch.data.
        if (incoming && count > 0) {
            const std::size_t fromPacked = position < packed.size() ? packed.size() - position : 0;
            const std::size_t toSlot =
                transaction.offset < batch.data.size() ? batch.data.size() - transaction.offset : 0;
            const std::size_t copied = std::min<std::size_t>({count, fromPacked, toSlot});
            std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(position), copied,
                        batch.data.begin() + static_cast<std::ptrdiff_t>(transaction.offset));
        }
        transaction.status = status;
        transaction.completeCount = count;
        // No host time is recorded here, so every transaction's timeStamp reads 0.
        transaction.timeStamp = 0;
        position += transaction.requestCount;
    }
}

namespace {

// Waits for libusb to call back cancelled transfers. Cancellation completes within milliseconds
// on a live bus; the bound only keeps a broken kernel driver from freezing the service.
constexpr auto cancellationWait = std::chrono::seconds(5);
// Extra time a synchronous write gives libusb beyond the transfer's own time-out before it
// cancels the transfer itself.
constexpr auto writeCompletionMargin = std::chrono::milliseconds(500);
// Length of one round of libusb event handling; each round returns at least this often, so
// stopping, posted tasks and retired records are picked up even when nothing interrupts the
// handler.
constexpr auto eventHandlingSlice = std::chrono::milliseconds(200);

[[noreturn]] void throwLibusb(int libusbError, const std::string& operation) {
    throw USBHostError(ioReturnFromLibusbError(libusbError), operation);
}

} // namespace

// libusb's context with its event thread. Every object of this backend holds it, so it ends
// after the last device handle is closed.
class LibusbContext {
public:
    // The loop state is shared with the thread instead of being reached through this object, so
    // the thread keeps it if the context object is destroyed on the event thread itself.
    LibusbContext() : m_loop(std::make_shared<EventLoop>()) {
        const int result = libusb_init(&m_loop->context);
        if (result != LIBUSB_SUCCESS) {
            throwLibusb(result, "USB host initialisation");
        }
        m_eventThread = std::thread([loop = m_loop] { loop->run(); });
    }

    ~LibusbContext() {
        if (std::this_thread::get_id() == m_eventThread.get_id()) {
            // The last reference went away on the event thread itself, while it dropped retired
            // bookkeeping between two rounds. The thread ends the context once it is out of that
            // call; until then it touches only its own loop state, never this object.
            m_loop->endContextOnExit = true;
            m_loop->stopping = true;
            m_eventThread.detach();
            return;
        }
        // Order matters: the thread must see stopping, be woken out of libusb's event handling and
        // be joined before the retired records are dropped and the context exits, since dropping
        // those records may still close handles.
        m_loop->stopping = true;
        libusb_interrupt_event_handler(m_loop->context);
        m_eventThread.join();
        m_loop->releaseRetired();
        libusb_exit(m_loop->context);
    }

    libusb_context* raw() const noexcept { return m_loop->context; }

    // False until run has stored the event thread's id; the acquire load pairs with the release
    // store there.
    bool isEventThread() const noexcept {
        return m_loop->eventThreadID.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // Runs the task on the event thread between two rounds of event handling.
    void post(std::function<void()> task) {
        {
            const std::lock_guard guard(m_loop->postedLock);
            m_loop->posted.push_back(std::move(task));
        }
        // Wakes the handler so the task runs when the current round returns instead of waiting out
        // the slice.
        libusb_interrupt_event_handler(m_loop->context);
    }

    // A finished transfer's bookkeeping may hold the last reference to its device handle, and
    // libusb still reads the handle after a transfer callback returns. The callback therefore
    // hands the bookkeeping here, and the event thread drops it between two rounds of event
    // handling, where closing a handle is safe.
    void retire(std::shared_ptr<void> keepAlive) {
        const std::lock_guard guard(m_loop->retiredLock);
        m_loop->retired.push_back(std::move(keepAlive));
    }

private:
    // What the event thread works with. The thread holds it, so it outlives the context object
    // when the thread itself drops the context's last reference.
    struct EventLoop {
        libusb_context* context = nullptr;
        std::atomic<bool> stopping = false;
        std::atomic<std::thread::id> eventThreadID;
        bool endContextOnExit = false; // set and read on the event thread only
        std::mutex retiredLock;
        std::vector<std::shared_ptr<void>> retired; // guarded by retiredLock
        std::mutex postedLock;
        std::deque<std::function<void()>> posted; // guarded by postedLock

        // Runs on the event thread for the life of the context and is the only place where libusb
        // completions, posted tasks and retired records are processed.
        void run() {
            pthread_setname_np(pthread_self(), "zi3-usb-events");
            eventThreadID.store(std::this_thread::get_id(), std::memory_order_release);
            // Each round handles events for up to one slice, then runs posted tasks and drops
            // retired records, so neither happens inside libusb's event handling.
            while (!stopping) {
                timeval slice{
                    0, static_cast<suseconds_t>(std::chrono::microseconds(eventHandlingSlice).count())};
                libusb_handle_events_timeout_completed(context, &slice, nullptr);
                runPosted();
                releaseRetired();
            }
            if (endContextOnExit) {
                // Every handle is closed, since each held the context; nothing is left to retire.
                libusb_exit(context);
            }
        }

        // Tasks are taken out under the lock and run without it, so a task that posts another
        // leaves it for the next round.
        void runPosted() {
            std::deque<std::function<void()>> tasks;
            {
                const std::lock_guard guard(postedLock);
                tasks.swap(posted);
            }
            for (std::function<void()>& task : tasks) {
                task();
            }
            // The tasks are destroyed here, on the event thread; one may hold the context's last
            // reference, which the destructor then hands to this loop (endContextOnExit).
        }

        // Swapped out under the lock so a callback retiring a record during this call is not
        // blocked by the release.
        void releaseRetired() {
            std::vector<std::shared_ptr<void>> dropped;
            {
                const std::lock_guard guard(retiredLock);
                dropped.swap(retired);
            }
            // Dropped here, outside the lock: closing a handle takes time, and the last reference to
            // the context may go with it.
        }
    };

    std::shared_ptr<EventLoop> m_loop;
    std::thread m_eventThread;
};

namespace {

// One open device handle and the interfaces claimed on it. Closed when its last holder (device,
// interface, pipe or finished transfer) lets go.
class LibusbHandle {
public:
    // Opens a handle on the device and keeps the context alive for as long as the handle exists; a
    // failed open throws the translated libusb error.
    LibusbHandle(std::shared_ptr<LibusbContext> context, libusb_device* device)
        : m_context(std::move(context)) {
        const int result = libusb_open(device, &m_handle);
        if (result != LIBUSB_SUCCESS) {
            throwLibusb(result, "Opening the USB device");
        }
        // Interface 0 is vendor-specific, but a kernel driver bound to it would make the claim fail.
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
    }
    // The handle closes while m_context still holds the context, since members are destroyed only
    // after the destructor body.
    ~LibusbHandle() { libusb_close(m_handle); }
    LibusbHandle(const LibusbHandle&) = delete;
    LibusbHandle& operator=(const LibusbHandle&) = delete;

    libusb_device_handle* raw() const noexcept { return m_handle; }
    LibusbContext& context() const noexcept { return *m_context; }

private:
    std::shared_ptr<LibusbContext> m_context;
    libusb_device_handle* m_handle = nullptr;
};

// Shared state of one pipe: the transfers in flight. Transfers hold it, so it outlives the pipe
// object until the last callback.
struct PipeState {
    // Keeps the device handle open while any transfer of this pipe is in flight, because the
    // transfer records hold this state.
    std::shared_ptr<LibusbHandle> handle;
    std::uint8_t address = 0;
    unsigned char transferType = LIBUSB_TRANSFER_TYPE_BULK;
    std::uint16_t maximumPacketSize = 0;

    std::mutex lock;
    std::condition_variable idle;
    // Submitted transfers whose callbacks have not yet run; abort and cancelAll cancel these, and
    // abort waits on idle until the set is empty.
    std::set<libusb_transfer*> inFlight; // guarded by lock
};

struct WriteOutcome {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false; // guarded by lock
    // Stays kIOReturnNotReady until the callback sets it, together with finished, under lock.
    IOReturn status = kIOReturnNotReady;
    std::size_t bytesTransferred = 0;
};

// The bookkeeping of one submitted transfer, owned through libusb's user_data.
struct TransferRecord {
    std::shared_ptr<PipeState> pipe;
    USBPipe::ReadCompletion readCompletion;     // reads
    std::shared_ptr<WriteOutcome> writeOutcome; // writes
    // Holds the bytes libusb sends or fills, so they stay valid after the submitting call has
    // returned.
    std::vector<std::uint8_t> writeBuffer;      // writes and isochronous transfers: libusb's buffer
    // Isochronous transfers: the batch, shared with the operation that queued it.
    std::shared_ptr<IsochronousBatch> isochronousBatch;
    USBPipe::IsochronousCompletion isochronousCompletion;
};

// Takes ownership of the record that submitFilled released. Completions run first, then the
// transfer leaves the in-flight set and idle is notified, so an abort that sees the set empty
// knows every completion has run. The transfer is freed, and the record goes to the retired list
// instead of being destroyed here, because it may hold the last reference to the handle libusb
// still reads after this callback.
void LIBUSB_CALL transferFinished(libusb_transfer* transfer) {
    auto record = std::shared_ptr<TransferRecord>(static_cast<TransferRecord*>(transfer->user_data));
    const IOReturn status = ioReturnFromTransferStatus(transfer->status);
    // A negative actual length is counted as zero bytes.
    const auto bytesTransferred = static_cast<std::size_t>(std::max(transfer->actual_length, 0));
    if (record->readCompletion) {
        record->readCompletion(status, bytesTransferred);
        record->readCompletion = nullptr;
    }
    if (record->isochronousCompletion) {
        std::vector<IsochronousPacketResult> packets(
            static_cast<std::size_t>(std::max(transfer->num_iso_packets, 0)));
        for (std::size_t index = 0; index < packets.size(); ++index) {
            packets[index] = {transfer->iso_packet_desc[index].status,
                              static_cast<int>(transfer->iso_packet_desc[index].actual_length)};
        }
        // Packet results are written into the shared batch before the completion runs, so the
        // completion sees the filled-in transactions.
        applyIsochronousResults(*record->isochronousBatch, record->writeBuffer, packets, transfer->status,
                                (record->pipe->address & LIBUSB_ENDPOINT_IN) != 0);
        record->isochronousCompletion(status);
        record->isochronousCompletion = nullptr;
    }
    if (record->writeOutcome) {
        const std::lock_guard guard(record->writeOutcome->lock);
        record->writeOutcome->status = status;
        record->writeOutcome->bytesTransferred = bytesTransferred;
        record->writeOutcome->finished = true;
        record->writeOutcome->done.notify_all();
    }
    {
        const std::lock_guard guard(record->pipe->lock);
        record->pipe->inFlight.erase(transfer);
        record->pipe->idle.notify_all();
    }
    libusb_free_transfer(transfer);
    // Taken through the record before it is moved; the retired record keeps the pipe state, the
    // handle and with it the context alive.
    LibusbContext& context = record->pipe->handle->context();
    context.retire(std::move(record));
}

// Searches the active configuration for the endpoint within the given interface number and
// alternate setting. found reports whether it was seen, and maximumPacketSize is written only
// then; without a readable configuration the result is bulk and found stays false.
unsigned char endpointTransferType(libusb_device* device, std::uint8_t interfaceNumber, std::uint8_t setting,
                                   std::uint8_t address, bool& found, std::uint16_t& maximumPacketSize) {
    found = false;
    libusb_config_descriptor* configuration = nullptr;
    if (libusb_get_active_config_descriptor(device, &configuration) != LIBUSB_SUCCESS) {
        return LIBUSB_TRANSFER_TYPE_BULK;
    }
    unsigned char type = LIBUSB_TRANSFER_TYPE_BULK;
    for (int i = 0; i < configuration->bNumInterfaces && !found; ++i) {
        const libusb_interface& interface = configuration->interface[i];
        for (int a = 0; a < interface.num_altsetting && !found; ++a) {
            const libusb_interface_descriptor& descriptor = interface.altsetting[a];
            if (descriptor.bInterfaceNumber != interfaceNumber || descriptor.bAlternateSetting != setting) {
                continue;
            }
            for (int e = 0; e < descriptor.bNumEndpoints; ++e) {
                if (descriptor.endpoint[e].bEndpointAddress == address) {
                    // The low two bits of bmAttributes are the USB transfer type, whose values
                    // libusb's LIBUSB_TRANSFER_TYPE constants share.
                    type = descriptor.endpoint[e].bmAttributes & 0x03;
                    // The raw field: libusb_get_max_iso_packet_size would multiply in the extra
                    // transactions of bits 11 and 12.
                    maximumPacketSize = descriptor.endpoint[e].wMaxPacketSize & 0x07FF;
                    found = true;
                    break;
                }
            }
        }
    }
    libusb_free_config_descriptor(configuration);
    return type;
}

class LibusbPipe final : public USBPipe {
public:
    explicit LibusbPipe(std::shared_ptr<PipeState> state) : m_state(std::move(state)) {}
    // Destroying a pipe cancels its transfers and, off the event thread, waits for their
    // callbacks.
    ~LibusbPipe() override { abort(); }

    std::uint8_t address() const noexcept override { return m_state->address; }
    std::uint16_t maximumPacketSize() const noexcept override { return m_state->maximumPacketSize; }

    void enqueueRead(std::span<std::uint8_t> buffer, std::chrono::milliseconds completionTimeout,
                     ReadCompletion completion) override {
        auto record = std::make_unique<TransferRecord>();
        record->pipe = m_state;
        record->readCompletion = std::move(completion);
        // For reads the record holds no copy, so buffer must stay valid until the completion has
        // run.
        submit(std::move(record), buffer.data(), buffer.size(), completionTimeout, "Queueing a USB read");
    }

    // Blocks until the callback reports, for completionTimeout plus writeCompletionMargin; with a
    // 1000 ms time-out send waits 1.5 s before cancelling the transfer itself and throwing
    // kIOReturnTimeout. Must not be called on the event thread, which is the thread that runs the
    // callback it waits for.
    std::size_t send(std::span<const std::uint8_t> bytes,
                     std::chrono::milliseconds completionTimeout) override {
        auto outcome = std::make_shared<WriteOutcome>();
        auto record = std::make_unique<TransferRecord>();
        record->pipe = m_state;
        record->writeOutcome = outcome;
        record->writeBuffer.assign(bytes.begin(), bytes.end());
        std::uint8_t* data = record->writeBuffer.data();
        libusb_transfer* transfer =
            submit(std::move(record), data, bytes.size(), completionTimeout, "Sending a USB request");

        std::unique_lock wait(outcome->lock);
        if (!outcome->done.wait_for(wait, completionTimeout + writeCompletionMargin,
                                    [&] { return outcome->finished; })) {
            // libusb should have timed the transfer out itself; cancel it and wait for the callback.
            wait.unlock();
            cancel(transfer);
            wait.lock();
            outcome->done.wait_for(wait, cancellationWait, [&] { return outcome->finished; });
            throw USBHostError(kIOReturnTimeout, "Sending a USB request");
        }
        if (outcome->status == kIOUSBPipeStalled) {
            // The device keeps a stalled endpoint halted, and every later write would stall too;
            // clearing it lets the next write through. Failing to clear it changes nothing here.
            libusb_clear_halt(m_state->handle->raw(), m_state->address);
        }
        if (outcome->status != kIOReturnSuccess) {
            throw USBHostError(outcome->status, "Sending a USB request");
        }
        // On success the count may still be less than bytes.size().
        return outcome->bytesTransferred;
    }

    // firstFrame is ignored, since libusb_fill_iso_transfer takes no start frame.
    void enqueueIsochronous(std::shared_ptr<IsochronousBatch> batch, std::uint64_t /*firstFrame*/,
                            IsochronousCompletion completion) override {
        constexpr const char* operation = "Queueing an isochronous transfer";
        // libusb counts packets and buffer length in int, hence the INT_MAX checks; a missing or
        // empty batch, or an endpoint that is not isochronous, is refused before anything is
        // allocated.
        if (!batch || batch->transactions.empty() || batch->transactions.size() > INT_MAX ||
            m_state->transferType != LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
            throw USBHostError(kIOReturnBadArgument, operation);
        }
        const bool incoming = (m_state->address & LIBUSB_ENDPOINT_IN) != 0;
        auto record = std::make_unique<TransferRecord>();
        record->pipe = m_state;
        // Inbound transfers get a zeroed buffer of the summed request counts; outbound ones get
        // the packed payload, which has the same size.
        if (incoming) {
            std::size_t total = 0;
            for (const IsochronousTransaction& transaction : batch->transactions) {
                total += transaction.requestCount;
            }
            record->writeBuffer.assign(total, 0);
        } else {
            record->writeBuffer = packIsochronousPayload(*batch);
        }
        if (record->writeBuffer.size() > INT_MAX) {
            throw USBHostError(kIOReturnBadArgument, operation);
        }
        const auto packetCount = static_cast<int>(batch->transactions.size());
        libusb_transfer* transfer = libusb_alloc_transfer(packetCount);
        if (transfer == nullptr) {
            throw USBHostError(kIOReturnNoMemory, operation);
        }
        // Time-out 0: an isochronous transfer ends with its last frame.
        libusb_fill_iso_transfer(transfer, m_state->handle->raw(), m_state->address,
                                 record->writeBuffer.data(), static_cast<int>(record->writeBuffer.size()),
                                 packetCount, transferFinished, record.get(), 0);
        // Each packet's length is its transaction's requestCount, the layout
        // packIsochronousPayload and applyIsochronousResults rely on.
        for (int index = 0; index < packetCount; ++index) {
            transfer->iso_packet_desc[index].length =
                batch->transactions[static_cast<std::size_t>(index)].requestCount;
        }
        // The batch moves into the record only after its transactions have been read above.
        record->isochronousBatch = std::move(batch);
        record->isochronousCompletion = std::move(completion);
        submitFilled(std::move(record), transfer, operation);
    }

    // Cancels every in-flight transfer and, off the event thread, waits up to cancellationWait for
    // their callbacks, the wait releasing the pipe's lock so transferFinished can take it. If the
    // wait runs out, the function returns with transfers still in flight.
    void abort() override {
        std::unique_lock guard(m_state->lock);
        for (libusb_transfer* transfer : m_state->inFlight) {
            // A transfer that already finished in the kernel reports NOT_FOUND; its callback is near.
            libusb_cancel_transfer(transfer);
        }
        // The callbacks run on the event thread, so there they cannot be waited for.
        if (m_state->handle->context().isEventThread()) {
            return;
        }
        m_state->idle.wait_for(guard, cancellationWait, [&] { return m_state->inFlight.empty(); });
    }

    // Cancels the in-flight transfers without waiting for their callbacks.
    void cancelAll() override {
        const std::lock_guard guard(m_state->lock);
        for (libusb_transfer* transfer : m_state->inFlight) {
            libusb_cancel_transfer(transfer);
        }
    }

private:
    libusb_transfer* submit(std::unique_ptr<TransferRecord> record, std::uint8_t* data, std::size_t length,
                            std::chrono::milliseconds timeout, const char* operation) {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (transfer == nullptr) {
            throw USBHostError(kIOReturnNoMemory, operation);
        }
        // libusb treats a time-out of 0 as waiting for ever, so a zero or negative timeout becomes
        // 1 ms.
        const auto timeoutMilliseconds = static_cast<unsigned>(std::max<std::int64_t>(timeout.count(), 1));
        // Interrupt endpoints get interrupt transfers; every other type is filled as bulk.
        if (m_state->transferType == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
            libusb_fill_interrupt_transfer(transfer, m_state->handle->raw(), m_state->address, data,
                                           static_cast<int>(length), transferFinished, record.get(),
                                           timeoutMilliseconds);
        } else {
            libusb_fill_bulk_transfer(transfer, m_state->handle->raw(), m_state->address, data,
                                      static_cast<int>(length), transferFinished, record.get(),
                                      timeoutMilliseconds);
        }
        return submitFilled(std::move(record), transfer, operation);
    }

    libusb_transfer* submitFilled(std::unique_ptr<TransferRecord> record, libusb_transfer* transfer,
                                  const char* operation) {
        // Registered before submission: the callback may run on the event thread before
        // libusb_submit_transfer has even returned here.
        {
            const std::lock_guard guard(m_state->lock);
            m_state->inFlight.insert(transfer);
        }
        const int result = libusb_submit_transfer(transfer);
        if (result != LIBUSB_SUCCESS) {
            {
                const std::lock_guard guard(m_state->lock);
                // On failure the transfer leaves the set again and the record, still owned by the
                // unique pointer, is destroyed as the exception leaves.
                m_state->inFlight.erase(transfer);
            }
            libusb_free_transfer(transfer);
            throwLibusb(result, operation);
        }
        // The transfer owns the record from here until transferFinished frees it.
        static_cast<void>(record.release());
        return transfer;
    }

    // Cancels only while the transfer is in the set, since transferFinished frees the
    // libusb_transfer after removing it.
    void cancel(libusb_transfer* transfer) {
        const std::lock_guard guard(m_state->lock);
        if (m_state->inFlight.contains(transfer)) {
            libusb_cancel_transfer(transfer);
        }
    }

    std::shared_ptr<PipeState> m_state;
};

// Vendor, product and release come from the device descriptor, which needs no open handle; the
// strings need one, so with a null handle or a failed descriptor read they stay empty. A string
// index of 0 means the device has no such string.
USBDeviceProperties readProperties(libusb_device* device, libusb_device_handle* handle) {
    USBDeviceProperties properties;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) {
        return properties;
    }
    properties.vendorID = descriptor.idVendor;
    properties.productID = descriptor.idProduct;
    properties.deviceRelease = descriptor.bcdDevice;
    if (handle == nullptr) {
        return properties;
    }
    const auto readString = [&](std::uint8_t index) -> std::optional<std::string> {
        if (index == 0) {
            return std::nullopt;
        }
        // 256 bytes bound the ASCII text libusb writes, and its returned length says how much of
        // it to keep.
        unsigned char text[256] = {};
        const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
        if (length < 0) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    };
    properties.productName = readString(descriptor.iProduct);
    properties.serialNumber = readString(descriptor.iSerialNumber);
    return properties;
}

class LibusbInterface final : public USBInterface {
public:
    LibusbInterface(std::shared_ptr<LibusbHandle> handle, std::uint8_t number)
        : m_handle(std::move(handle)), m_number(number) {}

    ~LibusbInterface() override {
        // Every transfer is cancelled and called back before the claim is released and the
        // handle may close.
        for (const auto& weakPipe : m_pipes) {
            if (const auto pipe = weakPipe.lock()) {
                pipe->abort();
            }
        }
        // Released only after every live pipe has been aborted in the loop above.
        libusb_release_interface(m_handle->raw(), m_number);
    }

    std::uint8_t interfaceNumber() const noexcept override { return m_number; }

    std::optional<std::uint8_t> currentAlternateSetting() override {
        // libusb keeps no record of the current setting, so ask the device (GET_INTERFACE).
        constexpr auto requestType = static_cast<std::uint8_t>(
            static_cast<unsigned>(LIBUSB_ENDPOINT_IN) | static_cast<unsigned>(LIBUSB_REQUEST_TYPE_STANDARD) |
            static_cast<unsigned>(LIBUSB_RECIPIENT_INTERFACE));
        unsigned char setting = 0;
        const int result = libusb_control_transfer(m_handle->raw(), requestType, LIBUSB_REQUEST_GET_INTERFACE,
                                                   0, m_number, &setting, 1, 1000);
        // Any result other than one byte read leaves m_setting unchanged.
        if (result != 1) {
            return std::nullopt;
        }
        // Cached so openPipe looks endpoints up in the setting the device reports.
        m_setting = setting;
        return setting;
    }

    void selectAlternateSetting(std::uint8_t setting) override {
        const int result = libusb_set_interface_alt_setting(m_handle->raw(), m_number, setting);
        if (result != LIBUSB_SUCCESS) {
            throwLibusb(result, "Selecting alternate setting " + std::to_string(setting));
        }
        m_setting = setting;
    }

    // Looks the endpoint up in the cached alternate setting, so an endpoint that exists only in
    // another setting is found only after selectAlternateSetting or currentAlternateSetting has
    // recorded that setting.
    std::shared_ptr<USBPipe> openPipe(std::uint8_t endpointAddress) override {
        bool found = false;
        std::uint16_t maximumPacketSize = 0;
        const unsigned char type = endpointTransferType(libusb_get_device(m_handle->raw()), m_number,
                                                        m_setting, endpointAddress, found, maximumPacketSize);
        if (!found) {
            char operation[48];
            std::snprintf(operation, sizeof operation, "Opening pipe 0x%02X", endpointAddress);
            throw USBHostError(kIOReturnNotFound, operation);
        }
        auto state = std::make_shared<PipeState>();
        state->handle = m_handle;
        state->address = endpointAddress;
        state->transferType = type;
        state->maximumPacketSize = maximumPacketSize;
        auto pipe = std::make_shared<LibusbPipe>(std::move(state));
        // Held weakly: the interface aborts pipes still alive at its destruction but does not keep
        // them alive.
        m_pipes.push_back(pipe);
        return pipe;
    }

    // Reads each configuration until the one whose bConfigurationValue, byte 5 of the descriptor,
    // equals the value libusb reports as active.
    std::vector<std::uint8_t> activeConfigurationDescriptor() override {
        int configurationValue = 0;
        const int result = libusb_get_configuration(m_handle->raw(), &configurationValue);
        if (result != LIBUSB_SUCCESS) {
            throwLibusb(result, "Reading the active configuration");
        }
        libusb_device* device = libusb_get_device(m_handle->raw());
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(device, &descriptor);
        for (std::uint8_t index = 0; index < descriptor.bNumConfigurations; ++index) {
            std::vector<std::uint8_t> bytes = rawConfigurationDescriptor(m_handle->raw(), index);
            if (bytes.size() > 5 && bytes[5] == configurationValue) {
                return bytes;
            }
        }
        throw USBHostError(kIOReturnNotFound, "Reading the active configuration");
    }

    USBDeviceProperties deviceProperties() override {
        return readProperties(libusb_get_device(m_handle->raw()), m_handle->raw());
    }

    // For example, a reading of 2,500,700,000 ticks gives frame 2500 stamped at 2,500,000,000.
    USBFrameReading currentFrame() override {
        // Linux offers no frame counter: one frame a millisecond of CLOCK_MONOTONIC.
        const HostTime now = monotonicHostClock()->now();
        const std::uint64_t frame = now / hostTicksPerMillisecond;
        return {frame, frame * hostTicksPerMillisecond};
    }

    void post(std::function<void()> task) override { m_handle->context().post(std::move(task)); }

    bool isEventThread() const override { return m_handle->context().isEventThread(); }

    // Reads the 9-byte header first to learn wTotalLength from bytes 2 and 3, low byte first, then
    // reads the whole descriptor; a read shorter than 9 bytes counts as an I/O error. The result
    // is trimmed to the bytes actually returned.
    static std::vector<std::uint8_t> rawConfigurationDescriptor(libusb_device_handle* handle,
                                                                std::uint8_t index) {
        std::vector<std::uint8_t> header(9);
        int result = libusb_get_descriptor(handle, LIBUSB_DT_CONFIG, index, header.data(), 9);
        if (result < 9) {
            throwLibusb(result < 0 ? result : LIBUSB_ERROR_IO, "Reading configuration descriptor");
        }
        const int totalLength = header[2] | (header[3] << 8);
        // At least 9 bytes, even when the header claims a smaller total.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(totalLength, 9)));
        result = libusb_get_descriptor(handle, LIBUSB_DT_CONFIG, index, bytes.data(),
                                       static_cast<int>(bytes.size()));
        if (result < 9) {
            throwLibusb(result < 0 ? result : LIBUSB_ERROR_IO, "Reading configuration descriptor");
        }
        bytes.resize(static_cast<std::size_t>(result));
        return bytes;
    }

private:
    std::shared_ptr<LibusbHandle> m_handle;
    std::uint8_t m_number;
    std::uint8_t m_setting = 0;
    std::vector<std::weak_ptr<LibusbPipe>> m_pipes;
};

class LibusbDevice final : public USBDevice {
public:
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device* device)
        : m_context(std::move(context)), m_device(device) {}
    ~LibusbDevice() override { libusb_unref_device(m_device); }
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    // Reuses an open handle; otherwise opens a temporary one only to read the strings, and returns
    // the descriptor ids alone when opening fails.
    USBDeviceProperties properties() override {
        if (m_handle) {
            return readProperties(m_device, m_handle->raw());
        }
        try {
            LibusbHandle handle(m_context, m_device);
            return readProperties(m_device, handle.raw());
        } catch (const USBHostError&) {
            return readProperties(m_device, nullptr);
        }
    }

    // Looks only at each interface's first alternate setting, which carries the interface number.
    bool hasInterface(std::uint8_t interfaceNumber) override {
        libusb_config_descriptor* configuration = nullptr;
        // An unconfigured device has no active configuration (NOT_FOUND).
        if (libusb_get_active_config_descriptor(m_device, &configuration) != LIBUSB_SUCCESS) {
            return false;
        }
        bool found = false;
        for (int i = 0; i < configuration->bNumInterfaces && !found; ++i) {
            const libusb_interface& interface = configuration->interface[i];
            found =
                interface.num_altsetting > 0 && interface.altsetting[0].bInterfaceNumber == interfaceNumber;
        }
        libusb_free_config_descriptor(configuration);
        return found;
    }

    void capture() override { openHandle(); }

    std::vector<std::uint8_t> configurationDescriptor(std::uint8_t index) override {
        return LibusbInterface::rawConfigurationDescriptor(openHandle().raw(), index);
    }

    void setConfiguration(std::uint8_t configurationValue) override {
        const int result = libusb_set_configuration(openHandle().raw(), configurationValue);
        if (result != LIBUSB_SUCCESS) {
            throwLibusb(result, "Selecting configuration " + std::to_string(configurationValue));
        }
    }

    // Opens the handle on first use; the interface shares it, so the handle stays open as long as
    // the interface holds it.
    std::unique_ptr<USBInterface> claimInterface(std::uint8_t interfaceNumber) override {
        openHandle();
        const int result = libusb_claim_interface(m_handle->raw(), interfaceNumber);
        if (result != LIBUSB_SUCCESS) {
            throwLibusb(result, "Claiming interface " + std::to_string(interfaceNumber));
        }
        return std::make_unique<LibusbInterface>(m_handle, interfaceNumber);
    }

private:
    // Opened once and kept for the device's lifetime; later calls reuse the same handle.
    LibusbHandle& openHandle() {
        if (!m_handle) {
            m_handle = std::make_shared<LibusbHandle>(m_context, m_device);
        }
        return *m_handle;
    }

    std::shared_ptr<LibusbContext> m_context;
    libusb_device* m_device;
    std::shared_ptr<LibusbHandle> m_handle;
};

} // namespace
} // namespace zi3

LibusbHost::LibusbHost() = default;
LibusbHost::~LibusbHost() = default;

// The libusb backend uses the process-wide monotonic clock, the same one currentFrame reads.
std::shared_ptr<HostClock> LibusbHost::clock() {
    return monotonicHostClock();
}

// Created on first use under m_lock and kept for the host's lifetime, so every device found shares
// one context and one event thread.
std::shared_ptr<zi3::LibusbContext> LibusbHost::context() {
    const std::lock_guard guard(m_lock);
    if (!m_context) {
        m_context = std::make_shared<zi3::LibusbContext>();
    }
    return m_context;
}

std::unique_ptr<USBDevice> LibusbHost::findDevice(std::uint16_t vendorID, std::uint16_t productID) {
    std::shared_ptr<zi3::LibusbContext> context = this->context();
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context->raw(), &devices);
    if (count < 0) {
        throw USBHostError(zi3::ioReturnFromLibusbError(static_cast<int>(count)), "Listing USB devices");
    }
    std::unique_ptr<USBDevice> match;
    // Stops at the first device whose vendor and product ids both match.
    for (ssize_t i = 0; i < count && !match; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) == LIBUSB_SUCCESS &&
            descriptor.idVendor == vendorID && descriptor.idProduct == productID) {
            // libusb_ref_device takes a reference for LibusbDevice, which drops it in its
            // destructor, so freeing the list with its references below leaves the match alive.
            match = std::make_unique<zi3::LibusbDevice>(context, libusb_ref_device(devices[i]));
        }
    }
    libusb_free_device_list(devices, 1);
    return match;
}
