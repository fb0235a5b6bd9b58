#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

// One fetch of the update engine.
struct UpdateTransferRequest {
    std::string address;
    // More bytes than this end the transfer as too large.
    std::uint64_t maximumBytes = 0;
    // The whole transfer, connecting included.
    std::chrono::milliseconds totalTimeout{0};
};

// A fetch that did not deliver the whole resource; `what()` says why.
class UpdateTransferError : public std::runtime_error {
public:
    enum class Kind {
        cancelled, // the cancel flag was set
        refused,   // the address is not one this transfer may fetch (scheme, form)
        tooLarge,  // more than the request's maximum
        status,    // an answer other than 200, a redirect included
        failed,    // the network, TLS, a time-out, a truncated answer
    };

    UpdateTransferError(Kind kind, const std::string& description)
        : std::runtime_error(description), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// Fetches update resources over HTTPS. Blocks; runs on a worker thread. Calls may come from several
// threads at once.
class UpdateTransfer {
public:
    // Takes the bytes in order as they arrive; may throw to end the transfer with that exception.
    using Sink = std::function<void(std::span<const unsigned char> bytes)>;
    // Bytes received so far, and the size the server announced (0 when it announced none).
    using Progress = std::function<void(std::uint64_t received, std::uint64_t expected)>;

    virtual ~UpdateTransfer() = default;

    // Returns when the whole resource went to the sink; throws UpdateTransferError otherwise, or what
    // the sink threw. Setting `cancelled` from any thread ends it soon after with the cancel.
    virtual void fetch(const UpdateTransferRequest& request, const Sink& sink, const Progress& progress,
                       const std::atomic<bool>& cancelled) const = 0;
};

// The whole resource as bytes.
std::string fetchWhole(const UpdateTransfer& transfer, const UpdateTransferRequest& request,
                       const std::atomic<bool>& cancelled);
