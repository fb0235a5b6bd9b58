#pragma once

#include "UpdateSignature.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace verifiertest {

using namespace std::chrono_literals;

// The unprivileged account that tests hand files to, since the tests run as root.
inline constexpr uid_t nobody = 65534;

// The key pair whose public half the test verifier has compiled in.
struct TestKey {
    UpdatePublicKey publicKey{};
    std::array<unsigned char, 64> secretKey{};

    static const TestKey& compiledIn();
    std::string sign(std::string_view bytes) const;
};

// A folder under /tmp, mode 0755, removed with everything in it at the end.
class TemporaryFolder final {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const noexcept { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Writes the file, making its folders (mode 0755), and sets its mode exactly.
void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
std::optional<std::string> readFile(const std::string& path);
std::vector<std::string> entriesOf(const std::string& folder);

struct ProgramResult {
    std::optional<int> exitStatus; // absent after a signal or a time-out
    std::string standardError;
};
// Runs the program with standard input from the file (or /dev/null), standard output discarded.
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input = "/dev/null",
                         std::optional<uid_t> asUser = std::nullopt, std::chrono::milliseconds timeout = 60s);

} // namespace verifiertest
