// The root-side update installer, configured with temporary folders, the test-key verifier and
// stand-ins for apt-get and dpkg, run as root the way pkexec runs it.
#include "VerifierTestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace verifiertest {
namespace {

// Written into the installer as its package size limit; the over-limit row appends this many bytes
// to a package that already holds 5000 payload bytes, so that package exceeds it.
constexpr std::uint64_t sizeLimit = 100'000;

// A stand-in package: the control fields dpkg would read, then some payload.
std::string packageWith(const std::string& name, const std::string& architecture,
                        const std::string& version) {
    // Each field is a "Name: value" line, the form the dpkg script's --field branch extracts with
    // sed; the 5000 'x' bytes come after the fields, so changing the last byte alters payload
    // only.
    return "Package: " + name + "\nArchitecture: " + architecture + "\nVersion: " + version + "\n" +
           std::string(5000, 'x');
}

// Builds a separate installation tree in its own temporary folder: the test-key verifier, a work
// folder, scripts named apt-get and dpkg, and the installer template with every setting filled in.
struct Installer {
    Installer() {
        // value() throws if the verifier binary cannot be read, so the test fails at once;
        // writeFile also creates the missing parent folders with mode 0755.
        writeFile(verifier, readFile(TEST_KEY_VERIFIER).value(), 0755);
        std::filesystem::create_directories(work);
        // Set explicitly because create_directories applies the umask; the baseline must not be
        // writable by others, since one refusal row makes it 0777 and expects the installer to
        // stop.
        chmod(work.c_str(), 0755);
        // Logs its arguments, keeps a copy of the package and who owns it and its folder, and fails
        // when told.
        writeFile(aptGet,
                  "#!/bin/bash\n"
                  "printf '%s\\n' \"$*\" >> '" +
                      folder.file("apt-get.log") +
                      "'\n"
                      "cp -- \"$3\" '" +
                      folder.file("installed.deb") +
                      "'\n"
                      "stat -c '%u %a' -- \"$3\" \"$(dirname -- \"$3\")\" > '" +
                      folder.file("installed.owners") +
                      "'\n"
                      "if [ -e '" +
                      folder.file("apt-get.fails") +
                      "' ]; then\n"
                      "  echo 'E: Unmet dependencies.' >&2\n  exit 100\nfi\n",
                  0755);
        // --field FILE NAME prints the value after "NAME: " in the package, --status prints the
        // installed-status file or fails when it is absent, --compare-versions hands over to the
        // system dpkg, and any other use exits 2.
        writeFile(dpkg,
                  "#!/bin/bash\n"
                  "case $1 in\n"
                  "--field) sed -n \"s/^$3: //p\" \"$2\" ;;\n"
                  "--status) if [ -e '" +
                      folder.file("installed-status") + "' ]; then cat '" + folder.file("installed-status") +
                      "'; else echo \"dpkg-query: package '$2' is not installed\" >&2; exit 1; fi ;;\n"
                      "--compare-versions) exec /usr/bin/dpkg \"$@\" ;;\n"
                      "*) exit 2 ;;\n"
                      "esac\n",
                  0755);
        // Build 52 is newer than this, while the older and equal rows sign 1.0.0-50 and 1.0.0-51
        // to reach the version check.
        setInstalledVersion("1.0.0-51");

        std::string script = readFile(INSTALL_UPDATE_TEMPLATE).value();
        const std::vector<std::pair<std::string, std::string>> values = {
            {"@TAMBROOK_UPDATE_VERIFIER@", verifier},
            {"@TAMBROOK_UPDATE_WORK_PARENT@", work},
            {"@TAMBROOK_UPDATE_PACKAGE_LIMIT@", std::to_string(sizeLimit)},
            {"@TAMBROOK_APT_GET@", aptGet},
            {"@TAMBROOK_DPKG@", dpkg},
            {"@TAMBROOK_DEBIAN_PACKAGE_NAME@", "tambrook-midi"},
            {"@TAMBROOK_DEBIAN_ARCHITECTURE@", "amd64"},
        };
        for (const auto& [placeholder, value] : values) {
            // Each pass searches from the start again and replaces one occurrence, so every copy
            // of a placeholder is replaced before the next placeholder is handled.
            for (std::size_t at; (at = script.find(placeholder)) != std::string::npos;) {
                script.replace(at, placeholder.size(), value);
            }
        }
        // Any @NAME@ still present means the template uses a setting this fixture does not supply;
        // EXPECT rather than ASSERT, so the installer is still written and run.
        EXPECT_FALSE(std::regex_search(script, std::regex("@[A-Z_]+@"))) << "a setting left unconfigured";
        writeFile(installer, script, 0755);
    }

