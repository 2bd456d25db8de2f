#include "plugins/desktop_secure_storage.h"
#include "files_containing.h"
#include "host_test_mode.h"
#include "support/await_task.h"
#include "support/test_suite.h"

Q_DECLARE_METATYPE(KeychainBackend::Operation)
Q_DECLARE_METATYPE(QKeychain::Error)

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>

namespace {

// Sets an environment variable for the life of the object.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Collects every message logged while it lives, instead of printing them.
class MessageLog
{
public:
    MessageLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QList<std::pair<QtMsgType, QString>> messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (s_current)
            s_current->messages.append({type, text});
    }

    static inline MessageLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A keychain service that keeps its entries in a map and fails one kind of job on demand.
class FakeKeychain : public KeychainBackend
{
public:
    explicit FakeKeychain(QHash<QString, QString> &entries) : m_entries(entries) {}

    std::optional<Operation> failing;
    QKeychain::Error failure = QKeychain::NoError;

    QCoro::Task<KeychainAnswer> run(Operation operation, QString key, QString value) override
    {
        if (failing == operation)
            co_return KeychainAnswer{failure, QStringLiteral("the keychain said no"), {}};
        switch (operation) {
        case Operation::Read:
            if (!m_entries.contains(key))
                co_return KeychainAnswer{QKeychain::EntryNotFound, {}, {}};
            co_return KeychainAnswer{QKeychain::NoError, {}, m_entries.value(key)};
        case Operation::Write:
            m_entries.insert(key, value);
            break;
        case Operation::Remove:
            m_entries.remove(key);
            break;
        }
        co_return KeychainAnswer{};
    }

private:
    QHash<QString, QString> &m_entries;
};

} // namespace

class DesktopSecureStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only a keychain service that is not there at all moves the values to memory; a keychain
    // that refuses or fails a job reports it, and the entry it holds stays as it was.
    void keychainFailuresReachTheCaller_data()
    {
        using Operation = KeychainBackend::Operation;
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QKeychain::Error>("failure");
        QTest::addColumn<bool>("throws");

        QTest::newRow("read, access denied") << Operation::Read << QKeychain::AccessDenied << true;
        QTest::newRow("read, other error") << Operation::Read << QKeychain::OtherError << true;
        QTest::newRow("write, access denied") << Operation::Write << QKeychain::AccessDenied << true;
        QTest::newRow("write, refused by the user") << Operation::Write << QKeychain::AccessDeniedByUser << true;
        QTest::newRow("write, other error") << Operation::Write << QKeychain::OtherError << true;
        QTest::newRow("delete, access denied") << Operation::Remove << QKeychain::AccessDenied << true;
        QTest::newRow("delete, other error") << Operation::Remove << QKeychain::OtherError << true;
        QTest::newRow("delete, could not delete") << Operation::Remove << QKeychain::CouldNotDeleteEntry << true;
        QTest::newRow("read, no keychain service") << Operation::Read << QKeychain::NoBackendAvailable << false;
        QTest::newRow("delete, no keychain service") << Operation::Remove << QKeychain::NoBackendAvailable << false;
    }

    void keychainFailuresReachTheCaller()
    {
        using Operation = KeychainBackend::Operation;
        QFETCH(Operation, operation);
        QFETCH(QKeychain::Error, failure);
        QFETCH(bool, throws);

        const QString key = QStringLiteral("auth_token");
        QHash<QString, QString> entries{{key, QStringLiteral("token-kept")}};
        auto keychain = std::make_unique<FakeKeychain>(entries);
        keychain->failing = operation;
        keychain->failure = failure;
        MessageLog log;
        DesktopSecureStorage storage(std::move(keychain));

        const auto act = [&] {
            switch (operation) {
            case Operation::Read:
                TestAwait::await(storage.read(key));
                break;
            case Operation::Write:
                TestAwait::await(storage.write(key, QStringLiteral("token-new")));
                break;
            case Operation::Remove:
                TestAwait::await(storage.remove(key));
                break;
            }
        };
        if (throws)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, act());
        else
            act();

        QCOMPARE(storage.inMemory(), !throws);
        // The keychain's entry is untouched: a failed delete leaves the token there, and the
        // caller has heard so.
        QCOMPARE(entries, (QHash<QString, QString>{{key, QStringLiteral("token-kept")}}));
        if (!throws) {
            // From now on this run's memory stands in, the keychain is not asked again.
            TestAwait::await(storage.write(key, QStringLiteral("token-new")));
            QCOMPARE(TestAwait::await(storage.read(key)), std::optional<QString>(QStringLiteral("token-new")));
            QCOMPARE(entries.value(key), QStringLiteral("token-kept"));
        }
    }

    // Neither row may reach a real keychain: one has no bus at all, the other a bus address
    // that nothing listens on, so qtkeychain is asked and fails.
    void keepsValuesInMemoryWithoutKeychain_data()
    {
        QTest::addColumn<bool>("withBusAddress");
        QTest::newRow("no session bus") << false;
        QTest::newRow("session bus that does not answer") << true;
    }

    void keepsValuesInMemoryWithoutKeychain()
    {
        QFETCH(bool, withBusAddress);
        QTemporaryDir runtimeDir; // holds no bus socket
        QVERIFY(runtimeDir.isValid());
        const EnvironmentOverride runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
        const QByteArray missingBus =
            "unix:path=" + QFile::encodeName(runtimeDir.filePath(QStringLiteral("no-bus")));
        const EnvironmentOverride bus("DBUS_SESSION_BUS_ADDRESS",
                                      withBusAddress ? missingBus : QByteArray());

        const QString key = QStringLiteral("session_token");
        const QString token = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::Id128);

        MessageLog log;
        DesktopSecureStorage storage;
        QCOMPARE(storage.inMemory(), !withBusAddress); // with an address, qtkeychain is tried first
        QVERIFY(!TestAwait::await(storage.read(key)).has_value());
        QVERIFY(storage.inMemory());

        TestAwait::await(storage.write(key, token));
        QCOMPARE(TestAwait::await(storage.read(key)).value_or(QString()), token);
        TestAwait::await(storage.remove(key));
        QVERIFY(!TestAwait::await(storage.read(key)).has_value());

        TestAwait::await(storage.write(key, token)); // left behind on purpose for the disk check

        int warnings = 0;
        for (const auto &[type, text] : std::as_const(log.messages)) {
            QVERIFY2(!text.contains(token), qPrintable(text));
            if (type == QtWarningMsg && text.contains(QStringLiteral("keychain")))
                ++warnings;
        }
        QCOMPARE(warnings, 1);

        // Nothing reached the places where QSettings (qtkeychain's insecure store included)
        // would have written it.
        for (const auto location : {QStandardPaths::GenericConfigLocation,
                                    QStandardPaths::GenericDataLocation,
                                    QStandardPaths::GenericCacheLocation}) {
            const QString root = QStandardPaths::writableLocation(location);
            QCOMPARE(filesContaining(root, token.toUtf8()), QStringList());
        }
    }
};

QIONGSHU_TEST(DesktopSecureStorageTest);

#include "desktop_secure_storage_test.moc"
