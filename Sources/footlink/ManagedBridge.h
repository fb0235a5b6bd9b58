#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// Makes sure that only one bridge owns the controller: in managed mode it first stops a
// development build of the service left running from the project folder, and in every mode it
// then takes the exclusive lock on the service's lock file.
namespace ManagedBridge {

enum class LaunchMode { terminal, managed };

struct Failure final : std::exception {
    explicit Failure(std::string text) : description(std::move(text)) {}
    const char* what() const noexcept override { return description.c_str(); }
    std::string description;
};

// Where prepare() looks. The installed service passes its fixed lock path; the program path is
// the first command-line argument, used only when the process's own executable cannot be read.
struct Environment {
    std::filesystem::path lockPath;
    std::string programPath;
};

// Throws Failure. Returns the descriptor that holds the lock: it is never closed, and the
// system releases the lock when the process ends.
int prepare(LaunchMode mode, const Environment& environment);

// The development executable that a service running from an application bundle replaces:
// F/X.app/Contents/MacOS/footlink gives F/.build/debug/footlink, symbolic links resolved.
std::optional<std::filesystem::path> legacyExecutable(const std::filesystem::path& location);

// The full path of a process's executable, or nothing when it cannot be read (a process that has
// gone, a zombie, or one this user may not inspect).
std::optional<std::string> executablePath(pid_t process);

} // namespace ManagedBridge
