#include "app.h"
#include "account/forgot_password_screen.h"
#include "account/login_dialog.h"
#include "account/login_screen.h"
#include "account/panels_account.h"
#include "account/profile_screen.h"
#include "admin/panel_admin_keys.h"
#include "admin/panel_admin_points.h"
#include "admin/panel_admin_review.h"
#include "admin/panel_admin_users.h"
#include "cases/panel_archives.h"
#include "cases/panel_mingku.h"
#include "chart/chart_provider.h"
#include "panels/panel_piduan.h"
#include "ui/bottom_sheet.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "utils/async.h"
#include "voice/voice_input_provider.h"
#include "workspace/bazi_reverse_dialog.h"
#include "workspace/input_screen.h"
#include "workspace/place_sheet.h"

#include "chart/chart_fixtures.h"
#include "support/manual_clock.h"
#include "support/signed_in_session.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

using Reply = StandInBackend::Reply;
using Role = SignedInSession::Role;

namespace {

const QString loginPath = QStringLiteral("/api/v1/auth/login");

QCoro::Task<bool> refuseSignIn()
{
    co_return false;
}

QCoro::Task<void> openSignIn(QWidget *host, AuthProvider *auth)
{
    co_await LoginDialog::show(host, *auth);
}

struct ClosingCase;

// A signed-in (or signed-out) session with a window whose screens are opened, closed and then
// left to take the answers they were waiting for.
struct Desk
{
    SignedInSession session;
    ChartProvider chart{session.api};
    VoiceInputProvider voice;
    ManualClock clock;
    QTextDocument notes;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Whether the answer held back for the row's call may go.
    bool released = false;

    Desk(Role role, bool signedIn)
        : session(role)
    {
        session.backend.on("POST", "/api/v1/account/logout", Reply::json({{"ok", true}}));
        session.backend.on("GET", "/api/v1/account/sessions", Reply::json({{"records", Json::array()}}));
        session.backend.on("GET", "/api/v1/account/login-logs", Reply::json({{"records", Json::array()}}));
        if (!signedIn) {
            TestAwait::await(session.auth->logout());
            session.backend.clearRequests();
        }
        new QVBoxLayout(window.get());
        window->resize(1000, 760);
        window->show();
    }

    AuthProvider &auth() { return *session.auth; }
    QString token() const { return session.auth->token().value_or(QString()); }

    // Places a screen in the window as the navigator would.
    template<class Screen>
    Screen *place(Screen *screen)
    {
        window->layout()->addWidget(screen);
        screen->show();
        return screen;
    }

    // Where the clients are: the session's two, and those of screens that have their own.
    QList<QObject *> clientOwners() { return {&session.api, &session.service, window.get()}; }

    // Holds the answer to the row's call back, opens its screen and waits for the call to go
    // out; null when either did not happen.
    QWidget *openWaiting(const ClosingCase &row);
    // Lets the held answer go.
    void release()
    {
        released = true;
        // The stand-in looks at held answers again whenever a request arrives.
        Q_EMIT session.backend.requestArrived();
    }

    // True once no call of either client is still on its way.
    bool idle() const
    {
        return session.api.findChildren<QNetworkReply *>().isEmpty()
               && session.service.findChildren<QNetworkReply *>().isEmpty();
    }
};

template<class T = QAbstractButton>
T *named(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
}

QAbstractButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// How long a step may take before the row fails. Under valgrind on a busy machine the
// workspace's first chart alone took more than 20 s; a step that is done ends the wait at once.
constexpr int patienceMs = 120000;

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, patienceMs);
}

