/*
 * Derives the reports' counts from their recorded transactions. Two helpers either count the
 * transactions that match a predicate or sum a value over a span. The shared functions in
 * zi3::transactioncounts build on them. Each report method passes its own vector to one of those
 * functions, so the capture, playback and full-duplex reports compute the same count the same way.
 */
#include "ZI3AudioProbeReports.h"

#include <algorithm>

namespace {

using Transactions = std::span<const ZI3AudioTransactionObservation>;

// count_if yields the iterator's difference type, which is converted so that every count uses
// std::int64_t.
template <typename Predicate>
std::int64_t countWhere(Transactions transactions, Predicate predicate) {
    return static_cast<std::int64_t>(std::count_if(transactions.begin(), transactions.end(), predicate));
}

// The sum starts at 0, so an empty span gives 0.
template <typename Value>
std::int64_t sumOf(Transactions transactions, Value value) {
    std::int64_t total = 0;
    for (const ZI3AudioTransactionObservation& transaction : transactions) {
        total += value(transaction);
    }
    return total;
}

} // namespace

// The default reads this->bytes because the parameter has already been moved from. Members
// initialise in declaration order, with bytes before transferredByteCount. For example, 3 bytes
// and no count give a transferred count of 3.
ZI3AudioTransactionObservation::ZI3AudioTransactionObservation(
    std::int64_t index, std::uint32_t status, std::vector<std::uint8_t> bytes,
    std::optional<std::int64_t> transferredByteCount)
    : index(index), status(status), bytes(std::move(bytes)),
      transferredByteCount(transferredByteCount.value_or(static_cast<std::int64_t>(this->bytes.size()))) {}

namespace zi3::transactioncounts {

std::int64_t successful(Transactions transactions) {
    return countWhere(transactions, [](const auto& transaction) { return transaction.succeeded(); });
}

// Counts by payload size alone, whatever the status.
std::int64_t nonempty(Transactions transactions) {
    return countWhere(transactions, [](const auto& transaction) { return transaction.byteCount() > 0; });
}

std::int64_t byteCount(Transactions transactions) {
    return sumOf(transactions, [](const auto& transaction) { return transaction.byteCount(); });
}

// Failed transactions add their reported transferred count too.
std::int64_t transferredByteCount(Transactions transactions) {
    return sumOf(transactions, [](const auto& transaction) { return transaction.transferredByteCount; });
}

// For example, status 0 with 4 bytes of which 3 were transferred is not counted, while status 0
// with 4 of 4 is counted.
std::int64_t fullyTransferred(Transactions transactions) {
    return countWhere(transactions, [](const auto& transaction) {
        return transaction.succeeded() && transaction.transferredByteCount == transaction.byteCount();
    });
}

} // namespace zi3::transactioncounts

std::int64_t ZI3AudioProbeReport::successfulTransactionCount() const {
    return zi3::transactioncounts::successful(transactions);
}

std::int64_t ZI3AudioProbeReport::nonemptyTransactionCount() const {
    return zi3::transactioncounts::nonempty(transactions);
}

std::int64_t ZI3AudioProbeReport::totalBytes() const {
    return zi3::transactioncounts::byteCount(transactions);
}

// operator[] creates a zero entry the first time a length appears. For example, lengths 0, 8, 8
// give {0: 1, 8: 2}.
ZI3LengthHistogram ZI3AudioProbeReport::lengthHistogram() const {
    ZI3LengthHistogram histogram;
    for (const ZI3AudioTransactionObservation& transaction : transactions) {
        histogram[transaction.byteCount()] += 1;
    }
    return histogram;
}

std::int64_t ZI3PlaybackProbeReport::successfulPlaybackTransactionCount() const {
    return zi3::transactioncounts::successful(playbackTransactions);
}

std::int64_t ZI3PlaybackProbeReport::nonemptyPlaybackTransactionCount() const {
    return zi3::transactioncounts::nonempty(playbackTransactions);
}

std::int64_t ZI3PlaybackProbeReport::playbackByteCount() const {
    return zi3::transactioncounts::byteCount(playbackTransactions);
}

std::int64_t ZI3PlaybackProbeReport::transferredPlaybackByteCount() const {
    return zi3::transactioncounts::transferredByteCount(playbackTransactions);
}

std::int64_t ZI3PlaybackProbeReport::fullyTransferredPlaybackTransactionCount() const {
    return zi3::transactioncounts::fullyTransferred(playbackTransactions);
}

// The full-duplex counts cover playbackTransactions only; each capture report keeps its own
// counts.
std::int64_t ZI3FullDuplexProbeReport::successfulPlaybackTransactionCount() const {
    return zi3::transactioncounts::successful(playbackTransactions);
}

std::int64_t ZI3FullDuplexProbeReport::fullyTransferredPlaybackTransactionCount() const {
    return zi3::transactioncounts::fullyTransferred(playbackTransactions);
}

std::int64_t ZI3FullDuplexProbeReport::playbackByteCount() const {
    return zi3::transactioncounts::byteCount(playbackTransactions);
}

std::int64_t ZI3FullDuplexProbeReport::transferredPlaybackByteCount() const {
    return zi3::transactioncounts::transferredByteCount(playbackTransactions);
}
