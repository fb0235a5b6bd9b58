// The update installer, its polkit action and the verifier are installed where the application runs
// them from, owned by root.
#include "UpdateTestSupport.h"
#include "Updates/PkexecUpdateInstaller.h"

#include <QXmlStreamReader>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updatetest {
namespace {

// Files produced by the build for packaging sit in one output folder fixed at compile time.
std::string packaged(const std::string& name) {
    return std::string(MIDI_SERVICE_PACKAGING_OUTPUT_DIR) + "/" + name;
}

// Collects every action id, plus the text of each annotate element (keyed by its key attribute)
// and of each allow element.
TEST(UpdatePackaging, PolkitActionLetsPkexecRunOnlyTheInstallerTheApplicationRuns) {
    const std::optional<std::string> policy =
        readFile(packaged("org.pedalforge.quenvale.midi.update.policy"));
    ASSERT_TRUE(policy);
    QXmlStreamReader reader(QByteArray::fromStdString(*policy));
    std::vector<std::string> actions;
    std::map<std::string, std::string> values;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const std::string name = reader.name().toString().toStdString();
        if (name == "action") {
            actions.push_back(reader.attributes().value("id").toString().toStdString());
        } else if (name == "annotate") {
            const std::string key = reader.attributes().value("key").toString().toStdString();
            // readElementText consumes up to the matching end element, so the loop goes on after
            // it.
            values[key] = reader.readElementText().toStdString();
        } else if (name == "allow_any" || name == "allow_inactive" || name == "allow_active") {
            values[name] = reader.readElementText().toStdString();
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(actions, std::vector<std::string>{"org.pedalforge.quenvale.midi.update"});
    // Comparing whole maps means no other annotation or allow element may appear. All three allow
    // levels must ask for admin authentication, and the exec path must be the exact installer path
    // the application runs.
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"allow_any", "auth_admin"},
                          {"allow_inactive", "auth_admin"},
                          {"allow_active", "auth_admin"},
                          {"org.freedesktop.policykit.exec.path", PkexecUpdateInstaller().installer()},
                      }));
}

TEST(UpdatePackaging, InstallLaysOutTheInstallerAndTheVerifierRootOwnedBesideEachOther) {
    // Root ownership can only come from an install run as root, so other users skip.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a root-owned layout needs root";
    }
    const TemporaryFolder staging;
    // Installs only the Updates component into the staging folder through DESTDIR, so each file
    // lands at the staging path plus its absolute path.
    const servicetest::ProgramResult result =
        servicetest::runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE, "--install",
                                 MIDI_SERVICE_BUILD_DIR, "--component", "Updates"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string installer = PkexecUpdateInstaller().installer();
    // The verifier is expected in the same folder as the installer.
    const std::string libexec = std::filesystem::path(installer).parent_path().string();
    const std::vector<std::pair<std::string, mode_t>> files = {
        {installer, 0755},
        {libexec + "/tambrook-update-verifier", 0755},
        {"/usr/share/polkit-1/actions/org.pedalforge.quenvale.midi.update.policy", 0644},
    };
    for (const auto& [file, mode] : files) {
        struct stat status {};
        const std::string path = staging.path() + file;
        // lstat does not follow links, so a symlink fails the S_ISREG check instead of passing
        // through to its target.
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
        // Masking with 07777 keeps the setuid, setgid and sticky bits, so for example 04755 would
        // not match 0755.
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
    }
    // A missing file reads as empty and fails the comparisons below, rather than stopping the
    // test.
    const std::string script = readFile(staging.path() + installer).value_or("");
    EXPECT_EQ(script, readFile(packaged("install-update.sh")));
    // The installed script must name the verifier by its absolute installed path and the build's
    // Debian architecture, each as a readonly single-quoted assignment.
    EXPECT_NE(script.find("readonly verifier='" + libexec + "/tambrook-update-verifier'\n"),
              std::string::npos);
    EXPECT_NE(script.find("readonly architecture='" + std::string(debianArchitecture()) + "'\n"),
              std::string::npos);
}

} // namespace
} // namespace updatetest
