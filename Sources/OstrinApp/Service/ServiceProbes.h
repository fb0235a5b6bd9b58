#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

// What a directory entry is and who may change it, as lstat tells (links are not followed).
struct ServiceFileEntry {
    enum class Kind { regular, directory, symbolicLink, other };
    Kind kind = Kind::other;
    uid_t owner = 0;
    // The permission bits with set-user-ID, set-group-ID and sticky (07777).
    mode_t permissions = 0;
};

// The questions the service manager asks of the system: files, one program run with a time-out and
// one ping of the running service. Every answer that cannot be had is "no" or nothing, never an
// error. Calls may come from several threads at once.
class ServiceProbes {
public:
    using ReadSink = std::function<void(std::span<const std::uint8_t>)>;

    virtual ~ServiceProbes() = default;

    // A regular file that this process may execute (symbolic links followed).
    virtual bool isExecutable(const std::string& path) const = 0;
    // Anything at the path, symbolic links followed.
    virtual bool exists(const std::string& path) const = 0;
    virtual std::optional<ServiceFileEntry> entry(const std::string& path) const = 0;
    virtual std::optional<std::string> linkTarget(const std::string& path) const = 0;
    // Hands a regular file's bytes to the sink in order, in pieces; false when it cannot be read
    // whole (the sink may then have had a part).
    virtual bool read(const std::string& path, const ReadSink& sink) const = 0;
    // Runs the program with the arguments, its output discarded, and returns its exit status; nothing
    // when it cannot start, ends by a signal or outlives the time-out (it is then killed and reaped).
    virtual std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds timeout) const = 0;
    // One connection attempt to the socket and one ping; true only for a pong within the time-out.
    virtual bool answersPing(const std::string& socketPath, std::chrono::milliseconds timeout) const = 0;
};
