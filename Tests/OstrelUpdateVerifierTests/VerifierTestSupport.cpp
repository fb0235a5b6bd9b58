/*
 * Helpers shared by the verifier tests: libsodium is initialized once before any test, TestKey
 * yields a fixed key pair and base64 signatures, and files, folders and child processes are set up
 * with exact modes. runProgram starts a program with its standard input read from a file, its
 * output discarded and its error stream collected through a pipe until end of stream or a timeout,
 * then reaps it.
 */
#include "VerifierTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace verifiertest {

namespace {

class SodiumEnvironment final : public ::testing::Environment {
public:
    // sodium_init returns 0, or 1 when already initialized, and -1 on failure, so any negative
    // result stops the test run.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

// Registered during static initialization, before main runs the tests; googletest takes ownership
// of the environment.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SodiumEnvironment);

} // namespace

const TestKey& TestKey::compiledIn() {
    // The seed comes from a fixed formula, so every run derives the same key pair; the
    // function-local static is built once, on first use.
    static const TestKey key = [] {
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        for (std::size_t index = 0; index < seed.size(); ++index) {
            seed[index] = static_cast<unsigned char>(0x54 + index * 7);
        }
        TestKey made;
        crypto_sign_seed_keypair(made.publicKey.data(), made.secretKey.data(), seed.data());
        return made;
    }();
    return key;
}

std::string TestKey::sign(std::string_view bytes) const {
    UpdateSignature signature{};
    // Makes a detached signature over exactly the given bytes with the secret key; the length
    // output is not needed, and the base64 text is what the programs take as an argument.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secretKey.data());
    return encodeBase64(signature);
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = "/tmp/update-verifier-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    m_path = pattern;
    // mkdtemp creates the folder with mode 0700; widening it to 0755 lets programs run under
    // another user id enter it.
    chmod(m_path.c_str(), 0755);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    // Records which ancestor folders are missing before creating them, so only those new folders
    // get mode 0755 and existing ones keep theirs.
    std::vector<std::filesystem::path> created;
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
         !folder.empty() && !std::filesystem::exists(folder); folder = folder.parent_path()) {
        created.push_back(folder);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const std::filesystem::path& folder : created) {
        chmod(folder.c_str(), 0755);
    }
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << contents;
        ASSERT_TRUE(stream.good()) << path;
    }
    // The final chmod sets the exact mode whatever the umask; ASSERT here returns from writeFile
    // at the first failure.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload makes a missing folder yield an empty list instead of throwing;
    // sorting keeps comparisons stable.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input,
                         std::optional<uid_t> asUser, std::chrono::milliseconds timeout) {
    std::vector<std::string> words;
    if (asUser) {
        const std::string id = std::to_string(*asUser);
        // setpriv sets real and effective user and group ids and drops supplementary groups before
        // running the program.
        words = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    // posix_spawn needs a null-terminated array; the pointers point into words, which is not
    // changed again before the spawn.
    pointers.push_back(nullptr);

    ProgramResult result;
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Both pipe ends are close-on-exec, but dup2 onto descriptor 2 clears that flag on the copy,
    // so the child keeps only its standard error end.
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, words.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of stream after the child
    // exits.
    close(errors[1]);
    if (spawned != 0) {
        close(errors[0]);
        ADD_FAILURE() << "could not start " << words.front() << ": " << std::strerror(spawned);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd watched{errors[0], POLLIN, 0};
        // A timeout or interrupted poll loops back to recompute the time left, so the deadline is
        // checked again.
        if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(errors[0], buffer, sizeof buffer);
        if (count <= 0) {
            // Zero means every writer closed standard error; a read error also ends collection.
            break;
        }
        result.standardError.append(buffer, static_cast<std::size_t>(count));
    }
    close(errors[0]);
    if (timedOut) {
        ADD_FAILURE() << words.front() << " did not end within " << timeout.count() << " ms";
        // The child is killed before waitpid, so a hung program cannot block the test forever.
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The status is set only for a normal exit within the deadline; a timed-out or signalled child
    // keeps ProgramResult's default.
    if (!timedOut && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

} // namespace verifiertest
