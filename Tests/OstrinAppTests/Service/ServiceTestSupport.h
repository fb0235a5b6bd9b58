#pragma once

#include "Service/MIDIServiceLayout.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace servicetest {

using namespace std::chrono_literals;

// The unprivileged account that tests hand files to, since the tests run as root.
inline constexpr uid_t nobody = 65534;

// A folder under /tmp (a root-owned sticky folder), removed with everything in it at the end.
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

// While it lives, this thread opens, reads and looks up files as the unprivileged account, as a
// desktop user's application would; without root the process is such an account already. Programs
// the thread starts run with the process's own rights.
class FilesReadAsAnotherAccount final {
public:
    FilesReadAsAnotherAccount();
    ~FilesReadAsAnotherAccount();
    FilesReadAsAnotherAccount(const FilesReadAsAnotherAccount&) = delete;
    FilesReadAsAnotherAccount& operator=(const FilesReadAsAnotherAccount&) = delete;

private:
    bool m_switched = false;
};

// Writes the file (creating its folders, mode 0755) and sets its mode exactly.
void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
std::optional<std::string> readFile(const std::string& path);
// A bash script with the body after its first line, mode 0755.
void writeScript(const std::string& path, const std::string& body);

// The service files of the application and of the installed service laid out in a folder, the
// installed copy equal to the application's: the application's in prefix/libexec/tambrook-midi, found
// from its program folder prefix/bin; the query program and the socket path are the test's.
struct ServiceFixture {
    explicit ServiceFixture(const TemporaryFolder& folder);
    MIDIServiceLayout layout;
};

// True when the process has gone and no one needs to reap it: absent, or a zombie of another parent.
bool processIsGone(pid_t process);

// Runs a program and returns its exit status (absent after a signal) and what it wrote to standard
// error. The environment is this process's.
struct ProgramResult {
    std::optional<int> exitStatus;
    std::string standardError;
};
ProgramResult runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout = 60s,
                         std::optional<uid_t> asUser = std::nullopt);

// The application object that QProcess and queued calls need, created once for the test program.
void ensureApplication();
// Handles events until the condition holds or the time-out passes; returns the condition.
bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

} // namespace servicetest