void click(QAbstractButton *button, QPoint at = {})
{
    if (button)
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

void type(QWidget *root, const char *name, const QString &text)
{
    if (auto *field = named<QLineEdit>(root, name))
        QTest::keyClicks(field, text);
}

// The profile screen with its security tab in front, once its lists have come.
ProfileScreen *profileAtSecurity(Desk &desk)
{
    auto *screen = desk.place(new ProfileScreen(desk.session.api, desk.auth()));
    if (!waitFor([screen] { return screen->tabs() != nullptr; }))
        return nullptr;
    screen->tabs()->setCurrentIndex(3);
    auto *panel = screen->findChild<PanelAccountSecurity *>();
    if (!waitFor([panel] { return named(panel, "DeleteAccountTile") != nullptr; }))
        return nullptr;
    return screen;
}

// Signs in with a password on the sign-in form shown in `root`.
void passwordSignIn(QWidget *root)
{
    click(named(root, "AgreementCheck"), QPoint(6, 6));
    click(named(root, "PasswordModeChip"));
    type(root, "LoginEmail", QStringLiteral("a@c.com"));
    type(root, "LoginPassword", QStringLiteral("secret1"));
    click(named(root, "LoginMainButton"));
}

// Runs a step in the turn in which the answer to `path` reaches its client: after the client
// has taken it, before the coroutine waiting for it resumes. An event of high priority goes
// ahead of that queued resumption.
class AtAnswerArrival : public QObject
{
public:
    AtAnswerArrival(const QList<QObject *> &clientOwners, const QString &path, std::function<void()> step)
        : m_step(std::move(step))
    {
        for (QObject *owner : clientOwners)
            for (QNetworkReply *reply : owner->findChildren<QNetworkReply *>())
                if (reply->url().path() == path) {
                    connect(reply, &QNetworkReply::finished, this, &AtAnswerArrival::answerArrived);
                    m_watched = true;
                }
    }
    // False when no request to the path was on its way.
    bool watching() const { return m_watched; }
    bool stepTaken() const { return m_taken; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (!m_taken) {
            m_taken = true;
            m_step();
        }
        return true;
    }

private:
    void answerArrived() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority); }

    std::function<void()> m_step;
    bool m_watched = false;
    bool m_taken = false;
};

// One screen closed while its call waits.
struct ClosingCase
{
    Role role = Role::user;
    bool signedIn = true;
    // The call whose answer is held back until the screen is gone.
    QByteArray method;
    QString path;
    Reply answer;
    // Opens the screen and starts the call; yields what the user closes.
    std::function<QWidget *(Desk &)> open;
    // What the session must show once the answer has been taken.
    std::function<bool(Desk &)> sessionAfter = [](Desk &) { return true; };
};

