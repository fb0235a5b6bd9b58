// The files the build configures for the MIDI service agree with the layout the manager uses, and
// the install rules lay them out as root expects them.
#include "Service/MIDIServiceLayout.h"
#include "ServiceTestSupport.h"

#include <QXmlStreamReader>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace servicetest {
namespace {

// The configured copy of a packaging file, taken from the output folder that the build passes in
// as MIDI_SERVICE_PACKAGING_OUTPUT_DIR.
std::string packaged(const std::string& name) {
    return std::string(MIDI_SERVICE_PACKAGING_OUTPUT_DIR) + "/" + name;
}

// The unit's file name alone, taken from the installed unit path, which is also the name the build
// gives its configured copy.
std::string unitName() {
    return std::filesystem::path(MIDIServiceLayout::installed().unitPath).filename().string();
}

// Every "key=value" line of the unit, by key, in order.
std::multimap<std::string, std::string> unitSettings() {
    // A missing unit file reads as empty, so every key then looks absent instead of stopping the
    // test.
    std::multimap<std::string, std::string> settings;
    std::istringstream lines(readFile(packaged(unitName())).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        // Comment lines are skipped, and section headers such as "[Service]" have no '=' and drop
        // out. Splitting at the first '=' keeps later ones in the value, so
        // "Environment=OSTREL_LEGACY_PROJECT=/opt" gives the key "Environment" and the value
        // "OSTREL_LEGACY_PROJECT=/opt".
        if (!line.starts_with('#') && equals != std::string::npos) {
            // A multimap keeps repeated keys, each new one after the earlier ones with that key,
            // so file order survives for keys such as DeviceAllow.
            settings.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return settings;
}

// Every value of the key in file order; a key that is absent gives an empty list.
std::vector<std::string> valuesOf(const std::multimap<std::string, std::string>& settings,
                                  const std::string& key) {
    std::vector<std::string> values;
    const auto [begin, end] = settings.equal_range(key);
    for (auto setting = begin; setting != end; ++setting) {
        values.push_back(setting->second);
    }
    return values;
}

// Reads the policy file element by element and collects the action ids, every annotation and the
// three default authorisations, then compares them as a whole.
TEST(ServicePackaging, PolkitActionLetsPkexecRunTheInstallerTheManagerPassesAfterAnAdministratorPassword) {
    const std::optional<std::string> policy =
        readFile(packaged("org.pedalforge.quenvale.midi.manage.policy"));
    ASSERT_TRUE(policy);
    QXmlStreamReader reader(QByteArray::fromStdString(*policy));
    std::map<std::string, std::string> values;
    std::vector<std::string> actions;
    std::string annotation;
    while (!reader.atEnd()) {
        // Only start elements carry what is checked; text, end tags and the rest are passed over.
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const std::string name = reader.name().toString().toStdString();
        if (name == "action") {
            actions.push_back(reader.attributes().value("id").toString().toStdString());
        } else if (name == "annotate") {
            annotation = reader.attributes().value("key").toString().toStdString();
            // readElementText leaves the reader at the matching end tag, so the loop goes on after
            // this element.
            values[annotation] = reader.readElementText().toStdString();
        } else if (name == "allow_any" || name == "allow_inactive" || name == "allow_active") {
            values[name] = reader.readElementText().toStdString();
        }
    }
    // A malformed file would end the loop early and leave the collected values incomplete.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The policy must declare exactly one action, with this id.
    EXPECT_EQ(actions, std::vector<std::string>{"org.pedalforge.quenvale.midi.manage"});
    // The whole map must be equal, so an extra annotation or a different default also fails. The
    // exec.path value must be the installed installer, the one program that this action lets
    // pkexec run.
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"allow_any", "auth_admin"},
                          {"allow_inactive", "auth_admin"},
                          {"allow_active", "auth_admin"},
                          {"org.freedesktop.policykit.exec.path", MIDIServiceLayout::installed().installer},
                      }));
}

TEST(ServicePackaging, UnitStartsTheInstalledServiceInManagedModeWithWhatItNeeds) {
    const MIDIServiceLayout layout = MIDIServiceLayout::installed();
    // Three parent_path calls climb from the executable to the prefix. For example
    // "/opt/tambrook/libexec/tambrook-midi/<name>" gives "/opt/tambrook", and the expected
    // Environment line then names "/opt".
    const std::filesystem::path prefix =
        std::filesystem::path(layout.bundleExecutable).parent_path().parent_path().parent_path();
    const auto settings = unitSettings();
    // Each key is paired with the full list of its values in file order. An empty list, as for
    // ProtectProc, requires the key to be absent.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"ExecStart", {layout.installedStartScript}},
        {"Environment", {"OSTREL_LEGACY_PROJECT=" + prefix.parent_path().string()}},
        {"Restart", {"on-failure"}},
        {"RestartSec", {"1"}},
        {"StartLimitIntervalSec", {"0"}},
        // The socket in /tmp must be the one the application reaches, the lock lives in /run.
        {"PrivateTmp", {"no"}},
        {"ReadWritePaths", {"/tmp /run"}},
        {"DevicePolicy", {"closed"}},
        {"DeviceAllow", {"char-usb_device rw", "/dev/snd/seq rw"}},
        // libusb hears of plugged devices on a netlink socket.
        {"RestrictAddressFamilies", {"AF_UNIX AF_NETLINK"}},
        // The managed start reads the executables of other processes.
        {"ProtectProc", {}},
        {"WantedBy", {"multi-user.target"}},
    };
    for (const auto& [key, values] : expected) {
        // Both the values and their count must match, so a repeated key with a surplus line fails
        // too.
        EXPECT_EQ(valuesOf(settings, key), values) << key;
    }

    const std::string startScript = readFile(packaged("start-midi.sh")).value_or("");
    // The configured start script must be a bash script.
    EXPECT_TRUE(startScript.starts_with("#!/bin/bash\n"));
    // The "\n" on both sides requires a whole line: exec of the single-quoted installed path with
    // --managed, and not on the first line.
    EXPECT_NE(startScript.find("\nexec '" + layout.installedExecutable + "' --managed\n"), std::string::npos)
        << startScript;
}

