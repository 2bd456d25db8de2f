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
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    }
    QString httpsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }
};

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
        const bool timedOut = how.endsWith(QStringLiteral("timed out"));
        const Reply reply = how == QStringLiteral("closed")       ? Reply::cutOff("{\"keys\": [", 4096)
                            : timedOut                            ? Reply::noAnswer()
                            : how == QStringLiteral("500 detail") ? Reply::json({{"detail", "数据库繁忙"}}, 500)
                                                                  : Reply::json({{"detail", {{{"msg", "名称不能为空"}}}}}, 422);
        backend.on("GET", "/api/v1/admin/api-keys", reply);
        backend.on("POST", "/api/v1/chart/calculate", reply);
        ApiService api(base);
        BackendFaults::shortenTimeOuts(api.client(), timedOut ? BackendFaults::Fault::timeOut
                                                              : BackendFaults::Fault::refused);
        std::exception_ptr failure;
        try {
            if (how == QStringLiteral("chart timed out"))
                TestAwait::await(api.calculateChart(ChartFixtures::chartRequest()));
            else
                TestAwait::await(api.listApiKeys());
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(failureText(failure), shown);
    }
};

QIONGSHU_TEST(FailureTextTest);

#include "failure_text_test.moc"
