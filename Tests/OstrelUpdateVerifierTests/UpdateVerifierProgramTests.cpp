/*
 * Tests the verifier two ways and compares exit status and exact error text: runUpdateVerifier
 * called in process with a package file descriptor, a chosen key text and a size limit, and the
 * built verifier programs run as child processes.
 */
#include "UpdateVerifierProgram.h"
#include "VerifierTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace verifiertest {
namespace {

struct Verdict {
    int status;
    std::string errors;
};

// Writes the package to a temporary file and passes its open descriptor as the input; limit
// defaults to 1000 bytes, and the folder is removed only after the descriptor is closed.
Verdict verify(const std::vector<std::string>& arguments, const std::string& package,
               std::string_view key = TEST_UPDATE_PUBLIC_KEY, std::uint64_t limit = 1000) {
    const TemporaryFolder folder;
    writeFile(folder.file("package"), package);
    const int input = open(folder.file("package").c_str(), O_RDONLY | O_CLOEXEC);
    std::ostringstream errors;
    const int status = runUpdateVerifier(arguments, input, errors, key, limit);
    close(input);
    return {status, errors.str()};
}

TEST(UpdateVerifierProgram, AcceptsOnlyThePackageTheCompiledKeySigned) {
    // Exactly at verify's 1000-byte limit, so one extra byte in the over-limit row crosses it, and
    // that row fails on size even though its signature matches its package.
    const std::string package(1000, 'p');
    const std::string signature = TestKey::compiledIn().sign(package);
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        std::string package;
        std::string key;
        int status;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"the signed package", {signature}, package, TEST_UPDATE_PUBLIC_KEY, 0, ""},
        {"a changed package",
         {signature},
         "q" + package.substr(1),
         TEST_UPDATE_PUBLIC_KEY,
         1,
         "The update package does not carry a valid signature of this build's key.\n"},
        {"a shorter package",
         {signature},
         package.substr(1),
         TEST_UPDATE_PUBLIC_KEY,
         1,
         "The update package does not carry a valid signature of this build's key.\n"},
        {"a package over the limit",
         {TestKey::compiledIn().sign(package + "x")},
         package + "x",
         TEST_UPDATE_PUBLIC_KEY,
         1,
         "The update package is larger than 1000 bytes.\n"},
        {"a build without a key",
         {signature},
         package,
         "",
         1,
         "Updates are not configured for this build.\n"},
        {"a key that is not canonical",
         {signature},
         package,
         std::string(TEST_UPDATE_PUBLIC_KEY).substr(0, 42) + "h=",
         1,
         "The update key of this build is not a valid public key.\n"},
        {"a signature of the wrong length",
         {signature.substr(0, 84) + "=="},
         package,
         TEST_UPDATE_PUBLIC_KEY,
         1,
         "The update signature is not the base64 text of a 64-byte signature.\n"},
        {"no signature",
         {},
         package,
         TEST_UPDATE_PUBLIC_KEY,
         1,
         "Usage: tambrook-update-verifier SIGNATURE < PACKAGE\n"},
        {"two signatures",
         {signature, signature},
         package,
         TEST_UPDATE_PUBLIC_KEY,
         1,
         "Usage: tambrook-update-verifier SIGNATURE < PACKAGE\n"},
    };
    // Each call to verify makes its own file and descriptor, so one row's input cannot reach the
    // next.
    for (const Case& row : cases) {
        const Verdict run = verify(row.arguments, row.package, row.key);
        EXPECT_EQ(run.status, row.status) << row.shows;
        EXPECT_EQ(run.errors, row.errors) << row.shows;
    }
}

// The test-key verifier must accept a signature made with TestKey, while the verifier built with
// this build's key must reject it with status 1.
TEST(UpdateVerifierProgram, ProgramsCarryTheKeyOfTheirBuild) {
    const TemporaryFolder folder;
    const std::string package = "a package";
    writeFile(folder.file("package"), package);
    const std::string signature = TestKey::compiledIn().sign(package);

    ProgramResult result = runProgram({TEST_KEY_VERIFIER, signature}, folder.file("package"));
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");

    result = runProgram({BUILD_VERIFIER, signature}, folder.file("package"));
    EXPECT_EQ(result.exitStatus, 1);
    // The exact message is fixed only for a build without an update key; otherwise only the status
    // is checked.
    if (!BUILD_HAS_UPDATE_KEY) {
        EXPECT_EQ(result.standardError, "Updates are not configured for this build.\n");
    }
}

} // namespace
} // namespace verifiertest
