/*
 * Runs real ApiService calls against local servers that misbehave in a chosen way, and compares
 * the text made from the caught exception with the exact sentence expected on screen. Each _data
 * slot supplies rows, and Qt Test runs the slot of the same name once for each. The first test
 * varies how the connection breaks or the service refuses; the second varies the status and body
 * of the answer. Both go through failureOf, which turns a finished call into an exception pointer,
 * so a call that unexpectedly succeeds is caught before any text is compared.
 */
#include "backend/api_service.h"
#include "backend/failure_text.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/backend_faults.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// What a user reads for each way a backend call fails, through the text every view shows.

using Reply = StandInBackend::Reply;

namespace {

// A plain HTTP server where the client expects TLS: it answers the handshake with clear text.
class PlainTextListener : public QTcpServer
{
public:
    PlainTextListener()
    {
        // With no port given the system picks a free one, so httpsBase() has to ask for it
        // afterwards.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so drain them until null comes
            // back.
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                // This closes only after the pending bytes are written, so the clear text still
                // goes out.
                socket->disconnectFromHost();
            }
        });
    }
    QString httpsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }
};

// How a call ended: its failure, or none when it gave a value.
template<class T>
std::exception_ptr failureOf(QCoro::Task<T> call)
{
    try {
        TestAwait::await(std::move(call));
    } catch (...) {
        // Keeps the exception alive with its own type, which failureText needs to choose the
        // wording.
        return std::current_exception();
    }
    // A null pointer tests false, so QVERIFY(failure) reports a call that gave a value.
    return {};
}

} // namespace

class FailureTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyConnectionFailureReadsAlike_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        const QString transport = QStringLiteral("网络连接失败，请检查网络后重试");
        QTest::newRow("refused") << "refused" << transport;
        QTest::newRow("closed mid-answer") << "closed" << transport;
        QTest::newRow("timed out") << "timed out" << transport;
        QTest::newRow("TLS handshake") << "tls" << transport;
        // calculateChart reports a time-out as a network ApiException, so this row checks that the
        // mapped failure reads the same.
        QTest::newRow("a chart call's time-out") << "chart timed out" << transport;
        QTest::newRow("refusal with a detail") << "500 detail" << "数据库繁忙";
        QTest::newRow("refusal with field errors") << "422 fields" << "名称不能为空";
    }
    void everyConnectionFailureReadsAlike()
    {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        StandInBackend backend;
        PlainTextListener plain;
        QString base = backend.baseUrl().toString();
        if (how == QStringLiteral("refused"))
            base = StandInBackend::refusedUrl().toString();
        if (how == QStringLiteral("tls"))
            base = plain.httpsBase();
        // Matches both "timed out" and "chart timed out".
        const bool timedOut = how.endsWith(QStringLiteral("timed out"));
        // The last branch serves "422 fields", but "refused" and "tls" land there too; their base
        // address points elsewhere, so they never receive this reply.
        const Reply reply = how == QStringLiteral("closed")       ? Reply::cutOff("{\"keys\": [", 4096)
                            : timedOut                            ? Reply::noAnswer()
                            : how == QStringLiteral("500 detail") ? Reply::json({{"detail", "数据库繁忙"}}, 500)
                                                                  : Reply::json({{"detail", {{{"msg", "名称不能为空"}}}}}, 422);
        backend.on("GET", "/api/v1/admin/api-keys", reply);
        backend.on("POST", "/api/v1/chart/calculate", reply);
        // Declared after both servers, so it is destroyed before them.
        ApiService api(base);
        BackendFaults::shortenTimeOuts(api.client(), timedOut ? BackendFaults::Fault::timeOut
                                                              : BackendFaults::Fault::refused);
        const std::exception_ptr failure = how == QStringLiteral("chart timed out")
                                               ? failureOf(api.calculateChart(ChartFixtures::chartRequest()))
                                               : failureOf(api.listApiKeys());
        // QVERIFY leaves the test on failure, so failureText is not handed a null pointer here.
        QVERIFY(failure);
        QCOMPARE(failureText(failure), shown);
    }

    // A gateway's page, a portal's page in place of the answer and an answer of the wrong shape
    // read as the client's own sentence; the service's own words in a refusal stay as it wrote them.
    void answersReadInTheClientsWords_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QString>("shown");
        const QString keys = QStringLiteral("/api/v1/admin/api-keys");
        const QByteArray gatewayPage = "<html><body><h1>502 Bad Gateway</h1><hr><center>nginx</center></body></html>\n";
        const QString unavailable = QStringLiteral("服务暂时不可用，请稍后再试");
        const QString unreadable = QStringLiteral("服务返回了无法识别的数据");
        QTest::newRow("502 with a gateway page") << keys << Reply::text(gatewayPage, "text/html", 502) << unavailable;
        QTest::newRow("503 with no body") << keys << Reply::empty(503) << unavailable;
        // Unlike the 502 and 503 rows, a 404 without a usable detail shows its status number.
        QTest::newRow("404 with a page") << keys << Reply::text("<html><body>Not Found</body></html>", "text/html", 404)
                                         << "请求失败（HTTP 404）";
        QTest::newRow("200 with a portal page")
            << keys << Reply::text("<html><head><title>登录以上网</title></head><body>请先认证</body></html>", "text/html")
            << unreadable;
        QTest::newRow("200 JSON of the wrong shape") << keys << Reply::json({{"keys", "none"}}) << unreadable;
        QTest::newRow("200 JSON list of the wrong items") << keys << Reply::json({{"keys", {1, 2}}}) << unreadable;
        // In UTF-8, 0xC3 must be followed by a byte from 0x80 to 0xBF; 0x28 is not one, so the
        // text is invalid.
        QTest::newRow("200 with bytes its charset lacks")
            << keys << Reply::text(QByteArray("{\"keys\": [\"\xc3\x28\"]}"), "application/json") << unreadable;
        QTest::newRow("200 settings of the wrong kind")
            << QStringLiteral("/api/v1/settings/download") << Reply::json({{"settings_json", 7}}) << unreadable;
        QTest::newRow("400 with a detail") << keys << Reply::json({{"detail", "名称已存在"}}, 400) << "名称已存在";
        // A detail wins even on a 5xx status; compare the 503 row, which has no body and gets the
        // general sentence.
        QTest::newRow("500 with a detail") << keys << Reply::json({{"detail", "数据库繁忙"}}, 500) << "数据库繁忙";
    }
    void answersReadInTheClientsWords()
    {
        QFETCH(QString, path);
        QFETCH(Reply, answer);
        QFETCH(QString, shown);
        StandInBackend backend;
        backend.on("GET", path, answer);
        ApiService api(backend.baseUrl().toString());
        // The path also selects the call, so a row with a new path needs its own branch here or
        // listApiKeys would miss the registered answer.
        const std::exception_ptr failure = path.endsWith(QStringLiteral("/settings/download"))
                                               ? failureOf(api.downloadSettings())
                                               : failureOf(api.listApiKeys());
        QVERIFY(failure);
        QCOMPARE(failureText(failure), shown);
    }
};

QIONGSHU_TEST(FailureTextTest);

#include "failure_text_test.moc"
