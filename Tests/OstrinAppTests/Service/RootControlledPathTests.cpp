// Which paths no one but root can redirect, on real files: the tests run as root and hand files to
// the unprivileged account where a row needs it.
#include "Service/RootControlledPath.h"
#include "Service/SystemServiceProbes.h"
#include "ServiceTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servicetest {
namespace {

// One row of the table: a label, a builder that lays out files in a fresh folder and returns the
// path to check, and the verdict isRootControlledPath must give for that path.
struct ChainCase {
    // Printed beside the path when the row fails, so the failing case can be told apart from the
    // others.
    const char* shows;
    // Builds the files in the folder and returns the path to check.
    std::function<std::string(const TemporaryFolder&)> prepare;
    // The expected result of isRootControlledPath for the path that prepare returns.
    bool rootControlled;
};

// F/safe/installer: a root-owned file, mode 0755, in a root-owned folder, mode 0755.
std::string safeInstaller(const TemporaryFolder& folder) {
    // writeFile creates "safe" with mode 0755, and the process is root, so both the file and the
    // folder are root-owned. The TemporaryFolder under /tmp makes up the rest of the chain.
    const std::string path = folder.file("safe/installer");
    writeFile(path, "#!/bin/bash\n", 0755);
    return path;
}

// Creates the folder if needed, then sets its owner and mode. On a folder that already exists
// (such as "safe" after safeInstaller), create_directories does nothing and only the owner and
// mode change. A failed ASSERT returns from this helper only, and the row still runs.
void makeFolder(const std::string& path, mode_t mode, uid_t owner = 0) {
    std::filesystem::create_directories(path);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// lchown changes the link itself and not its target, so a row can give the link and the thing it
// names different owners. create_symlink throws if the path already exists.
void makeLink(const std::string& target, const std::string& path, uid_t owner = 0) {
    std::filesystem::create_symlink(target, path);
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// Runs every row as root, because rows hand files and links to the nobody account.
TEST(RootControlledPath, AcceptsOnlyWhatNoAccountButRootCanRedirect) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "handing files to another account needs root";
    }
    const std::vector<ChainCase> cases = {
        {"a root-owned file in root-owned folders (through the sticky /tmp)", safeInstaller, true},
        {"the file belongs to another account",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // The file keeps mode 0755; only its owner changes to the unprivileged account.
             chown(path.c_str(), nobody, nobody);
             return path;
         },
         false},
        {"the file is writable by its group",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // Adds write permission for the group (0755 becomes 0775) to an otherwise safe file.
             chmod(path.c_str(), 0775);
             return path;
         },
         false},
        {"the file is writable by others",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // Adds write permission for others (0755 becomes 0757) to an otherwise safe file.
             chmod(path.c_str(), 0757);
             return path;
         },
         false},
        {"a folder on the way belongs to another account",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // The folder keeps mode 0755 but now belongs to nobody, who could swap the installer
             // inside it.
             makeFolder(folder.file("safe"), 0755, nobody);
             return path;
         },
         false},
        {"a folder on the way is writable by its group",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // Still root-owned, but the group can write the folder and so can replace entries in
             // it.
             makeFolder(folder.file("safe"), 0775);
             return path;
         },
         false},
        {"a root-owned sticky folder on the way",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // Same shape as /tmp: anyone may add entries, but the sticky bit keeps them from
             // replacing root's installer, so the row passes.
             makeFolder(folder.file("safe"), 01777);
             return path;
         },
         true},
        {"a sticky folder of another account on the way",
         [](const TemporaryFolder& folder) {
             const std::string path = safeInstaller(folder);
             // The sticky bit does not hold back the folder's own owner, so nobody can still
             // replace the installer.
             makeFolder(folder.file("safe"), 01777, nobody);
             return path;
         },
         false},
        {"a root-owned link to a safe file",
         [](const TemporaryFolder& folder) {
             safeInstaller(folder);
             // A relative target is resolved from the link's own folder, so "safe/installer" names
             // the safe file.
             makeLink("safe/installer", folder.file("link"));
             return folder.file("link");
         },
         true},
        {"a root-owned link to a file in a folder that others can write",
         [](const TemporaryFolder& folder) {
             // writeFile creates "open" with mode 0755 first, and the next line opens it to
             // everyone. The file itself stays root-owned and 0755, so only the folder makes the
             // path unsafe.
             writeFile(folder.file("open/installer"), "#!/bin/bash\n", 0755);
             makeFolder(folder.file("open"), 0777);
             makeLink(folder.file("open/installer"), folder.file("link"));
             return folder.file("link");
         },
         false},
        {"a link that another account owns, in a root-owned sticky folder",
         [](const TemporaryFolder& folder) {
             // The sticky folder is root-owned, but the link's owner may remove and replace that
             // link.
             safeInstaller(folder);
             makeFolder(folder.file("shared"), 01777);
             makeLink(folder.file("safe/installer"), folder.file("shared/link"), nobody);
             return folder.file("shared/link");
         },
         false},
        {"a safe folder named through a link that lies in a folder others can write",
         [](const TemporaryFolder& folder) {
             // The link open/inner is root-owned and points at the safe folder, but it sits in a
             // folder anyone can write, so anyone could swap it. The outer link reaches the
             // installer only through it.
             safeInstaller(folder);
             makeFolder(folder.file("open"), 0777);
             makeLink(folder.file("safe"), folder.file("open/inner"));
             makeLink("open/inner/installer", folder.file("link"));
             return folder.file("link");
         },
         false},
        {"a folder named by a root-owned link to a safe folder",
         [](const TemporaryFolder& folder) {
             safeInstaller(folder);
             // A root-owned link in the root-owned test folder stands for "safe" in the middle of
             // the checked path.
             makeLink("safe", folder.file("alias"));
             return folder.file("alias/installer");
         },
         true},
        {"dot-dot in the path",
         [](const TemporaryFolder& folder) {
             safeInstaller(folder);
             // Both "." and ".." lead back to safe/installer, so the row expects the same verdict
             // as the plain safe file.
             return folder.file("safe/../safe/./installer");
         },
         true},
        {"a link that leads to itself",
         [](const TemporaryFolder& folder) {
             // The link names itself, so following it never reaches a file.
             makeLink("loop", folder.file("loop"));
             return folder.file("loop");
         },
         false},
        {"no file", [](const TemporaryFolder& folder) { return folder.file("safe/installer"); }, false},
        {"a relative path",
         [](const TemporaryFolder& folder) {
             safeInstaller(folder);
             // relative_path drops the leading "/", for example
             // "/tmp/midi-service-test.abc123/safe/installer" becomes
             // "tmp/midi-service-test.abc123/safe/installer". The row expects that form to be
             // refused even though the file is safe.
             return std::filesystem::path(folder.file("safe/installer")).relative_path().string();
         },
         false},
    };
    // One set of probes serves every row.
    const SystemServiceProbes probes;
    for (const ChainCase& row : cases) {
        // Each row gets its own folder, removed at the end of the iteration, so no row sees
        // another's files.
        const TemporaryFolder folder;
        const std::string path = row.prepare(folder);
        // On failure the label and the path it produced are printed.
        EXPECT_EQ(isRootControlledPath(path, probes), row.rootControlled) << row.shows << ": " << path;
    }
}

} // namespace
} // namespace servicetest
