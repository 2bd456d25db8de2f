#include "single_instance.h"

#include "platform/leftover_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

namespace {

const QByteArray comeToTheFront = QByteArrayLiteral("front\n");
const QByteArray comingToTheFront = QByteArrayLiteral("ok\n");

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_dataFolder(QDir::cleanPath(QDir(dataFolder).absolutePath()))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &dataFolder)
{
    const QByteArray folder = QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("qiongshu-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

QString SingleInstance::lockPath(const QString &dataFolder)
{
    return QDir::cleanPath(QDir(dataFolder).absolutePath()) + QStringLiteral("/qiongshu_frontend.lock");
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience)
{
    QDir().mkpath(m_dataFolder);
    const QString path = lockPath(m_dataFolder);
    // A copy that was killed left its lock behind; it must not keep every later start out.
    LeftoverFiles::removeStaleLock(path);
    auto lock = std::make_unique<QLockFile>(path);
    // Held for as long as the copy runs: stale only with its process, never by its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        listen();
        return Start::first;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // No copy can be told from none; the case store still refuses a second writer.
        qWarning().noquote() << QStringLiteral("[SingleInstance] cannot lock ") + path;
        return Start::first;
    }
    return askRunningCopy(patience) ? Start::handedOver : Start::unreachable;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_dataFolder);
    // The lock says no other copy runs: a socket left by a killed one is in the way.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qWarning().noquote() << QStringLiteral("[SingleInstance] later starts cannot reach this copy: ")
                                    + m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

void SingleInstance::answer(QLocalSocket *socket)
{
    if (!socket->canReadLine())
        return;
    const bool asked = socket->readLine() == comeToTheFront;
    if (asked)
        socket->write(comingToTheFront);
    socket->disconnectFromServer();
    if (asked) {
        qInfo().noquote() << QStringLiteral("[SingleInstance] another start: this copy comes to the front");
        Q_EMIT anotherStart();
    }
}

bool SingleInstance::askRunningCopy(std::chrono::milliseconds patience) const
{
    const QDeadlineTimer deadline(patience);
    const QString name = serverName(m_dataFolder);
    QLocalSocket socket;
    // The running copy may still be starting: its server comes up just after its lock.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(remainingMs(deadline)))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(comeToTheFront);
    if (!socket.waitForBytesWritten(remainingMs(deadline)))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    return socket.readLine() == comingToTheFront;
}
