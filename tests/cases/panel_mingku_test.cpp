#include "cases/mingku_model.h"
#include "cases/panel_mingku.h"
#include "utils/async.h"

#include "cases/case_panels_support.h"
#include "support/test_suite.h"
#include "theme/app_theme.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

using Reply = StandInBackend::Reply;
using Request = StandInBackend::RecordedRequest;
using namespace CasePanelTest;

namespace {

// Requests to a path with an id, such as the one for a detail, are logged apart from this one, so
// a count on this path is a count of list loads.
const QString listPath = QStringLiteral("/api/v1/public-cases");

Json publicCase(int id)
{
    // The latitude is a string and the longitude a number, so both forms pass through the panel.
    // The name follows the id: id 2 gives 案例2, the text the delete test expects in the dialog and
    // the message.
    return Json{{"id", id},           {"name", QStringLiteral("案例%1").arg(id).toStdString()},
                {"gender", "女"},      {"solar_date", "1990-05-01"},
                {"solar_time", "08:30"}, {"location", "北京"},
                {"latitude", "39.9"},  {"longitude", 116.4},
                {"origin", "小康"}};
}

// A library of `total` cases answered page by page, as the backend pages them.
StandInBackend::Handler library(int total)
{
    // The total is captured by value because the handler runs long after library() has returned.
    return [total](const Request &request) {
        // A missing query item reads as 0, so a request without a limit would get an empty page.
        const int offset = request.query().queryItemValue("offset").toInt();
        const int limit = request.query().queryItemValue("limit").toInt();
        Json records = Json::array();
        // Ids start at 1, one past the offset. With a total of 120, offset 100 and limit 50 give
        // ids 101 to 120, and an offset of 120 gives an empty array.
        for (int id = offset + 1; id <= std::min(total, offset + limit); ++id)
            records.push_back(publicCase(id));
        // The total is that of the whole library, not of this page; it is how the panel can tell
        // that more pages follow.
        return Reply::json({{"records", records}, {"total", total}});
    };
}

} // namespace

class PanelMingkuTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CasePanelSetup> s;
    std::unique_ptr<PanelMingku> panel;
    // Holds what the panel last reported, with the two fields below. They are also passed to the
    // constructor, so values left from another test would open the new panel with a detail.
    std::optional<Json> detailCase;
    std::optional<qint64> detailId;
    bool detailLoading = false;

    // The reply for the list must be registered before this is called, as the first load starts
    // without further prompting. It waits for that load to end, whether it succeeded or failed.
    void makePanel()
    {
        // The panel pointer is still null while the constructor runs, hence the check: a change
        // reported that early is stored but not handed back. Later changes go round the full loop,
        // and the detail appears through setDetail().
        PanelMingku::DetailChanged changed = [this](std::optional<Json> c, std::optional<qint64> id, bool loading) {
            detailCase = c;
            detailId = id;
            detailLoading = loading;
            if (panel)
                panel->setDetail(c, id, loading);
        };
        panel = std::make_unique<PanelMingku>(s->api, s->auth, s->openCase(), detailCase, detailId,
                                              detailLoading, changed, QStringLiteral("星案"), s->refuseSignIn());
        // The limited height leaves the list something to scroll, which the paging test needs to
        // reach the end of a page.
        panel->resize(480, 600);
        panel->show();
        QTRY_VERIFY(!panel->isLoading());
    }
    // Returns the raw query strings in the order the requests came, so comparisons cover parameter
    // order and percent encoding too.
    QStringList queries() const
    {
        QStringList list;
        for (const Request &request : s->backend.requestsTo("GET", listPath))
            list.append(request.rawQuery);
        return list;
    }
    // Finds a chip by its label and gives null if none is visible. Chips in closed option rows are
    // not found, so open the rows first. Look the chip up again after a filter change, since the
    // pointer may belong to a bar that has been replaced.
    QPushButton *chip(const QString &label, int occurrence = 0) const
    {
        // Counts visible matches from 0: the increment comes last in the condition, so hidden
        // buttons and other labels do not advance it. Occurrence 1 would give the second visible
        // match.
        int seen = 0;
        for (QPushButton *button : panel->findChildren<QPushButton *>(QStringLiteral("FilterChip"))) {
            if (button->text() == label && button->isVisibleTo(panel.get()) && seen++ == occurrence)
                return button;
        }
        return nullptr;
    }

    // The bar is rebuilt on every change; the old toggle is hidden until it goes.
    QPushButton *shownToggle() const
    {
        for (QPushButton *button : panel->findChildren<QPushButton *>(QStringLiteral("FilterToggle")))
            if (button->isVisibleTo(panel.get()))
                return button;
        return nullptr;
    }

