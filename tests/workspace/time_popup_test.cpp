#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "workspace/time_popup.h"

#include "support/manual_clock.h"

#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <ctime>

Q_DECLARE_METATYPE(DateTimeFields)

namespace {

// The computer's own zone for the life of the object, then the one before.
class ComputerZone
{
public:
    explicit ComputerZone(const QByteArray &zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ComputerZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_before;
};

} // namespace

class TimePopupTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    void adjust_data()
    {
        QTest::addColumn<DateTimeFields>("from");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("n");
        QTest::addColumn<DateTimeFields>("expected");
        QTest::newRow("31 Jan + 1 month carries to 3 March") << DateTimeFields{2023, 1, 31, 8, 0} << "month" << 1 << DateTimeFields{2023, 3, 3, 8, 0};
        QTest::newRow("31 Jan 2024 + 1 month: 2 March") << DateTimeFields{2024, 1, 31, 8, 0} << "month" << 1 << DateTimeFields{2024, 3, 2, 8, 0};
        QTest::newRow("31 March - 1 month: 3 March") << DateTimeFields{2023, 3, 31, 8, 0} << "month" << -1 << DateTimeFields{2023, 3, 3, 8, 0};
        QTest::newRow("January - 1 month: December before") << DateTimeFields{2023, 1, 15, 8, 0} << "month" << -1 << DateTimeFields{2022, 12, 15, 8, 0};
        QTest::newRow("December + 1 month: January after") << DateTimeFields{2023, 12, 15, 8, 0} << "month" << 1 << DateTimeFields{2024, 1, 15, 8, 0};
        QTest::newRow("29 Feb + 1 year: 1 March") << DateTimeFields{2024, 2, 29, 6, 15} << "year" << 1 << DateTimeFields{2025, 3, 1, 6, 15};
        QTest::newRow("10 years down") << DateTimeFields{2026, 12, 16, 9, 5} << "year" << -10 << DateTimeFields{2016, 12, 16, 9, 5};
        QTest::newRow("year 5 - 10 does not fail") << DateTimeFields{5, 6, 1, 0, 0} << "year" << -10 << DateTimeFields{-5, 6, 1, 0, 0};
        QTest::newRow("1 March 00:30 - 1 day") << DateTimeFields{2024, 3, 1, 0, 30} << "day" << -1 << DateTimeFields{2024, 2, 29, 0, 30};
        QTest::newRow("31 Dec 23:00 + 1 hour") << DateTimeFields{2025, 12, 31, 23, 0} << "hour" << 1 << DateTimeFields{2026, 1, 1, 0, 0};
        QTest::newRow("year 800 + 1 day") << DateTimeFields{800, 2, 28, 12, 0} << "day" << 1 << DateTimeFields{800, 2, 29, 12, 0};
    }

    void adjust()
    {
        QFETCH(DateTimeFields, from);
        QFETCH(QString, unit);
        QFETCH(int, n);
        QFETCH(DateTimeFields, expected);
        const DateTimeFields result = TimePopupRules::_adjust(from, unit, n);
        QCOMPARE(TimePopupRules::panelDateText(result), TimePopupRules::panelDateText(expected));
        QCOMPARE(result, expected);
    }

    // The birth time is the birthplace's clock: a step moves the clock fields the same way on
    // a computer set to any zone, across its daylight-saving changes too.
    void stepsKeepTheClockWhateverTheComputersZone_data()
    {
        QTest::addColumn<QByteArray>("computerZone");
        QTest::addColumn<QString>("solarText");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("sign");
        QTest::addColumn<QString>("shown");
        QTest::newRow("日 + over Shanghai's 1987 spring change") << QByteArray("Asia/Shanghai") << "1987-04-11 12:00" << "日" << +1 << "1987-04-12 12:00";
        QTest::newRow("年 + onto Shanghai's skipped hour") << QByteArray("Asia/Shanghai") << "1985-05-04 02:30" << "年" << +1 << "1986-05-04 02:30";
        QTest::newRow("时 + into Shanghai's skipped hour") << QByteArray("Asia/Shanghai") << "1986-05-04 01:30" << "时" << +1 << "1986-05-04 02:30";
        QTest::newRow("日 - over Shanghai's 1987 autumn change") << QByteArray("Asia/Shanghai") << "1987-09-13 12:00" << "日" << -1 << "1987-09-12 12:00";
        QTest::newRow("日 + across Europe's late March") << QByteArray("Europe/Berlin") << "2024-03-30 08:00" << "日" << +1 << "2024-03-31 08:00";
    }

    void stepsKeepTheClockWhateverTheComputersZone()
    {
        QFETCH(QByteArray, computerZone);
        QFETCH(QString, solarText);
        QFETCH(QString, control);
        QFETCH(int, sign);
        QFETCH(QString, shown);
        ComputerZone zone(computerZone);
        QCOMPARE(QTimeZone::systemTimeZoneId(), computerZone);
        ManualClock clock;
        QWidget window;
        window.resize(500, 800);
        TimeAdjustPanel panel(false, solarText, clock, &window);
        window.show();
        QList<DateTimeFields> reported;
        panel.onChanged = [&](const DateTimeFields &f) { reported << f; };

        QTest::mouseClick(panel.stepButton(control, sign), Qt::LeftButton);
        QCOMPARE(panel.solarLine(), shown);
        QCOMPARE(reported.size(), 1);
        QCOMPARE(TimePopupRules::panelDateText(reported.first()), shown);
    }

