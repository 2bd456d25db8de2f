// The session token in a real keychain: gnome-keyring's Secret Service on a private session
// bus, started by with_private_keychain.sh around this executable.

#include "account/auth_provider.h"
#include "backend/auth_service.h"
#include "host/files_containing.h"
#include "platform/platform_registry.h"
#include "plugins/desktop_secure_storage.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>

namespace {

const QString tokenKey = QStringLiteral("auth_token");
const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString secretServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString secretItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString busName = QStringLiteral("real-keychain-test");

// The private folder the wrapper made: home, XDG folders, bus socket and keyring files.
QString privateRoot()
{
    return qEnvironmentVariable("QIONGSHU_PRIVATE_KEYCHAIN");
}

// One entry of the Secret Service, read past qtkeychain straight from the service.
struct KeychainEntry
{
    QMap<QString, QString> attributes;
    QByteArray secret;
};

// Talks to the Secret Service on the private bus the way any other program would, so what the
// test sees is what the keychain holds, not what our storage class believes it wrote.
class SecretServiceProbe
{
public:
    SecretServiceProbe()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName))
    {
    }
    ~SecretServiceProbe() { QDBusConnection::disconnectFromBus(busName); }
    SecretServiceProbe(const SecretServiceProbe &) = delete;
    SecretServiceProbe &operator=(const SecretServiceProbe &) = delete;

    bool isConnected() const { return m_bus.isConnected(); }

    // Every entry whose attributes name this client and the given key.
    QList<KeychainEntry> entriesFor(const QString &key)
    {
        QList<KeychainEntry> found;
        for (const QDBusObjectPath &item : allItems()) {
            KeychainEntry entry{attributesOf(item), {}};
            const QList<QString> values = entry.attributes.values();
            if (!values.contains(key)
                || !values.contains(QString::fromLatin1(DesktopSecureStorage::serviceName)))
                continue;
            entry.secret = secretOf(item);
            found.append(entry);
        }
        return found;
    }

    // Deletes every such entry, so that a failed case leaves nothing for the next.
    void removeEntriesFor(const QString &key)
    {
        for (const QDBusObjectPath &item : allItems()) {
            const QList<QString> values = attributesOf(item).values();
            if (values.contains(key) && values.contains(QString::fromLatin1(DesktopSecureStorage::serviceName)))
                call(item.path(), secretItemInterface, QStringLiteral("Delete"), {});
        }
    }

private:
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(secretsService, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("Secret Service %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        return reply;
    }

    // Unlocked and locked items alike: a locked copy would be a copy all the same.
    QList<QDBusObjectPath> allItems()
    {
        const QDBusMessage reply = call(secretsPath, secretServiceInterface, QStringLiteral("SearchItems"),
                                        {QVariant::fromValue(QMap<QString, QString>())});
        QList<QDBusObjectPath> items;
        for (const QVariant &list : reply.arguments())
            items += qdbus_cast<QList<QDBusObjectPath>>(list);
        return items;
    }

    QMap<QString, QString> attributesOf(const QDBusObjectPath &item)
    {
        const QDBusMessage reply =
            call(item.path(), propertiesInterface, QStringLiteral("Get"),
                 {secretItemInterface, QStringLiteral("Attributes")});
        if (reply.arguments().isEmpty())
            return {};
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        return qdbus_cast<QMap<QString, QString>>(value);
    }

    QByteArray secretOf(const QDBusObjectPath &item)
    {
        if (m_session.path().isEmpty()) {
            const QDBusMessage opened =
                call(secretsPath, secretServiceInterface, QStringLiteral("OpenSession"),
                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
            if (opened.arguments().size() < 2)
                return {};
            m_session = opened.arguments().at(1).value<QDBusObjectPath>();
        }
        const QDBusMessage reply = call(item.path(), secretItemInterface, QStringLiteral("GetSecret"),
                                        {QVariant::fromValue(m_session)});
        if (reply.arguments().isEmpty())
            return {};
        // (session, parameters, value, content type)
        const QDBusArgument secret = reply.arguments().constFirst().value<QDBusArgument>();
        QDBusObjectPath session;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
        secret.beginStructure();
        secret >> session >> parameters >> value >> contentType;
        secret.endStructure();
        return value;
    }

    QDBusConnection m_bus;
    QDBusObjectPath m_session;
};

// The client as it starts: a new storage on the keychain and a new session state that
// restores what the storage holds.
struct ClientRun
{
    std::shared_ptr<DesktopSecureStorage> storage = std::make_shared<DesktopSecureStorage>();
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<QSignalSpy> changed;

    explicit ClientRun(AuthService &service)
    {
        PlatformRegistry::instance().publish(QString::fromLatin1(SecureStorage::pluginName), storage);
        auth = std::make_unique<AuthProvider>(service);
        changed = std::make_unique<QSignalSpy>(auth.get(), &AuthProvider::changed);
    }
    ~ClientRun()
    {
        changed.reset();
        auth.reset();
    }
};

Json profile()
{
    return {{"id", 7}, {"email", "ming@example.com"}, {"nickname", "明"}, {"has_password", true}};
}

} // namespace

class RealKeychainTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Run by hand outside the wrapper, this would reach the user's own keyring.
        if (privateRoot().isEmpty()
            || !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(privateRoot()))
            QSKIP("needs the private keychain of with_private_keychain.sh: run it through ctest");
        qDBusRegisterMetaType<QMap<QString, QString>>();
        SecretServiceProbe probe;
        QVERIFY2(probe.isConnected(), "the private session bus does not answer");
    }

    void cleanup()
    {
        SecretServiceProbe keychain;
        keychain.removeEntriesFor(tokenKey);
    }

    // Signed in, the token is in the keychain and only there; the next start finds it and
    // the session comes back; ending the session, by signing out or because the backend
    // refuses the token at that start, takes it out of the keychain again.
    void tokenLivesInTheKeychainForOneSession_data()
    {
        QTest::addColumn<bool>("refusedAtRestart");
        QTest::newRow("signed out") << false;
        QTest::newRow("token refused at the next start") << true;
    }

    void tokenLivesInTheKeychainForOneSession()
    {
        QFETCH(bool, refusedAtRestart);

        FakePlatform platform; // every other plug-in stays a fake
        StandInBackend backend;
        AuthService service(backend.baseUrl().toString());
        SecretServiceProbe keychain;
        QVERIFY(keychain.entriesFor(tokenKey).isEmpty());

        // A token of a realistic length, different in every run.
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
                              + QUuid::createUuid().toString(QUuid::Id128).repeated(4);
        const QByteArray bearer = "Bearer " + token.toUtf8();
        backend.on("POST", QStringLiteral("/api/v1/auth/login"),
                   StandInBackend::Reply::json({{"token", token.toStdString()}}));
        backend.on("GET", QStringLiteral("/api/v1/user/profile"),
                   [bearer](const StandInBackend::RecordedRequest &request) {
                       return request.header("Authorization") == bearer
                                  ? StandInBackend::Reply::json(profile())
                                  : StandInBackend::Reply::json({{"detail", "Unauthorized"}}, 401);
                   });
        backend.on("POST", QStringLiteral("/api/v1/account/logout"), StandInBackend::Reply::json(Json::object()));

        {
            ClientRun first(service);
            QTRY_VERIFY_WITH_TIMEOUT(first.changed->count() == 1, 120000); // nothing to restore
            QVERIFY(!first.auth->token());

            const std::optional<QString> refused = TestAwait::await(
                first.auth->loginWithPassword(QStringLiteral("ming@example.com"), QStringLiteral("pw-1")));
            QCOMPARE(refused, std::nullopt);
            QCOMPARE(first.auth->token(), std::optional<QString>(token));
            QVERIFY2(!first.storage->inMemory(), "the keychain was not used");
        }

        const QList<KeychainEntry> signedIn = keychain.entriesFor(tokenKey);
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(signedIn.constFirst().secret, token.toUtf8());
        QCOMPARE(filesContaining(privateRoot(), token.toUtf8()), QStringList());

        if (refusedAtRestart)
            backend.on("GET", QStringLiteral("/api/v1/user/profile"),
                       StandInBackend::Reply::json({{"detail", "Token expired"}}, 401));
        backend.clearRequests();

        {
            ClientRun second(service);
            if (refusedAtRestart) {
                // The session ends at once (one notification) and the restore ends after the
                // stored token is gone (the second): no sign-out needed.
                QTRY_VERIFY_WITH_TIMEOUT(second.changed->count() == 2, 120000);
                QVERIFY(second.auth->sessionExpired());
                QVERIFY(!second.auth->token());
                QCOMPARE(keychain.entriesFor(tokenKey).size(), 0);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(second.changed->count() == 1, 120000);
                QCOMPARE(second.auth->token(), std::optional<QString>(token));
                QVERIFY(second.auth->profile());
                QVERIFY(!second.storage->inMemory());
                // Restoring stores the token again: it replaces the entry, it adds no second one.
                QCOMPARE(keychain.entriesFor(tokenKey).size(), 1);

                TestAwait::await(second.auth->logout());
                QVERIFY(!second.auth->token());
                QCOMPARE(backend.requestsTo("POST", QStringLiteral("/api/v1/account/logout")).size(), 1);
                QCOMPARE(keychain.entriesFor(tokenKey).size(), 0);
            }
            const QList<StandInBackend::RecordedRequest> profileRequests =
                backend.requestsTo("GET", QStringLiteral("/api/v1/user/profile"));
            QCOMPARE(profileRequests.size(), 1);
            QCOMPARE(profileRequests.constFirst().header("Authorization"), bearer);
        }

        backend.clearRequests();
        {
            ClientRun third(service);
            QTRY_VERIFY_WITH_TIMEOUT(third.changed->count() == 1, 120000);
            QVERIFY(!third.auth->token());
            QCOMPARE(TestAwait::await(third.storage->read(tokenKey)), std::nullopt);
            QVERIFY(!third.storage->inMemory());
            QVERIFY(backend.requests().isEmpty()); // no session, nothing asked of the backend
        }
        QCOMPARE(filesContaining(privateRoot(), token.toUtf8()), QStringList());
    }
};

QIONGSHU_TEST(RealKeychainTest);

#include "real_keychain_test.moc"
