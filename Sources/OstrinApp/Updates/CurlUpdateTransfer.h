#pragma once

#include "Updates/UpdateTransfer.h"

#include <optional>

// Fetches with libcurl: https only, the peer's certificate and name verified, no redirect followed,
// connect and total time-outs, the size cap enforced both by the announced size and by counting what
// arrives, any status but 200 an error. It sends nothing about the machine or the user: only the user
// agent "Tambrook MIDI/<version>", no cookies, no referrer. libcurl must have been started
// (initializeUpdateLibraries()).
class CurlUpdateTransfer final : public UpdateTransfer {
public:
    // For tests only: reaches the update host's port 443 at a local server ("host:443:127.0.0.1:port")
    // and trusts the test's certificate authority instead of the system's.
    struct TestRoute {
        std::string connectTo;
        std::string certificateAuthorityFile;
    };

    static constexpr std::chrono::seconds connectTimeout{20};

    explicit CurlUpdateTransfer(std::string version, std::optional<TestRoute> testRoute = std::nullopt);

    void fetch(const UpdateTransferRequest& request, const Sink& sink, const Progress& progress,
               const std::atomic<bool>& cancelled) const override;

private:
    std::string m_userAgent;
    std::optional<TestRoute> m_testRoute;
};
