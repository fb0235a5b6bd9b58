/*
 * Keeps one running instance per user with a lock file and a local socket in the given folder.
 * claim decides the role: whoever gets the lock listens on the socket, and the others are
 * secondary and call forward. forward connects, sends the paths as encoded messages and waits for
 * one acknowledgement byte per message. On the listening side, acceptPeers adopts each connection,
 * feeds its bytes to a per-peer SingleInstanceMessage::Reader and emits filesReceived once for
 * each complete message. The lock stays held while m_lock lives.
 */
#include "Shell/OstrelSingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <stdexcept>

namespace {

const QString lockName = QStringLiteral("tambrook-midi.lock");
const QString socketName = QStringLiteral("tambrook-midi.socket");
// The running instance may hold the lock a moment before it listens; a later launch tries again
// this often until its deadline.
constexpr int connectRetryMilliseconds = 50;

} // namespace

OstrelSingleInstance::OstrelSingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)) {}

OstrelSingleInstance::~OstrelSingleInstance() {
    // Closing the server stops new connections before the server and the adopted peers are deleted
    // as this object's children.
    if (m_server) {
        m_server->close();
    }
}

QString OstrelSingleInstance::lockPath() const {
    return QDir(m_folder).filePath(lockName);
}

QString OstrelSingleInstance::socketPath() const {
    return QDir(m_folder).filePath(socketName);
}

OstrelSingleInstance::Role OstrelSingleInstance::claim() {
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by an instance that died is taken over (QLockFile checks its process).
    m_lock->setStaleLockTime(0);
    // A zero timeout makes tryLock return at once. LockFailedError means another live process
    // holds the lock; any other error means the lock file itself could not be made.
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            return Role::secondary;
        }
        throw std::runtime_error("The lock file " + lockPath().toStdString() + " cannot be created.");
    }
    // A socket file left by an instance that died would refuse the name; the lock says none runs now.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // UserAccessOption restricts the socket to this user, so other accounts cannot connect to it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        throw std::runtime_error("Cannot listen on " + socketPath().toStdString() + ": " +
                                 m_server->errorString().toStdString());
    }
    connect(m_server, &QLocalServer::newConnection, this, &OstrelSingleInstance::acceptPeers);
    return Role::primary;
}

void OstrelSingleInstance::acceptPeers() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        // Counts the peers already adopted as direct children. Once that count passes
        // maximumPeers, a new connection is aborted instead of being read.
        if (findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly).size() > maximumPeers) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        // Adopted peers become children of this object, which is what the count above sees.
        peer->setParent(this);
        // Shared with the readyRead handler so a partly received message survives between reads.
        // It lives as long as that connection's handler.
        auto reader = std::make_shared<SingleInstanceMessage::Reader>();
        auto* deadline = new QTimer(peer);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, peer, [peer] { peer->abort(); });
        // The timer belongs to the peer, so it is deleted with the peer; if it fires first, the
        // peer is aborted.
        deadline->start(peerTimeout);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, reader] {
            const std::optional<std::vector<QStringList>> messages = reader->append(peer->readAll());
            // A malformed stream ends the connection without an acknowledgement, so the sender's
            // wait runs out and forward returns false.
            if (!messages) {
                peer->abort();
                return;
            }
            for (const QStringList& files : *messages) {
                // The acknowledgement is written before the emit, one byte per message, which is
                // what forward counts.
                peer->write(QByteArray(1, SingleInstanceMessage::acknowledgement));
                emit filesReceived(files);
            }
        });
    }
}

bool OstrelSingleInstance::forward(const QStringList& absolutePaths, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        // Every wait is limited to what is left of the one deadline, so the whole call ends within
        // timeout, connecting included.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // The running instance may not be listening yet, so a failed attempt is retried after a
        // short sleep until the deadline expires.
        QThread::msleep(connectRetryMilliseconds);
    }
    const std::vector<QByteArray> messages = SingleInstanceMessage::encode(absolutePaths);
    for (const QByteArray& message : messages) {
        socket.write(message);
    }
    // Replies may arrive together or split, so each read counts the acknowledgement bytes it
    // holds. For example, three messages finish once three bytes have been counted, whether in one
    // read or several.
    std::size_t acknowledged = 0;
    while (acknowledged < messages.size()) {
        if (socket.bytesToWrite() > 0) {
            socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        }
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) {
            return false;
        }
        const QByteArray answer = socket.readAll();
        acknowledged += static_cast<std::size_t>(answer.count(SingleInstanceMessage::acknowledgement));
    }
    socket.disconnectFromServer();
    return true;
}