QWidget *Desk::openWaiting(const ClosingCase &row)
{
    session.backend.on(row.method, row.path, row.answer.withHeldUntil([this] { return released; }));
    QWidget *screen = row.open(*this);
    const bool sent = screen && waitFor([this, &row] { return !session.backend.requestsTo(row.method, row.path).isEmpty(); });
    return sent ? screen : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(ClosingCase)

class ClosedWhileWaitingTest : public QObject
{
    Q_OBJECT

    // Opens the row's screen (into `screen` when given) and takes `step` in the turn in which
    // its answer arrives; false when the screen did not open, its call did not go out or the
    // answer never came. The step may end the desk, which is not touched after it.
    static bool stepAsTheAnswerArrives(Desk &desk, const ClosingCase &row, std::function<void()> step,
                                       QPointer<QWidget> *screen = nullptr)
    {
        QWidget *opened = desk.openWaiting(row);
        if (screen)
            *screen = opened;
        if (!opened)
            return false;
        AtAnswerArrival arrival(desk.clientOwners(), row.path, std::move(step));
        if (!arrival.watching())
            return false;
        desk.release();
        return waitFor([&arrival] { return arrival.stepTaken(); });
    }

private Q_SLOTS:
    void screenClosedBeforeItsAnswer_data()
    {
        QTest::addColumn<ClosingCase>("row");
        const auto signedOut = [](Desk &desk) { return !desk.session.auth->token(); };
        const auto renewed = [](Desk &desk) { return desk.token() == QStringLiteral("tok-2"); };
        const auto signedIn = [](Desk &desk) { return desk.token() == QStringLiteral("tok-9"); };

        ClosingCase deletion;
        deletion.method = "DELETE";
        deletion.path = QStringLiteral("/api/v1/account/account");
        deletion.answer = Reply::json({{"ok", true}});
        deletion.open = [](Desk &desk) -> QWidget * {
            ProfileScreen *screen = profileAtSecurity(desk);
            click(named(screen, "DeleteAccountTile"));
            if (!waitFor([] { return SignedInSession::openDialog() != nullptr; }))
                return nullptr;
            auto *field = named<QLineEdit>(SignedInSession::openDialog(), "DeleteConfirmField");
            if (!field)
                return nullptr;
            field->setText(QStringLiteral("ming@example.com"));
            SignedInSession::pressDialogButton(QStringLiteral("永久注销"));
            return screen;
        };
        deletion.sessionAfter = signedOut;
        QTest::newRow("profile: account deletion") << deletion;

        ClosingCase logoutAll;
        logoutAll.method = "POST";
        logoutAll.path = QStringLiteral("/api/v1/account/logout-all");
        logoutAll.answer = Reply::json({{"token", "tok-2"}});
        logoutAll.open = [](Desk &desk) -> QWidget * {
            ProfileScreen *screen = profileAtSecurity(desk);
            click(buttonWithText(screen, QStringLiteral("退出所有设备")));
            if (!waitFor([] { return SignedInSession::openDialog() != nullptr; }))
                return nullptr;
            SignedInSession::pressDialogButton(QStringLiteral("确认"));
            return screen;
        };
        logoutAll.sessionAfter = renewed;
        QTest::newRow("profile: sign-out of all other devices") << logoutAll;

        ClosingCase emailChange;
        emailChange.method = "POST";
        emailChange.path = QStringLiteral("/api/v1/account/email/change");
        emailChange.answer = Reply::json({{"ok", true}, {"token", "tok-2"}});
        emailChange.open = [](Desk &desk) -> QWidget * {
            auto *screen = desk.place(new ProfileScreen(desk.session.api, desk.auth()));
            if (!waitFor([screen] { return named<QLineEdit>(screen, "NewEmailField") != nullptr; }))
                return nullptr;
            type(screen, "NewEmailField", QStringLiteral("new@mail.com"));
            type(screen, "EmailCodeField", QStringLiteral("1234"));
            click(buttonWithText(screen, QStringLiteral("确认修改")));
            return screen;
        };
        emailChange.sessionAfter = renewed;
        QTest::newRow("profile: login e-mail change") << emailChange;

        ClosingCase device;
        device.method = "DELETE";
        device.path = QStringLiteral("/api/v1/account/sessions/5");
        device.answer = Reply::json({{"ok", true}});
        device.open = [](Desk &desk) -> QWidget * {
            desk.session.backend.on("GET", "/api/v1/account/sessions",
                                    Reply::json({{"records", {{{"id", 5}, {"device_name", "平板"}}}}}));
            ProfileScreen *screen = profileAtSecurity(desk);
            click(buttonWithText(screen, QStringLiteral("退出")));
            return screen;
        };
        QTest::newRow("profile: sign-out of one device") << device;

        ClosingCase avatar;
        avatar.method = "DELETE";
        avatar.path = QStringLiteral("/api/v1/account/avatar");
        avatar.answer = Reply::json({{"ok", true}});
        avatar.open = [](Desk &desk) -> QWidget * {
            auto *screen = desk.place(new ProfileScreen(desk.session.api, desk.auth()));
            Async::runDetached(screen->_removeAvatar());
            return screen;
        };
        QTest::newRow("profile: avatar removal") << avatar;

        const QList<std::pair<const char *, QString>> tabLoads{
            {"profile: favourites", QStringLiteral("/api/v1/account/favorites")},
            {"profile: notifications", QStringLiteral("/api/v1/account/notifications")},
            {"profile: personal API keys", QStringLiteral("/api/v1/user/api-keys")},
        };
        for (const auto &[name, path] : tabLoads) {
            ClosingCase load;
            load.method = "GET";
            load.path = path;
            load.answer = Reply::json({{"records", Json::array()}, {"keys", Json::array()}});
            load.open = [](Desk &desk) -> QWidget * {
                return desk.place(new ProfileScreen(desk.session.api, desk.auth()));
            };
            QTest::newRow(name) << load;
        }

        ClosingCase smtp;
        smtp.role = Role::superAdmin;
        smtp.method = "GET";
        smtp.path = QStringLiteral("/api/v1/admin/smtp/config");
        smtp.answer = Reply::json({{"user", "a@qq.com"}, {"configured", true}});
        smtp.open = [](Desk &desk) -> QWidget * {
            auto *screen = desk.place(new ProfileScreen(desk.session.api, desk.auth()));
            if (!waitFor([screen] { return named(screen, "SmtpHeader") != nullptr; }))
                return nullptr;
            named(screen, "SmtpHeader")->click();
            return screen;
        };
        QTest::newRow("administration: SMTP settings") << smtp;

        const auto adminPanel = [](const char *name, QByteArray method, const QString &path,
                                   std::function<QWidget *(Desk &)> open) {
            ClosingCase row;
            row.role = Role::superAdmin;
            row.method = std::move(method);
            row.path = path;
            row.answer = Reply::json({{"users", Json::array()}, {"total", 0}, {"records", Json::array()}});
            row.open = std::move(open);
            QTest::newRow(name) << row;
        };
        adminPanel("administration: keys", "GET", QStringLiteral("/api/v1/admin/api-keys"),
                   [](Desk &desk) -> QWidget * { return desk.place(new PanelAdminKeys(desk.session.api)); });
        adminPanel("administration: users", "GET", QStringLiteral("/api/v1/admin/users"),
                   [](Desk &desk) -> QWidget * { return desk.place(new PanelAdminUsers(desk.session.api)); });
        adminPanel("administration: points", "GET", QStringLiteral("/api/v1/admin/users"),
                   [](Desk &desk) -> QWidget * { return desk.place(new PanelAdminPoints(desk.session.api)); });
        adminPanel("administration: case review", "GET", QStringLiteral("/api/v1/public-cases/admin/pending"),
                   [](Desk &desk) -> QWidget * {
                       return desk.place(new PanelAdminReview(desk.session.api, desk.auth()));
                   });

        ClosingCase keyDeletion;
        keyDeletion.role = Role::superAdmin;
        keyDeletion.method = "DELETE";
        keyDeletion.path = QStringLiteral("/api/v1/admin/api-keys/1");
        keyDeletion.answer = Reply::json({{"detail", "API Key 不存在"}}, 404);
        keyDeletion.open = [](Desk &desk) -> QWidget * {
            desk.session.backend.on("GET", "/api/v1/admin/api-keys",
                                    Reply::json({{"keys", {{{"id", 1}, {"name", "钥1"}, {"is_active", true}}}}}));
            auto *panel = desk.place(new PanelAdminKeys(desk.session.api));
            if (!waitFor([panel] { return buttonWithText(panel, QStringLiteral("删除")) != nullptr; }))
                return nullptr;
            click(buttonWithText(panel, QStringLiteral("删除")));
            if (!waitFor([] { return SignedInSession::openDialog() != nullptr; }))
                return nullptr;
            SignedInSession::pressDialogButton(QStringLiteral("删除"));
            return panel;
        };
        QTest::newRow("administration: key deletion") << keyDeletion;

        ClosingCase archives;
        archives.method = "GET";
        archives.path = QStringLiteral("/api/v1/archives/download");
        archives.answer = Reply::json(Json::array());
        archives.open = [](Desk &desk) -> QWidget * {
            auto *panel = desk.place(new PanelArchives(desk.session.api, desk.auth(), [](const CaseData &) {},
                                                       QStringLiteral("星案"), &refuseSignIn));
            if (!waitFor([panel] { return !panel->isLoading(); }))
                return nullptr;
            Async::runDetached(panel->_downloadFromCloud());
            return panel;
        };
        QTest::newRow("archives: download from the cloud") << archives;

        ClosingCase library;
        library.method = "GET";
        library.path = QStringLiteral("/api/v1/public-cases");
        library.answer = Reply::json({{"records", Json::array()}, {"total", 0}});
        library.open = [](Desk &desk) -> QWidget * {
            return desk.place(new PanelMingku(desk.session.api, desk.auth(), [](const CaseData &) {}, std::nullopt,
                                              std::nullopt, false, [](std::optional<Json>, std::optional<qint64>, bool) {},
                                              QStringLiteral("命库"), &refuseSignIn));
        };
        QTest::newRow("library: public cases") << library;

        ClosingCase notes;
        notes.signedIn = false;
        notes.method = "POST";
        notes.path = loginPath;
        notes.answer = Reply::json({{"token", "tok-9"}});
        notes.open = [](Desk &desk) -> QWidget * {
            desk.notes.setPlainText(QStringLiteral("命主早年辛苦"));
            auto *panel = desk.place(new PanelPiduan(nullptr, &desk.notes, {}, desk.auth(), nullptr));
            // "保存至星案" in the save button's menu.
            for (QAction *entry : panel->saveButton()->menu()->actions())
                if (entry->text() == QStringLiteral("保存至星案"))
                    entry->trigger();
            QWidget *window = desk.window.get();
            if (!waitFor([window] { return window->findChild<LoginDialog *>() != nullptr; }))
                return nullptr;
            passwordSignIn(window->findChild<LoginDialog *>());
            return panel;
        };
        notes.sessionAfter = signedIn;
        QTest::newRow("notes: save asks to sign in") << notes;

        ClosingCase settings;
        settings.method = "POST";
        settings.path = QStringLiteral("/api/v1/settings/upload");
        settings.answer = Reply::json({{"ok", true}});
        settings.open = [](Desk &desk) -> QWidget * {
            StandInBackend &backend = desk.session.backend;
            backend.on("POST", "/api/v1/chart/calculate", Reply::json(ChartFixtures::load("chart_natal.json")));
            backend.on("POST", "/api/v1/chart/liunian", Reply::json(ChartFixtures::load("liunian_answer.json")));
            backend.on("GET", "/api/v1/cities_3level", Reply::json(Json::array()));
            backend.on("POST", "/api/v1/timezone/resolve", Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
            auto *screen = desk.place(new InputScreen(
                desk.session.api, desk.chart, desk.auth(),
                [&desk]() -> VoiceInputProvider & { return desk.voice; }, desk.clock));
            if (!waitFor([&desk, screen] {
                    return desk.chart.lastChart() && desk.chart.mergedChart() && !screen->state()._silentRunning;
                }))
                return nullptr;
            screen->_goPanel(QStringLiteral("settings"));
            Async::runDetached(screen->_uploadSettingsToCloud());
            if (!waitFor([] { return SignedInSession::openDialog() != nullptr; }))
                return nullptr;
            SignedInSession::pressDialogButton(QStringLiteral("确定"));
            return screen;
        };
        QTest::newRow("settings: save to the cloud") << settings;

        ClosingCase dialog;
        dialog.signedIn = false;
        dialog.method = "POST";
        dialog.path = loginPath;
        dialog.answer = Reply::json({{"token", "tok-9"}});
        dialog.open = [](Desk &desk) -> QWidget * {
            auto *host = desk.place(new QWidget);
            Async::runDetached(openSignIn(host, &desk.auth()));
            QWidget *window = desk.window.get();
            if (!waitFor([window] { return window->findChild<LoginDialog *>() != nullptr; }))
                return nullptr;
            passwordSignIn(window->findChild<LoginDialog *>());
            return host;
        };
        dialog.sessionAfter = signedIn;
        QTest::newRow("sign-in dialog") << dialog;

        ClosingCase screen;
        screen.signedIn = false;
        screen.method = "POST";
        screen.path = loginPath;
        screen.answer = Reply::json({{"token", "tok-9"}});
        screen.open = [](Desk &desk) -> QWidget * {
            auto *login = desk.place(new LoginScreen(desk.auth(), desk.session.backend.baseUrl().toString(), desk.clock));
            passwordSignIn(login);
            return login;
        };
        screen.sessionAfter = signedIn;
        QTest::newRow("sign-in screen") << screen;

        ClosingCase forgotten;
        forgotten.signedIn = false;
        forgotten.method = "POST";
        forgotten.path = QStringLiteral("/api/v1/auth/forgot-password/send-code");
        forgotten.answer = Reply::json({{"ok", true}});
        forgotten.open = [](Desk &desk) -> QWidget * {
            auto *forgot = desk.place(new ForgotPasswordScreen(desk.session.backend.baseUrl().toString(), desk.clock));
            type(forgot, "ForgotEmail", QStringLiteral("a@c.com"));
            click(named(forgot, "ForgotMainButton"));
            return forgot;
        };
        QTest::newRow("forgotten password screen") << forgotten;

        ClosingCase place;
        place.method = "GET";
        place.path = QStringLiteral("/api/v1/cities_3level");
        place.answer = Reply::json(ChartFixtures::load("cities_3level.json"));
        place.open = [](Desk &desk) -> QWidget * {
            LocationBottomSheet::OnPlaceSelected picked = [](const QString &, double, double, double,
                                                             std::optional<QString>) {};
            Async::runDetached(LocationBottomSheet::show(desk.window.get(), desk.session.api, std::move(picked), desk.clock));
            return desk.window->findChild<BottomSheet *>();
        };
        QTest::newRow("place sheet") << place;

        ClosingCase reverse;
        reverse.method = "POST";
        reverse.path = QStringLiteral("/api/v1/bazi/reverse-search");
        reverse.answer = Reply::json({{"matches", Json::array()}});
        reverse.open = [](Desk &desk) -> QWidget * {
            BaziReverseDialog::OnReversePicked picked = [](int, int, int, int, int) {};
            Async::runDetached(BaziReverseDialog::show(desk.window.get(), desk.session.api, std::move(picked)));
            auto *found = desk.window->findChild<BaziReverseDialog *>();
            if (!found)
                return nullptr;
            click(found->queryButton());
            return found;
        };
        QTest::newRow("reverse search") << reverse;
    }

    // The user closes the screen (the back arrow deletes it) while its call is on its way; the
    // answer then arrives to a screen that is gone. Nothing may touch the freed screen, and what
    // the answer means for the session still happens.
    void screenClosedBeforeItsAnswer()
    {
        QFETCH(ClosingCase, row);
        Desk desk(row.role, row.signedIn);
        QPointer<QWidget> screen = desk.openWaiting(row);
        QVERIFY(screen);
        delete screen;

        desk.release();
        QTRY_VERIFY_WITH_TIMEOUT(desk.idle(), patienceMs);
        QTRY_VERIFY(row.sessionAfter(desk));
    }

    void screenClosedAsItsAnswerArrives_data() { screenClosedBeforeItsAnswer_data(); }

    // The back arrow in the very turn in which the answer came. A screen with a client of its
    // own takes that client along, and the call ends cancelled inside the screen's destructor:
    // nothing of the screen's own work may run there. The session still takes the answer.
    void screenClosedAsItsAnswerArrives()
    {
        QFETCH(ClosingCase, row);
        Desk desk(row.role, row.signedIn);
        QPointer<QWidget> screen;
        QVERIFY(stepAsTheAnswerArrives(desk, row, [&screen] { delete screen; }, &screen));
        QVERIFY(!screen);
        QTRY_VERIFY_WITH_TIMEOUT(desk.idle(), patienceMs);
        QTRY_VERIFY(row.sessionAfter(desk));
    }

    void deskDestroyedAsAnAnswerArrives_data() { screenClosedBeforeItsAnswer_data(); }

    // The program ends in the turn in which an answer came, as the client ends: the window and
    // the session state go first, then the clients. A call still waiting ends cancelled and
    // takes the answer neither into the freed screen nor into the freed session state (the
    // sanitizer stage reports any such read).
    void deskDestroyedAsAnAnswerArrives()
    {
        QFETCH(ClosingCase, row);
        auto desk = std::make_unique<Desk>(row.role, row.signedIn);
        QVERIFY(stepAsTheAnswerArrives(*desk, row, [&desk] { desk.reset(); }));
        QVERIFY(!desk);
    }

    // The whole program ends in the turn in which an answer came, as the client's root takes
    // it down: the screens, then its services, then the session state.
    void programClosedAsAnAnswerArrives()
    {
        bool released = false;
        FakePlatform platform;
        StandInBackend backend;
        ManualClock clock;
        const QString path = QStringLiteral("/api/v1/account/email/change");
        backend.on("GET", "/api/v1/user/profile", Reply::json(SignedInSession::profileFor(Role::user)));
        backend.on("POST", path, Reply::json({{"ok", true}, {"token", "tok-2"}}).withHeldUntil([&released] {
            return released;
        }));
        const QString address = backend.baseUrl().toString();
        auto root = std::make_unique<VudezidApp>(std::make_unique<ApiService>(address),
                                                 std::make_unique<AuthService>(address), clock);
        root->resize(1000, 760);
        root->show();
        TestAwait::await(root->authProvider().applyNewToken(QStringLiteral("tok-1")));
        TestAwait::await(root->authProvider().refreshProfile());
        QVERIFY(VudezidApp::navigatorKey()->pushNamed(QStringLiteral("/profile")));
        QWidget *screen = VudezidApp::navigatorKey()->topPage();
        QTRY_VERIFY(named<QLineEdit>(screen, "NewEmailField"));
        type(screen, "NewEmailField", QStringLiteral("new@mail.com"));
        type(screen, "EmailCodeField", QStringLiteral("1234"));
        click(buttonWithText(screen, QStringLiteral("确认修改")));
        QTRY_VERIFY(!backend.requestsTo("POST", path).isEmpty());
        AtAnswerArrival ending({&root->api()}, path, [&root] { root.reset(); });
        QVERIFY(ending.watching());

        released = true;
        Q_EMIT backend.requestArrived();
        QTRY_VERIFY(ending.stepTaken());
        QVERIFY(!root);
    }
};

QIONGSHU_TEST(ClosedWhileWaitingTest);

#include "closed_while_waiting_test.moc"