    // The dpkg script's --status branch prints this file, so the installer sees this version as
    // installed.
    void setInstalledVersion(const std::string& version) const {
        writeFile(folder.file("installed-status"),
                  "Package: tambrook-midi\nStatus: install ok installed\nVersion: " + version + "\n");
    }

    // The package goes to a file that runProgram opens as the child's standard input; asUser, when
    // set, runs the installer through setpriv under that user id.
    ProgramResult run(const std::vector<std::string>& arguments, const std::string& package,
                      std::optional<uid_t> asUser = std::nullopt) const {
        writeFile(folder.file("input"), package);
        std::vector<std::string> command = {installer};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(command, folder.file("input"), asUser);
    }

    // The log exists only after the apt-get script ran, so an empty result means apt-get was never
    // called.
    std::string aptGetLog() const { return readFile(folder.file("apt-get.log")).value_or(""); }

    // Declared first: the path members below are initialized from it in declaration order, before
    // the constructor body creates any of those files.
    TemporaryFolder folder;
    std::string installer = folder.file("prefix/libexec/tambrook-midi/install-update.sh");
    std::string verifier = folder.file("prefix/libexec/tambrook-midi/tambrook-update-verifier");
    std::string work = folder.file("var/tmp");
    std::string aptGet = folder.file("bin/apt-get");
    std::string dpkg = folder.file("bin/dpkg");
};

TEST(InstallUpdateScript, InstallsTheSignedPackageFromItsOwnRootOnlyCopy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs as root";
    }
    const Installer installer;
    const std::string package = packageWith("tambrook-midi", "amd64", "1.0.0-52");
    const ProgramResult result = installer.run({"52", TestKey::compiledIn().sign(package)}, package);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    // apt-get must be called exactly once, with install -y and package.deb inside a fresh
    // tambrook-update.XXXXXXXX folder under the work folder.
    EXPECT_TRUE(std::regex_match(
        installer.aptGetLog(),
        std::regex("install -y " + installer.work + "/tambrook-update\\.[A-Za-z0-9]{8}/package\\.deb\n")))
        << installer.aptGetLog();
    EXPECT_EQ(readFile(installer.folder.file("installed.deb")), package);
    // stat ran while apt-get held the copy: owner 0 and mode 600 for the package, owner 0 and mode
    // 700 for its folder.
    EXPECT_EQ(readFile(installer.folder.file("installed.owners")), "0 600\n0 700\n");
    EXPECT_TRUE(entriesOf(installer.work).empty()) << "the copy is removed";
}

