#pragma once

#include "Service/MIDIServiceLayout.h"
#include "Service/MIDIServiceStatus.h"
#include "Service/ServiceProbes.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QThreadPool;

// The application's installer and health check of the MIDI service. It tells the service's status,
// and enables (first installation) or repairs (reinstallation) it by running the installer as root
// through the elevation program, which asks for an administrator's password.
//
// Threads: lives on the main thread, where its state is read and changed and its signals are
// emitted. A refresh computes the status as one task of the thread pool (refreshes may overlap) and
// posts it back with its generation; only the result of the latest refresh is applied. The installer
// runs as a child process watched by the event loop, so nothing here blocks the main thread.
class MIDIServiceManager final : public QObject {
    Q_OBJECT

public:
    using Status = MIDIServiceStatus;

    static const QString missingInstallerMessage;
    static const QString untrustedInstallerMessage;
    static const QString launchFailurePrefix;

    // The layout of the running program, the probes of this machine and the global thread pool.
    explicit MIDIServiceManager(QObject* parent = nullptr);
    // Starts a refresh before it returns.
    MIDIServiceManager(MIDIServiceLayout layout, std::shared_ptr<const ServiceProbes> probes,
                       QThreadPool* pool, QObject* parent = nullptr);
    // Refreshes still running are dropped when they finish; an installer still running goes on, and
    // its outcome is dropped.
    ~MIDIServiceManager() override;

    MIDIServiceManager(const MIDIServiceManager&) = delete;
    MIDIServiceManager& operator=(const MIDIServiceManager&) = delete;

    Status status() const noexcept { return m_status; }
    bool isBusy() const noexcept { return m_busy; }
    // The text to show after a failed installer run, until the window clears it.
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

    // Returns at once; the new status arrives later through statusChanged.
    void refresh();
    void enable();
    void repair();
    // Runs the installer with the mode word ("enable" or "repair"); ignored while busy.
    void run(const QString& mode);

signals:
    void statusChanged(MIDIServiceStatus status);
    void busyChanged(bool busy);
    void errorMessageChanged();

private:
    struct Mailbox;
    struct InstallerOutcome {
        bool cancelled = false;
        std::optional<QString> message;
    };

    void applyRefresh(std::uint64_t generation, Status status);
    void finishRun(const InstallerOutcome& outcome);
    void setBusy(bool busy);
    static InstallerOutcome outcomeOf(int exitCode, QProcess::ExitStatus exitStatus,
                                      const QByteArray& errors);

    const MIDIServiceLayout m_layout;
    const std::shared_ptr<const ServiceProbes> m_probes;
    QThreadPool* const m_pool;
    const std::shared_ptr<Mailbox> m_mailbox;
    Status m_status = Status::disabled;
    bool m_busy = false;
    std::optional<QString> m_errorMessage;
    std::uint64_t m_refreshGeneration = 0;
    QPointer<QProcess> m_installer;
};
