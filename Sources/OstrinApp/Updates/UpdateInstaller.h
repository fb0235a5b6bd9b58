#pragma once

#include <span>
#include <string>

// How a root-side installation ended.
struct UpdateInstallation {
    enum class Outcome {
        installed,
        cancelled, // the administrator's password was not given
        failed,
    };
    Outcome outcome = Outcome::failed;
    // For a failure: the one line to show; may be empty.
    std::string message;
};

// Installs a verified update package as root. Blocks, for as long as the password prompt and the
// installation take; runs on a worker thread.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // The package's bytes go to the root side itself, never a path: root takes no file the user names.
    virtual UpdateInstallation install(const std::string& build, const std::string& signature,
                                       std::span<const unsigned char> package) const = 0;
};
