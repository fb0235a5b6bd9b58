/*
 * Decides the MIDI service's status by asking the probes a fixed sequence of questions: whether
 * the application's executable can run, whether the unit exists, whether the installed start
 * script and executable match the application's, whether the system's service query succeeds and
 * whether the service pings back. File contents come only through the probes' streaming read. The
 * small start scripts are collected whole, and the executables are fed into a libsodium SHA-256
 * state. Every unreadable file counts as a mismatch.
 */
#include "Service/MIDIServiceStatusProbe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <sodium.h>
#include <string>

namespace {

using Digest = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

// Collects a file's pieces into one string; a partial read yields nothing rather than the bytes
// gathered so far, so a truncated script never compares equal.
std::optional<std::string> contents(const ServiceProbes& probes, const std::string& path) {
    std::string bytes;
    const bool complete = probes.read(path, [&bytes](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return complete ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
}

// Streamed, so that an executable is never held in memory whole.
std::optional<Digest> digest(const ServiceProbes& probes, const std::string& path) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    const bool complete = probes.read(path, [&state](std::span<const std::uint8_t> piece) {
        crypto_hash_sha256_update(&state, piece.data(), piece.size());
    });
    if (!complete) {
        return std::nullopt;
    }
    // Finalized only after a complete read; after a failed read the unfinished state is left
    // unused, since a partial digest would stand for no real file.
    Digest result{};
    crypto_hash_sha256_final(&state, result.data());
    return result;
}

// The start scripts are compared first and byte for byte; the executables, by digest, only when
// the scripts are equal. Any file that cannot be read makes the copy not current.
bool installedCopyIsCurrent(const MIDIServiceLayout& layout, const ServiceProbes& probes) {
    const std::optional<std::string> bundleScript = contents(probes, layout.bundleStartScript);
    const std::optional<std::string> installedScript = contents(probes, layout.installedStartScript);
    if (!bundleScript || !installedScript || *bundleScript != *installedScript) {
        return false;
    }
    const std::optional<Digest> bundleDigest = digest(probes, layout.bundleExecutable);
    const std::optional<Digest> installedDigest = digest(probes, layout.installedExecutable);
    // Both digests must exist, so two unreadable executables, each giving nullopt, never count as
    // equal.
    return bundleDigest && installedDigest && *bundleDigest == *installedDigest;
}

} // namespace

MIDIServiceStatus probeMIDIServiceStatus(const MIDIServiceLayout& layout, const ServiceProbes& probes) {
    if (!probes.isExecutable(layout.bundleExecutable)) {
        return MIDIServiceStatus::missing;
    }
    if (!probes.exists(layout.unitPath)) {
        return MIDIServiceStatus::disabled;
    }
    // Computed before the query so that a failed query can still tell the two cases apart: an
    // outdated copy whose query exits 3 gives updateAvailable, and a current copy with the same
    // query gives unavailable.
    const bool current = installedCopyIsCurrent(layout, probes);
    const std::optional<int> query =
        probes.run(layout.queryProgram, layout.queryArguments, midiServiceQueryTimeout);
    if (!query || *query != 0) {
        return current ? MIDIServiceStatus::unavailable : MIDIServiceStatus::updateAvailable;
    }
    if (!current) {
        return MIDIServiceStatus::updateAvailable;
    }
    // Reached only with a current copy and a query that exited 0; the ping costs one connection
    // attempt plus at most its time-out.
    return probes.answersPing(layout.socketPath, midiServicePingTimeout) ? MIDIServiceStatus::enabled
                                                                         : MIDIServiceStatus::unavailable;
}
