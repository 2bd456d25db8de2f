#include "app.h"
#include "account/auth_provider.h"
#include "account/forgot_password_screen.h"
#include "account/login_screen.h"
#include "account/nickname_screen.h"
#include "account/profile_screen.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "theme/app_theme.h"
#include "chart/chart_provider.h"
#include "account/login_dialog.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "workspace/input_screen.h"
#include "workspace/time_popup.h"
#include "workspace/update_dialog.h"
#include "workspace/workspace_rail.h"

#include "app/stand_in_client.h"
#include "support/await_task.h"
#include "support/contrast.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/signed_in_session.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using Reply = StandInBackend::Reply;

namespace {

using Client = StandInClient;

// Names a control so that a failure message leads to it.
QString describe(QWidget *widget)
{
    QString text;
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        text = button->text();
    else if (auto *field = qobject_cast<QLineEdit *>(widget))
        text = field->placeholderText();
    QString name = widget->accessibleName();
    if (name.isEmpty())
        if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget))
            name = face->text(QAccessible::Name);
    return QStringLiteral("%1 '%2' \"%3\" [%4]")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text, name);
}

// Whether the focused look stands out from the unfocused one along the control's edge, or by as
// much: the style's thin frame around a button's label alone is too faint to find the focus by.
bool showsFocus(const QImage &focused, const QImage &unfocused)
{
    if (focused.size() != unfocused.size())
        return true;
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            changed += focused.pixel(x, y) != unfocused.pixel(x, y);
    return changed >= (focused.width() + focused.height()) / focused.devicePixelRatio();
}

// Where the control shows its focus: a tab bar on its current tab, a list on its current item.
QRect focusShownIn(QWidget *control)
{
    if (const auto *tabs = qobject_cast<QTabBar *>(control))
        return tabs->tabRect(tabs->currentIndex());
    if (const auto *list = qobject_cast<QAbstractItemView *>(control); list && list->currentIndex().isValid()) {
        const QRect item = list->visualRect(list->currentIndex());
        return QRect(list->viewport()->mapTo(control, item.topLeft()), item.size());
    }
    return control->rect();
}

// The control as the user sees it in its window, whatever lies over or under it, with `margin`
// pixels around it.
QImage shown(QWidget *window, QWidget *control, int margin = 0)
{
    const QRect own = focusShownIn(control);
    const QRect area(control->mapTo(window, own.topLeft()), own.size());
    return window->grab(area.adjusted(-margin, -margin, margin, margin)).toImage();
}

constexpr int ringMargin = 4;

// Looks from the outside in, along the middle row from the left and the middle column from the
// top, for the first run of pixels that the focus changed: the ring. It must be 2 pixels wide at
// least, and its middle pixel must stand 3:1 against the pixels just outside and inside it.
// Empty when the ring passes.
QString ringFault(const QImage &focused, const QImage &unfocused)
{
    if (focused.size() != unfocused.size())
        return {};
    const QPoint middle(focused.width() / 2, focused.height() / 2);
    const std::pair<QPoint, const char *> probes[] = {{QPoint(1, 0), "left"}, {QPoint(0, 1), "top"}};
    QStringList faults;
    for (const auto &[step, side] : probes) {
        QPoint at(step.x() ? 0 : middle.x(), step.y() ? 0 : middle.y());
        const auto inside = [&focused](QPoint point) { return focused.rect().contains(point); };
        const auto changed = [&](QPoint point) { return focused.pixel(point) != unfocused.pixel(point); };
        while (inside(at) && !changed(at))
            at += step;
        if (!inside(at)) {
            faults << QStringLiteral("no ring at the %1").arg(QLatin1String(side));
            continue;
        }
        const QPoint start = at;
        int width = 0;
        while (inside(at) && changed(at)) {
            at += step;
            ++width;
        }
        const QColor ring = focused.pixelColor(start + step * (width / 2));
        const QPoint before = start - step;
        const QColor outer = focused.pixelColor(inside(before) ? before : start);
        const QColor inner = focused.pixelColor(inside(at) ? at : at - step);
        const double againstOuter = Contrast::ratio(ring, outer);
        const double againstInner = Contrast::ratio(ring, inner);
        if (width < 2 || againstOuter < 3 || againstInner < 3)
            faults << QStringLiteral("%1 ring %2 px %3, %4:1 outside (%5), %6:1 inside (%7)")
                          .arg(QLatin1String(side))
                          .arg(width)
                          .arg(ring.name())
                          .arg(againstOuter, 0, 'f', 1)
                          .arg(outer.name())
                          .arg(againstInner, 0, 'f', 1)
                          .arg(inner.name());
    }
    return faults.join(QStringLiteral("; "));
}