// Every row starts from a fresh installer that would accept the good package, and changes one
// thing: the bytes, the signature, the arguments, a control field, the installed state, the user
// or a file's permissions.
TEST(InstallUpdateScript, RefusesAnyPackageThatIsNotTheSignedNewerBuildOfThisProduct) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs as root";
    }
    const std::string good = packageWith("tambrook-midi", "amd64", "1.0.0-52");
    const std::string signature = TestKey::compiledIn().sign(good);
    // Signs whatever package it is given with the test key, so rows using it pass the signature
    // check and reach the later checks on fields and size.
    const auto signedArguments = [](const std::string& package) {
        return std::vector<std::string>{"52", TestKey::compiledIn().sign(package)};
    };
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        std::string package;
        std::string line;
        // change runs on the fresh installer before the run; an empty asUser runs the installer as
        // the test's own user, root.
        std::function<void(const Installer&)> change = [](const Installer&) {};
        std::optional<uid_t> asUser = std::nullopt;
    };
    const std::string otherName = packageWith("tambrook-midi-extra", "amd64", "1.0.0-52");
    const std::string otherArchitecture = packageWith("tambrook-midi", "i386", "1.0.0-52");
    const std::string older = packageWith("tambrook-midi", "amd64", "1.0.0-50");
    const std::string equal = packageWith("tambrook-midi", "amd64", "1.0.0-51");
    const std::string otherBuild = packageWith("tambrook-midi", "amd64", "1.0.0-53");
    const std::string huge = packageWith("tambrook-midi", "amd64", "1.0.0-52") + std::string(sizeLimit, 'h');
    const std::string usage = "Usage: install-update.sh BUILD SIGNATURE < PACKAGE";
    const std::vector<Case> cases = {
        {"a changed package",
         {"52", signature},
         good.substr(0, good.size() - 1) + "y",
         "The update package does not carry a valid signature of this build's key."},
        {"a package signed for another",
         {"52", signature},
         otherName,
         "The update package does not carry a valid signature of this build's key."},
        {"another package name", signedArguments(otherName), otherName,
         "The update package is \"tambrook-midi-extra\", not tambrook-midi."},
        {"another architecture", signedArguments(otherArchitecture), otherArchitecture,
         "The update package is for the architecture \"i386\", not amd64."},
        {"an older version",
         {"50", TestKey::compiledIn().sign(older)},
         older,
         "The update package's version 1.0.0-50 is not newer than the installed 1.0.0-51."},
        {"the installed version",
         {"51", TestKey::compiledIn().sign(equal)},
         equal,
         "The update package's version 1.0.0-51 is not newer than the installed 1.0.0-51."},
        {"a version of another build", signedArguments(otherBuild), otherBuild,
         "The update package's version \"1.0.0-53\" is not that of build 52."},
        {"nothing installed",
         {"52", signature},
         good,
         "tambrook-midi is not installed as a Debian package, so it cannot be updated.",
         [](const Installer& installer) {
             // Without the status file the dpkg script's --status branch fails, as it does for a
             // package never installed.
             std::filesystem::remove(installer.folder.file("installed-status"));
         }},
        {"a package over the size limit", signedArguments(huge), huge,
         "The update package is larger than " + std::to_string(sizeLimit) + " bytes."},
        {"no package", signedArguments(""), "", "No update package was given."},
        {"a build with a leading zero", {"052", signature}, good, usage},
        {"a signature with spare bits", {"52", signature.substr(0, 85) + "B=="}, good, usage},
        {"a signature that is too short", {"52", signature.substr(4)}, good, usage},
        {"no signature", {"52"}, good, usage},
        {"an extra argument", {"52", signature, "/etc/shadow"}, good, usage},
        {"a run without root",
         {"52", signature},
         good,
         "Updates of Tambrook MIDI can only be installed as root.",
         [](const Installer&) {},
         65534},
        {"a verifier others could replace",
         {"52", signature},
         good,
         "",
         [](const Installer& installer) { chmod(installer.verifier.c_str(), 0777); }},
        {"a work folder others could write",
         {"52", signature},
         good,
         "",
         [](const Installer& installer) { chmod(installer.work.c_str(), 0777); }},
        {"apt-get failing",
         {"52", signature},
         good,
         "Could not install the update: E: Unmet dependencies.",
         [](const Installer& installer) { writeFile(installer.folder.file("apt-get.fails"), ""); }},
    };
    for (const Case& row : cases) {
        const Installer installer;
        row.change(installer);
        const ProgramResult result = installer.run(row.arguments, row.package, row.asUser);
        EXPECT_EQ(result.exitStatus, 1) << row.shows;
        // An empty expected line marks the permission rows, whose wording is not fixed here: any
        // single line ending in a full stop is accepted.
        if (row.line.empty()) {
            EXPECT_TRUE(result.standardError.ends_with(".\n") &&
                        result.standardError.find('\n') == result.standardError.size() - 1)
                << row.shows << ": " << result.standardError;
        } else {
            EXPECT_EQ(result.standardError, row.line + "\n") << row.shows;
        }
        // Only the apt-get failure row may reach apt-get; every other refusal must come before it.
        if (std::string(row.shows) != "apt-get failing") {
            EXPECT_EQ(installer.aptGetLog(), "") << row.shows;
        }
        // Whether refused early or after apt-get failed, the installer must leave nothing behind
        // in the work folder.
        EXPECT_TRUE(entriesOf(installer.work).empty()) << row.shows;
    }
}

} // namespace
} // namespace verifiertest