    void textsOfTheDateTime()
    {
        const DateTimeFields year800 = TimePopupRules::parseSolarText(QStringLiteral("0800-03-05 07:30"), 2026);
        QCOMPARE(year800, (DateTimeFields{800, 3, 5, 7, 30}));
        QCOMPARE(TimePopupRules::panelDateText(year800), QStringLiteral("800-03-05 07:30"));
        QCOMPARE(TimePopupRules::_fmtSolar(year800), QStringLiteral("0800-03-05 07:30"));
        QCOMPARE(TimePopupRules::parseSolarText(QStringLiteral("abc"), 2026), (DateTimeFields{2026, 1, 1, 0, 0}));
        QCOMPARE(TimePopupRules::parseSolarText(QStringLiteral("1990-05-x3 08"), 2026), (DateTimeFields{1990, 5, 1, 8, 0}));
    }

    void lunarText_data()
    {
        QTest::addColumn<Json>("map");
        QTest::addColumn<bool>("prefer");
        QTest::addColumn<QString>("text");
        const Json both{{"basic", {{"lunar_display", "丙寅年二月廿一"}}},
                        {"liunian_basic", {{"lunar_display", "丙午年十月廿七"}}}};
        QTest::newRow("natal") << both << false << "丙寅年二月廿一";
        QTest::newRow("flow year preferred") << both << true << "丙午年十月廿七";
        QTest::newRow("basic without texts falls to the flow year")
            << Json{{"basic", {{"lunar_display", ""}}}, {"liunian_basic", {{"lunar_date", "丙午年十月廿七"}}}}
            << false << "丙午年十月廿七";
        QTest::newRow("no basic: the map itself") << Json{{"lunar_date", "甲子"}} << false << "甲子";
        QTest::newRow("nothing") << Json::object() << true << "-";
    }

    void lunarText()
    {
        QFETCH(Json, map);
        QFETCH(bool, prefer);
        QFETCH(QString, text);
        QCOMPARE(TimePopupRules::_fmtLunar(&map, prefer), text);
        QCOMPARE(TimePopupRules::_fmtLunar(nullptr), QStringLiteral("-"));
    }

