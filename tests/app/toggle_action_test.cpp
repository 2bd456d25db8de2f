#include "account/profile_screen.h"
#include "admin/panel_admin_points.h"
#include "admin/panel_admin_users.h"
#include "cases/panel_mingku.h"
#include "utils/json.h"
#include "workspace/app_settings.h"
#include "workspace/date_time_sheet.h"
#include "workspace/display_settings.h"
#include "workspace/place_sheet.h"
#include "workspace/settings_page.h"
#include "workspace/time_popup.h"
#include "workspace/workspace_rail.h"

#include "app/stand_in_client.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>

#include <functional>

using Reply = StandInBackend::Reply;
using Request = StandInBackend::RecordedRequest;

namespace {

using Client = StandInClient;

const QString calculatePath = QStringLiteral("/api/v1/chart/calculate");
const QString libraryPath = QStringLiteral("/api/v1/public-cases");
const QString usersPath = QStringLiteral("/api/v1/admin/users");
const QString placeSearchPath = QStringLiteral("/api/v1/places/search");

// A step that is done ends the wait at once; the bound leaves room for valgrind.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 60000);
}

// The shown button with this text inside `root`; null when there is none.
QAbstractButton *shownButton(QWidget *root, const QString &text)
{
    if (!root)
        return nullptr;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

bool press(QAbstractButton *button)
{
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return true;
}

bool railTo(Client &client, const QString &key)
{
    auto *button = client.screen()->rail()->findChild<QAbstractButton *>(key);
    return press(button) && client.screen()->pages()->currentIndex() == InputScreen::panelKeys().indexOf(key);
}

// ---- the birth form and its sheets ----

// The birth form open with a place chosen and the calculations it started finished, so that
// 排盘 calculates at once.
bool placeChosen(Client &client)
{
    if (!railTo(client, QStringLiteral("birth")))
        return false;
    client.screen()->onPlaceSelected(QStringLiteral("北京市东城区"), 116.4164, 39.9288, 8,
                                     QStringLiteral("Asia/Shanghai"));
    return waitFor([&client] {
        return !client.screen()->state()._silentRunning && !client.root->chartProvider().isLoading();
    });
}

// Presses 排盘 and yields what it sent for the natal chart; null when it sent nothing.
Json calculated(Client &client)
{
    client.backend.clearRequests();
    if (!press(client.buttonWithText(QStringLiteral("排盘")))
        || !waitFor([&client] { return !client.backend.requestsTo("POST", calculatePath).isEmpty(); }))
        return Json();
    const Json sent = client.backend.requestsTo("POST", calculatePath).first().json();
    // The screen takes its answer and shows it before the next step.
    waitFor([&client] { return !client.root->chartProvider().isLoading(); });
    return sent;
}

QAbstractButton *formButton(Client &client, const QString &text)
{
    return shownButton(client.screen(), text);
}

DateTimeBottomSheet *shownDateSheet(Client &client)
{
    BottomSheet *sheet = client.shownSheet();
    return sheet ? sheet->findChild<DateTimeBottomSheet *>() : nullptr;
}

// The date sheet's segment, the sheet opened from the form when it is not open.
QAbstractButton *dateSegment(Client &client, const QString &text)
{
    if (!shownDateSheet(client) && !press(client.buttonWithText(client.screen()->state().dateBoxText())))
        return nullptr;
    return shownButton(shownDateSheet(client), text);
}

LocationBottomSheet *shownPlaceSheet(Client &client)
{
    BottomSheet *sheet = client.shownSheet();
    return sheet ? sheet->findChild<LocationBottomSheet *>() : nullptr;
}

// The place sheet open from the form, its tree loaded; the service knows one place abroad.
bool placeSheetShown(Client &client)
{
    const Json tokyo{{"name", "Tokyo"}, {"label", "Tokyo（示例）"}, {"lon", 139.69}, {"lat", 35.69},
                     {"tz", 9},         {"tz_id", "Asia/Tokyo"},   {"is_overseas", true}};
    client.backend.on("POST", placeSearchPath, Reply::json({{"results", Json::array({tokyo})}}));
    return railTo(client, QStringLiteral("birth")) && press(client.buttonWithText(QStringLiteral("请选择出生地")))
           && waitFor([&client] { return shownPlaceSheet(client) && !shownPlaceSheet(client)->showsProgress(); });
}

// Whether the sheet asked once for the places abroad and lists them.
bool listsAbroad(Client &client)
{
    const auto searches = [&client] { return client.backend.requestsTo("POST", placeSearchPath); };
    return waitFor([&client] { return shownPlaceSheet(client)->rowTexts() == QStringList{"Tokyo（示例）"}; })
           && searches().size() == 1 && searches().first().json().value("scope", Json()) == "overseas";
}

// ---- 命库 ----

// Every page of the library holds two cases, whatever the filter.
Json libraryPage()
{
    return Json{{"records", Json::array({Json{{"id", 1}, {"name", "甲"}}, Json{{"id", 2}, {"name", "乙"}}})},
                {"total", 2}};
}

PanelMingku *library(Client &client)
{
    QWidget *page = client.screen()->pages()->widget(InputScreen::panelKeys().indexOf(QStringLiteral("anli")));
    return page ? page->findChild<PanelMingku *>() : nullptr;
}

// 命库 open with its first page; the requests so far are forgotten.
bool libraryOpen(Client &client)
{
    client.backend.on("GET", libraryPath, Reply::json(libraryPage()));
    const bool listed = railTo(client, QStringLiteral("anli"))
                        && waitFor([&client] { return library(client) && !library(client)->isLoading(); });
    client.backend.clearRequests();
    return listed;
}

// 筛选 or 收起, whichever shows; the bar is built again on each change.
QAbstractButton *filterToggle(Client &client)
{
    for (QAbstractButton *button : library(client)->findChildren<QAbstractButton *>(QStringLiteral("FilterToggle")))
        if (button->isVisible())
            return button;
    return nullptr;
}

QStringList libraryQueries(Client &client)
{
    QStringList queries;
    for (const Request &request : client.backend.requestsTo("GET", libraryPath))
        queries.append(request.rawQuery);
    return queries;
}

// Whether the library asked for one first page, with this query, and shows its answer.
bool listedOnceWith(Client &client, const QString &query)
{
    return waitFor([&client] { return !libraryQueries(client).isEmpty() && !library(client)->isLoading(); })
           && libraryQueries(client) == QStringList{query} && library(client)->records()
           && library(client)->records()->size() == 2;
}

// ---- the display settings ----

bool shenshaShown(Client &client)
{
    if (!railTo(client, QStringLiteral("settings")))
        return false;
    QAbstractButton *header = client.screen()->settingsPage()->shenshaSection()->header();
    return press(header) && header->isChecked();
}

QCheckBox *shenshaBox(Client &client, const QString &layer)
{
    return client.screen()->settingsPage()->shensha()->toggle(layer, QStringLiteral("天德"));
}

// Whether the stored display settings leave 天德 out of the layer's list.
bool storedWithout(Client &client, const char *key)
{
    const QString stored = client.platform.preferences->strings.value(AppSettings::preferencesKey);
    if (stored.isEmpty())
        return false;
    const Json settings = JsonText::decode(stored);
    return settings.contains(key) && settings.at(key).is_array() && !settings.at(key).empty()
           && settings.at(key).dump().find("天德") == std::string::npos;
}

// ---- the administrators' points panel ----

PanelAdminPoints *pointsPanel(Client &client)
{
    auto *profile = qobject_cast<ProfileScreen *>(client.navigator()->topPage());
    return profile ? profile->findChild<PanelAdminPoints *>() : nullptr;
}

// Signed in as the super administrator, the profile's 管理后台 shows the points panel with two
// users.
bool pointsShown(Client &client)
{
    client.signInAs(SignedInSession::Role::superAdmin);
    client.backend.on("GET", usersPath,
                      Reply::json({{"users", Json::array({Json{{"id", 1}, {"email", "u1@c.com"}},
                                                          Json{{"id", 2}, {"email", "u2@c.com"}}})},
                                   {"total", 2}}));
    if (!press(client.screen()->rail()->findChild<QAbstractButton *>(QStringLiteral("profile"))))
        return false;
    auto *profile = qobject_cast<ProfileScreen *>(client.navigator()->topPage());
    if (!profile || !waitFor([profile] { return profile->tabs() && profile->tabs()->count() == 6; }))
        return false;
    profile->tabs()->setCurrentIndex(5);
    const bool listed = waitFor([&client] {
        return pointsPanel(client) && pointsPanel(client)->findChildren<QCheckBox *>().size() == 3;
    });
    // The users panel beside it lists them too.
    client.backend.clearRequests();
    return listed;
}

// A box of the points panel by its object name or its text; the panel builds its card again on
// every change, and the card it let go is no longer among its children.
QAbstractButton *pointsBox(Client &client, const QString &name)
{
    PanelAdminPoints *panel = pointsPanel(client);
    for (QCheckBox *box : panel ? panel->findChildren<QCheckBox *>() : QList<QCheckBox *>())
        if (box->objectName() == name || box->text() == name)
            return box;
    return nullptr;
}

// What the panel would give points to: the count on its button; the list is not fetched again.
bool selectedForPoints(Client &client, int count)
{
    PanelAdminPoints *panel = pointsPanel(client);
    auto *gift = panel ? panel->findChild<QPushButton *>(QStringLiteral("GiftSelected")) : nullptr;
    return gift && gift->text() == QStringLiteral("给选中用户增加 (%1)").arg(count) && gift->isEnabled()
           && client.backend.requestsTo("GET", usersPath).isEmpty();
}

// One checkable control, and what a click on it leads to.
struct ToggleCase
{
    // Brings the control's screen up as the user does, with what the row needs in place.
    std::function<bool(Client &)> open;
    // The control where the user finds it now; what holds it is opened again if it closed.
    std::function<QAbstractButton *(Client &)> control;
    // What a click on the control leads to: the user's next steps and what the program did.
    std::function<bool(Client &)> effect;
};

// Unticking 天德 in a layer's grid of the display settings: the options and what is stored lose it.
ToggleCase shenshaCase(const QString &layer, const char *storedKey, SettingNameSet ChartOptions::*enabled)
{
    return ToggleCase{
        shenshaShown,
        [layer](Client &c) { return shenshaBox(c, layer); },
        [storedKey, enabled](Client &c) {
            return storedWithout(c, storedKey) && !(c.screen()->state().*enabled)->contains(QStringLiteral("天德"));
        }};
}

// ---- switches a screen reader reads ----

// What a screen reader says of a control: its name, its description and the state it tells.
QString heard(QAbstractButton *button)
{
    QAccessibleInterface *face = button ? QAccessible::queryAccessibleInterface(button) : nullptr;
    if (!face)
        return QStringLiteral("nothing");
    const QAccessible::State state = face->state();
    QStringList said{face->text(QAccessible::Name), face->text(QAccessible::Description)};
    if (state.checkable)
        said.append(state.checked ? QStringLiteral("checked") : QStringLiteral("not checked"));
    if (state.expandable)
        said.append(state.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    return said.join(QStringLiteral(" | "));
}

QAbstractButton *railButton(Client &client, const QString &key)
{
    return client.screen()->rail()->findChild<QAbstractButton *>(key);
}

ProfileScreen *profileScreen(Client &client)
{
    return qobject_cast<ProfileScreen *>(client.navigator()->topPage());
}

// The head of the user's row in the users panel; the panel builds its rows again on each change.
QAbstractButton *userRowHead(Client &client, const QString &email)
{
    ProfileScreen *profile = profileScreen(client);
    auto *panel = profile ? profile->findChild<PanelAdminUsers *>() : nullptr;
    for (QAbstractButton *head : panel ? panel->findChildren<QAbstractButton *>(QStringLiteral("UserRowHead"))
                                       : QList<QAbstractButton *>())
        if (head->accessibleName() == email)
            return head;
    return nullptr;
}

// One switch, and the state of the screen it changes.
struct SwitchCase
{
    std::function<bool(Client &)> open;
    std::function<QAbstractButton *(Client &)> control;
    // What the switch changes on screen, read from the screen itself.
    std::function<bool(Client &)> on;
    // What a reader hears with the state off, then on.
    QString heardOff;
    QString heardOn;
};

} // namespace

Q_DECLARE_METATYPE(ToggleCase)
Q_DECLARE_METATYPE(SwitchCase)

// A screen reader's Toggle action changes a control's state without a click: the program must
// do what the click does, and the control must still show the new state once its screen has
// been brought up to date.
class ToggleActionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toggleActionDoesWhatAClickDoes_data()
    {
        QTest::addColumn<ToggleCase>("row");

        QTest::newRow("form: gender 女") << ToggleCase{
            placeChosen,
            [](Client &c) { return formButton(c, QStringLiteral("女")); },
            [](Client &c) { return calculated(c).value("gender", Json()) == "female"; }};

        QTest::newRow("form: 使用真太阳时 cleared") << ToggleCase{
            [](Client &c) {
                QAbstractButton *box = placeChosen(c) ? formButton(c, QStringLiteral("使用真太阳时")) : nullptr;
                return box && box->isChecked();
            },
            [](Client &c) { return formButton(c, QStringLiteral("使用真太阳时")); },
            [](Client &c) { return calculated(c).value("time_type", Json()) == "solar_time"; }};

        QTest::newRow("date sheet: 农历") << ToggleCase{
            placeChosen,
            [](Client &c) { return dateSegment(c, QStringLiteral("农历")); },
            [](Client &c) {
                return press(shownButton(shownDateSheet(c), QStringLiteral("确认")))
                       && calculated(c).value("date_type", Json()) == "lunar";
            }};

        QTest::newRow("place sheet: 国外") << ToggleCase{
            placeSheetShown,
            [](Client &c) { return shownPlaceSheet(c) ? shownPlaceSheet(c)->tab(1) : nullptr; },
            listsAbroad};

        QTest::newRow("命库: 筛选") << ToggleCase{
            libraryOpen,
            filterToggle,
            [](Client &c) {
                // The other groups show; opening them asks for nothing.
                return waitFor([&c] { return shownButton(library(c), QStringLiteral("小康")) != nullptr; })
                       && filterToggle(c)->text() == QStringLiteral("收起") && libraryQueries(c).isEmpty();
            }};

        QTest::newRow("命库: 全部 while 管理员 filters") << ToggleCase{
            [](Client &c) {
                if (!libraryOpen(c) || !press(shownButton(library(c), QStringLiteral("管理员"))))
                    return false;
                const bool filtered = waitFor([&c] { return library(c)->filter() && !library(c)->isLoading(); });
                c.backend.clearRequests();
                return filtered;
            },
            [](Client &c) { return shownButton(library(c), QStringLiteral("全部")); },
            [](Client &c) { return listedOnceWith(c, QStringLiteral("limit=50&offset=0")) && !library(c)->filter(); }};

        QTest::newRow("命库: chip 管理员") << ToggleCase{
            libraryOpen,
            [](Client &c) { return shownButton(library(c), QStringLiteral("管理员")); },
            [](Client &c) { return listedOnceWith(c, QStringLiteral("limit=50&offset=0&case_type=admin")); }};

        QTest::newRow("display settings: natal 天德")
            << shenshaCase(QStringLiteral("natal"), "enabledNatalShensha", &ChartOptions::enabledNatalShensha);
        QTest::newRow("display settings: flow-year 天德")
            << shenshaCase(QStringLiteral("liunian"), "enabledLiunianShensha", &ChartOptions::enabledLiunianShensha);

        QTest::newRow("points: 全选本页") << ToggleCase{
            pointsShown,
            [](Client &c) { return pointsBox(c, QStringLiteral("SelectAll")); },
            [](Client &c) { return selectedForPoints(c, 2); }};

        QTest::newRow("points: one user") << ToggleCase{
            pointsShown,
            [](Client &c) { return pointsBox(c, QStringLiteral("u2@c.com")); },
            [](Client &c) { return selectedForPoints(c, 1); }};
    }

    void toggleActionDoesWhatAClickDoes()
    {
        QFETCH(ToggleCase, row);
        Client client;
        QVERIFY(client.settle());
        QVERIFY(row.open(client));
        QAbstractButton *button = row.control(client);
        QVERIFY(button);
        const bool toggled = !button->isChecked();

        QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());

        QVERIFY(row.effect(client));
        // What the screen rebuilt is gone before the control is looked for again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractButton *shown = row.control(client);
        QVERIFY(shown);
        QCOMPARE(shown->isChecked(), toggled);
    }

    // A switch tells a screen reader the state it is in, and the reader's own action on it
    // changes what a click changes: after the action the screen and the reading are those that
    // a click gives, and a click then brings both back.
    void aSwitchTellsAScreenReaderItsState_data()
    {
        QTest::addColumn<SwitchCase>("row");

        // A chart of the user's own after the start's calculations, whose end puts the natal chart
        // back on show: their flow-year requests went out first and are answered first.
        const auto chartShown = [](Client &c) {
            return waitFor([&c] {
                       return c.backend.requestsTo("POST", QStringLiteral("/api/v1/chart/liunian")).size() >= 2;
                   })
                   && placeChosen(c) && !calculated(c).is_null() && c.screen()->rail()->modeToggle()->isVisible();
        };
        QTest::newRow("rail: 本命/流年") << SwitchCase{
            chartShown,
            [](Client &c) { return railButton(c, QStringLiteral("modeToggle")); },
            [](Client &c) { return c.screen()->state()._isLiunian; },
            QStringLiteral("流年 | 选中为流年，未选中为本命 | not checked"),
            QStringLiteral("流年 | 选中为流年，未选中为本命 | checked")};

        // Opening a page docks the panel; the rail's last button folds it away.
        QTest::newRow("rail: the panel's fold") << SwitchCase{
            [](Client &c) { return railTo(c, QStringLiteral("birth")); },
            [](Client &c) { return railButton(c, QStringLiteral("collapse")); },
            [](Client &c) { return c.screen()->state()._collapsed; },
            QStringLiteral("收起面板 | "),
            QStringLiteral("展开面板 | ")};

        QTest::newRow("⏱: the time panel") << SwitchCase{
            [chartShown](Client &c) {
                return chartShown(c) && waitFor([&c] { return c.screen()->timePopup()->button()->isVisible(); });
            },
            [](Client &c) -> QAbstractButton * { return c.screen()->timePopup()->button(); },
            [](Client &c) { return c.screen()->timePopup()->isOpen() && c.screen()->timePopup()->panel(); },
            QStringLiteral("时间调整 | 时间调整 | not checked"),
            QStringLiteral("时间调整 | 时间调整 | checked")};

        QTest::newRow("管理后台: SMTP 授权码") << SwitchCase{
            [](Client &c) {
                c.backend.on("GET", QStringLiteral("/api/v1/admin/smtp/config"),
                             Reply::json({{"user", "robot@qq.com"}, {"host", "smtp.qq.com"}, {"configured", true}}));
                return pointsShown(c);
            },
            [](Client &c) { return profileScreen(c)->findChild<QAbstractButton *>(QStringLiteral("SmtpHeader")); },
            [](Client &c) { return profileScreen(c)->findChild<QLineEdit *>(QStringLiteral("SmtpField"))->isVisible(); },
            QStringLiteral("SMTP 授权码 |  | not checked"),
            QStringLiteral("SMTP 授权码 |  | checked")};

        QTest::newRow("管理后台: a user's cases") << SwitchCase{
            pointsShown,
            [](Client &c) { return userRowHead(c, QStringLiteral("u2@c.com")); },
            [](Client &c) {
                QAbstractButton *head = userRowHead(c, QStringLiteral("u2@c.com"));
                QWidget *cases = profileScreen(c)->findChild<QWidget *>(QStringLiteral("UserCasesPanel"));
                return head && cases && cases->isVisible() && cases->parentWidget() == head->parentWidget();
            },
            QStringLiteral("u2@c.com |  | not checked"),
            QStringLiteral("u2@c.com |  | checked")};
    }

    void aSwitchTellsAScreenReaderItsState()
    {
        QFETCH(SwitchCase, row);
        Client client;
        QVERIFY(client.settle());
        QVERIFY(row.open(client));
        QVERIFY(!row.on(client));
        QCOMPARE(heard(row.control(client)), row.heardOff);

        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row.control(client));
        QVERIFY(face && face->actionInterface());
        face->actionInterface()->doAction(face->state().checkable ? QAccessibleActionInterface::toggleAction()
                                                                  : QAccessibleActionInterface::pressAction());
        QVERIFY(waitFor([&] { return row.on(client); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(heard(row.control(client)), row.heardOn);

        QVERIFY(press(row.control(client)));
        QVERIFY(waitFor([&] { return !row.on(client); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(heard(row.control(client)), row.heardOff);
    }
};

QIONGSHU_TEST(ToggleActionTest);

#include "toggle_action_test.moc"
