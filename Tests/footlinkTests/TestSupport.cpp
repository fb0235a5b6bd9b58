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

std::string readableCopy(const TemporaryDirectory& folder, const std::string& dataName) {
    const std::string copy = folder.file(dataName);
    std::filesystem::copy_file(dataFile(dataName), copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    return copy;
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
