#pragma once

#include "platform/secure_storage.h"

#include <QHash>

class PluginRegistrar;

namespace QKeychain {
class Job;
}

// The desktop keychain through qtkeychain; without a keychain service, this run's memory.
class DesktopSecureStorage : public SecureStorage
{
public:
    static constexpr const char *serviceName = "qiongshu";

    DesktopSecureStorage();

    static void registerWith(PluginRegistrar &registrar);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // True once values live in memory for the rest of the run.
    bool inMemory() const { return m_inMemory; }

private:
    // Runs a configured job to its end; true when the keychain answered, false when there is
    // no usable keychain and the storage has switched to memory.
    QCoro::Task<bool> run(QKeychain::Job *job);
    void fallBackToMemory(const QString &reason);

    bool m_inMemory = false;
    QHash<QString, QString> m_memory;
};
