#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "chart/chart_provider.h"
#include "ui/navigator.h"
#include "voice/voice_input_provider.h"
#include "workspace/input_screen.h"
#include "workspace/workspace_rail.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using Reply = StandInBackend::Reply;

class AccountButtonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Signed out, the rail's account button asks for a sign-in; once signed in through it the
    // rail shows the account and the workspace's requests carry the new session.
    void signInThroughTheRail()
    {
        FakePlatform platform;
        StandInBackend backend;
        backend.on("POST", "/api/v1/chart/calculate", Reply::json(ChartFixtures::load("chart_natal.json")));
        backend.on("POST", "/api/v1/chart/liunian", Reply::json(ChartFixtures::load("liunian_answer.json")));
        backend.on("GET", "/api/v1/cities_3level", Reply::json(ChartFixtures::load("cities_3level.json")));
        backend.on("POST", "/api/v1/timezone/resolve", Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
        backend.on("POST", "/api/v1/auth/login", Reply::json({{"token", "tok-rail"}}));
        backend.on("GET", "/api/v1/user/profile",
                   Reply::json({{"id", 3}, {"email", "a@c.com"}, {"nickname", "星友"}, {"is_admin", false}}));
        ApiService api(backend.baseUrl().toString());
        AuthService authService(backend.baseUrl().toString());
        ChartProvider chart(api);
        AuthProvider auth(authService);
        VoiceInputProvider voice;
        ManualClock clock;

        Navigator navigator;
        // A bare widget is enough for the account page, since only the route name and the depth
        // are checked.
        navigator.setRoutes({{QStringLiteral("/profile"), [] { return new QWidget; }}});
        // The lambda hands out a reference to the local voice. The locals passed in here are
        // declared before the navigator, so they are destroyed after it.
        auto *screen = new InputScreen(api, chart, auth, [&voice]() -> VoiceInputProvider & { return voice; }, clock);
        navigator.setHome(screen);
        navigator.resize(1280, 800);
        navigator.show();
        // Start-up is asynchronous: the click has to wait until the voice callback is installed
        // and the first merged chart is there.
        QTRY_VERIFY(bool(voice.onResult));
        QTRY_VERIFY(chart.mergedChart());

        // The same pointer is clicked again after the sign-in, so the rail has to keep this widget
        // when its state changes.
        auto *account = screen->findChild<QAbstractButton *>(QStringLiteral("profile"));
        QVERIFY(account);
        QVERIFY(!screen->findChild<WorkspaceRail *>()->model().signedIn);
        QTest::mouseClick(account, Qt::LeftButton);
        LoginDialog *form = navigator.findChild<LoginDialog *>();
        QVERIFY(form);
        // The form does not count as a page: the depth stays at 1, the home screen alone.
        QCOMPARE(navigator.depth(), 1);

        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("PasswordModeChip")), Qt::LeftButton);
        QTest::keyClicks(form->findChild<QLineEdit *>(QStringLiteral("LoginEmail")), "a@c.com");
        QTest::keyClicks(form->findChild<QLineEdit *>(QStringLiteral("LoginPassword")), "secret1");
        // Without a position the click would land in the middle of the widget; the offset puts it
        // near the top left corner.
        QTest::mouseClick(form->findChild<QCheckBox *>(QStringLiteral("AgreementCheck")), Qt::LeftButton, {},
                          QPoint(6, 6));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("LoginMainButton")), Qt::LeftButton);
        QTRY_VERIFY(!navigator.findChild<LoginDialog *>());

        const WorkspaceRail::Model &rail = screen->findChild<WorkspaceRail *>()->model();
        QVERIFY(rail.signedIn);
        // The expected label is 个人, although the profile answer carries the nickname 星友.
        QCOMPARE(rail.accountLabel, QStringLiteral("个人"));
        QCOMPARE(api.token(), std::optional<QString>(QStringLiteral("tok-rail")));

        // Dropping the earlier requests makes first() the notifications call; otherwise it would
        // be one recorded before it.
        backend.clearRequests();
        backend.on("GET", "/api/v1/account/notifications", Reply::json({{"records", Json::array()}}));
        TestAwait::await(api.listNotifications());
        QCOMPARE(backend.requests().first().header("Authorization"), QByteArray("Bearer tok-rail"));

        // Signed in, the same button opens the account page, which leads back.
        QTest::mouseClick(account, Qt::LeftButton);
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.topRouteName(), QStringLiteral("/profile"));
    }
};

QIONGSHU_TEST(AccountButtonTest);

#include "account_button_test.moc"
