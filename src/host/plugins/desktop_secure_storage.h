#pragma once

#include "platform/secure_storage.h"

#include <QHash>

#include <qt6keychain/keychain.h>

#include <memory>

class PluginRegistrar;

// The keychain's answer to one job.
struct KeychainAnswer
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text; // what a read found
};

// The keychain service itself; tests put a fake in its place.
class KeychainBackend
{
public:
    enum class Operation { Read, Write, Remove };

    virtual ~KeychainBackend() = default;
    // `value` is used by writes only. NoBackendAvailable means there is no keychain service
    // at all; every other error is a failure of a service that exists.
    virtual QCoro::Task<KeychainAnswer> run(Operation operation, QString key, QString value) = 0;
};

// The desktop keychain through qtkeychain. Without any keychain service, this run's memory;
// every failure of a keychain that exists reaches the caller.
class DesktopSecureStorage : public SecureStorage
{
public:
    static constexpr const char *serviceName = "qiongshu";

    // On qtkeychain, in memory from the start when there is no session bus.
    DesktopSecureStorage();
    explicit DesktopSecureStorage(std::unique_ptr<KeychainBackend> backend);
    ~DesktopSecureStorage() override;

    static void registerWith(PluginRegistrar &registrar);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // True once values live in memory for the rest of the run.
    bool inMemory() const { return m_inMemory; }

private:
    // Runs one job; the answer when the keychain gave one, none when there is no keychain
    // service and the storage has switched to memory. Throws for every other failure.
    QCoro::Task<std::optional<KeychainAnswer>> run(KeychainBackend::Operation operation, QString key,
                                                   QString value = {});
    void fallBackToMemory(const QString &reason);

    std::unique_ptr<KeychainBackend> m_backend;
    bool m_inMemory = false;
    QHash<QString, QString> m_memory;
};
