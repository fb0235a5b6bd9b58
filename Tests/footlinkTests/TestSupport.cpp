#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace zi3::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = "/tmp/footlink-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    m_path = pattern;
    std::filesystem::permissions(m_path, std::filesystem::perms::all);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ProcessLaunch simulatedService(const TemporaryDirectory& folder, std::vector<std::string> arguments) {
    ProcessLaunch launch;
    launch.program = footlinkSimProgram;
    launch.arguments = std::move(arguments);
    launch.environment = {
        {"FOOTLINK_SIM_SOCKET", folder.file("link.sock")},
        {"FOOTLINK_SIM_LOCK", folder.file("service.lock")},
        {"FOOTLINK_SIM_CONTROL", folder.file("control.sock")},
        {"OSTREL_LEGACY_PROJECT", std::nullopt},
    };
    return launch;
}

} // namespace zi3::testing
