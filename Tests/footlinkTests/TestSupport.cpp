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
    // The service ends with _exit while its threads still run, on purpose; under ThreadSanitizer that
    // would count as leaked threads, and the sanitiser's own second of waiting at exit would count
    // against the service's stop. Ignored by the other builds.
    const char* sanitizerOptions = std::getenv("TSAN_OPTIONS");
    launch.environment["TSAN_OPTIONS"] = std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") +
                                         ":report_thread_leaks=0:atexit_sleep_ms=0";
    return launch;
}

} // namespace zi3::testing
