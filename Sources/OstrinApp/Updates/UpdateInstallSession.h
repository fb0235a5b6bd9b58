#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// One user-driven installation as the engine's small window shows it: the version, the two buttons
// "Download and Install" and "Cancel", the download's progress, and how it ended. The window reads
// the state after each call of its observer and calls the two actions; the engine does the rest.
// Main thread only.
class UpdateInstallSession final {
public:
    enum class Phase {
        ready,       // waiting for the user's choice
        downloading, // the package is coming; Cancel stops it
        installing,  // the root side has the package; waiting for the password and the installation
        installed,   // message: restartMessage
        failed,      // message: what went wrong
        cancelled,   // the user cancelled here or at the password prompt; the window closes
    };

    static constexpr std::string_view restartMessage = "Restart Tambrook MIDI to finish the update.";

    // What the two buttons do; the engine sets them.
    struct Actions {
        std::function<void()> downloadAndInstall;
        std::function<void()> cancel;
    };

    UpdateInstallSession(std::string displayVersion, std::string build, Actions actions);

    const std::string& displayVersion() const noexcept { return m_displayVersion; }
    const std::string& build() const noexcept { return m_build; }
    Phase phase() const noexcept { return m_phase; }
    const std::string& message() const noexcept { return m_message; }
    std::uint64_t receivedBytes() const noexcept { return m_receivedBytes; }
    std::uint64_t totalBytes() const noexcept { return m_totalBytes; }
    bool canDownloadAndInstall() const noexcept { return m_phase == Phase::ready; }
    bool canCancel() const noexcept { return m_phase == Phase::ready || m_phase == Phase::downloading; }

    // The window's "Download and Install" and "Cancel"; each does nothing when it cannot be chosen.
    void downloadAndInstall();
    void cancel();
    // Called after every change of the state, also when the engine goes and cancels the session; a
    // window that closes first sets an empty observer.
    void setObserver(std::function<void()> observer);

    // The engine's side.
    void setPhase(Phase phase, std::string message = {});
    void setProgress(std::uint64_t receivedBytes, std::uint64_t totalBytes);

private:
    void changed() const;

    std::string m_displayVersion;
    std::string m_build;
    Actions m_actions;
    Phase m_phase = Phase::ready;
    std::string m_message;
    std::uint64_t m_receivedBytes = 0;
    std::uint64_t m_totalBytes = 0;
    std::function<void()> m_observer;
};
