#include "plugins/desktop_secure_storage.h"

#include "platform/platform_registry.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QtGlobal>

#include <qt6keychain/keychain.h>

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

} // namespace

DesktopSecureStorage::DesktopSecureStorage()
{
    if (!sessionBusReachable())
        fallBackToMemory(QStringLiteral("no D-Bus session bus"));
}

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

QCoro::Task<bool> DesktopSecureStorage::run(QKeychain::Job *job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);

    switch (job->error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        co_return true;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        // No service, a locked or refused keychain, or a bus that does not answer: none lets
        // the value be kept safely on disk, so it lives in memory until the program ends.
        fallBackToMemory(job->errorString());
        co_return false;
    case QKeychain::CouldNotDeleteEntry:
        break;
    }
    throw std::runtime_error("keychain: " + job->errorString().toStdString());
}

QCoro::Task<std::optional<QString>> DesktopSecureStorage::read(QString key)
{
    if (!m_inMemory) {
        const auto job = makeJob<QKeychain::ReadPasswordJob>(key);
        const bool answered = co_await run(job.get());
        if (answered) {
            if (job->error() == QKeychain::EntryNotFound)
                co_return std::nullopt;
            co_return job->textData();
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
        const auto job = makeJob<QKeychain::WritePasswordJob>(key);
        job->setTextData(value);
        const bool answered = co_await run(job.get());
        if (answered)
            co_return;
    }
    m_memory.insert(key, value);
}

QCoro::Task<void> DesktopSecureStorage::remove(QString key)
{
    if (!m_inMemory) {
        const auto job = makeJob<QKeychain::DeletePasswordJob>(key);
        const bool answered = co_await run(job.get());
        if (answered)
            co_return;
    }
    m_memory.remove(key);
}
