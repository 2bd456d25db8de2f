#include "cases/panel_archives.h"

#include "cases/case_panels_support.h"
#include "support/backend_faults.h"
#include "support/test_suite.h"

#include <QLabel>
#include <QTimer>

// The archives panel's cloud actions against every way the backend can let them down: each
// ends with the panel's failure message, the progress line gone and the panel idle, and a 401
// ends the session.

using namespace BackendFaults;
using namespace CasePanelTest;

namespace {

struct CloudAction
{
    const char *name;
    QCoro::Task<void> (PanelArchives::*run)();
    QByteArray method;
    QString path;
    bool confirmed; // asks before it starts
    bool expectsList;
    const char *failurePrefix;
};

// Rows name an action by its index, so building the rows and running them must see the same order;
// the function-local static gives both the same list.
const std::vector<CloudAction> &cloudActions()
{
    static const std::vector<CloudAction> list = {
        {"download", &PanelArchives::_downloadFromCloud, "GET", "/api/v1/archives/download", false, false,
         "下载失败: "},
        {"upload", &PanelArchives::_uploadToCloud, "POST", "/api/v1/archives/upload", true, false,
         "上传失败: "},
        {"clear", &PanelArchives::_clearCloud, "DELETE", "/api/v1/archives/cloud", true, false,
         "清空云端失败: "},
    };
    return list;
}

// The three connection faults share one text. Faults without a case of their own give the prefix
// and a star, such as "上传失败: *", which goes to messageMatches and not to a plain comparison.
QString expectedMessage(const CloudAction &action, Fault fault)
{
    const QString prefix = QString::fromUtf8(action.failurePrefix);
    switch (fault) {
    case Fault::timeOut:
    case Fault::refused:
    case Fault::cutOff:
        return prefix + QStringLiteral("网络连接失败，请检查网络后重试");
    case Fault::unauthorized:
        return prefix + QStringLiteral("Not authenticated");
    case Fault::forbidden:
        return prefix + QStringLiteral("权限不足");
    case Fault::serverHtml:
        return prefix + QStringLiteral("服务暂时不可用，请稍后再试");
    default:
        return prefix + QLatin1Char('*');
    }
}

QCoro::Task<bool> refuseSignIn()
{
    co_return false;
}

// The coroutine frame holds only references, so action, panel and run must live until it ends. The
// snack bar is read as soon as the action returns.
QCoro::Task<void> runAction(const CloudAction &action, PanelArchives &panel, Run &run)
{
    co_await (panel.*action.run)();
    run.end(snackText(&panel));
}

} // namespace

class ArchivesCloudFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cloudActionFaults_data() { addCallFaultRows(cloudActions()); }

    void cloudActionFaults()
    {
        QFETCH(int, call);
        QFETCH(int, fault);
        const CloudAction &a = cloudActions()[std::size_t(call)];
        const Fault f = Fault(fault);

        // The session lives on a backend that works; the cloud calls go to the faulty one.
        FakePlatform platform;
        StandInBackend good;
        good.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json({{"id", 7}, {"nickname", "测试"}}));
        auto faulty = std::make_unique<StandInBackend>();
        faulty->on(a.method, a.path, faultReply(f, a.expectsList));
        // A refused connection needs an address that nobody answers; a reply registered on the
        // faulty backend could not produce it.
        const QString faultyBase = f == Fault::refused ? StandInBackend::refusedUrl().toString()
                                                       : faulty->baseUrl().toString();
        ApiService api(faultyBase);
        shortenTimeOuts(api.client(), f);
        AuthService authService(good.baseUrl().toString());
        AuthProvider auth(authService);
        TestAwait::await(auth.applyNewToken(QStringLiteral("tok-7")));
        TestAwait::await(auth.refreshProfile());
        api.setToken(auth.token());

        auto panel = std::make_unique<PanelArchives>(api, auth, [](const CaseData &) {}, QStringLiteral("命库"),
                                                     refuseSignIn);
        panel->show();
        QTRY_VERIFY(!panel->isLoading());
        auto *status = panel->findChild<QLabel *>(QStringLiteral("ArchivesStatus"));
        QVERIFY(status);

        // Queued before the action starts, because the confirmation appears only while the action
        // is running; answerDialog then waits for it.
        if (a.confirmed)
            QTimer::singleShot(0, [] { answerDialog(QStringLiteral("确定")); });
        Run run;
        runAction(a, *panel, run);
        QVERIFY2(run.finish(), "the action never ended");
        QVERIFY2(messageMatches(run.ending, expectedMessage(a, f)), qPrintable(run.ending));
        QVERIFY(status->isHidden());
        QTRY_VERIFY(!panel->isLoading());
        QTRY_COMPARE(auth.sessionExpired(), f == Fault::unauthorized);
        panel.reset();
    }
};

QIONGSHU_TEST(ArchivesCloudFaultsTest);

#include "archives_cloud_faults_test.moc"
