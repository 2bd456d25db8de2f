#include "support/test_suite.h"

#include "backend/api_service.h"
#include "workspace/version_check.h"

#include "support/await_task.h"
#include "support/stand_in_backend.h"

#include <QTest>

using Reply = StandInBackend::Reply;
using namespace VersionCheck;

namespace {

const QString versionPath = QStringLiteral("/api/v1/app/version");

// One answer of the version endpoint per word: "newer" (2.0.0), "same" (1.2.15), "untyped"
// (a version that is a number), "none" (503: no record).
Reply versionReply(const QString &word)
{
    if (word == QLatin1String("none"))
        return Reply::empty(503);
    Json record = Json::object();
    if (word == QLatin1String("newer"))
        record["version"] = "2.0.0";
    else if (word == QLatin1String("same"))
        record["version"] = "1.2.15";
    else
        record["version"] = 2;
    record["changelog_items"] = Json::array({"修复"});
    return Reply::json(record);
}

} // namespace

class VersionCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void versionsAreComparedByThreeParts_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.2.16" << true;
        QTest::newRow("minor without patch") << "1.3" << true;
        QTest::newRow("major only") << "2" << true;
        QTest::newRow("two-digit part is a number, not text") << "1.10.0" << true;
        QTest::newRow("same") << "1.2.15" << false;
        QTest::newRow("missing patch is 0") << "1.2" << false;
        QTest::newRow("fourth part ignored") << "1.2.15.9" << false;
        QTest::newRow("older patch") << "1.2.9" << false;
        QTest::newRow("unreadable minor is 0") << "1.x.99" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("older major, newer minor") << "0.9.99" << false;
    }
    void versionsAreComparedByThreeParts()
    {
        QFETCH(QString, remote);
        QFETCH(bool, newer);
        QCOMPARE(_isNewerVersion(remote, QStringLiteral("1.2.15")), newer);
    }

    void changeListFromItemsOrLines_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("items trimmed, empty left out, numbers as text")
            << R"({"changelog_items":["  新增星案同步 ","",3],"changelog":"不读"})"
            << QStringList{"新增星案同步", "3"};
        QTest::newRow("lines of the text")
            << R"({"changelog":"修复排盘\n\n  优化界面  \n"})" << QStringList{"修复排盘", "优化界面"};
        QTest::newRow("items that are no list fall back to the text")
            << R"({"changelog_items":"一项","changelog":"另一项"})" << QStringList{"另一项"};
        QTest::newRow("nothing") << R"({"version":"2.0.0"})" << QStringList{};
    }
    void changeListFromItemsOrLines()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, items);
        QCOMPARE(_changelogItems(Json::parse(record.toStdString())), items);
    }

    void downloadLinkStaysOnHttp_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("macosUrl"); // "-": missing
        QTest::addColumn<QString>("address");
        const QString base = QStringLiteral("https://svc.example");
        QTest::newRow("path on the service") << base << "/api/v1/app/download"
                                             << "https://svc.example/api/v1/app/download";
        QTest::newRow("absolute https unchanged") << base << "https://cdn.example/q.dmg"
                                                  << "https://cdn.example/q.dmg";
        QTest::newRow("absolute http unchanged") << base << "http://cdn.example/q.dmg"
                                                 << "http://cdn.example/q.dmg";
        QTest::newRow("missing gives the origin") << base << "-" << "https://svc.example";
        QTest::newRow("origin drops the api path") << "https://svc.example/api/v1/x"
                                                   << "/d.dmg" << "https://svc.example/d.dmg";
        QTest::newRow("relative path gets its slash") << base << "files/q.dmg"
                                                      << "https://svc.example/files/q.dmg";
        QTest::newRow("begins with http but is no address") << base << "httpfiles/q.dmg"
                                                            << "https://svc.example/httpfiles/q.dmg";
        QTest::newRow("http without a host") << base << "http:/q.dmg"
                                             << "https://svc.example/http:/q.dmg";
        QTest::newRow("file address") << base << "file:///etc/passwd"
                                      << "https://svc.example/file:///etc/passwd";
        QTest::newRow("script address") << base << "javascript:alert(1)"
                                        << "https://svc.example/javascript:alert(1)";
        QTest::newRow("another scheme") << base << "smb://host/share"
                                        << "https://svc.example/smb://host/share";
        QTest::newRow("protocol-relative stays on the service") << base << "//evil.example/x"
                                                                << "https://svc.example//evil.example/x";
    }
    void downloadLinkStaysOnHttp()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, macosUrl);
        QFETCH(QString, address);
        Json record = Json::object();
        if (macosUrl != QLatin1String("-"))
            record["macos_url"] = JsonText::toStd(macosUrl);
        QCOMPARE(downloadAddress(record, baseUrl), address);
    }

    // Each row runs the checks one after another against answers given in turn.
    void latchAcrossOneRun_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("newer at start: one dialog, no more checks")
            << QStringList{"newer", "newer"} << 3 << 1 << 1;
        QTest::newRow("not newer lets the next signal check again")
            << QStringList{"same", "same", "newer", "newer"} << 5 << 3 << 1;
        QTest::newRow("no record stops the run")
            << QStringList{"none", "newer"} << 3 << 1 << 0;
        QTest::newRow("a version that is no text counts as not newer")
            << QStringList{"untyped", "newer"} << 3 << 2 << 1;
    }
    void latchAcrossOneRun()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, checks);
        QFETCH(int, requests);
        QFETCH(int, dialogs);
        StandInBackend backend;
        int served = 0;
        backend.on("GET", versionPath, [&](const StandInBackend::RecordedRequest &) {
            return versionReply(answers.value(served++, QStringLiteral("same")));
        });
        ApiService api(backend.baseUrl().toString());
        QList<Json> shown;
        VersionChecker checker(api, QStringLiteral("1.2.15"),
                               [&shown](const Json &record) { shown.append(record); });

        for (int check = 0; check < checks; ++check)
            TestAwait::await(checker._checkAppVersion());

        QCOMPARE(backend.requestsTo("GET", versionPath).size(), requests);
        QCOMPARE(shown.size(), dialogs);
        QCOMPARE(checker.checkingVersion(), dialogs > 0 || answers.first() == "none");
    }

    void aSignalDuringACheckStartsNoSecond()
    {
        StandInBackend backend;
        backend.on("GET", versionPath, versionReply(QStringLiteral("same")).withDelay(200));
        ApiService api(backend.baseUrl().toString());
        VersionChecker checker(api, QStringLiteral("1.2.15"), [](const Json &) {});
        checker._startSilentUpdate();
        QVERIFY(checker.checkingVersion());
        checker._onServerUpdateSignal(QStringLiteral("2.0.0"));
        QTRY_VERIFY(!checker.checkingVersion());
        QCOMPARE(backend.requestsTo("GET", versionPath).size(), 1);
        // The version request goes without the client's key and token.
        QVERIFY(!backend.last().hasHeader("X-API-Key"));
        QVERIFY(!backend.last().hasHeader("Authorization"));
    }
};

QIONGSHU_TEST(VersionCheckTest);

#include "version_check_test.moc"
