/*
 * Helpers for the service tests. They make throw-away folders under /tmp, write files with exact
 * modes and read them back, let one thread look at files as the unprivileged account, lay out a
 * complete set of service files, run programs through QProcess (optionally under another account
 * through setpriv), and pump Qt events until a condition holds. runProgram and processEventsUntil
 * call ensureApplication first, because QProcess and timers need a QCoreApplication.
 * ServiceFixture writes every file it names inside the TemporaryFolder it is given, so all of them
 * go away when that folder is destroyed.
 */
#include "ServiceTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servicetest {

// mkdtemp replaces the X's in place and creates the folder with mode 0700. If it fails, the
// failure is recorded and construction still goes on, with the pattern left as the path.
TemporaryFolder::TemporaryFolder() {
    std::string pattern = "/tmp/midi-service-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    m_path = pattern;
    // Readable by all, like a system folder, so that an unprivileged program can look in.
    chmod(m_path.c_str(), 0755);
}

// Passing an error_code makes remove_all report failures instead of throwing, so the destructor
// never throws, and the errors are dropped.
TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// The file-system user ID belongs to the thread, and dropping it from 0 drops root's rights over
// files with it; other threads and exec'd programs keep theirs.
FilesReadAsAnotherAccount::FilesReadAsAnotherAccount() {
    if (geteuid() == 0) {
        // setfsuid returns the old ID, not a success flag.
        setfsuid(nobody);
        // Calling setfsuid with -1, an invalid ID, changes nothing and returns the current one,
        // which confirms the switch took. m_switched stays false when the process is not root, so
        // the destructor then does nothing.
        m_switched = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == nobody;
        EXPECT_TRUE(m_switched) << "setfsuid";
    }
}

FilesReadAsAnotherAccount::~FilesReadAsAnotherAccount() {
    if (m_switched) {
        // Gives the thread back root's rights over files; done only if the switch was confirmed.
        setfsuid(0);
    }
}

void writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    // New folders get mode 0755 whatever the umask, so that other accounts can look in.
    std::vector<std::filesystem::path> created;
    // Collects the folders that do not exist yet, from the file's folder upward, before creating
    // them. For example, with /tmp/x existing, "/tmp/x/a/b/file" gives /tmp/x/a/b and /tmp/x/a,
    // and /tmp/x keeps its mode.
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
         !folder.empty() && !std::filesystem::exists(folder); folder = folder.parent_path()) {
        created.push_back(folder);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const std::filesystem::path& folder : created) {
        chmod(folder.c_str(), 0755);
    }
    {
        // The inner scope closes and flushes the stream before chmod runs. A failed ASSERT returns
        // at once and leaves the mode unset.
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << contents;
        ASSERT_TRUE(stream.good()) << path;
    }
    // The file was created under the umask, so the exact mode is set only afterwards.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/bash\n" + body, 0755);
}

// The layout is first worked out from the program folder prefix/bin, then the parts that belong to
// the system are sent into the test folder.
ServiceFixture::ServiceFixture(const TemporaryFolder& folder)
    : layout(MIDIServiceLayout::forProgramFolder(folder.file("prefix/bin"))) {
    const std::string support = folder.file("support/ostrel-midi");
    // The program's own tree is the configured prefix, as for an installed program.
    layout.installer = layout.bundleInstaller;
    layout.installedExecutable = support + "/footlink";
    layout.installedStartScript = support + "/start-midi.sh";
    layout.unitPath = folder.file("etc/org.pedalforge.quenvale.midi.service");
    layout.queryProgram = folder.file("bin/systemctl");
    layout.queryArguments = {"is-enabled", "org.pedalforge.quenvale.midi.service"};
    layout.socketPath = folder.file("midi.sock");
    layout.elevationProgram = folder.file("bin/pkexec");

    const std::string executable(70'000, 'x'); // more than one read of the digest
    const std::string startScript = "#!/bin/bash\nexec footlink --managed\n";
    // The bundled and installed copies get identical contents, so the installed service counts as
    // equal to the application's.
    for (const std::string& path : {layout.bundleExecutable, layout.installedExecutable}) {
        writeFile(path, executable, 0755);
    }
    for (const std::string& path : {layout.bundleStartScript, layout.installedStartScript}) {
        writeFile(path, startScript, 0755);
    }
    writeFile(layout.installer, "#!/bin/bash\nexit 0\n", 0755);
    writeFile(layout.unitPath, "[Service]\n", 0644);
    // The query program exits with 0, which is what systemctl is-enabled returns for an enabled
    // unit.
    writeScript(layout.queryProgram, "exit 0\n");
}

// Signal 0 only tests whether the process exists. ESRCH means it is gone; any other error, such as
// EPERM, means it is still there. A zombie still takes signals, so /proc decides the rest.
bool processIsGone(pid_t process) {
    if (kill(process, 0) != 0) {
        return errno == ESRCH;
    }
    const std::optional<std::string> status = readFile("/proc/" + std::to_string(process) + "/stat");
    if (!status) {
        // The process ended between the kill and the read.
        return true;
    }
    // "pid (name) S ppid ...": the name may hold blanks, so read from the last parenthesis.
    std::istringstream fields(status->substr(status->rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    // A zombie whose parent is this process still has to be reaped here, so only another parent's
    // zombie counts as gone.
    return state == "Z" && parent != getpid();
}

// asUser wraps the program in setpriv, which sets the real and effective user and group to that ID
// and drops supplementary groups; "--" ends setpriv's own options.
ProgramResult runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                         std::optional<uid_t> asUser) {
    ensureApplication();
    QStringList words;
    if (asUser) {
        const QString id = QString::number(*asUser);
        words << "/usr/bin/setpriv"
              << "--reuid=" + id << "--regid=" + id << "--clear-groups"
              << "--";
    }
    for (const std::string& argument : arguments) {
        words << QString::fromStdString(argument);
    }
    QProcess process;
    // The first word becomes the program, whether setpriv or the caller's first argument.
    process.setProgram(words.takeFirst());
    process.setArguments(words);
    // Standard input and output go to the null device; only standard error is read back.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    ProgramResult result;
    // The time-out applies to the start and the finish separately, so a run can take up to twice
    // the time-out before it fails.
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        ADD_FAILURE() << "could not start " << arguments.front();
        return result;
    }
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        ADD_FAILURE() << arguments.front() << " did not end within " << timeout.count() << " ms";
        // The killed process is waited for so that it is reaped, and the empty result is returned.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash or a signal leaves exitStatus empty; only a normal exit records the code.
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitStatus = process.exitCode();
    }
    result.standardError = process.readAllStandardError().toStdString();
    return result;
}

void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        // Static storage, because QCoreApplication keeps the argument count and list for its whole
        // life. The object is never deleted and lasts as long as the test program.
        static int argumentCount = 1;
        static char name[] = "OstrinAppTests";
        static char* arguments[] = {name, nullptr};
        new QCoreApplication(argumentCount, arguments);
    }
}

bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    ensureApplication();
    // A check that already holds returns true at once, without waiting for events.
    QDeadlineTimer deadline(timeout);
    // Wakes the wait now and then, so that the deadline is seen when no event comes.
    QTimer waker;
    // With a 50 ms period, the deadline is noticed at most about 50 ms late while no other event
    // arrives.
    waker.start(50);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace servicetest
