#include "Service/MIDIServiceManager.h"

#include "Service/MIDIServiceStatusProbe.h"
#include "Service/RootControlledPath.h"
#include "Service/SystemServiceProbes.h"

#include <QMetaObject>
#include <QThreadPool>
#include <mutex>

namespace {

// pkexec's status when the user dismissed the password prompt.
constexpr int promptDismissedStatus = 126;

} // namespace

const QString MIDIServiceManager::missingInstallerMessage =
    QStringLiteral("The MIDI installer is missing. Rebuild or reinstall Tambrook MIDI.");
const QString MIDIServiceManager::untrustedInstallerMessage = QStringLiteral(
    "The MIDI installer is not installed system-wide. Reinstall Tambrook MIDI as administrator.");
const QString MIDIServiceManager::launchFailurePrefix =
    QStringLiteral("Could not ask for administrator rights: ");

// Where refresh tasks deliver their results. The manager clears `target` when it goes; a task holds
// the mailbox, never the manager, and posts only while the target is set, so a result can never
// reach a manager that is gone (Qt drops events posted to an object when it is destroyed).
struct MIDIServiceManager::Mailbox {
    std::mutex lock;
    MIDIServiceManager* target = nullptr; // guarded by lock
};

MIDIServiceManager::MIDIServiceManager(QObject* parent)
    : MIDIServiceManager(MIDIServiceLayout::forRunningProgram(), std::make_shared<SystemServiceProbes>(),
                         QThreadPool::globalInstance(), parent) {}

MIDIServiceManager::MIDIServiceManager(MIDIServiceLayout layout, std::shared_ptr<const ServiceProbes> probes,
                                       QThreadPool* pool, QObject* parent)
    : QObject(parent), m_layout(std::move(layout)), m_probes(std::move(probes)), m_pool(pool),
      m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->target = this;
    refresh();
}

MIDIServiceManager::~MIDIServiceManager() {
    {
        const std::lock_guard guard(m_mailbox->lock);
        m_mailbox->target = nullptr;
    }
    if (m_installer) {
        // Killing the elevation program could leave the installer half done; it finishes on its own.
        QProcess* installer = m_installer;
        installer->disconnect(this);
        installer->setParent(nullptr);
        connect(installer, &QProcess::finished, installer, &QObject::deleteLater);
    }
}

void MIDIServiceManager::setErrorMessage(std::optional<QString> message) {
    if (m_errorMessage == message) {
        return;
    }
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void MIDIServiceManager::setBusy(bool busy) {
    if (m_busy == busy) {
        return;
    }
    m_busy = busy;
    emit busyChanged(busy);
}

void MIDIServiceManager::refresh() {
    const std::uint64_t generation = ++m_refreshGeneration;
    m_pool->start([layout = m_layout, probes = m_probes, mailbox = m_mailbox, generation] {
        const Status status = probeMIDIServiceStatus(layout, *probes);
        const std::lock_guard guard(mailbox->lock);
        if (MIDIServiceManager* target = mailbox->target) {
            QMetaObject::invokeMethod(
                target, [target, generation, status] { target->applyRefresh(generation, status); },
                Qt::QueuedConnection);
        }
    });
}

void MIDIServiceManager::applyRefresh(std::uint64_t generation, Status status) {
    if (generation != m_refreshGeneration || status == m_status) {
        return;
    }
    m_status = status;
    emit statusChanged(status);
}

void MIDIServiceManager::enable() {
    run(QStringLiteral("enable"));
}

void MIDIServiceManager::repair() {
    run(QStringLiteral("repair"));
}

void MIDIServiceManager::run(const QString& mode) {
    if (m_busy) {
        return;
    }
    // A tree that holds no installer of its own, such as a build tree, installs nothing: root's
    // installer would copy the configured prefix's files, not the ones this program compared.
    if (!m_probes->exists(m_layout.bundleInstaller) || !m_probes->exists(m_layout.installer)) {
        setErrorMessage(missingInstallerMessage);
        return;
    }
    // Root would run this file after the administrator's password: a file that another account
    // could replace would hand that account root.
    if (!isRootControlledPath(m_layout.installer, *m_probes)) {
        setErrorMessage(untrustedInstallerMessage);
        return;
    }
    setBusy(true);
    setErrorMessage(std::nullopt);

    // The arguments go to the program as they are, through no shell.
    auto* installer = new QProcess(this);
    m_installer = installer;
    installer->setProgram(QString::fromStdString(m_layout.elevationProgram));
    installer->setArguments({QString::fromStdString(m_layout.installer), mode});
    installer->setStandardInputFile(QProcess::nullDevice());
    installer->setStandardOutputFile(QProcess::nullDevice());
    connect(installer, &QProcess::finished, this,
            [this, installer](int exitCode, QProcess::ExitStatus exitStatus) {
                const QByteArray errors = installer->readAllStandardError();
                installer->deleteLater();
                finishRun(outcomeOf(exitCode, exitStatus, errors));
            });
    connect(installer, &QProcess::errorOccurred, this, [this, installer](QProcess::ProcessError error) {
        // Every other error is followed by finished().
        if (error != QProcess::FailedToStart) {
            return;
        }
        const QString reason = installer->errorString();
        installer->deleteLater();
        finishRun({false, launchFailurePrefix + reason});
    });
    installer->start();
}

MIDIServiceManager::InstallerOutcome
MIDIServiceManager::outcomeOf(int exitCode, QProcess::ExitStatus exitStatus, const QByteArray& errors) {
    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        return {};
    }
    if (exitStatus == QProcess::NormalExit && exitCode == promptDismissedStatus) {
        return {true, std::nullopt};
    }
    const QString text = QString::fromUtf8(errors).trimmed();
    return {false, text.isEmpty() ? std::nullopt : std::optional<QString>(text)};
}

void MIDIServiceManager::finishRun(const InstallerOutcome& outcome) {
    m_installer = nullptr;
    setBusy(false);
    refresh();
    if (outcome.message && !outcome.cancelled) {
        setErrorMessage(outcome.message);
    }
}
