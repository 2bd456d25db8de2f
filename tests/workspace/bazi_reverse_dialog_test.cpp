#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "backend/api_service.h"
#include "ui/busy_button.h"
#include "workspace/bazi_reverse_dialog.h"

#include "support/stand_in_backend.h"
#include "support/user_wheel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using Reply = StandInBackend::Reply;

namespace {

const QString reversePath = QStringLiteral("/api/v1/bazi/reverse-search");

// One picked date, in the order of the callback's arguments. The defaulted comparison is what lets
// QCOMPARE compare whole lists of picks.
struct Picked
{
    int year, month, day, hour, minute;
    bool operator==(const Picked &) const = default;
};

// The dialog open on a window, on a stand-in backend.
struct Open
{
    // Members are initialised in this order, and api reads the backend's address, so the backend
    // has to come first. In reverse, the window is destroyed before the api that its dialog uses.
    StandInBackend backend;
    ApiService api;
    QWidget window;
    QList<Picked> picked;
    // Set once show() has returned; the destructor and the tests wait on it.
    bool closed = false;
    // Becomes null when the dialog is deleted, so a test can wait for its end without holding a
    // dangling pointer.
    QPointer<BaziReverseDialog> dialog;

    // `unreachable`: the service's address is one where nothing listens.
    explicit Open(bool unreachable = false)
        : api(unreachable ? StandInBackend::refusedUrl().toString() : backend.baseUrl().toString())
    {
        window.resize(800, 600);
        window.show();
        // A QCoro task runs at once up to its first suspension, so the dialog is already a child
        // of the window when the next line looks for it. The task may be dropped, since the
        // coroutine carries on without it.
        run();
        dialog = window.findChild<BaziReverseDialog *>();
    }

    // The dialog's coroutine writes into this object: it has to end first.
    ~Open()
    {
        if (dialog)
            dialog->close();
        // The wait runs the event loop, which lets the coroutine resume and set the flag. If the
        // dialog has already ended it returns at once, and after two seconds it gives up.
        [[maybe_unused]] const bool ended = QTest::qWaitFor([this] { return closed; }, 2000);
    }

    QCoro::Task<void> run()
    {
        BaziReverseDialog::OnReversePicked onPicked = [this](int y, int m, int d, int h, int mi) {
            picked.append({y, m, d, h, mi});
        };
        co_await BaziReverseDialog::show(&window, api, std::move(onPicked));
        closed = true;
    }

    // Writes the text straight into the fields; nothing is checked until query() clicks the
    // button.
    void setRange(const QString &start, const QString &end)
    {
        dialog->startField()->setText(start);
        dialog->endField()->setText(end);
    }
    void query() { QTest::mouseClick(dialog->queryButton(), Qt::LeftButton); }
};

// One entry of the service's "matches" list, with the keys the dialog reads.
Json match(int year, int month, int day, int hour, int minute, const char *range)
{
    return Json{{"year", year}, {"month", month}, {"day", day}, {"hour", hour},
                {"minute", minute}, {"shi_zhi_range", range}};
}

} // namespace

class BaziReverseDialogTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    // The wheel over a 干支 drop-down the user is not editing picks nothing; once it has the
    // focus, the wheel picks.
    void wheelPicksOnlyInAFocusedDropDown()
    {
        Open open;
        QComboBox *stem = open.dialog->stemBox(0);
        QTRY_VERIFY(stem->isVisible());
        // A widget has the keyboard focus only while its window is active, so the focus checks
        // below would mean nothing without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&open.window));
        const int before = stem->currentIndex();
        UserWheel::rollOver(stem, -2);
        QCOMPARE(stem->currentIndex(), before);
        QVERIFY(!stem->hasFocus());

        stem->setFocus(Qt::TabFocusReason);
        UserWheel::rollOver(stem, -1);
        // A negative step rolls towards the later entries, so one step of -1 moves the index up by
        // one.
        QCOMPARE(stem->currentIndex(), before + 1);
    }

    // The rows with two faults fix the order of the checks: "abc" with 0 reports the unreadable
    // year, and 0 to 5000 reports the year before 1 rather than the span. The span is the plain
    // difference, so 1000 to 2000 passes with exactly 1000 and 1000 to 2001 fails with 1001.
    void rangeChecksInOrder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty start") << "" << "2100" << "查询范围请输入有效年份";
        QTest::newRow("letters") << "19a0" << "2100" << "查询范围请输入有效年份";
        QTest::newRow("letters before zero") << "abc" << "0" << "查询范围请输入有效年份";
        QTest::newRow("year 0") << "0" << "100" << "最早只能查到公元 1 年（公元前暂不支持）";
        QTest::newRow("negative") << "-5" << "100" << "最早只能查到公元 1 年（公元前暂不支持）";
        QTest::newRow("zero before span") << "0" << "5000" << "最早只能查到公元 1 年（公元前暂不支持）";
        QTest::newRow("1001 years") << "1000" << "2001" << "查询跨度不能超过 1000 年";
        QTest::newRow("1000 years pass") << "1000" << "2000" << "";
        QTest::newRow("inverted") << "2100" << "1500" << "起始年份不能晚于结束年份";
        QTest::newRow("inverted by one") << "1901" << "1900" << "起始年份不能晚于结束年份";
        QTest::newRow("one year") << "1900" << "1900" << "";
    }

    void rangeChecksInOrder()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, error);
        // A valid range gives no message; value_or turns that into an empty string, which equals
        // the empty text in the row.
        QCOMPARE(BaziReverseRules::checkRange(start, end).value_or(QString()), error);
    }

    void defaultsAreSentInTheirOrder()
    {
        Open o;
        o.backend.on("POST", reversePath, Reply::json(Json{{"matches", Json::array()}}));
        QVERIFY(o.dialog);
        o.query();
        QVERIFY(o.backend.waitForRequests(1));
        const QByteArray body = o.backend.last().body;
        // The raw bytes are compared, not parsed JSON, so the order of the keys and the years as
        // bare numbers are part of the check. Untouched, the form stands for four times 甲子 and the
        // years 1500 to 2100.
        QCOMPARE(QString::fromUtf8(body),
                 QStringLiteral("{\"nian_gan\":\"甲\",\"nian_zhi\":\"子\",\"yue_gan\":\"甲\",\"yue_zhi\":\"子\","
                                "\"ri_gan\":\"甲\",\"ri_zhi\":\"子\",\"shi_gan\":\"甲\",\"shi_zhi\":\"子\","
                                "\"start_year\":1500,\"end_year\":2100}"));
        // An empty answer is not an error: the results dialog still opens and carries the message.
        QTRY_VERIFY(o.dialog->resultsDialog());
        QCOMPARE(o.dialog->resultsDialog()->emptyMessage()->text(),
                 QStringLiteral("未找到匹配结果，可尝试扩大查询范围"));
    }

    void anInvalidRangeSendsNothingAndTheErrorStays()
    {
        Open o;
        o.setRange(QStringLiteral("1000"), QStringLiteral("2001"));
        o.query();
        // The range is checked within the click itself, so the label can be read without waiting.
        QCOMPARE(o.dialog->errorLabel()->text(), QStringLiteral("查询跨度不能超过 1000 年"));
        QVERIFY(o.dialog->errorLabel()->isVisible());
        // Passes when no request has arrived within 200 ms, which gives one sent by mistake time
        // to show up.
        QVERIFY(!o.backend.waitForRequests(1, 200));

        o.setRange(QStringLiteral("2100"), QStringLiteral("1500"));
        o.query();
        QCOMPARE(o.dialog->errorLabel()->text(), QStringLiteral("起始年份不能晚于结束年份"));
        QVERIFY(!o.backend.waitForRequests(1, 200));

        // The next valid query clears it and sends the range as entered.
        o.backend.on("POST", reversePath, Reply::json(Json{{"matches", Json::array()}}));
        o.setRange(QStringLiteral("1500"), QStringLiteral("1600"));
        o.query();
        // The old error has to be gone as soon as the query starts, not only when its answer is
        // in.
        QVERIFY(!o.dialog->errorLabel()->isVisible());
        QVERIFY(o.backend.waitForRequests(1));
        const Json sent = o.backend.last().json();
        QVERIFY(sent.at("start_year") == Json(1500));
        QVERIFY(sent.at("end_year") == Json(1600));
    }

    // The service's refusal in its own words; a connection that failed in the client's.
    void backendFailuresShowTheirMessage_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused by the service") << false << false << "干支组合无效";
        QTest::newRow("connection refused") << true << false << "网络连接失败，请检查网络后重试";
        QTest::newRow("connection dropped") << false << true << "网络连接失败，请检查网络后重试";
    }
    void backendFailuresShowTheirMessage()
    {
        QFETCH(bool, unreachable);
        QFETCH(bool, dropped);
        QFETCH(QString, shown);
        Open o(unreachable);
        // The delay keeps the request pending long enough for the busy state to be seen right
        // after the click. With the unreachable address this reply is not used.
        o.backend.on("POST", reversePath,
                     dropped ? Reply::cutOff("[{\"year\":", 4096).withDelay(100)
                             : Reply::json(Json{{"detail", "干支组合无效"}}, 400).withDelay(100));
        // Index 3 counted from 甲 is 丁. A choice other than the default shows below that the
        // failure has not reset the form.
        o.dialog->stemBox(0)->setCurrentIndex(3);
        o.query();
        QVERIFY(o.dialog->isBusy());
        QVERIFY(!o.dialog->queryButton()->isEnabled());
        QTRY_VERIFY(!o.dialog->isBusy());
        QCOMPARE(o.dialog->errorLabel()->text(), shown);
        QCOMPARE(o.dialog->stemBox(0)->currentText(), QStringLiteral("丁"));
        if (!unreachable)
            QVERIFY(o.backend.last().json().at("nian_gan") == Json("丁"));
        QVERIFY(!o.dialog->resultsDialog());
    }

    void closeKeepsTheEntriesAndAPickClosesBoth()
    {
        Open o;
        o.backend.on("POST", reversePath,
                     Reply::json(Json{{"matches", Json::array({match(800, 3, 5, 7, 30, "07:00-09:00"),
                                                                match(1988, 3, 5, 7, 30, "07:00-09:00")})}}));
        // Index 4 counted from 子 is 辰, again different from the default, so a reset form would be
        // noticed.
        o.dialog->branchBox(3)->setCurrentIndex(4);
        o.setRange(QStringLiteral("700"), QStringLiteral("1600"));
        o.query();
        QTRY_VERIFY(o.dialog->resultsDialog());
        QListWidget *list = o.dialog->resultsDialog()->list();
        QCOMPARE(list->count(), 2);
        // Month, day, hour and minute are padded to two digits, but the year is not: 800 stays
        // three digits long.
        QCOMPARE(list->item(0)->text(), QStringLiteral("800-03-05 07:30\n时支窗口 07:00-09:00"));

        o.dialog->resultsDialog()->close();
        QTRY_VERIFY(!o.dialog->resultsDialog());
        QVERIFY(o.dialog->isVisible());
        QCOMPARE(o.dialog->branchBox(3)->currentText(), QStringLiteral("辰"));
        QCOMPARE(o.dialog->startField()->text(), QStringLiteral("700"));

        o.query();
        QTRY_VERIFY(o.dialog->resultsDialog());
        // The first results dialog has been closed, so the list has to be fetched again from the
        // new one.
        list = o.dialog->resultsDialog()->list();
        // visualItemRect is in viewport coordinates, so the click has to go to the viewport and
        // not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(o.picked, (QList<Picked>{{1988, 3, 5, 7, 30}}));
        // A pick ends both dialogs: first the coroutine has to finish, then the dialog object has
        // to be deleted.
        QTRY_VERIFY(o.closed);
        QTRY_VERIFY(!o.dialog);
        QVERIFY(!o.window.findChild<BaziResultsDialog *>());
    }

    // A match the form could not take is not offered; the rest keep their order and their pick.
    void undatedMatchesAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("shown");
        const QByteArray dated = R"({"year":1988,"month":3,"day":5,"hour":7,"minute":30,"shi_zhi_range":"w"})";
        QTest::newRow("no year") << R"([{"month":3,"day":5,"hour":7,"minute":30},)" + dated + "]"
                                 << QStringList{"1988-03-05 07:30"};
        QTest::newRow("no month") << "[" + dated + R"(,{"year":1990,"day":5,"hour":7,"minute":30}])"
                                  << QStringList{"1988-03-05 07:30"};
        // The first entry lacks a day and is left out. The second is kept: its parts are read from
        // text, and the missing hour and minute count as 0, which gives 1990-04-09 00:00.
        QTest::newRow("no day, text parts") << R"([{"year":"1990","month":"4"},{"year":"1990","month":"4","day":"9"},)"
                                            + dated + "]"
                                            << QStringList{"1990-04-09 00:00", "1988-03-05 07:30"};
        // Parts that are all present can still form no date: April has 30 days.
        QTest::newRow("day 31 of April") << R"([{"year":1990,"month":4,"day":31},)" + dated + "]"
                                         << QStringList{"1988-03-05 07:30"};
        QTest::newRow("all undated") << QByteArray(R"([{"hour":7},{"year":0,"month":0,"day":0}])") << QStringList{};
    }

    void undatedMatchesAreLeftOut()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, shown);
        Open o;
        o.backend.on("POST", reversePath, Reply::json(Json{{"matches", Json::parse(answer.toStdString())}}));
        o.query();
        QTRY_VERIFY(o.dialog->resultsDialog());
        BaziResultsDialog *results = o.dialog->resultsDialog();
        // Without a usable match there is no list at all, just the message, the same as for an
        // empty answer.
        if (shown.isEmpty()) {
            QVERIFY(!results->list());
            QVERIFY(results->emptyMessage());
            return;
        }
        QListWidget *list = results->list();
        QStringList lines;
        // The first line of an item is its date; the second, with the time window, is not compared
        // here.
        for (int i = 0; i < list->count(); ++i)
            lines.append(list->item(i)->text().section(QLatin1Char('\n'), 0, 0));
        QCOMPARE(lines, shown);
        // The last item shown is the dated match in each of these rows. Picking it proves that a
        // row in the list leads to its own match even when entries before it were left out of the
        // answer.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(list->count() - 1)).center());
        QCOMPARE(o.picked, (QList<Picked>{{1988, 3, 5, 7, 30}}));
    }

    void anAnswerAfterClosingOpensNothing()
    {
        Open o;
        o.backend.on("POST", reversePath,
                     Reply::json(Json{{"matches", Json::array({match(1988, 3, 5, 7, 30, "x")})}}).withDelay(150));
        o.query();
        // The request has to be on its way before the dialog closes, so that the answer, held back
        // for 150 ms, comes in afterwards.
        QVERIFY(o.backend.waitForRequests(1));
        o.dialog->close();
        QTRY_VERIFY(o.closed);
        // Twice the reply's delay, so the late answer has had time to arrive before the checks for
        // an unwanted dialog or pick.
        QTest::qWait(300);
        QVERIFY(!o.window.findChild<BaziResultsDialog *>());
        QVERIFY(o.picked.isEmpty());
    }
};

QIONGSHU_TEST(BaziReverseDialogTest);

#include "bazi_reverse_dialog_test.moc"
