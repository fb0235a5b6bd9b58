#pragma once

#include "Shell/SingleInstanceMessage.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running application per user. The first launch takes a lock file in the user's runtime folder
// and listens on a local socket beside it, readable by this user only; a later launch finds the lock
// taken, hands its files (or, without files, a request to show the main window) to the running one
// and ends.
class OstrelSingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary };

    static constexpr std::chrono::milliseconds forwardTimeout{10'000};
    // A peer that does not finish its message in this time is dropped.
    static constexpr std::chrono::milliseconds peerTimeout{10'000};
    static constexpr int maximumPeers = 8;

    // `folder` is the user's runtime folder (QStandardPaths::RuntimeLocation).
    explicit OstrelSingleInstance(QString folder, QObject* parent = nullptr);
    ~OstrelSingleInstance() override;

    // Takes the lock; as the primary instance, also starts listening. Fails (std::runtime_error with the
    // reason) only when the lock file cannot be made at all or the socket cannot be listened on.
    Role claim();

    // As a secondary instance: hands the files to the primary and waits until it has taken them. False
    // when it cannot be reached in time.
    bool forward(const QStringList& absolutePaths, std::chrono::milliseconds timeout = forwardTimeout);

    QString lockPath() const;
    QString socketPath() const;

signals:
    // From a later launch: the files it was given; none means "show the main window".
    void filesReceived(const QStringList& absolutePaths);

private:
    void acceptPeers();
    void readPeer(QLocalSocket* peer);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
