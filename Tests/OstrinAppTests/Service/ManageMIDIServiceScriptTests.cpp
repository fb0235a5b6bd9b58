// The installer script, configured with temporary targets and a stand-in for systemctl that logs its
// arguments and fails a subcommand when told, run as root like pkexec runs it.
#include "ServiceTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace servicetest {
namespace {

// The unit's name serves three uses: the packaged file's name, a placeholder value in the
// installer, and the argument the fake systemctl must log.
const std::string unitName = "org.pedalforge.quenvale.midi.service";

// Builds a throwaway tree for one run. It holds a source folder with a fake executable, the
// packaged start script and unit, a fake systemctl that logs its calls, and the installer
// configured to use them.
struct Installer {
    Installer() {
        // The literal is split so that \x7f cannot swallow the hex digits that follow it. The
        // explicit length of 14 keeps the bytes after the embedded \0, which a plain C-string
        // constructor would drop. The 100,000 padding bytes make the file larger than a small
        // buffer.
        const std::string executable = std::string("\x7f"
                                                   "ELF\0\x01 footlink",
                                                   14) +
                                       std::string(100'000, 'b');
        writeFile(source + "/footlink", executable, 0755);
        // Both packaged files must exist in the build output. value() throws
        // std::bad_optional_access otherwise.
        writeFile(source + "/start-midi.sh", readFile(packaged("start-midi.sh")).value(), 0755);
        writeFile(source + "/" + unitName, readFile(packaged(unitName)).value(), 0644);
        // The fake systemctl logs its arguments as one line. If a file named fail- followed by its
        // first argument exists, it prints two lines to standard error and exits with 5. The
        // failure tests expect only the first line passed on.
        writeScript(systemctl, "printf '%s\\n' \"$*\" >> '" + folder.file("systemctl.log") + "'\nif [ -e '" +
                                   folder.file("fail-") +
                                   "'\"$1\" ]; then\n  echo \"Failed to $1 unit: boom\" >&2\n"
                                   "  echo 'See the system logs.' >&2\n  exit 5\nfi\n");

        // The test reads the unconfigured template from the source tree and fills it in itself, so
        // the installer under test points only into the temporary folder.
        std::string script =
            readFile(std::string(MIDI_SERVICE_PACKAGING_SOURCE_DIR) + "/manage-midi-service.sh.in").value();
        const std::vector<std::pair<std::string, std::string>> values = {
            {"@TAMBROOK_LIBEXEC_DIR@", source},         {"@TAMBROOK_SERVICE_SUPPORT_DIR@", support},
            {"@TAMBROOK_SERVICE_UNIT_PATH@", unitPath}, {"@TAMBROOK_SERVICE_UNIT_NAME@", unitName},
            {"@TAMBROOK_SYSTEMCTL@", systemctl},
        };
        // Every occurrence of each placeholder is replaced, not just the first.
        for (const auto& [placeholder, value] : values) {
            for (std::size_t at; (at = script.find(placeholder)) != std::string::npos;) {
                script.replace(at, placeholder.size(), value);
            }
        }
        // A leftover @NAME@ means the template uses a setting this list does not fill in.
        EXPECT_FALSE(std::regex_search(script, std::regex("@[A-Z_]+@"))) << "a setting left unconfigured";
        writeFile(installer, script, 0755);
    }

    // The files as the build configured them, as opposed to the template read from the source
    // folder.
    static std::string packaged(const std::string& name) {
        return std::string(MIDI_SERVICE_PACKAGING_OUTPUT_DIR) + "/" + name;
    }

    // The installer runs as argv[0] with a 60 s limit. asUser runs it under another uid, and by
    // default it runs as this process.
    ProgramResult run(const std::vector<std::string>& arguments,
                      std::optional<uid_t> asUser = std::nullopt) const {
        std::vector<std::string> command = {installer};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(command, 60s, asUser);
    }

    // Empty when systemctl never ran, because the log file is only created by a run.
    std::string systemctlLog() const { return readFile(folder.file("systemctl.log")).value_or(""); }
    // Creates the marker the fake systemctl looks for, so its next call with this subcommand
    // fails.
    void failSystemctl(const std::string& subcommand) const {
        writeFile(folder.file("fail-" + subcommand), "");
    }

    // Every entry of the folder, to show that no temporary copy was left behind.
    static std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        // With an error_code, a missing folder ends the loop at once instead of throwing, and
        // gives an empty list. The sort makes the result comparable with a fixed list.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The folder is declared first because the paths below are built from it in the member
    // initializers, which run in declaration order.
    TemporaryFolder folder;
    std::string source = folder.file("prefix/libexec/tambrook-midi");
    std::string installer = source + "/manage-midi-service.sh";
    std::string support = folder.file("support/ostrel-midi");
    std::string unitPath = folder.file("etc/systemd/system/" + unitName);
    std::string systemctl = folder.file("bin/systemctl");
};

// lstat rather than stat, so a symbolic link at the destination fails the S_ISREG check. The 07777
// mask keeps the set-id and sticky bits, so the mode must match exactly.
void expectInstalledCopy(const std::string& source, const std::string& destination, mode_t mode) {
    struct stat status {};
    ASSERT_EQ(lstat(destination.c_str(), &status), 0) << destination;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << destination;
    EXPECT_EQ(status.st_mode & 07777, mode) << destination;
    EXPECT_EQ(status.st_uid, 0u) << destination;
    EXPECT_EQ(status.st_gid, 0u) << destination;
    EXPECT_EQ(readFile(destination), readFile(source)) << destination;
}

// Exactly one line, the failure text; never more lines, never none.
void expectOneLine(const ProgramResult& result, const std::string& text, const char* shows) {
    // The text must be followed by exactly one newline, so a second stderr line, or none at all,
    // fails the check.
    EXPECT_EQ(result.exitStatus, 1) << shows;
    EXPECT_EQ(result.standardError, text + "\n") << shows;
}

// Describes one run of the installer: the mode it is given, whether an earlier copy is planted
// first, and the systemctl calls it must make.
struct ModeCase {
    const char* shows;
    std::string mode;
    bool earlierCopyInstalled;
    std::string systemctlCalls;
};

TEST(ManageMIDIServiceScript, InstallsTheServiceFilesAndTheUnitThenEnablesTheService) {
    // The installer must really change files to root and root-only modes, which needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs as root";
    }
    // enable issues a single enable --now, while repair enables and then restarts. Both first
    // reload systemd.
    const std::vector<ModeCase> cases = {
        {"enable on a clean system", "enable", false, "daemon-reload\nenable --now " + unitName + "\n"},
        {"repair over an earlier copy that another account could change", "repair", true,
         "daemon-reload\nenable " + unitName + "\nrestart " + unitName + "\n"},
    };
    for (const ModeCase& row : cases) {
        const Installer installer;
        // Plants copies owned by nobody in world-writable modes, with a world-writable folder and
        // unit. The checks after the run show that none of these modes or owners survived.
        if (row.earlierCopyInstalled) {
            for (const char* name : {"footlink", "start-midi.sh"}) {
                const std::string path = installer.support + "/" + name;
                writeFile(path, "old", 0777);
                chown(path.c_str(), nobody, nobody);
            }
            writeFile(installer.unitPath, "[Unit]\n", 0666);
            chmod(installer.support.c_str(), 0777);
        }

        const ProgramResult result = installer.run({row.mode});
        EXPECT_EQ(result.exitStatus, 0) << row.shows;
        EXPECT_EQ(result.standardError, "") << row.shows;
        expectInstalledCopy(installer.source + "/footlink", installer.support + "/footlink", 0755);
        expectInstalledCopy(installer.source + "/start-midi.sh", installer.support + "/start-midi.sh", 0755);
        expectInstalledCopy(installer.source + "/" + unitName, installer.unitPath, 0644);
        struct stat folder {};
        ASSERT_EQ(stat(installer.support.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0755u) << row.shows;
        EXPECT_EQ(folder.st_uid, 0u) << row.shows;
        // Only the two installed files remain, so no temporary copy was left in the folder.
        EXPECT_EQ(Installer::entries(installer.support),
                  (std::vector<std::string>{"footlink", "start-midi.sh"}))
            << row.shows;
        EXPECT_EQ(Installer::entries(installer.folder.file("etc/systemd/system")),
                  std::vector<std::string>{unitName})
            << row.shows;
        EXPECT_EQ(installer.systemctlLog(), row.systemctlCalls) << row.shows;
    }
}

// A run the installer must refuse. asUser is unset for runs as this process.
struct RefusalCase {
    const char* shows;
    std::vector<std::string> arguments;
    std::function<void(const Installer&)> change;
    std::optional<uid_t> asUser;
    // The failure line, with SOURCE for the application's folder.
    std::string text;
};

void nothing(const Installer&) {}

TEST(ManageMIDIServiceScript, RefusesBadArgumentsAndSourcesThatAnotherAccountCouldChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs as root";
    }
    // The expected failure lines. notRootOnly begins with a space because it is appended to a
    // path.
    const std::string usage = "Usage: manage-midi-service.sh enable|repair";
    const std::string notSystemWide = "The MIDI service files in SOURCE are not installed system-wide. "
                                      "Reinstall Tambrook MIDI as administrator.";
    const std::string notRootOnly =
        " must be a regular file owned by root and writable only by root. Reinstall "
        "Tambrook MIDI as administrator.";
    const std::vector<RefusalCase> cases = {
        {"no mode", {}, nothing, std::nullopt, usage},
        {"an unknown mode", {"install"}, nothing, std::nullopt, usage},
        {"a path after the mode", {"enable", "/tmp/footlink"}, nothing, std::nullopt, usage},
        {"a mode in another letter case", {"Enable"}, nothing, std::nullopt, usage},
        {"not run as root", {"enable"}, nothing, nobody, "The MIDI service can only be installed as root."},
        {"the service executable is a symbolic link to a root-owned file",
         {"enable"},
         [](const Installer& installer) {
             // The link points at a real root-owned file with the same content, and it is still
             // refused, so links are rejected whatever they lead to.
             const std::string path = installer.source + "/footlink";
             std::filesystem::rename(path, installer.source + "/footlink.real");
             std::filesystem::create_symlink("footlink.real", path);
         },
         std::nullopt,
         "SOURCE/footlink is a symbolic link. Reinstall Tambrook MIDI as administrator."},
        {"the service executable is writable by its group",
         {"repair"},
         [](const Installer& installer) { chmod((installer.source + "/footlink").c_str(), 0775); },
         std::nullopt,
         "SOURCE/footlink" + notRootOnly},
        {"the start script belongs to another account",
         {"enable"},
         [](const Installer& installer) {
             chown((installer.source + "/start-midi.sh").c_str(), nobody, nobody);
         },
         std::nullopt,
         "SOURCE/start-midi.sh" + notRootOnly},
        {"the unit is a folder, checked before anything is copied",
         {"enable"},
         [](const Installer& installer) {
             // A folder where the unit should be. Because support is checked to be absent
             // afterwards, this check happens before any copy.
             const std::string path = installer.source + "/" + unitName;
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         std::nullopt,
         "SOURCE/" + unitName + notRootOnly},
        {"no service executable",
         {"enable"},
         [](const Installer& installer) { std::filesystem::remove(installer.source + "/footlink"); },
         std::nullopt,
         "Cannot read SOURCE/footlink. Reinstall Tambrook MIDI as administrator."},
        {"the application's folder is writable by its group",
         {"enable"},
         [](const Installer& installer) { chmod(installer.source.c_str(), 0775); },
         std::nullopt,
         notSystemWide},
        {"a folder above the application's belongs to another account",
         {"enable"},
         [](const Installer& installer) { chown(installer.folder.file("prefix").c_str(), nobody, nobody); },
         std::nullopt,
         notSystemWide},
    };
    // For every refusal, nothing may be installed and systemctl may not be called at all.
    for (const RefusalCase& row : cases) {
        const Installer installer;
        row.change(installer);
        const ProgramResult result = installer.run(row.arguments, row.asUser);
        // SOURCE in the expected line becomes this run's source folder.
        expectOneLine(result, std::regex_replace(row.text, std::regex("SOURCE"), installer.source),
                      row.shows);
        EXPECT_FALSE(std::filesystem::exists(installer.support)) << row.shows << ": nothing installed";
        EXPECT_FALSE(std::filesystem::exists(installer.unitPath)) << row.shows << ": nothing installed";
        EXPECT_EQ(installer.systemctlLog(), "") << row.shows;
    }
}

// A step that fails after the checks have passed, with the failure line the installer must print.
struct FailureCase {
    const char* shows;
    std::string mode;
    std::function<void(const Installer&)> change;
    // A line that ends in "*" need only begin with what comes before it (a program's own words may
    // follow, quoted as the locale quotes).
    std::string text;
};

TEST(ManageMIDIServiceScript, EndsAFailingStepWithStatusOneAndOneLineThatSaysWhichStep) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs as root";
    }
    const std::vector<FailureCase> cases = {
        {"systemd cannot reload", "enable",
         [](const Installer& installer) { installer.failSystemctl("daemon-reload"); },
         "Could not reload the system service manager: Failed to daemon-reload unit: boom"},
        {"the service cannot be enabled", "enable",
         [](const Installer& installer) { installer.failSystemctl("enable"); },
         "Could not enable and start the MIDI service: Failed to enable unit: boom"},
        {"the service cannot be restarted", "repair",
         [](const Installer& installer) { installer.failSystemctl("restart"); },
         "Could not restart the MIDI service: Failed to restart unit: boom"},
        {"systemctl is missing (the shell's 127 is not passed on)", "enable",
         [](const Installer& installer) { std::filesystem::remove(installer.systemctl); },
         "Could not reload the system service manager: SYSTEMCTL was not found"},
        {"systemctl cannot be run (the shell's 126 is not passed on)", "repair",
         [](const Installer& installer) { chmod(installer.systemctl.c_str(), 0644); },
         "Could not reload the system service manager: SYSTEMCTL cannot be run"},
        {"the service's folder cannot be created", "enable",
         [](const Installer& installer) { writeFile(installer.folder.file("support"), "a file", 0644); },
         "Could not create the folder of the MIDI service: /usr/bin/install: cannot create directory *"},
    };
    for (const FailureCase& row : cases) {
        const Installer installer;
        row.change(installer);
        const ProgramResult result = installer.run({row.mode});
        // SYSTEMCTL becomes this run's fake systemctl path.
        std::string text = std::regex_replace(row.text, std::regex("SYSTEMCTL"), installer.systemctl);
        // Only the prefix before the "*" is fixed. The line must still be a single line ending in
        // a newline.
        if (text.ends_with('*')) {
            text.pop_back();
            EXPECT_EQ(result.exitStatus, 1) << row.shows;
            EXPECT_TRUE(result.standardError.starts_with(text)) << row.shows << ": " << result.standardError;
            EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
                << row.shows;
            EXPECT_TRUE(result.standardError.ends_with("\n")) << row.shows;
        } else {
            expectOneLine(result, text, row.shows);
        }
        // Entries that begin with a dot count as temporary copies and must be gone even after a
        // failure.
        for (const std::string& folder : {installer.support, installer.folder.file("etc/systemd/system")}) {
            for (const std::string& name : Installer::entries(folder)) {
                EXPECT_FALSE(name.starts_with("."))
                    << row.shows << ": temporary copy " << name << " left behind";
            }
        }
    }
}

} // namespace
} // namespace servicetest
