#pragma once

#include "ProcessRunner.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zi3::testing {

inline const std::string footlinkProgram = FOOTLINK_PROGRAM;
inline const std::string footlinkSimProgram = FOOTLINK_SIM_PROGRAM;

inline std::string dataFile(const std::string& name) {
    return std::string(FOOTLINK_TEST_DATA_DIR) + "/" + name;
}

// A fresh folder under /tmp, removed with everything in it at the end of the test. Its mode lets
// the unprivileged user of the non-root tests in.
class TemporaryDirectory final {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A copy of a test data file in the folder, readable by the unprivileged user whatever the
// permissions of the folders that hold the checkout.
std::string readableCopy(const TemporaryDirectory& folder, const std::string& dataName);

// footlink-sim with its lock file and sockets moved into the folder, so that tests never touch
// the installed service's paths and can run side by side.
ProcessLaunch simulatedService(const TemporaryDirectory& folder, std::vector<std::string> arguments);

} // namespace zi3::testing
