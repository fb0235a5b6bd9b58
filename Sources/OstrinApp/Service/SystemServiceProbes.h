#pragma once

#include "Service/ServiceProbes.h"

// The probes on this machine: POSIX files, posix_spawn with a pidfd for the time-out, and the link
// client for the ping.
class SystemServiceProbes final : public ServiceProbes {
public:
    bool isExecutable(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    std::optional<ServiceFileEntry> entry(const std::string& path) const override;
    std::optional<std::string> linkTarget(const std::string& path) const override;
    bool read(const std::string& path, const ReadSink& sink) const override;
    std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds timeout) const override;
    bool answersPing(const std::string& socketPath, std::chrono::milliseconds timeout) const override;
};
