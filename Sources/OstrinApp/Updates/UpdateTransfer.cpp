/*
 * Gathers a fetch into one string by appending each part in arrival order, ignoring progress; the
 * fetch's exceptions propagate unchanged.
 */
#include "Updates/UpdateTransfer.h"

std::string fetchWhole(const UpdateTransfer& transfer, const UpdateTransferRequest& request,
                       const std::atomic<bool>& cancelled) {
    std::string bytes;
    transfer.fetch(
        request, [&bytes](std::span<const unsigned char> part) { bytes.append(part.begin(), part.end()); },
        [](std::uint64_t, std::uint64_t) {}, cancelled);
    return bytes;
}
