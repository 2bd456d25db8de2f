/*
 * Checks that the state behind the input screen yields the right backend payload, chart and
 * flow-year requests, display texts and star names. The table-driven tests build a fresh
 * InputScreenState, apply a row's setup or field values, and compare the result with literals
 * written out in the row. Payloads are built from the state first, and both requests are then
 * derived from that payload, so the request tests compare them member by member. Qt Test runs a
 * slot once for each row that the slot of the same name ending in _data adds. The helpers at the
 * top turn JSON, sets and dates into text or sorted lists, so that comparisons are exact and
 * failures readable.
 */
#include "support/test_suite.h"

#include "workspace/input_screen_state.h"

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using StateSetup = std::function<void(InputScreenState &)>;

// The list follows the object's own iteration order. The wire-order test relies on that, while
// tests that care only about which keys exist sort the result first.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(JsonText::toQString(it.key()));
    return keys;
}

// A dump keeps integer-versus-real and key order, which the backend tells apart.
QString dumped(const Json &value)
{
    return JsonText::toQString(value.dump());
}

// Takes the list by value, so the caller's list keeps its order. QString's operator< compares code
// units, not a locale's collation, so the result is the same on any machine.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// QSet has no defined iteration order, so its contents must be sorted before they can be compared
// with a list.
QStringList sorted(const QSet<QString> &set)
{
    return sorted(QStringList(set.begin(), set.end()));
}

// One minute-precise moment. The state holds three of them in separate fields (birth, base and
// flow year), and this common shape lets one loop and one formatter handle them all.
struct BirthMoment
{
    int year, month, day, hour, minute;
};

BirthMoment birthOf(const InputScreenState &s)
{
    return {s._birthYear, s._birthMonth, s._birthDay, s._birthHour, s._birthMinute};
}
BirthMoment baseOf(const InputScreenState &s)
{
    return {s._baseYear, s._baseMonth, s._baseDay, s._baseHour, s._baseMinute};
}
BirthMoment liunianOf(const InputScreenState &s)
{
    return {s._liunianYear, s._liunianMonth, s._liunianDay, s._liunianHour, s._liunianMinute};
}

// Numbers are not padded, so 21:07 on 15 June 1987 reads "1987-6-15 21:7". Expected strings in the
// tests must be written the same way.
QString describe(const BirthMoment &m)
{
    return QStringLiteral("%1-%2-%3 %4:%5").arg(m.year).arg(m.month).arg(m.day).arg(m.hour).arg(
        m.minute);
}

// Every member both JSON objects hold must agree; `context` names the pair in a failure.
void compareSharedMembers(const Json &payload, const Json &request, const char *context)
{
    // Members the payload lacks, such as coord_system or liunian_year, are skipped, and payload
    // members absent from the request go unnoticed. The caller therefore has to compare the key
    // sets as well.
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (!payload.contains(it.key()))
            continue;
        // Passing all four values to one arg() call fills the placeholders in a single pass, so a
        // percent sign inside a dumped value is not taken for another placeholder.
        const QString message = QStringLiteral("%1: %2 is %3, the payload has %4")
                                    .arg(QLatin1String(context), JsonText::toQString(it.key()),
                                         dumped(it.value()), dumped(payload[it.key()]));
        // Numeric equality alone can accept 9 for 9.0, so the JSON types must match too. On
        // failure QVERIFY2 returns from this helper only: the failure is recorded, but the calling
        // test carries on with its next statement.
        QVERIFY2(payload[it.key()] == it.value()
                     && payload[it.key()].type() == it.value().type(),
                 qPrintable(message));
    }
}

} // namespace

// Lets a test table hold a StateSetup column for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(StateSetup)

class InputScreenStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pins the defaults twice: fields that only the screen uses are read directly, and backend
    // options are read from the payload of an otherwise untouched state. Changing a default means
    // changing the literal here.
    void freshStateHasTheDefaultsAndAFullPayloadInWireOrder()
    {
        const InputScreenState state;

        QCOMPARE(state._gender, QStringLiteral("男"));
        QCOMPARE(state._lon, 120.0);
        QCOMPARE(state._lat, 40.0);
        QCOMPARE(state._tz, 8.0);
        QVERIFY(!state._tzId.has_value());
        QVERIFY(state._city.isEmpty());
        QCOMPARE(state.angleDistanceLines, QStringLiteral("enable"));
        QCOMPARE(state.huayaoBadge, QStringLiteral("guolao"));
        QCOMPARE(state.degreeBadge, QStringLiteral("show"));
        QCOMPARE(state.placeText(), QString());

        // The options that reach the backend are checked through the payload itself.
        const Json payload = state._buildPayload(QStringLiteral("张三"));
        // The 26 payload members in the order they are sent. Adding, removing or moving one breaks
        // this list, the decoded literal below and the size check in payloadFollowsTheState.
        const QStringList order{
            "birth_date",         "birth_time",         "birth_lon",        "birth_lat",
            "timezone",           "tz_id",              "name",             "gender",
            "date_type",          "city",               "chart_type",       "xiu_method",
            "node_arrangement",   "node_calculation",   "apogee_calculation",
            "ziqi_calculation",   "jieqi_method",       "child_limit",      "ming_gong_method",
            "shen_gong_method",   "day_night_method",   "time_type",        "dingxing_tolerance",
            "tongluo_tolerance",  "dst_adjust",         "distinguish_zi_hour",
        };
        QCOMPARE(keysOf(payload), order);
        const Json expected = JsonText::decode(QStringLiteral(R"({
            "birth_date": "2000-01-01", "birth_time": "00:00", "birth_lon": 120.0,
            "birth_lat": 40.0, "timezone": 8.0, "tz_id": null, "name": "张三",
            "gender": "male", "date_type": "solar", "city": null, "chart_type": "tropical",
            "xiu_method": "huangdaohuigui", "node_arrangement": "south_north",
            "node_calculation": "mean", "apogee_calculation": "mean",
            "ziqi_calculation": "equatorial_uniform", "jieqi_method": "true", "child_limit": 9,
            "ming_gong_method": "sun_to_mao", "shen_gong_method": "moon_is_shen",
            "day_night_method": "sunrise_sunset", "time_type": "wallclock",
            "dingxing_tolerance": 1.5, "tongluo_tolerance": 2.0, "dst_adjust": false,
            "distinguish_zi_hour": false})"));
        // Comparing dumps makes the check stricter than comparing values: birth_lon must be the
        // real 120.0 and child_limit the integer 9, and the literal's members must stand in
        // payload order.
        QCOMPARE(dumped(payload), dumped(expected));
    }

    void shenshaCategoriesAndColoursStartBuiltIn()
    {
        const InputScreenState state;

        // The values are QRgb, with alpha in the top byte, so 0xFF4ECB71 is a fully opaque colour.
        const QList<std::pair<QString, QRgb>> colours{
            {QStringLiteral("吉神"), 0xFF4ECB71}, {QStringLiteral("凶煞"), 0xFFFF6B6B},
            {QStringLiteral("平平"), 0xFFC0C0C0}, {QStringLiteral("重复"), 0xFFFFA500},
            {QStringLiteral("其他"), 0xFF60A5FA},
        };
        // An equal size together with the lookups below proves that there is no category beyond
        // these five.
        QCOMPARE(state.shenshaCategoryColors->size(), colours.size());
        for (const auto &[category, rgba] : colours) {
            // Checked before value(), which would return an invalid default colour for an absent
            // category and make the failure look like a wrong shade.
            QVERIFY2(state.shenshaCategoryColors->contains(category), qPrintable(category));
            QCOMPARE(state.shenshaCategoryColors->value(category).rgba(), rgba);
        }

        // A reference into the state's own table, usable only while the state is alive.
        const QHash<QString, QString> &assignment = *state.shenshaCategoryAssignment;
        QCOMPARE(assignment.size(), 111);
        QHash<QString, int> perCategory;
        // Ranging over a QHash yields the values, not the keys, so this counts how many names each
        // category received.
        for (const QString &category : assignment)
            ++perCategory[category];
        // 35 + 66 + 10 gives the 111 names checked above. The hash comparison also fails if a name
        // is assigned to 重复 or 其他, since either would add a fourth entry.
        const QHash<QString, int> expected{
            {QStringLiteral("吉神"), 35}, {QStringLiteral("凶煞"), 66}, {QStringLiteral("平平"), 10}};
        QCOMPARE(perCategory, expected);
        // One known name per category. Counts alone would not notice two names that had traded
        // categories.
        QCOMPARE(assignment.value(QStringLiteral("天德")), QStringLiteral("吉神"));
        QCOMPARE(assignment.value(QStringLiteral("太岁")), QStringLiteral("凶煞"));
        QCOMPARE(assignment.value(QStringLiteral("华盖")), QStringLiteral("平平"));
    }

    // Each row changes a fresh state and lists only the payload members that should show the
    // effect. The literals are decoded as JSON, so null, false and 5.5 are typed values and not
    // text.
    void payloadFollowsTheState_data()
    {
        QTest::addColumn<StateSetup>("setup");
        QTest::addColumn<QString>("nameText");
        // Only the members a row is about.
        QTest::addColumn<QString>("expected");

        // Returns a second lambda that copies the five numbers. The copy is needed because the
        // setup runs later, when the row is executed and these parameters are gone.
        const auto birth = [](int y, int mo, int d, int h, int mi) {
            return [=](InputScreenState &s) { s.setBirthAndBase(y, mo, d, h, mi); };
        };

        // The StateSetup wrapper is required because the streamed type must equal the column type,
        // and a bare lambda has a type of its own. The plain literals need no wrapper: Qt Test
        // turns them into QString as UTF-8.
        QTest::newRow("year below 1000 is padded to four digits")
            << StateSetup(birth(800, 1, 2, 3, 4)) << QString()
            << R"({"birth_date": "0800-01-02", "birth_time": "03:04"})";
        QTest::newRow("one-digit year")
            << StateSetup(birth(9, 10, 11, 12, 13)) << QString()
            << R"({"birth_date": "0009-10-11", "birth_time": "12:13"})";
        QTest::newRow("month, day, hour and minute padded to two")
            << StateSetup(birth(1990, 5, 3, 9, 5)) << QString()
            << R"({"birth_date": "1990-05-03", "birth_time": "09:05"})";
        QTest::newRow("last minute of the year")
            << StateSetup(birth(2024, 12, 31, 23, 59)) << QString()
            << R"({"birth_date": "2024-12-31", "birth_time": "23:59"})";
        // The setter gives birth and base the same moment, then only the birth moves on, to the
        // 4th at 10:00. A payload built from the base would still say 1990-05-03 and 08:00.
        QTest::newRow("birth date, not the base, is sent")
            << StateSetup([](InputScreenState &s) {
                   s.setBirthAndBase(1990, 5, 3, 8, 0);
                   s._birthDay = 4;
                   s._birthHour = 10;
               })
            << QString() << R"({"birth_date": "1990-05-04", "birth_time": "10:00"})";

        // An empty text becomes JSON null, not "", and the member itself stays in the payload.
        QTest::newRow("empty name and city are null")
            << StateSetup([](InputScreenState &) {}) << QString()
            << R"({"name": null, "city": null})";
        // Only a truly empty name counts as missing. Two spaces are neither trimmed nor turned
        // into null.
        QTest::newRow("blank name is sent as typed")
            << StateSetup([](InputScreenState &s) { s._city = QStringLiteral("北京"); })
            << QStringLiteral("  ") << R"({"name": "  ", "city": "北京"})";
        QTest::newRow("name and city")
            << StateSetup([](InputScreenState &s) { s._city = QStringLiteral("上海"); })
            << QStringLiteral("李四") << R"({"name": "李四", "city": "上海"})";

        QTest::newRow("女 is female")
            << StateSetup([](InputScreenState &s) { s._gender = QStringLiteral("女"); })
            << QString() << R"({"gender": "female"})";
        // Only 女 maps to female, so even an empty gender text is sent as male and not as null.
        QTest::newRow("any other gender text is male")
            << StateSetup([](InputScreenState &s) { s._gender = QString(); }) << QString()
            << R"({"gender": "male"})";
        // The chart type overrides the gender that was set: 女 is stored, yet null is sent. The
        // sidereal row after it shows that this is particular to lingfan.
        QTest::newRow("lingfan sends no gender")
            << StateSetup([](InputScreenState &s) {
                   s._gender = QStringLiteral("女");
                   s.chartType = QStringLiteral("lingfan");
               })
            << QString() << R"({"gender": null, "chart_type": "lingfan"})";
        QTest::newRow("sidereal keeps the gender")
            << StateSetup([](InputScreenState &s) {
                   s._gender = QStringLiteral("女");
                   s.chartType = QStringLiteral("sidereal");
               })
            << QString() << R"({"gender": "female", "chart_type": "sidereal"})";

        // A fresh state sends "wallclock"; clearing this flag is what switches time_type to
        // "solar_time".
        QTest::newRow("mean solar time")
            << StateSetup([](InputScreenState &s) { s.useTrueSolarTime = false; }) << QString()
            << R"({"time_type": "solar_time"})";
        QTest::newRow("both switches on")
            << StateSetup([](InputScreenState &s) {
                   s.dstAdjust = QStringLiteral("on");
                   s.distinguishZiHour = QStringLiteral("on");
               })
            << QString() << R"({"dst_adjust": true, "distinguish_zi_hour": true})";
        // The comparison is exact and case-sensitive, so "ON" and "true" both count as off.
        QTest::newRow("switches on only for exactly \"on\"")
            << StateSetup([](InputScreenState &s) {
                   s.dstAdjust = QStringLiteral("ON");
                   s.distinguishZiHour = QStringLiteral("true");
               })
            << QString() << R"({"dst_adjust": false, "distinguish_zi_hour": false})";

        // 30 February exists in no solar year, so this row would fail if the fields passed through
        // QDate on the way. They are formatted as plain numbers, and date_type tells the backend
        // how to read them.
        QTest::newRow("lunar date is sent unconverted")
            << StateSetup([](InputScreenState &s) {
                   s.setBirthAndBase(2023, 2, 30, 6, 30);
                   s._birthDateType = QStringLiteral("lunar");
               })
            << QString()
            << R"({"birth_date": "2023-02-30", "birth_time": "06:30", "date_type": "lunar"})";
        QTest::newRow("place, zone and zone id")
            << StateSetup([](InputScreenState &s) {
                   s._lon = -73.5;
                   s._lat = -33.25;
                   s._tz = 5.5;
                   s._tzId = QStringLiteral("Asia/Kolkata");
               })
            << QString()
            << R"({"birth_lon": -73.5, "birth_lat": -33.25, "timezone": 5.5,
                   "tz_id": "Asia/Kolkata"})";
        // Every value differs from its default, so an option left out of the payload shows up at
        // once. Made-up texts such as "other_ming" pass through unchanged, which means the payload
        // does not check options against a list.
        QTest::newRow("chart options")
            << StateSetup([](InputScreenState &s) {
                   s.xiuMethod = QStringLiteral("guolao");
                   s.nodeArrangement = QStringLiteral("north_south");
                   s.nodeCalculation = QStringLiteral("true");
                   s.apogeeCalculation = QStringLiteral("true");
                   s.ziqiCalculation = QStringLiteral("ecliptic");
                   s.jieqiMethod = QStringLiteral("mean");
                   s.childLimit = 12;
                   s.mingGongMethod = QStringLiteral("other_ming");
                   s.shenGongMethod = QStringLiteral("other_shen");
                   s.dayNightMethod = QStringLiteral("fixed");
                   s.dingxingTolerance = 0.5;
                   s.tongluoTolerance = 3.25;
               })
            << QString()
            << R"({"xiu_method": "guolao", "node_arrangement": "north_south",
                   "node_calculation": "true", "apogee_calculation": "true",
                   "ziqi_calculation": "ecliptic", "jieqi_method": "mean", "child_limit": 12,
                   "ming_gong_method": "other_ming", "shen_gong_method": "other_shen",
                   "day_night_method": "fixed", "dingxing_tolerance": 0.5,
                   "tongluo_tolerance": 3.25})";
    }

    void payloadFollowsTheState()
    {
        QFETCH(StateSetup, setup);
        QFETCH(QString, nameText);
        QFETCH(QString, expected);

        InputScreenState state;
        setup(state);
        const Json payload = state._buildPayload(nameText);

        // The member count stays at 26 whatever the setup does, because missing values are sent as
        // null instead of being dropped. The cast matches the type of size(), as QCOMPARE wants
        // both sides alike.
        QCOMPARE(payload.size(), std::size_t(26));
        const Json wanted = JsonText::decode(expected);
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            // Comes before the lookup so that an absent member fails here under its own name.
            QVERIFY2(payload.contains(it.key()), it.key().c_str());
            QCOMPARE(dumped(payload[it.key()]), dumped(it.value()));
        }
    }

    // The flowMoment column holds the members that the flow-year request has and the payload
    // lacks. Year, month and day are integers, while liushi is a padded "HH:mm" text.
    void requestsCarryThePayloadsPersonAndOptions_data()
    {
        QTest::addColumn<StateSetup>("setup");
        QTest::addColumn<QString>("nameText");
        QTest::addColumn<QString>("flowMoment");

        QTest::newRow("fresh state, no name")
            << StateSetup([](InputScreenState &) {}) << QString()
            << R"({"liunian_year": 2000, "liuyue": 1, "liuri": 1, "liushi": "00:00"})";
        // Birth (1985-07-09 14:45) and flow moment (2031-11-07 06:03) differ in all five parts, so
        // a flow member filled from the birth cannot pass unnoticed.
        QTest::newRow("everything given, flow moment apart from the birth")
            << StateSetup([](InputScreenState &s) {
                   s.setBirthAndBase(1985, 7, 9, 14, 45);
                   s._birthDateType = QStringLiteral("lunar");
                   s._gender = QStringLiteral("女");
                   s._lon = 121.47;
                   s._lat = 31.23;
                   s._tz = -3.5;
                   s._tzId = QStringLiteral("America/St_Johns");
                   s._city = QStringLiteral("上海");
                   s.xiuMethod = QStringLiteral("chidao_zhengan");
                   s.chartType = QStringLiteral("sidereal");
                   s.childLimit = 7;
                   s.useTrueSolarTime = false;
                   s.dingxingTolerance = 0.75;
                   s.tongluoTolerance = 4.0;
                   s.dstAdjust = QStringLiteral("on");
                   s.distinguishZiHour = QStringLiteral("on");
                   s._liunianYear = 2031;
                   s._liunianMonth = 11;
                   s._liunianDay = 7;
                   s._liunianHour = 6;
                   s._liunianMinute = 3;
               })
            << QStringLiteral("王五")
            << R"({"liunian_year": 2031, "liuyue": 11, "liuri": 7, "liushi": "06:03"})";
        // Here the gender is null, and the requests must still carry it as null, since only a null
        // zone id may be left out.
        QTest::newRow("lingfan, blank name, late flow hour")
            << StateSetup([](InputScreenState &s) {
                   s.chartType = QStringLiteral("lingfan");
                   s._liunianYear = 1999;
                   s._liunianMonth = 12;
                   s._liunianDay = 31;
                   s._liunianHour = 23;
                   s._liunianMinute = 59;
               })
            << QStringLiteral(" ")
            << R"({"liunian_year": 1999, "liuyue": 12, "liuri": 31, "liushi": "23:59"})";
    }

    void requestsCarryThePayloadsPersonAndOptions()
    {
        QFETCH(StateSetup, setup);
        QFETCH(QString, nameText);
        QFETCH(QString, flowMoment);

        InputScreenState state;
        setup(state);
        const Json payload = state._buildPayload(nameText);
        // The chart request is made from the payload alone, through a static function. The
        // flow-year request is built on the state, because the flow moment is not in the payload.
        const Json chart = InputScreenState::chartRequestFrom(payload).toJson();
        const Json liunian = state._buildLiunianReq(payload).toJson();

        // The requests drop a null zone id instead of sending it.
        QStringList personAndOptions = keysOf(payload);
        if (payload["tz_id"].is_null())
            personAndOptions.removeOne(QStringLiteral("tz_id"));
        const Json flow = JsonText::decode(flowMoment);

        // Both sides are sorted, so the requests may order their members differently from the
        // payload. Beyond the payload's keys, the chart request may add only coord_system and the
        // flow-year request only the flow members.
        QCOMPARE(sorted(keysOf(chart)), sorted(personAndOptions + QStringList{"coord_system"}));
        QCOMPARE(sorted(keysOf(liunian)), sorted(personAndOptions + keysOf(flow)));
        compareSharedMembers(payload, chart, "chart request");
        compareSharedMembers(payload, liunian, "flow-year request");
        // These members are not in the payload, so compareSharedMembers passed over them and they
        // need their own check.
        for (auto it = flow.begin(); it != flow.end(); ++it)
            QCOMPARE(dumped(liunian[it.key()]), dumped(it.value()));
    }

    void coordinateSystemFollowsTheLodgeMethod_data()
    {
        QTest::addColumn<QString>("xiuMethod");
        QTest::addColumn<QString>("coordSystem");

        // The six lodge methods that give "chidao"; the second loop shows that other texts fall
        // back to "huangdao".
        for (const char *equatorial : {"chidao_jinxiu", "chidao_gusu_suicha", "chidao_zhengan",
                                       "chidao_zhengan_stellar", "chidao_huigui_gusu", "guolao"})
            QTest::newRow(equatorial) << QString::fromLatin1(equatorial) << "chidao";
        // Near misses show that the match is on the whole name and case-sensitive: "chidao" alone,
        // a longer "chidao_zhengan_x" and a capitalised "Guolao" all count as ecliptic. The quotes
        // in the row name keep the empty method visible.
        for (const char *ecliptic : {"huangdaohuigui", "zhengan", "chidao", "chidao_zhengan_x",
                                     "Guolao", ""})
            QTest::newRow(qPrintable(QStringLiteral("ecliptic: \"%1\"").arg(ecliptic)))
                << QString::fromLatin1(ecliptic) << "huangdao";
    }

    void coordinateSystemFollowsTheLodgeMethod()
    {
        QFETCH(QString, xiuMethod);
        QFETCH(QString, coordSystem);

        InputScreenState state;
        state.xiuMethod = xiuMethod;
        // The coordinate system is worked out while the request is built from the payload, and
        // xiu_method itself must come through unaltered.
        const Json chart = InputScreenState::chartRequestFrom(state._buildPayload({})).toJson();
        QCOMPARE(JsonText::toQString(chart["coord_system"].get<std::string>()), coordSystem);
        QCOMPARE(JsonText::toQString(chart["xiu_method"].get<std::string>()), xiuMethod);
    }

    void dateTimesMoveTogetherAndBaseRestoresBirth()
    {
        InputScreenState state;
        // The 42 seconds are there to be ignored, since the state keeps no more than minutes.
        state.setAllDateTimes(QDateTime(QDate(1987, 6, 15), QTime(21, 7, 42)));
        for (const BirthMoment &m : {birthOf(state), baseOf(state), liunianOf(state)})
            QCOMPARE(describe(m), QStringLiteral("1987-6-15 21:7"));
        QCOMPARE(state.dateBoxText(), QStringLiteral("1987-06-15 21:07"));

        // The time popup steps the birth date alone.
        state._birthYear = 1988;
        state._birthMonth = 1;
        state._birthDay = 2;
        state._birthHour = 3;
        state._birthMinute = 4;
        // Set apart from the base so that the check after copyBaseIntoBirth can tell that the copy
        // leaves the flow year alone.
        state._liunianYear = 2030;
        QCOMPARE(describe(baseOf(state)), QStringLiteral("1987-6-15 21:7"));

        // Restores all five birth fields from the base, undoing the edits above: 1988-1-2 3:4
        // becomes 1987-6-15 21:7 again.
        state.copyBaseIntoBirth();
        QCOMPARE(describe(birthOf(state)), QStringLiteral("1987-6-15 21:7"));
        QCOMPARE(state._liunianYear, 2030);
        // The dump of a JSON string includes its quotation marks, hence the quotes inside the raw
        // literal.
        QCOMPARE(dumped(state._buildPayload({})["birth_date"]), QStringLiteral(R"("1987-06-15")"));
    }

    // Whole zones lose their decimals (8.0 gives "8"), fractions keep just the digits they need
    // (9.75), and only negative zones carry a sign. placeText formats zones differently, so the
    // two are not interchangeable.
    void timezoneTextIsShortest_data()
    {
        QTest::addColumn<double>("tz");
        QTest::addColumn<QString>("text");

        QTest::newRow("whole") << 8.0 << "8";
        QTest::newRow("half hour") << 5.5 << "5.5";
        QTest::newRow("negative half hour") << -3.5 << "-3.5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative whole") << -5.0 << "-5";
        QTest::newRow("three quarters") << 9.75 << "9.75";
        QTest::newRow("fourteen") << 14.0 << "14";
    }

    void timezoneTextIsShortest()
    {
        QFETCH(double, tz);
        QFETCH(QString, text);
        QCOMPARE(InputScreenState::_fmtTz(tz), text);
    }

    // Coordinates are rounded to two decimals, and the zone here has one decimal and an explicit
    // sign: -52.7126 gives -52.71, and zone 0.0 gives UTC+0.0. Without a city the whole text is
    // empty, even when the coordinates are set.
    void placeText_data()
    {
        QTest::addColumn<QString>("city");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("tz");
        QTest::addColumn<QString>("text");

        QTest::newRow("no city") << QString() << 116.4 << 39.9 << 8.0 << QString();
        QTest::newRow("Beijing") << "北京" << 116.4 << 39.9 << 8.0
                                 << "北京  (116.40, 39.90  UTC+8.0)";
        QTest::newRow("half-hour zone") << "Delhi" << 77.2 << 28.61 << 5.5
                                        << "Delhi  (77.20, 28.61  UTC+5.5)";
        QTest::newRow("negative zone and coordinates")
            << "St. John's" << -52.7126 << -47.5615 << -3.5
            << "St. John's  (-52.71, -47.56  UTC-3.5)";
        QTest::newRow("zero zone has a plus") << "London" << -0.1276 << 51.5072 << 0.0
                                              << "London  (-0.13, 51.51  UTC+0.0)";
        QTest::newRow("whole coordinates") << "X" << 120.0 << 40.0 << -5.0
                                           << "X  (120.00, 40.00  UTC-5.0)";
    }

    void placeText()
    {
        QFETCH(QString, city);
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(double, tz);
        QFETCH(QString, text);

        InputScreenState state;
        state._city = city;
        state._lon = lon;
        state._lat = lat;
        state._tz = tz;
        QCOMPARE(state.placeText(), text);
    }

    // The lunar marker is only a prefix; the date digits are the same in both rows, because
    // nothing is converted.
    void dateBoxAndReportShowTheBirth_data()
    {
        QTest::addColumn<QString>("dateType");
        QTest::addColumn<QString>("dateBox");

        QTest::newRow("solar") << "solar" << "1990-05-03 08:05";
        QTest::newRow("lunar") << "lunar" << "农历 1990-05-03 08:05";
    }

    void dateBoxAndReportShowTheBirth()
    {
        QFETCH(QString, dateType);
        QFETCH(QString, dateBox);

        InputScreenState state;
        state.setBirthAndBase(1990, 5, 3, 8, 5);
        state._birthDateType = dateType;
        state._lon = 116.4;
        state._lat = 39.9;
        state._tz = 5.5;
        QCOMPARE(state.dateBoxText(), dateBox);
        // The report block holds the time, place and zone but neither the date nor its type, so
        // both rows expect the same text. Comparing dumps also fixes the member order and keeps
        // the numbers as reals.
        QCOMPARE(dumped(state.reportBirthInfo()),
                 QStringLiteral(R"({"birthTime":"08:05","lon":116.4,"lat":39.9,"tz":5.5})"));
    }

    // Names are read from three maps inside the block: huayao, shiyi_huayao and qiongshu_huayao. A
    // value there may be one name or a list of names, and anything of another shape is skipped
    // without an error.
    void transformedStarNamesComeFromTheShenshaBlock_data()
    {
        QTest::addColumn<QString>("chart"); // empty: no chart at all
        QTest::addColumn<QStringList>("names");

        QTest::newRow("no chart") << QString() << QStringList();
        QTest::newRow("chart not a map") << R"([{"shensha": {"huayao": {"木": "天福"}}}])"
                                         << QStringList();
        QTest::newRow("no shensha block") << R"({"planets": {"huayao": {"木": "天福"}}})"
                                          << QStringList();
        QTest::newRow("lists and single names")
            << R"({"shensha": {"huayao": {"木": ["天福", "天印"], "火": "天权"}}})"
            << QStringList{"天印", "天权", "天福"};
        // 天福 occurs under two keys but is returned once, as the result is a set. 太岁 and 天刑 sit
        // under keys that are not read, even though huayao_extra begins like one that is.
        QTest::newRow("all three keys, duplicates once, other keys ignored")
            << R"({"shensha": {"huayao": {"木": "天福"}, "shiyi_huayao": {"a": ["天禄", "天福"]},
                               "qiongshu_huayao": {"b": "天暗"}, "natal": {"c": "太岁"},
                               "huayao_extra": {"d": "天刑"}}})"
            << QStringList{"天暗", "天禄", "天福"};
        QTest::newRow("Chinese block key")
            << R"({"神煞": {"shiyi_huayao": {"土": "天囚"}}})" << QStringList{"天囚"};
        QTest::newRow("shensha key wins over the Chinese one")
            << R"({"神煞": {"huayao": {"土": "天囚"}}, "shensha": {"huayao": {"水": "天贵"}}})"
            << QStringList{"天贵"};
        // The presence of the shensha key decides which block is used, not its type. An unusable
        // shensha therefore gives no names instead of falling back to 神煞.
        QTest::newRow("shensha not a map hides the Chinese block")
            << R"({"shensha": [], "神煞": {"huayao": {"土": "天囚"}}})" << QStringList();
        QTest::newRow("non-map key skipped, the next still read")
            << R"({"shensha": {"huayao": ["天福"], "shiyi_huayao": "天印",
                               "qiongshu_huayao": {"x": "天权"}}})"
            << QStringList{"天权"};
        // Only text directly in the map, or directly in a list, counts. In "e" the nested list
        // with 天印 and the map with 天刑 are not searched, which leaves 天权.
        QTest::newRow("values that are not text skipped")
            << R"({"shensha": {"huayao": {"a": 3, "b": null, "c": {"d": "天福"},
                                          "e": [1, null, ["天印"], {"f": "天刑"}, "天权"],
                                          "g": true}}})"
            << QStringList{"天权"};
    }

    void transformedStarNamesComeFromTheShenshaBlock()
    {
        QFETCH(QString, chart);
        QFETCH(QStringList, names);

        // An empty row text stands for having no chart and is passed as a null pointer. Otherwise
        // the pointer refers to this local value, which outlives the call.
        const Json parsed = chart.isEmpty() ? Json() : JsonText::decode(chart);
        const QSet<QString> found =
            InputScreenState::_extractXingyaoShenshaNames(chart.isEmpty() ? nullptr : &parsed);
        QCOMPARE(sorted(found), sorted(names));
    }

    // Breaks follow the full-width marks 。！？ only. No break is left at the end of the text, and
    // pieces made of nothing but whitespace disappear.
    void paragraphsBreakAfterSentenceMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("segmented");

        QTest::newRow("two sentences, no trailing break") << "你好。世界！" << "你好。\n世界！";
        QTest::newRow("all three marks") << "问？答。好！" << "问？\n答。\n好！";
        QTest::newRow("text after the last mark") << "甲。乙" << "甲。\n乙";
        QTest::newRow("no marks") << "没有标点" << "没有标点";
        QTest::newRow("ASCII marks do not break") << "a. b! c?" << "a. b! c?";
        QTest::newRow("blank lines dropped") << "甲。\n\n  \n\t\n乙" << "甲。\n乙";
        // Running the function on its own output changes nothing, so text can be segmented again
        // without gaining blank lines.
        QTest::newRow("already segmented is kept") << "乙。\n丙？" << "乙。\n丙？";
        QTest::newRow("kept pieces not trimmed") << "  甲。 乙 " << "  甲。\n 乙 ";
        // Each mark ends a piece of its own, so the second 。 lands alone on the next line.
        QTest::newRow("repeated marks") << "啊。。" << "啊。\n。";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only blanks") << " \n " << "";
    }

    void paragraphsBreakAfterSentenceMarks()
    {
        QFETCH(QString, text);
        QFETCH(QString, segmented);
        QCOMPARE(InputScreenState::_segmentParagraphs(text), segmented);
    }
};

// A Q_OBJECT class defined in a source file needs its moc output included in that same file, after
// the class definition, so the include below has to stay last.
QIONGSHU_TEST(InputScreenStateTest);

#include "input_screen_state_test.moc"