private Q_SLOTS:
    // Runs before each test and each data row, so replies and logged requests do not carry over.
    void init()
    {
        s = std::make_unique<CasePanelSetup>();
        // The test object is shared by all the tests, so these fields keep their values unless
        // they are cleared here.
        detailCase.reset();
        detailId.reset();
        detailLoading = false;
    }
    void cleanup()
    {
        // The panel goes before the api and auth it was built with.
        panel.reset();
        s.reset();
    }

    // The filter in force looks selected in every theme and says so to a screen reader; 筛选 is
    // on while the option rows are shown.
    void filterButtonsShowTheFilterInForce_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("宣纸") << "light";
        QTest::newRow("暗夜") << "dark";
        QTest::newRow("素白") << "pure";
    }

    void filterButtonsShowTheFilterInForce()
    {
        QFETCH(QString, theme);
        // The theme is saved before the panel is built and before the primary colour is read, so
        // the buttons and the expected fill come from the same theme.
        TestAwait::await(saveTheme(theme));
        s->backend.on("GET", listPath, library(3));
        makePanel();
        const QColor selectedFill = AppTheme::currentTheme().primary;
        // The fill beside the label, inside the outline.
        const auto fill = [](QPushButton *button) {
            return button->grab().toImage().pixelColor(6, button->height() / 2);
        };
        // A button without an accessible interface, or with one that is not checkable, counts as
        // not checked.
        const auto readerSaysChecked = [](QPushButton *button) {
            QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(button);
            return reader && reader->state().checkable && reader->state().checked;
        };

        QPushButton *admin = chip(QStringLiteral("管理员"));
        QTest::mouseClick(admin, Qt::LeftButton, {}, admin->rect().center());
        // The chip is looked up afresh on each try, with a null check, because the load rebuilds
        // the bar and the pointer clicked above may be stale.
        QTRY_VERIFY(!panel->isLoading() && chip(QStringLiteral("管理员")) && chip(QStringLiteral("管理员"))->isChecked());
        // The unselected chips are checked as well, so a bar that paints all its chips as selected
        // would not pass.
        for (const QString &label : {QStringLiteral("全部"), QStringLiteral("管理员"), QStringLiteral("用户分享")}) {
            QPushButton *button = chip(label);
            const bool selected = label == QStringLiteral("管理员");
            QCOMPARE(button->isChecked(), selected);
            QCOMPARE(readerSaysChecked(button), selected);
            QCOMPARE(fill(button) == selectedFill, selected);
        }

        QPushButton *toggle = shownToggle();
        QCOMPARE(toggle->text(), QStringLiteral("筛选"));
        QVERIFY(!readerSaysChecked(toggle));
        QVERIFY(fill(toggle) != selectedFill);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        // No wait is needed here: opening the rows sends no request, and the new toggle stands in
        // place by the time the click returns.
        toggle = shownToggle();
        QCOMPARE(toggle->text(), QStringLiteral("收起"));
        // This chip sits in the option rows, so finding it shows that they are open.
        QVERIFY(chip(QStringLiteral("小康")));
        QVERIFY(toggle->isChecked());
        QVERIFY(readerSaysChecked(toggle));
        QCOMPARE(fill(toggle), selectedFill);
        // The current theme is global to the program and would otherwise carry over into later
        // tests.
        TestAwait::await(saveTheme(QStringLiteral("light")));
    }

    // A control of the filter bar pressed from the keyboard or with the mouse keeps the focus,
    // though the bar is rebuilt: 筛选 and 收起 pass it to the toggle that shows now, a chip to itself.
    void filterControlsKeepTheFocus_data()
    {
        QTest::addColumn<bool>("byKey");
        // An empty label stands for a row that presses the toggle alone.
        QTest::addColumn<QString>("chipLabel");
        QTest::newRow("筛选 and 收起 by Space") << true << QString();
        QTest::newRow("筛选 and 收起 clicked") << false << QString();
        QTest::newRow("a chip by Space") << true << QStringLiteral("本科学历");
    }
    void filterControlsKeepTheFocus()
    {
        QFETCH(bool, byKey);
        QFETCH(QString, chipLabel);
        s->backend.on("GET", listPath, library(3));
        makePanel();
        // Qt reports a focus widget only while one of the program's windows is active.
        QApplication::setActiveWindow(panel.get());
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        // For a key press the focus is placed on the button first; for a click it is left to the
        // click itself to bring it there.
        const auto press = [byKey](QPushButton *button) {
            if (byKey) {
                button->setFocus(Qt::TabFocusReason);
                QCOMPARE(QApplication::focusWidget(), button);
                QTest::keyClick(button, Qt::Key_Space);
            } else {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            }
        };

        // The checks in here return from the lambda alone, so the caller asks currentTestFailed()
        // before it goes on.
        const auto toggleShowsWithTheFocus = [this](const QString &text) {
            QPushButton *toggle = shownToggle();
            QVERIFY(toggle);
            QCOMPARE(toggle->text(), text);
            QCOMPARE(QApplication::focusWidget(), toggle);
        };

        press(shownToggle());
        toggleShowsWithTheFocus(QStringLiteral("收起"));
        if (QTest::currentTestFailed())
            return;
        if (!chipLabel.isEmpty()) {
            press(chip(chipLabel));
            // The focus is checked once the load is over, so the rebuilds that come with it have
            // happened and the chip found is the one now shown.
            QTRY_VERIFY(!panel->isLoading());
            QVERIFY(panel->filter() && panel->filter()->value == chipLabel);
            QVERIFY(chip(chipLabel)->isChecked());
            QCOMPARE(QApplication::focusWidget(), chip(chipLabel));
        }
        press(shownToggle());
        toggleShowsWithTheFocus(QStringLiteral("筛选"));
    }

    void titlesAndOpenedCases_data()
    {
        // The expected case is given as JSON text, so the order of the keys and the form of the
        // numbers count, 0.0 rather than 0.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("opened");
        // The anonymous flag hides the real name. The latitude is read from its string, the
        // unreadable longitude becomes 0.0, and the source still counts as raw. Seconds are added
        // to the time, so 03:04 becomes 03:04:00.
        QTest::newRow("anonymous")
            << QByteArray(R"({"id":4,"name":"张三","is_anonymous":true,"gender":"female","solar_date":"1990-01-02","solar_time":"03:04","latitude":"39.9","longitude":"x"})")
            << "匿名命例"
            << QByteArray(R"({"name":"匿名命例","sex":"female","time":"1990-01-02 03:04:00","city":"","latitude":39.9,"longitude":0.0,"timezone":8,"coordSource":"raw"})");
        // A name of blanks counts as missing, so the title is made from the id, which may be a
        // string. Sex, date and time fall back to male and noon on 2000-01-01, and missing
        // coordinates change the source.
        QTest::newRow("nothing known")
            << QByteArray(R"({"id":"12","name":"  "})") << "命例12"
            << QByteArray(R"({"name":"命例12","sex":"male","time":"2000-01-01 12:00:00","city":"","latitude":0.0,"longitude":0.0,"timezone":8,"coordSource":"beijing-fallback"})");
        // Without an id the title ends in a question mark. The markup in the location passes
        // through unchanged.
        QTest::newRow("no id") << QByteArray(R"({"gender":"女","location":"<i>杭州</i>"})") << "命例?"
            << QByteArray(R"({"name":"命例?","sex":"female","time":"2000-01-01 12:00:00","city":"<i>杭州</i>","latitude":0.0,"longitude":0.0,"timezone":8,"coordSource":"beijing-fallback"})");
    }

    void titlesAndOpenedCases()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, title);
        QFETCH(QByteArray, opened);
        const Json parsed = Json::parse(record.toStdString());
        QCOMPARE(MingkuModel::displayTitle(parsed), title);
        QCOMPARE(QByteArray::fromStdString(MingkuModel::buildCaseData(parsed).dump()), opened);
    }

    void pagesOf50UntilTheTotal()
    {
        s->backend.on("GET", listPath, library(120));
        makePanel();
        // The first load stops at one page though the total is 120; the rest has to wait for
        // scrolling.
        QCOMPARE(panel->records()->size(), std::size_t(50));
        auto *scroll = panel->findChild<QScrollArea *>(QStringLiteral("LibraryList"));
        QScrollBar *bar = scroll->verticalScrollBar();
        // Remembers the scroll end of the page before. Without it the second round could scroll to
        // the old end, where the bar already stands, and no new load would start.
        int laidOutEnd = 0;
        for (const std::size_t expected : {std::size_t(100), std::size_t(120)}) {
            // The cards of the page that just landed are laid out later: scroll only once the
            // range has grown past the end reached before, as a user would.
            QTRY_VERIFY(bar->maximum() > laidOutEnd);
            laidOutEnd = bar->maximum();
            // Reaching the end of the range is what asks for the next page.
            bar->setValue(laidOutEnd);
            QTRY_COMPARE(panel->records()->size(), expected);
        }
        // Three pages cover 50 + 50 + 20 cases, and reaching the total ends the paging without a
        // request for an empty fourth page.
        QCOMPARE(queries(), (QStringList{"limit=50&offset=0", "limit=50&offset=50", "limit=50&offset=100"}));
        QVERIFY(!panel->hasMore());
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("LibraryFooter")));
        const auto titles = panel->findChildren<QPushButton *>(QStringLiteral("LibraryCaseTitle"));
        QCOMPARE(titles.size(), 120);
    }

    // Pull to refresh on the desktop: the 刷新 button or F5 fetch the first page again.
    void refreshFetchesTheFirstPageAgain_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button") << false;
        QTest::newRow("F5") << true;
    }
    void refreshFetchesTheFirstPageAgain()
    {
        QFETCH(bool, byKey);
        s->backend.on("GET", listPath, library(2));
        makePanel();
        // F5 needs an active window if it is handled as a shortcut.
        QApplication::setActiveWindow(panel.get());
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        QCOMPARE(panel->records()->size(), std::size_t(2));

        // Replaces the earlier reply. The third case can come only from a new request, so its
        // arrival proves the refresh.
        s->backend.on("GET", listPath, library(3));
        if (byKey) {
            QTest::keyClick(panel.get(), Qt::Key_F5);
        } else {
            auto *refresh = panel->findChild<QToolButton *>(QStringLiteral("RefreshButton"));
            QVERIFY(refresh && refresh->isVisible());
            QCOMPARE(refresh->accessibleName(), QStringLiteral("刷新"));
            QTest::mouseClick(refresh, Qt::LeftButton);
        }
        QTRY_COMPARE(panel->records()->size(), std::size_t(3));
        // The cards are waited for separately, as they may be built after the records are in.
        QTRY_COMPARE(panel->findChildren<QPushButton *>(QStringLiteral("LibraryCaseTitle")).size(), 3);
        // The second request starts at offset 0 again, so a refresh replaces the list rather than
        // adding a page.
        QCOMPARE(queries(), (QStringList{"limit=50&offset=0", "limit=50&offset=0"}));
    }

    void oneFilterAtATime()
    {
        s->backend.on("GET", listPath, library(3));
        makePanel();
        panel->findChild<QPushButton *>(QStringLiteral("FilterToggle"))->click();
        chip("1")->click(); // 男孩 1
        // The request is waited for before the loading flag: a flag that is down could also mean
        // that the load has not begun.
        QTRY_COMPARE(queries().size(), 2);
        QTRY_VERIFY(!panel->isLoading());
        chip("本科学历")->click();
        QTRY_COMPARE(queries().size(), 3);
        QTRY_VERIFY(!panel->isLoading());
        QVERIFY(chip("本科学历")->isChecked());
        QVERIFY(!chip("1")->isChecked());
        // A second click on the chip in force clears the filter, which shows as a query with no
        // filter item.
        chip("本科学历")->click();
        QTRY_COMPARE(queries().size(), 4);
        // The first load is skipped. The education query no longer holds boys=1: a new filter
        // replaces the old one instead of joining it. The encoded value is 本科学历 in UTF-8.
        QCOMPARE(queries().mid(1), (QStringList{"limit=50&offset=0&boys=1",
                                                "limit=50&offset=0&education=%E6%9C%AC%E7%A7%91%E5%AD%A6%E5%8E%86",
                                                "limit=50&offset=0"}));
        QTRY_VERIFY(!panel->isLoading());
        chip("管理员")->click();
        QTRY_VERIFY(!panel->isLoading());
        // Reloading drops the filter as well, so the last query is the plain first page although
        // 管理员 was chosen just before.
        TestAwait::await(panel->reload());
        QVERIFY(!panel->filter());
        QCOMPARE(queries().last(), QStringLiteral("limit=50&offset=0"));
    }

    void anAnswerForAnEarlierFilterIsDropped()
    {
        // The number of records tells the answers apart: one for the filtered request, held back
        // 300 ms, and two for a plain one, sent at once.
        s->backend.on("GET", listPath, [](const Request &request) {
            if (request.query().hasQueryItem("origin"))
                return Reply::json({{"records", {publicCase(1)}}, {"total", 1}}).withDelay(300);
            return Reply::json({{"records", {publicCase(2), publicCase(3)}}, {"total", 2}});
        });
        makePanel();
        // The task is kept rather than awaited, so the newer load can start while this one is
        // still under way.
        QCoro::Task<void> older = panel->_load(false, MingkuModel::Filter{QStringLiteral("origin"), QStringLiteral("小康")});
        // The filtered request must have reached the backend before the next click, or the order
        // of the two loads would be open.
        QTRY_COMPARE(queries().size(), 2);
        chip("全部")->click(); // a newer first page, answered at once
        QTRY_COMPARE(queries().size(), 3);
        QTRY_VERIFY(!panel->isLoading());
        QCOMPARE(panel->records()->size(), std::size_t(2));
        // The older answer arrives last and must not replace the list.
        TestAwait::await(std::move(older));
        QCOMPARE(panel->records()->size(), std::size_t(2));
        // The late answer must leave the filter alone too, or the chips would disagree with the
        // list.
        QVERIFY(!panel->filter());
    }

    void firstPageFailureShowsItsText()
    {
        // The detail field of the error body becomes the text shown. Its tags must appear as
        // characters, which is why the label has to be plain text.
        s->backend.on("GET", listPath, Reply::json({{"detail", "<b>服务暂停</b>"}}, 503));
        makePanel();
        QCOMPARE(panel->error(), std::optional<QString>("<b>服务暂停</b>"));
        auto *notice = panel->findChild<QLabel *>(QStringLiteral("LibraryNotice"));
        QCOMPARE(notice->text(), QStringLiteral("<b>服务暂停</b>"));
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        s->backend.on("GET", listPath, library(2));
        panel->findChild<QPushButton *>(QStringLiteral("FilterToggle"))->click();
        chip("小康")->click();
        // There are no records to count after a failed first page, so -1 stands for that state
        // until the new load lands.
        QTRY_COMPARE(panel->records() ? int(panel->records()->size()) : -1, 2);
        QVERIFY(!panel->error());
    }

    void gateAfterThreeCasesWithoutAccount()
    {
        s->backend.on("GET", listPath, library(5));
        s->backend.on("GET", "/api/v1/public-cases/2", Reply::json(publicCase(2)));
        makePanel();
        // A copy, so the cases stay valid whatever the panel does with its own list.
        const std::vector<Json> records = *panel->records();
        TestAwait::await(panel->_openCase(records[0]));
        TestAwait::await(panel->_toggleDetail(records[1]));
        QCOMPARE(detailId, std::optional<qint64>(2));
        QVERIFY(detailCase);
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("LibraryDetail")));
        TestAwait::await(panel->_openCase(records[1])); // detail then open: counts once
        TestAwait::await(panel->_openCase(records[2]));
        TestAwait::await(panel->_openCase(records[0])); // again: free
        // Four openings from three distinct cases: 1, 2, 3 and 1 again. Showing the detail of case
        // 2 is no opening, though it already puts that case on the viewed list.
        QCOMPARE(s->opened.size(), 4);
        QCOMPARE(s->platform.preferences->lists.value("qs_anon_viewed_cases"), (QStringList{"1", "2", "3"}));

        // The answer is queued beforehand because the call below finishes only after the dialog is
        // answered; the timer fires while the await runs the event loop.
        QTimer::singleShot(0, [] { answerDialog(QStringLiteral("去登录")); });
        // Case 4 would be the fourth distinct one, so it meets the dialog instead of opening.
        TestAwait::await(panel->_openCase(records[3]));
        QCOMPARE(s->opened.size(), 4);
        QCOMPARE(s->signInRequests, 1);
        QVERIFY(s->backend.requestsTo("POST", "/api/v1/points/view-case").isEmpty());
    }

    void signedInViewsAreReported()
    {
        s->signIn(3);
        s->backend.on("GET", listPath, library(5));
        s->backend.on("POST", "/api/v1/points/view-case", Reply::json({{"ok", true}}));
        s->backend.on("GET", "/api/v1/public-cases/1", Reply::json(publicCase(1)));
        makePanel();
        const Json record = panel->records()->front();
        TestAwait::await(panel->_toggleDetail(record));
        TestAwait::await(panel->_openCase(record));
        const auto reports = s->backend.requestsTo("POST", "/api/v1/points/view-case");
        // Showing the detail and opening the case are reported separately, even for the same case;
        // the count without an account takes them as one.
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].json(), Json({{"case_id", 1}}));
        QCOMPARE(reports[0].header("Authorization"), QByteArray("Bearer tok-3"));
    }

    void adminDeletesTheOpenCase()
    {
        s->signIn(1, true);
        s->backend.on("GET", listPath, library(3));
        s->backend.on("POST", "/api/v1/points/view-case", Reply::json({{"ok", true}}));
        s->backend.on("GET", "/api/v1/public-cases/2", Reply::json(publicCase(2)));
        s->backend.on("DELETE", "/api/v1/public-cases/admin/2", Reply::json({{"ok", true}}));
        makePanel();
        TestAwait::await(panel->_toggleDetail((*panel->records())[1]));
        QVERIFY(detailCase);
        auto *remove = panel->findChild<QPushButton *>(QStringLiteral("LibraryDetailDelete"));
        QVERIFY(remove);
        remove->click();
        // The click returns with the dialog still up, so its text can be read before it is
        // answered.
        QVERIFY(dialogText().contains(QStringLiteral("确定删除「案例2」？此操作不可撤销。")));
        QVERIFY(answerDialog(QStringLiteral("删除")));
        // After the deletion the detail closes, a message names the case and the list is fetched a
        // second time.
        QTRY_VERIFY(!detailCase);
        QTRY_COMPARE(snackText(panel.get()), QStringLiteral("已删除「案例2」"));
        QTRY_COMPARE(queries().size(), 2);
    }

    void failedDetailClosesIt()
    {
        s->backend.on("GET", listPath, library(2));
        s->backend.on("GET", "/api/v1/public-cases/1", Reply::json({{"detail", "不存在"}}, 404));
        makePanel();
        TestAwait::await(panel->_toggleDetail(panel->records()->front()));
        // The failed load must clear the id as well as the case, or the panel would go on showing
        // a detail with nothing in it.
        QVERIFY(!detailCase);
        QVERIFY(!detailId);
        QCOMPARE(snackText(panel.get()), QStringLiteral("加载失败: 不存在"));
    }

    void cancelledViewReportGoesNoFurther_data()
    {
        QTest::addColumn<bool>("detail");
        QTest::newRow("a case's detail") << true;
        QTest::newRow("a case opened in the workspace") << false;
    }

    // The client goes (the program ends) while the view of a case is being reported: the
    // cancellation is no answer, so neither the detail nor the case opens, and nothing more is
    // asked of the gone client.
    void cancelledViewReportGoesNoFurther()
    {
        QFETCH(bool, detail);
        s->signIn(3);
        s->backend.on("GET", listPath, library(2));
        // The condition never becomes true, so the report stays unanswered for the whole test.
        s->backend.on("POST", "/api/v1/points/view-case", Reply::json({{"ok", true}}).withHeldUntil([] { return false; }));
        s->backend.on("GET", "/api/v1/public-cases/1", Reply::json(publicCase(1)));
        // A client of its own, so that it can be destroyed midway while the fixture and its
        // backend live on to be checked.
        auto api = std::make_unique<ApiService>(s->backend.baseUrl().toString());
        std::optional<qint64> shownId;
        bool shownLoading = false;
        // This callback records changes without handing them back. The locals it refers to are
        // declared before the panel and so outlive it.
        PanelMingku::DetailChanged changed = [&](std::optional<Json>, std::optional<qint64> id, bool loading) {
            shownId = id;
            shownLoading = loading;
        };
        PanelMingku mingku(*api, s->auth, s->openCase(), std::nullopt, std::nullopt, false, changed,
                           QStringLiteral("命库"), s->refuseSignIn());
        mingku.show();
        QTRY_VERIFY(!mingku.isLoading());
        const Json record = mingku.records()->front();
        // Run detached, since awaiting here would block on a report that gets no answer.
        if (detail)
            Async::runDetached(mingku._toggleDetail(record));
        else
            Async::runDetached(mingku._openCase(record));
        // The report has to be under way first; otherwise there would be nothing to cancel.
        QTRY_VERIFY(!s->backend.requestsTo("POST", "/api/v1/points/view-case").isEmpty());

        api.reset();
        QVERIFY(!shownId);
        QVERIFY(!shownLoading);
        QVERIFY(s->opened.isEmpty());
        QVERIFY(snackText(&mingku).isEmpty());
        // Gives any continuation still queued the chance to run before the log is checked for a
        // detail request.
        QCoreApplication::processEvents();
        QVERIFY(s->backend.requestsTo("GET", "/api/v1/public-cases/1").isEmpty());
    }
};

QIONGSHU_TEST(PanelMingkuTest);
#include "panel_mingku_test.moc"
