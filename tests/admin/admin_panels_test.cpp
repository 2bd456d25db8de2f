#include "admin/panel_admin_keys.h"
#include "admin/panel_admin_points.h"
#include "admin/panel_admin_review.h"
#include "admin/panel_admin_users.h"

#include "support/signed_in_session.h"
#include "support/test_suite.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using Role = SignedInSession::Role;

QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

QString snackText(QWidget *view)
{
    const QList<SnackBar *> bars = view->window()->findChildren<SnackBar *>();
    return bars.isEmpty() ? QString() : bars.last()->text();
}

Json user(int id, Json extra = Json::object())
{
    Json record = {{"id", id}, {"email", "u" + std::to_string(id) + "@c.com"}, {"nickname", nullptr}};
    record.update(extra);
    return record;
}

// A backend holding `count` users, answering pages by the request's offset and limit.
StandInBackend::Handler usersPages(int count, std::shared_ptr<int> failAtOffset = {})
{
    return [count, failAtOffset](const StandInBackend::RecordedRequest &request) {
        const int offset = request.query().queryItemValue("offset").toInt();
        const int limit = request.query().queryItemValue("limit").toInt();
        if (failAtOffset && *failAtOffset == offset) {
            *failAtOffset = -1;
            return StandInBackend::Reply::json({{"detail", "busy"}}, 500);
        }
        Json users = Json::array();
        for (int id = offset + 1; id <= std::min(count, offset + limit); ++id)
            users.push_back(user(id));
        return StandInBackend::Reply::json({{"users", users}, {"total", count}});
    };
}

} // namespace

class AdminPanelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usersArePagedAndAFailedPageIsAskedAgain()
    {
        SignedInSession session(Role::superAdmin);
        auto failAt = std::make_shared<int>(20);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(45, failAt));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 20);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("共 45 个用户")));
        TestAwait::await(panel._loadMore());   // fails: the page stays where it was
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 20);
        TestAwait::await(panel._loadMore());
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 40);
        TestAwait::await(panel._loadMore());
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 45);
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("LoadMoreUsers")));
        QStringList offsets;
        for (const auto &request : session.backend.requestsTo("GET", "/api/v1/admin/users"))
            offsets.append(request.query().queryItemValue("offset"));
        QCOMPARE(offsets, (QStringList{"0", "20", "20", "40"}));
    }

    void searchIsTrimmed()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(3));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 3);
        panel.findChild<QLineEdit *>(QStringLiteral("UserSearchField"))->setText(QStringLiteral("  明 "));
        TestAwait::await(panel._search());
        QCOMPARE(session.backend.last().query().queryItemValue("search", QUrl::FullyDecoded), QStringLiteral("明"));
        panel.findChild<QLineEdit *>(QStringLiteral("UserSearchField"))->setText(QStringLiteral("   "));
        TestAwait::await(panel._search());
        QVERIFY(!session.backend.last().query().hasQueryItem("search"));
    }

    void userCases()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        Json cases = Json::array();
        for (int i = 0; i < 25; ++i)
            cases.push_back({{"type", "命例"}, {"name", "<i>案</i>"}, {"created_at", "2025-01-02"}});
        session.backend.on("GET", "/api/v1/admin/users/1/cases", StandInBackend::Reply::json({{"cases", cases}}));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 2);
        TestAwait::await(panel._toggleUserCases(1));
        QCOMPARE(panel.findChildren<QLabel *>(QStringLiteral("UserCaseLine")).size(), 20);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("... 还有 5 条")));
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("<i>案</i>  2025-01-02")));
        session.backend.clearRequests();
        TestAwait::await(panel._toggleUserCases(1));
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("UserCasesPanel")));
        QCOMPARE(session.backend.requests().size(), 0);
    }

    void roleChangeSendsTheNegation()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        session.backend.on("PATCH", "/api/v1/admin/users/2/role", StandInBackend::Reply::json({{"ok", true}}));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 2);
        TestAwait::await(panel._setFlag(2, true, true));
        QCOMPARE(session.backend.requestsTo("PATCH", "/api/v1/admin/users/2/role").size(), 1);
        QVERIFY(session.backend.requestsTo("PATCH", "/api/v1/admin/users/2/role").first().body.contains("true"));
    }

    void pointsValidation_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("error");
        QTest::newRow("zero") << "0" << "赠" << "请输入有效的积分数量";
        QTest::newRow("negative") << "-5" << "赠" << "请输入有效的积分数量";
        QTest::newRow("letters") << "abc" << "赠" << "请输入有效的积分数量";
        QTest::newRow("empty") << "" << "赠" << "请输入有效的积分数量";
        QTest::newRow("blank description") << " 20 " << "   " << "请输入积分描述";
    }
    void pointsValidation()
    {
        QFETCH(QString, amount);
        QFETCH(QString, description);
        QFETCH(QString, error);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(3));
        PanelAdminPoints panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 3);
        panel.findChild<QLineEdit *>(QStringLiteral("PointsAmount"))->setText(amount);
        panel.findChild<QLineEdit *>(QStringLiteral("PointsDescription"))->setText(description);
        TestAwait::await(panel._addPoints(QStringLiteral("给全部用户增加积分"), std::nullopt));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("PointsError"))->text(), error);
        QVERIFY(!SignedInSession::openDialog());
    }

    void pointsGiftToSelectedUsers()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(120));
        session.backend.on("POST", "/api/v1/admin/users/points",
                           StandInBackend::Reply::json({{"success_count", 1}, {"fail_count", 2}}));
        PanelAdminPoints panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 50);
        QVERIFY(panel.findChild<QPushButton *>(QStringLiteral("NextPage")));
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("PreviousPage")));
        panel._toggleUser(3);
        panel._toggleUser(1);
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("GiftSelected"))->text(), QStringLiteral("给选中用户增加 (2)"));
        panel.findChild<QPushButton *>(QStringLiteral("GiftSelected"))->click();
        QTRY_VERIFY(SignedInSession::openDialog());
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("确定")));
        QTRY_VERIFY(panel.findChild<QLabel *>(QStringLiteral("PointsSuccess")));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("PointsSuccess"))->text(), QStringLiteral("操作完成：成功 1 人，失败 2 人"));
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/users/points").first().body,
                 QByteArray(R"({"user_ids":[3,1],"amount":50,"description":"管理员赠送积分"})"));
    }

    void selectAllFollowsTheRows()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        PanelAdminPoints panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 2);
        panel._toggleUser(1);
        QVERIFY(!panel.findChild<QCheckBox *>(QStringLiteral("SelectAll"))->isChecked());
        panel._toggleUser(2);
        QVERIFY(panel.findChild<QCheckBox *>(QStringLiteral("SelectAll"))->isChecked());
        panel._toggleSelectAll();
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("GiftSelected"))->text(), QStringLiteral("给选中用户增加 (0)"));
    }

    void reviewWaitsForAnAdministrator()
    {
        SignedInSession session(Role::user);
        Json profile = SignedInSession::profileFor(Role::user);
        profile["is_admin"] = 1;   // a number does not count
        session.signIn(profile);
        session.backend.on("GET", "/api/v1/public-cases/admin/pending",
                           StandInBackend::Reply::json({{"records", {{{"id", 12}, {"gender", "女"}, {"content", "<b>x</b>"}},
                                                                     {{"id", 13}}}}}));
        session.backend.on("PATCH", "/api/v1/public-cases/admin/12/review", StandInBackend::Reply::json({{"ok", true}}));
        PanelAdminReview panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("暂无待审核案例")));
        QCOMPARE(session.backend.requestsTo("GET", "/api/v1/public-cases/admin/pending").size(), 0);

        session.signIn(SignedInSession::profileFor(Role::admin));
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PendingCard")).size(), 2);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("2 条")));
        QStringList titles;
        for (QPushButton *head : panel.findChildren<QPushButton *>(QStringLiteral("PendingCardHead")))
            titles.append(head->accessibleName());
        QCOMPARE(titles, (QStringList{"命例12 女", "命例13 男"}));
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("男0 女0，流产0")));
        TestAwait::await(panel._approve(12));
        QCOMPARE(session.backend.requestsTo("PATCH", "/api/v1/public-cases/admin/12/review").first().body,
                 QByteArray(R"({"action":"approve","reason":""})"));
        QCOMPARE(snackText(&panel), QStringLiteral("已通过"));
    }

    void serviceKeys()
    {
        SignedInSession session(Role::superAdmin);
        auto created = std::make_shared<bool>(false);
        session.backend.on("GET", "/api/v1/admin/api-keys", [created](const StandInBackend::RecordedRequest &) {
            Json keys = Json::array();
            keys.push_back({{"id", 1}, {"name", "旧"}, {"is_active", 1}, {"created_at", "2025-01-02"}});
            if (*created)
                keys.push_back({{"id", 2}, {"name", "新"}, {"is_active", true}});
            return StandInBackend::Reply::json({{"keys", keys}});
        });
        session.backend.on("POST", "/api/v1/admin/api-keys", [created](const StandInBackend::RecordedRequest &) {
            *created = true;
            return StandInBackend::Reply::json({{"key", "sk-ADMIN"}});
        });
        PanelAdminKeys panel(session.api);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("活跃")));
        TestAwait::await(panel._create());   // nothing typed: nothing sent
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/api-keys").size(), 0);
        auto *field = panel.findChild<QLineEdit *>(QStringLiteral("AdminKeyNameField"));
        field->setText(QStringLiteral(" 新 "));
        TestAwait::await(panel._create());
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/api-keys").first().body,
                 QByteArray(R"({"name":"新","permissions":"read"})"));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("NewKeyText"))->text(), QStringLiteral("sk-ADMIN"));
        QVERIFY(field->text().isEmpty());
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("新")));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("NewKeyText"))->text(), QStringLiteral("sk-ADMIN"));
    }
};

QIONGSHU_TEST(AdminPanelsTest);

#include "admin_panels_test.moc"