// Walks the focus with Tab from the focused control through every stop once and names each
// control whose focus does not show or shows no ring of 2 pixels and 3:1 contrast, and each
// that has no accessible name.
QStringList unseenFocus(QWidget *window)
{
    QStringList faults;
    QSet<QWidget *> visited;
    if (!QApplication::focusWidget())
        QTest::keyClick(window, Qt::Key_Tab);
    for (int stop = 0; stop < 400; ++stop) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || visited.contains(focused))
            break;
        visited.insert(focused);
        // A screen reader announces a stop by its name; an unnamed one is silence.
        const QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focused);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("unnamed: ") + describe(focused);
        const QImage seen = shown(window, focused, ringMargin);
        focused->clearFocus();
        const QImage unfocused = shown(window, focused, ringMargin);
        focused->setFocus(Qt::TabFocusReason);
        if (!showsFocus(seen, unfocused))
            faults << describe(focused);
        else if (const QString ring = ringFault(seen, unfocused); !ring.isEmpty())
            faults << ring + QStringLiteral(": ") + describe(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
        // A text editor takes Tab as text; Ctrl+Tab leaves it.
        if (QApplication::focusWidget() == focused)
            QTest::keyClick(focused, Qt::Key_Tab, Qt::ControlModifier);
    }
    if (visited.isEmpty())
        faults << QStringLiteral("no control takes the focus");
    return faults;
}

using Opener = std::function<bool(Client &)>;

bool goPanel(Client &client, const char *key)
{
    client.screen()->_goPanel(QString::fromLatin1(key));
    return client.screen()->pages()->currentIndex() == InputScreen::panelKeys().indexOf(QLatin1String(key));
}

bool openProfileTab(Client &client, int tab)
{
    client.signInAs(SignedInSession::Role::superAdmin);
    Q_EMIT client.screen()->rail()->accountTapped();
    auto *profile = qobject_cast<ProfileScreen *>(client.navigator()->topPage());
    if (!profile || profile->tabs()->count() <= tab)
        return false;
    profile->tabs()->setCurrentIndex(tab);
    return true;
}

bool pressFormButton(Client &client, const QString &text)
{
    if (!goPanel(client, "birth"))
        return false;
    QPushButton *button = client.buttonWithText(text);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([&client] { return client.shownSheet() != nullptr; });
}

// Waits until no list of the window is still loading: the walk must see the screen's own
// controls, not a ring that the answer replaces midway (valgrind makes that wait long).
bool doneLoading(QWidget *window)
{
    return QTest::qWaitFor([window] {
        const QList<BusyIndicator *> rings = window->findChildren<BusyIndicator *>();
        return std::none_of(rings.cbegin(), rings.cend(), [](BusyIndicator *ring) { return ring->isVisible(); });
    }, 60000);
}

} // namespace

Q_DECLARE_METATYPE(Opener)

class FocusVisibleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTabStopShowsTheFocus_data()
    {
        QTest::addColumn<Opener>("open");
        for (const char *page : {"birth", "sizhu", "huayao", "xiangwei", "piduan", "archives", "anli",
                                 "summary", "settings", "about"})
            QTest::addRow("workspace %s", page) << Opener([page](Client &c) { return goPanel(c, page); });
        QTest::addRow("workspace admin_review") << Opener([](Client &c) {
            c.signInAs(SignedInSession::Role::superAdmin);
            return goPanel(c, "admin_review");
        });
        QTest::addRow("sign-in dialog") << Opener([](Client &c) {
            Q_EMIT c.screen()->rail()->accountTapped();
            return QTest::qWaitFor([&c] { return c.root->findChild<LoginDialog *>() != nullptr; });
        });
        QTest::addRow("sign-in screen") << Opener([](Client &c) {
            c.navigator()->push(new LoginScreen(c.root->authProvider(), c.backend.baseUrl().toString(), c.clock));
            return true;
        });
        QTest::addRow("forgotten password screen") << Opener([](Client &c) {
            c.navigator()->push(new ForgotPasswordScreen(c.backend.baseUrl().toString(), c.clock));
            return true;
        });
        QTest::addRow("nickname screen") << Opener([](Client &c) {
            // Only a user without a nickname stays on the screen.
            Json profile = SignedInSession::profileFor(SignedInSession::Role::user);
            profile["nickname"] = "";
            c.backend.on("GET", QStringLiteral("/api/v1/user/profile"), Reply::json(profile));
            TestAwait::await(c.root->authProvider().applyNewToken(QStringLiteral("tok-1")));
            TestAwait::await(c.root->authProvider().refreshProfile());
            c.navigator()->push(new NicknameScreen(c.root->authProvider()));
            return true;
        });
        for (int tab = 0; tab < 6; ++tab)
            QTest::addRow("profile tab %d", tab) << Opener([tab](Client &c) { return openProfileTab(c, tab); });
        QTest::addRow("place sheet") << Opener([](Client &c) {
            return pressFormButton(c, QStringLiteral("请选择出生地"));
        });
        QTest::addRow("date sheet") << Opener([](Client &c) {
            return pressFormButton(c, c.screen()->state().dateBoxText());
        });
        QTest::addRow("time popup") << Opener([](Client &c) {
            c.screen()->timePopup()->_toggleTimePopup();
            return c.screen()->timePopup()->isOpen();
        });
        QTest::addRow("update dialog") << Opener([](Client &c) {
            return UpdateDialog::open(c.screen(), QStringLiteral("1.2.0"), QStringLiteral("1.3.0"),
                                      {QStringLiteral("星盘打开更快")}, QStringLiteral("https://example.com/get"));
        });
        QTest::addRow("message dialog") << Opener([](Client &c) {
            c.pendingDialog.emplace(showMessageDialog(c.root.get(), QStringLiteral("删除图表"),
                                                      QStringLiteral("删除后无法恢复。"),
                                                      {{QStringLiteral("取消"), 0},
                                                       {QStringLiteral("删除"), 1, true}}));
            return QTest::qWaitFor([] { return SignedInSession::openDialog(); });
        });
    }
    void everyTabStopShowsTheFocus()
    {
        QFETCH(Opener, open);
        QStringList faults;
        // A ring in the primary colour vanishes on a control filled with it, and the themes fill
        // with different colours. Colours are no matter for valgrind, which walks each screen once.
        QStringList themes{QStringLiteral("light")};
        if (!TestSuite::underValgrind())
            themes << QStringLiteral("dark") << QStringLiteral("pure");
        for (const QString &theme : std::as_const(themes)) {
            Client client;
            TestAwait::await(saveTheme(theme));
            QVERIFY(client.settle());
            QVERIFY(open(client));
            QApplication::processEvents();
            QWidget *window = QApplication::activeWindow();
            QVERIFY(window);
            QVERIFY(doneLoading(window));
            for (const QString &fault : unseenFocus(window))
                faults << theme + QStringLiteral(": ") + fault;
            // The next test starts from the default theme.
            TestAwait::await(saveTheme(QStringLiteral("light")));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("focus not shown on:\n  ") + faults.join("\n  ")));
    }

    // In the wide layout the open time panel covers the rail, and a press beside it only closes
    // it; Tab stays in the panel the same way, and Esc closes it and gives the focus back to ⏱.
    void timePanelHoldsTabInTheWideLayout()
    {
        Client client;
        QVERIFY(client.settle());
        QToolButton *clock = client.screen()->timePopup()->button();
        QTRY_VERIFY(clock->isVisible());
        clock->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clock, Qt::Key_Space);
        QTRY_VERIFY(client.screen()->timePopup()->isOpen());
        TimeAdjustPanel *panel = client.screen()->timePopup()->panel();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget *> reached;
        for (int step = 0; step < 40; ++step) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(panel->isAncestorOf(focused), qPrintable(describe(focused)));
            reached.insert(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // Every step button, 当前 and ✕: the walk went round the panel, not stuck on one control.
        QVERIFY(reached.size() >= 10);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!client.screen()->timePopup()->isOpen());
        QTRY_COMPARE(QApplication::focusWidget(), clock);
    }
};

QIONGSHU_TEST(FocusVisibleTest);

#include "focus_visible_test.moc"