    void placement_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QPointF>("icon");
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<bool>("liunian");
        QTest::addColumn<QRectF>("panel");
        QTest::addColumn<double>("maxHeight");
        QTest::newRow("landscape, dragged") << QSizeF(1280, 800) << QPointF(1180, 10) << QPointF(-30, 20) << false
                                            << QRectF(970, 68, 280, 600) << 600.0;
        QTest::newRow("portrait opens left of the button") << QSizeF(400, 800) << QPointF(350, 40) << QPointF() << true
                                                           << QRectF(50, 78, 300, 600) << 600.0;
        QTest::newRow("portrait dragged off the edge is held") << QSizeF(400, 800) << QPointF(350, 40) << QPointF(-500, 5000) << false
                                                               << QRectF(4, 740, 280, 600) << 600.0;
        QTest::newRow("narrow portrait") << QSizeF(300, 700) << QPointF(250, 40) << QPointF() << false
                                         << QRectF(4, 78, 255, 525) << 525.0;
        // Windows smaller than the panel: the bounds invert and the lower one wins.
        QTest::newRow("tiny landscape") << QSizeF(150, 100) << QPointF(60, 10) << QPointF(10, 10) << false
                                        << QRectF(-74, 14, 220, 120) << 120.0;
        QTest::newRow("tiny portrait") << QSizeF(120, 150) << QPointF(70, 40) << QPointF() << true
                                       << QRectF(4, 30, 220, 120) << 120.0;
    }

    void placement()
    {
        QFETCH(QSizeF, window);
        QFETCH(QPointF, icon);
        QFETCH(QPointF, drag);
        QFETCH(bool, liunian);
        QFETCH(QRectF, panel);
        QFETCH(double, maxHeight);
        const bool landscape = window.width() > window.height();
        const TimePopupRules::Placement placement =
            TimePopupRules::place(window, icon, drag, landscape, liunian);
        QCOMPARE(placement.panel.topLeft(), panel.topLeft());
        QCOMPARE(placement.panel.width(), panel.width());
        QCOMPARE(placement.maxHeight, maxHeight);
    }

    void iconStandsLeftOfTheSwitch()
    {
        QCOMPARE(TimePopupRules::iconPosition(QSizeF(1280, 800), QRectF(1230, 4, 50, 60)),
                 std::optional<QPointF>(QPointF(1188, 4)));
        // In portrait above the switch, off the page's top row beside it.
        QCOMPARE(TimePopupRules::iconPosition(QSizeF(400, 800), QRectF(354, 462, 42, 60)),
                 std::optional<QPointF>(QPointF(356, 412)));
        QCOMPARE(TimePopupRules::iconPosition(QSizeF(400, 800), std::nullopt),
                 std::optional<QPointF>(QPointF(350, 40)));
        QCOMPARE(TimePopupRules::iconPosition(QSizeF(1280, 800), std::nullopt), std::optional<QPointF>());
    }

    void panelControlsStepAndReport()
    {
        ManualClock clock;
        clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
        QWidget window;
        window.resize(500, 800);
        TimeAdjustPanel natal(false, QStringLiteral("2023-01-31 08:00"), clock, &window);
        QCOMPARE(natal.controlRows(), (QList<QStringList>{{"年", "月"}, {"日", "时"}}));
        TimeAdjustPanel flowYear(true, QStringLiteral("2023-01-31 08:00"), clock, &window);
        QCOMPARE(flowYear.controlRows(), (QList<QStringList>{{"10年", "年", "月"}, {"日", "时"}}));

        QList<DateTimeFields> reported;
        natal.onChanged = [&](const DateTimeFields &f) { reported << f; };
        QTest::mouseClick(natal.stepButton(QStringLiteral("月"), +1), Qt::LeftButton);
        QCOMPARE(natal.solarLine(), QStringLiteral("2023-03-03 08:00"));
        QTest::mouseClick(flowYear.stepButton(QStringLiteral("10年"), -1), Qt::LeftButton);
        QCOMPARE(flowYear.solarLine(), QStringLiteral("2013-01-31 08:00"));

        // A new text from the workspace is read again; the same text is not.
        natal.setSolarText(QStringLiteral("2023-01-31 08:00"));
        QCOMPARE(natal.solarLine(), QStringLiteral("2023-03-03 08:00"));
        natal.setSolarText(QStringLiteral("1987-03-21 07:45"));
        QCOMPARE(natal.solarLine(), QStringLiteral("1987-03-21 07:45"));
        for (QToolButton *button : natal.findChildren<QToolButton *>()) {
            if (button->text() == QStringLiteral("当前"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(reported, (QList<DateTimeFields>{{2023, 3, 3, 8, 0}, {2026, 12, 16, 9, 5}}));
    }

    // The panel keeps the date sheet's years 1 … 2100: a step that would leave them is refused
    // and reports nothing, so the workspace never reads back a year such as -1 or 0.
    void stepsStayWithinTheSheetsYears_data()
    {
        QTest::addColumn<bool>("liunian");
        QTest::addColumn<QString>("solarText");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("sign");
        QTest::addColumn<QString>("shown");
        QTest::newRow("年 - from year 1") << false << "0001-06-15 08:00" << "年" << -1 << "1-06-15 08:00";
        QTest::newRow("10年 - from year 5") << true << "0005-06-15 08:00" << "10年" << -1 << "5-06-15 08:00";
        QTest::newRow("月 - from January of year 1") << false << "0001-01-15 08:00" << "月" << -1 << "1-01-15 08:00";
        QTest::newRow("日 - from the first day") << false << "0001-01-01 08:00" << "日" << -1 << "1-01-01 08:00";
        QTest::newRow("时 - from its first hour") << true << "0001-01-01 00:30" << "时" << -1 << "1-01-01 00:30";
        QTest::newRow("年 + from 2100") << false << "2100-06-15 08:00" << "年" << +1 << "2100-06-15 08:00";
        QTest::newRow("10年 + from 2095") << true << "2095-06-15 08:00" << "10年" << +1 << "2095-06-15 08:00";
        QTest::newRow("时 + from its last hour") << false << "2100-12-31 23:30" << "时" << +1 << "2100-12-31 23:30";
        // Steps that stay inside go on as before, up to the edge.
        QTest::newRow("10年 - from year 11") << true << "0011-06-15 08:00" << "10年" << -1 << "1-06-15 08:00";
        QTest::newRow("年 + to 2100") << false << "2099-12-31 23:00" << "年" << +1 << "2100-12-31 23:00";
    }

    void stepsStayWithinTheSheetsYears()
    {
        QFETCH(bool, liunian);
        QFETCH(QString, solarText);
        QFETCH(QString, control);
        QFETCH(int, sign);
        QFETCH(QString, shown);
        ManualClock clock;
        QWidget window;
        window.resize(500, 800);
        TimeAdjustPanel panel(liunian, solarText, clock, &window);
        window.show();
        const DateTimeFields before = panel.fields();
        QList<DateTimeFields> reported;
        panel.onChanged = [&](const DateTimeFields &f) { reported << f; };

        QTest::mouseClick(panel.stepButton(control, sign), Qt::LeftButton);
        QCOMPARE(panel.solarLine(), shown);
        const bool refused = panel.fields() == before;
        QCOMPARE(reported.isEmpty(), refused);
        for (const DateTimeFields &f : reported)
            QVERIFY(f.year >= 1 && f.year <= 2100);
    }
};

QIONGSHU_TEST(TimePopupTest);

#include "time_popup_test.moc"