// A file the install must produce, named by its absolute path under the prefix, together with its
// exact permission bits.
struct InstalledFile {
    std::string path;
    mode_t mode;
};

TEST(ServicePackaging, InstallLaysOutTheServiceFilesRootOwnedWithThePolkitActionInItsSystemFolder) {
    // When root runs the install, the files come out owned by root, which is what the checks below
    // require.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a root-owned layout needs root";
    }
    const TemporaryFolder staging;
    // cmake --install puts every file under DESTDIR plus its absolute path, so the staged tree
    // mirrors the real one.
    const ProgramResult result =
        runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE, "--install",
                    MIDI_SERVICE_BUILD_DIR, "--component", "MIDIService"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const MIDIServiceLayout layout = MIDIServiceLayout::installed();
    // Every file of the MIDIService component with its expected mode, including the unit installed
    // beside the bundled executable.
    const std::vector<InstalledFile> files = {
        {layout.bundleExecutable, 0755},
        {layout.bundleStartScript, 0755},
        {layout.installer, 0755},
        {std::filesystem::path(layout.bundleExecutable).parent_path().string() + "/" + unitName(), 0644},
        {"/usr/share/polkit-1/actions/org.pedalforge.quenvale.midi.manage.policy", 0644},
    };
    for (const InstalledFile& file : files) {
        struct stat status {};
        const std::string path = staging.path() + file.path;
        // lstat does not follow links, so the S_ISREG check below also refuses a symlink in place
        // of a file.
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
        // The 07777 mask also takes in setuid, setgid and sticky bits, which must all be clear.
        EXPECT_EQ(status.st_mode & 07777, file.mode) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
             folder.string().size() > staging.path().size(); folder = folder.parent_path()) {
            struct stat folderStatus {};
            ASSERT_EQ(stat(folder.c_str(), &folderStatus), 0) << folder;
            // Every folder above an installed file, up to the staging root, must be exactly 0755.
            EXPECT_EQ(folderStatus.st_mode & 07777, 0755u) << folder;
        }
    }
    const std::string installer = readFile(staging.path() + layout.installer).value_or("");
    // The installed installer must match the configured script byte for byte. A missing configured
    // file reads as nullopt and cannot match.
    EXPECT_EQ(installer, readFile(packaged("manage-midi-service.sh")));
}

// Runs as any account: this only computes paths and checks them against the installed layout.
TEST(ServicePackaging, TheInstalledProgramFindsTheInstalledCopiesAndTheInstallerThatRootRuns) {
    const MIDIServiceLayout installed = MIDIServiceLayout::installed();
    for (const std::string& folder :
         {std::string(TAMBROOK_INSTALL_PREFIX) + "/bin", std::string(TAMBROOK_INSTALL_PREFIX) + "/bin/"}) {
        const MIDIServiceLayout found = MIDIServiceLayout::forProgramFolder(folder);
        EXPECT_EQ(found.bundleExecutable, installed.bundleExecutable) << folder;
        EXPECT_EQ(found.bundleStartScript, installed.bundleStartScript) << folder;
        // For the installed program, the installer in the bundle is the same file that root runs.
        EXPECT_EQ(found.bundleInstaller, installed.installer) << folder;
        EXPECT_EQ(found.installer, installed.installer) << folder;
    }
}

// Needs no root. The install must stop before it writes anything, so the staging folder stays
// empty.
TEST(ServicePackaging, InstallRefusesAPrefixOtherThanTheOneTheFilesName) {
    const TemporaryFolder staging;
    const ProgramResult result =
        runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE, "--install",
                    MIDI_SERVICE_BUILD_DIR, "--component", "MIDIService", "--prefix", "/opt/elsewhere"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.standardError.find("This build was configured for the prefix"), std::string::npos)
        << result.standardError;
    // Proves nothing was written before the prefix check refused.
    EXPECT_TRUE(std::filesystem::is_empty(staging.path()));
}

TEST(ServicePackaging, ConfigureRefusesAPrefixThatTheUnitCannotHold) {
    // A relative prefix given without a type is made absolute by CMake itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=/opt/tambrook midi", "has characters other than"},
        {"=/opt/tambrook'midi", "has characters other than"},
        {"=/opt/%h", "has characters other than"},
        {":STRING=opt/tambrook", "must be an absolute path"},
    };
    for (const auto& [prefix, text] : cases) {
        // A fresh build folder for each case, so one failed configure cannot leave a cache behind
        // for the next.
        const TemporaryFolder build;
        const ProgramResult result =
            runProgram({MIDI_SERVICE_CMAKE, "-S", MIDI_SERVICE_SOURCE_ROOT, "-B", build.path(), "-G",
                        MIDI_SERVICE_CMAKE_GENERATOR, "-DCMAKE_INSTALL_PREFIX" + prefix});
        // Configure must fail with a message naming the problem, which is matched as plain text in
        // standard error.
        EXPECT_NE(result.exitStatus, 0) << prefix;
        EXPECT_NE(result.standardError.find(text), std::string::npos)
            << prefix << ": " << result.standardError;
    }
}

} // namespace
} // namespace servicetest
