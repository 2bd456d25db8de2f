#include "plugins/desktop_secure_storage.h"

#include "platform/platform_registry.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QtGlobal>

#include <memory>
#include <stdexcept>

namespace {

// Every keychain on Linux is reached over the session bus. Without one, qtkeychain may
// try to auto-launch a bus or wait for it, so the storage goes to memory without asking.
bool sessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The Secret Service (GNOME Keyring, KeePassXC and others) or KWallet: the services qtkeychain
// speaks on Linux.
const char *const keychainServices[] = {"org.freedesktop.secrets", "org.kde.kwalletd6",
                                        "org.kde.kwalletd5", "org.kde.kwalletd"};

// Whether a keychain service runs on the session bus or can be started by it. Asked on a
// private connection, so that a bus that comes later is still seen by another run.
bool keychainServiceOnBus()
{
    const QString name = QStringLiteral("qiongshu-keychain-probe");
    bool found = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) {
            QDBusConnectionInterface *daemon = bus.interface();
            const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
            for (const char *service : keychainServices) {
                const QString serviceName = QString::fromLatin1(service);
                if (daemon->isServiceRegistered(serviceName).value()
                    || (activatable.isValid() && activatable.value().contains(serviceName))) {
                    found = true;
                    break;
                }
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return found;
}

template<class Job>
std::unique_ptr<Job, DeleteLater> makeJob(const QString &key)
{
    std::unique_ptr<Job, DeleteLater> job(
        new Job(QString::fromLatin1(DesktopSecureStorage::serviceName)));
    // The job is deleted by its owner: with auto-delete it could go before the awaiting
    // coroutine resumes, and that coroutine would then never resume.
    job->setAutoDelete(false);
    // Never let qtkeychain keep a secret in a plain settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// qtkeychain reports a missing service and a refused or failing one alike (OtherError), so
// whether a service exists at all is asked of the bus once, before the first job.
class QtKeychainBackend : public KeychainBackend
{
public:
    QCoro::Task<KeychainAnswer> run(Operation operation, QString key, QString value) override
    {
        if (!m_serviceChecked) {
            m_serviceChecked = true;
            m_serviceFound = keychainServiceOnBus();
        }
        if (!m_serviceFound)
            co_return KeychainAnswer{QKeychain::NoBackendAvailable,
                                     QStringLiteral("no keychain service on the session bus"), {}};

        std::unique_ptr<QKeychain::Job, DeleteLater> job;
        switch (operation) {
        case Operation::Read:
            job = makeJob<QKeychain::ReadPasswordJob>(key);
            break;
        case Operation::Write: {
            auto write = makeJob<QKeychain::WritePasswordJob>(key);
            write->setTextData(value);
            job.reset(write.release());
            break;
        }
        case Operation::Remove:
            job = makeJob<QKeychain::DeletePasswordJob>(key);
            break;
        }
        auto finished = qCoro(job.get(), &QKeychain::Job::finished);
        job->start();
        co_await std::move(finished);

        KeychainAnswer answer{job->error(), job->errorString(), {}};
        if (operation == Operation::Read && answer.error == QKeychain::NoError)
            answer.text = static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData();
        co_return answer;
    }

private:
    bool m_serviceChecked = false;
    bool m_serviceFound = false;
};

} // namespace

DesktopSecureStorage::DesktopSecureStorage()
    : DesktopSecureStorage(std::make_unique<QtKeychainBackend>())
{
    if (!sessionBusReachable())
        fallBackToMemory(QStringLiteral("no D-Bus session bus"));
}

DesktopSecureStorage::DesktopSecureStorage(std::unique_ptr<KeychainBackend> backend)
    : m_backend(std::move(backend))
{
}

DesktopSecureStorage::~DesktopSecureStorage() = default;

void DesktopSecureStorage::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopSecureStorage>());
}

void DesktopSecureStorage::fallBackToMemory(const QString &reason)
{
    if (m_inMemory)
        return;
    m_inMemory = true;
    qWarning("[SecureStorage] no keychain service is available (%s); credentials are kept in "
             "memory for this run only",
             qUtf8Printable(reason));
}

QCoro::Task<std::optional<KeychainAnswer>> DesktopSecureStorage::run(KeychainBackend::Operation operation,
                                                                     QString key, QString value)
{
    const KeychainAnswer answer = co_await m_backend->run(operation, std::move(key), std::move(value));
    switch (answer.error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        co_return answer;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        // No service at all: nothing can keep the value safely on disk, so it lives in memory
        // until the program ends.
        fallBackToMemory(answer.errorString);
        co_return std::nullopt;
    case QKeychain::OtherError:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        break;
    }
    // A locked, refused or failing keychain: quietly keeping the value in memory instead would
    // report a write or a delete as done that never reached it.
    throw std::runtime_error("keychain: " + answer.errorString.toStdString());
}

QCoro::Task<std::optional<QString>> DesktopSecureStorage::read(QString key)
{
    if (!m_inMemory) {
        const std::optional<KeychainAnswer> answer = co_await run(KeychainBackend::Operation::Read, key);
        if (answer) {
            if (answer->error == QKeychain::EntryNotFound)
                co_return std::nullopt;
            co_return answer->text;
        }
    }
    const auto it = m_memory.constFind(key);
    if (it == m_memory.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> DesktopSecureStorage::write(QString key, QString value)
{
    if (!m_inMemory) {
        const std::optional<KeychainAnswer> answer =
            co_await run(KeychainBackend::Operation::Write, key, value);
        if (answer)
            co_return;
    }
    m_memory.insert(key, value);
}

QCoro::Task<void> DesktopSecureStorage::remove(QString key)
{
    if (!m_inMemory) {
        const std::optional<KeychainAnswer> answer = co_await run(KeychainBackend::Operation::Remove, key);
        if (answer)
            co_return;
    }
    m_memory.remove(key);
}
