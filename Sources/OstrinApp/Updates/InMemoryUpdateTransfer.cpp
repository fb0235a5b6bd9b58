/*
 * Serves fetches from an in-memory table. fetch records the address and counts itself as waiting
 * under the lock, waits while the test holds fetches, then copies the response and calls the sink
 * and progress after the lock is released. Tests coordinate with held fetches through hold,
 * release and waitUntilWaiting, all of which share m_changed.
 */
#include "Updates/InMemoryUpdateTransfer.h"

#include <optional>

namespace {

// The cancel flag has no way to wake a waiter, so a held fetch looks at it this often.
constexpr std::chrono::milliseconds cancelPollInterval{5};
// Bounds a hold; when it ends, the fetch goes on as if released.
constexpr std::chrono::seconds longestHold{20};

} // namespace

void InMemoryUpdateTransfer::setResponse(const std::string& address, Response response) {
    const std::lock_guard guard(m_lock);
    m_responses[address] = std::move(response);
}

void InMemoryUpdateTransfer::hold() {
    const std::lock_guard guard(m_lock);
    m_held = true;
}

void InMemoryUpdateTransfer::release() {
    {
        const std::lock_guard guard(m_lock);
        m_held = false;
    }
    m_changed.notify_all();
}

bool InMemoryUpdateTransfer::waitUntilWaiting(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [this, count] { return m_waiting >= count; });
}

std::vector<std::string> InMemoryUpdateTransfer::requestedAddresses() const {
    const std::lock_guard guard(m_lock);
    return m_requested;
}

void InMemoryUpdateTransfer::fetch(const UpdateTransferRequest& request, const Sink& sink,
                                   const Progress& progress, const std::atomic<bool>& cancelled) const {
    using Kind = UpdateTransferError::Kind;
    std::optional<Response> response;
    {
        std::unique_lock guard(m_lock);
        m_requested.push_back(request.address);
        ++m_waiting;
        // Wakes waitUntilWaiting, which checks the new waiting count.
        m_changed.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + longestHold;
        // The wait ends on release's notify, on the cancel flag (checked every 5 ms), or at the
        // deadline.
        while (m_held && !cancelled.load() && std::chrono::steady_clock::now() < deadline) {
            m_changed.wait_for(guard, cancelPollInterval);
        }
        --m_waiting;
        if (const auto found = m_responses.find(request.address); found != m_responses.end()) {
            // Copied so that the table may change once the lock is dropped.
            response = found->second;
        }
    }
    // The cancel is checked before the table lookup's result, so a cancelled fetch reports a
    // cancel even for an address that would answer 404.
    if (cancelled.load()) {
        throw UpdateTransferError(Kind::cancelled, "The transfer was cancelled.");
    }
    if (!response) {
        throw UpdateTransferError(Kind::status, "The update server answered with status 404.");
    }
    if (response->status != 200) {
        throw UpdateTransferError(Kind::status, "The update server answered with status " +
                                                    std::to_string(response->status) + ".");
    }
    if (response->body.size() > request.maximumBytes) {
        throw UpdateTransferError(Kind::tooLarge, "The update server sent more than " +
                                                      std::to_string(request.maximumBytes) + " bytes.");
    }
    // The whole body goes to the sink as one chunk, with progress reported at the start and at the
    // end.
    progress(0, response->body.size());
    sink(std::span(reinterpret_cast<const unsigned char*>(response->body.data()), response->body.size()));
    progress(response->body.size(), response->body.size());
}
