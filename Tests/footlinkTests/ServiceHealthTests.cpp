// The silent health probe against a real link server in this process.
#include "Link/ZI3IPCServer.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zi3::testing {
namespace {

// One row: the label printed with failures, the handler the server runs (null means no server is
// started), and the expected exit status.
struct HealthCase {
    const char* shows;
    ZI3IPCServer::Handler handler; // none: no service listens
    int exitStatus;
};

// Each row gets a fresh folder and a server on its link.sock. The probe must print nothing on
// either stream, and only a Pong answer gives status 0.
TEST(ServiceHealth, SucceedsOnlyWhenTheServiceAnswersPingWithPongAndPrintsNothing) {
    const std::vector<HealthCase> cases = {
        {"no service listens", nullptr, 1},
        {"the service answers pong",
         [](const ZI3IPCRequest& request) -> ZI3IPCResponse {
             return std::holds_alternative<ZI3IPCRequest::Ping>(request.value)
                        ? ZI3IPCResponse(ZI3IPCResponse::Pong{})
                        : ZI3IPCResponse::error("expected a ping");
         },
         0},
        {"the service answers something else",
         [](const ZI3IPCRequest&) -> ZI3IPCResponse { return ZI3IPCResponse(ZI3IPCResponse::Success{}); }, 1},
        {"the service answers too late",
         [](const ZI3IPCRequest&) -> ZI3IPCResponse {
             // An answer that arrives after 1.5 s must count as a failure, so the probe gives up
             // before then.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             return ZI3IPCResponse(ZI3IPCResponse::Pong{});
         },
         1},
    };
    for (const HealthCase& row : cases) {
        TemporaryDirectory folder;
        std::unique_ptr<ZI3IPCServer> server;
        if (row.handler) {
            server = std::make_unique<ZI3IPCServer>(folder.file("link.sock"), row.handler);
            server->start();
        }
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result = runProcess(simulatedService(folder, {"--service-health"}));
        EXPECT_EQ(result.exitStatus, row.exitStatus) << row.shows;
        EXPECT_EQ(result.standardOutput, "") << row.shows;
        EXPECT_EQ(result.standardError, "") << row.shows;
        // The 20 s bound sits well under runProcess's 30 s, so a hanging probe fails here rather
        // than only by being killed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << row.shows;
    }
}

// Any second argument turns --service-health into an unknown option: the program exits with status
// 1 and names it in the error.
TEST(ServiceHealth, IsRecognisedOnlyAsTheSoleArgument) {
    TemporaryDirectory folder;
    const ProcessResult result = runProcess(simulatedService(folder, {"--service-health", "--quiet"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "error: Unknown option: --service-health; use --help\n");
}

} // namespace
} // namespace zi3::testing
