// The installer run through a stand-in for pkexec that records what it was given and answers as the
// test says.
#include "Service/SystemServiceProbes.h"
#include "UpdateTestSupport.h"
#include "Updates/PkexecUpdateInstaller.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace updatetest {
namespace {

struct StandIn {
    // The fake pkexec writes each argument on its own line to "arguments" and copies standard
    // input to "input". It sends "message" to standard error and exits with the number in
    // "status", or 0 when that file is absent.
    StandIn() {
        writeFile(installer, "#!/bin/bash\nexit 0\n", 0755);
        // Reads its standard input only when told, and ends with the status and message it is given.
        servicetest::writeScript(pkexec,
                                 "printf '%s\\n' \"$@\" > '" + folder.file("arguments") +
                                     "'\n"
                                     "if [ ! -e '" +
                                     folder.file("no-read") + "' ]; then cat > '" + folder.file("input") +
                                     "'; fi\n"
                                     "if [ -e '" +
                                     folder.file("message") + "' ]; then cat '" + folder.file("message") +
                                     "' >&2; fi\n"
                                     "exit $(cat '" +
                                     folder.file("status") + "' 2>/dev/null || echo 0)\n");
    }

    // The status file is always written, but the message file only when the text is non-empty, so
    // an empty message leaves standard error silent.
    void answer(int status, const std::string& message = "") const {
        writeFile(folder.file("status"), std::to_string(status));
        if (!message.empty()) {
            writeFile(folder.file("message"), message);
        }
    }

    PkexecUpdateInstaller make() const {
        // The paths point the installer at the fake pkexec and script instead of the system ones.
        return PkexecUpdateInstaller(pkexec, installer, std::make_shared<SystemServiceProbes>());
    }

    // The folder is declared before pkexec and installer because members are initialised in
    // declaration order, and both paths come from folder.file().
    TemporaryFolder folder;
    std::string pkexec = folder.file("bin/pkexec");
    std::string installer = folder.file("libexec/tambrook-midi/install-update.sh");
};

// The span views the string's bytes without copying, so the string must outlive it.
std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(PkexecUpdateInstaller, HandsTheInstallerTheBuildTheSignatureAndThePackageOnItsInput) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    const StandIn standIn;
    const std::string package(3'000'000, 'k'); // more than a pipe holds at once
    const UpdateInstallation result = standIn.make().install("52", "c2lnbmF0dXJl", bytesOf(package));
    EXPECT_EQ(result.outcome, UpdateInstallation::Outcome::installed) << result.message;
    // The expected order is installer path, then build, then signature. The package travels only
    // on standard input.
    EXPECT_EQ(readFile(standIn.folder.file("arguments")), standIn.installer + "\n52\nc2lnbmF0dXJl\n");
    EXPECT_EQ(readFile(standIn.folder.file("input")), package);
}

TEST(PkexecUpdateInstaller, TellsTheCancelAndTheFailuresApart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    struct Case {
        const char* shows;
        int status;
        std::string message;
        bool reads;
        UpdateInstallation expected;
    };
    // The rows show status 126 giving cancelled with no message. Other statuses give failed with
    // the standard error text minus its final newline, or a sentence naming the status when there
    // is no text.
    const std::vector<Case> cases = {
        {"the password prompt dismissed", 126, "", true, {UpdateInstallation::Outcome::cancelled, ""}},
        {"not authorised",
         127,
         "Error executing command as another user: Not authorized\n",
         true,
         {UpdateInstallation::Outcome::failed, "Error executing command as another user: Not authorized"}},
        {"a refusal of the root side",
         1,
         "The update package is not tambrook-midi.\n",
         true,
         {UpdateInstallation::Outcome::failed, "The update package is not tambrook-midi."}},
        {"a failure without a message",
         3,
         "",
         true,
         {UpdateInstallation::Outcome::failed, "The update installer ended with status 3."}},
        {"an installer that reads nothing",
         1,
         "Usage: install-update.sh BUILD SIGNATURE < PACKAGE\n",
         false,
         {UpdateInstallation::Outcome::failed, "Usage: install-update.sh BUILD SIGNATURE < PACKAGE"}},
    };
    // The package is larger than a pipe holds, so the writes wait until the child reads.
    const std::string package(4'000'000, 'p');
    for (const Case& row : cases) {
        const StandIn standIn;
        standIn.answer(row.status, row.message);
        // Without reading, the fake exits while most of the package is still unwritten. install
        // must still return the child's message rather than fail on the closed pipe.
        if (!row.reads) {
            writeFile(standIn.folder.file("no-read"), "");
        }
        const UpdateInstallation result = standIn.make().install("52", "c2ln", bytesOf(package));
        EXPECT_EQ(result.outcome, row.expected.outcome) << row.shows;
        EXPECT_EQ(result.message, row.expected.message) << row.shows;
    }
}

// This test needs no root, because both refusals happen before pkexec starts, which the missing
// "arguments" file shows.
TEST(PkexecUpdateInstaller, RunsNoInstallerThatIsMissingOrThatAnotherAccountCouldChange) {
    const StandIn missing;
    std::filesystem::remove(missing.installer);
    EXPECT_EQ(missing.make().install("52", "c2ln", bytesOf("p")).message,
              PkexecUpdateInstaller::missingInstallerMessage);
    EXPECT_FALSE(readFile(missing.folder.file("arguments")));

    const StandIn untrusted;
    // Mode 0777 lets any account write to the installer, so install must refuse to run it.
    chmod(untrusted.installer.c_str(), 0777);
    const UpdateInstallation result = untrusted.make().install("52", "c2ln", bytesOf("p"));
    EXPECT_EQ(result.outcome, UpdateInstallation::Outcome::failed);
    EXPECT_EQ(result.message, PkexecUpdateInstaller::untrustedInstallerMessage);
    EXPECT_FALSE(readFile(untrusted.folder.file("arguments")));
}

} // namespace
} // namespace updatetest
