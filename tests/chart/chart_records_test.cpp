/*
 * Pins the JSON bodies written by ChartRequest and LiunianRequest, and the views that
 * BaziFullResponse gives over a chart's JSON. The request tests take a record from ChartFixtures,
 * change a few fields and inspect the result of toJson(), either as exact text or member by
 * member. The response tests go through one table of names and getters, so the same assertion runs
 * over the whole table and a failure names the getter concerned. Data rows that pick a getter by
 * name must spell its key in that table exactly.
 */
#include "chart/bazi_result.h"
#include "chart/chart_reader.h"
#include "chart/chart_request.h"

#include "chart/chart_fixtures.h"
#include "support/test_suite.h"

#include <QTest>

#include <functional>
#include <map>

namespace {

// Keeps the order in which the object iterates its members, so that absentValues can check where a
// member stands and not only that it exists.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys.append(JsonText::toQString(key));
    return keys;
}

using BaziGetter = const Json &(BaziFullResponse::*)() const;

// Pairs a name with a pointer to member function, so a data row can carry plain text and the test
// calls the getter through the ->* style syntax on a response. The loops below cover just what is
// entered here: a getter left out of the table goes untested without any failure.
const std::map<QString, BaziGetter> &baziGetters()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::map<QString, BaziGetter> getters{
        {"bazi", &BaziFullResponse::bazi},
        {"shishen", &BaziFullResponse::shishen},
        {"tianGanShishen", &BaziFullResponse::tianGanShishen},
        {"shensha", &BaziFullResponse::shensha},
        {"rizhuShensha", &BaziFullResponse::rizhuShensha},
        {"riganShensha", &BaziFullResponse::riganShensha},
        {"nianzhiShensha", &BaziFullResponse::nianzhiShensha},
        {"dayun", &BaziFullResponse::dayun},
        {"liunian", &BaziFullResponse::liunian},
        {"taiYuanMingGong", &BaziFullResponse::taiYuanMingGong},
        {"taiyuanDetail", &BaziFullResponse::taiyuanDetail},
        {"mingongDetail", &BaziFullResponse::mingongDetail},
        {"shengongDetail", &BaziFullResponse::shengongDetail},
    };
    return getters;
}

// Getters whose empty value is an array; baziFullOverNothing expects an object from the others. A
// new list getter has to be entered here as well as in the table.
const QStringList listGetters{"dayun", "liunian"};

} // namespace

class ChartRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The backend reads these bodies by position as much as by name: the golden texts are the
    // member tables written out by hand, not produced by the code under test.
    void chartRequestGolden()
    {
        // Adjacent literals join without a separator, so each piece carries its own trailing
        // comma. The comparison is byte for byte: member order, the lack of spaces and the .0 of a
        // whole float such as 8.0 all count.
        const QByteArray expected =
            R"({"birth_date":"1990-06-15","birth_time":"08:30","birth_lon":116.4164,"birth_lat":39.9288,)"
            R"("timezone":8.0,"tz_id":"Asia/Shanghai","xiu_method":"huangdaohuigui","chart_type":"tropical",)"
            R"("coord_system":"huangdao","gender":"male","city":"北京市东城区","name":"李明","date_type":"solar",)"
            R"("node_arrangement":"north_south","node_calculation":"mean","apogee_calculation":"mean",)"
            R"("ziqi_calculation":"classic","child_limit":1,"ming_gong_method":"classic",)"
            R"("shen_gong_method":"classic","jieqi_method":"dingqi","day_night_method":"sunrise",)"
            R"("time_type":"wallclock","dingxing_tolerance":2.0,"tongluo_tolerance":1.5,"dst_adjust":false,)"
            R"("distinguish_zi_hour":true})";
        const Json json = ChartFixtures::chartRequest().toJson();
        QCOMPARE(JsonText::encode(json), expected);
        // Counts the members with tz_id present; absentValues expects 26 once it is left out.
        QCOMPARE(json.size(), std::size_t(27));
    }

    void liunianRequestGolden()
    {
        // Not the chart body with extras at the end: name comes before city, jieqi_method before
        // child_limit, and gender follows liushi. It drops coord_system and adds four liunian
        // members, hence 27 - 1 + 4 = 30.
        const QByteArray expected =
            R"({"birth_date":"1990-06-15","birth_time":"08:30","birth_lon":116.4164,"birth_lat":39.9288,)"
            R"("timezone":8.0,"tz_id":"Asia/Shanghai","xiu_method":"huangdaohuigui","chart_type":"tropical",)"
            R"("name":"李明","city":"北京市东城区","date_type":"solar","node_arrangement":"north_south",)"
            R"("node_calculation":"mean","apogee_calculation":"mean","ziqi_calculation":"classic",)"
            R"("jieqi_method":"dingqi","child_limit":1,"ming_gong_method":"classic",)"
            R"("shen_gong_method":"classic","day_night_method":"sunrise","time_type":"wallclock",)"
            R"("dingxing_tolerance":2.0,"tongluo_tolerance":1.5,"liunian_year":2025,"liuyue":6,"liuri":15,)"
            R"("liushi":"12:00","gender":"male","dst_adjust":false,"distinguish_zi_hour":true})";
        const Json json = ChartFixtures::liunianRequest().toJson();
        QCOMPARE(JsonText::encode(json), expected);
        QCOMPARE(json.size(), std::size_t(30));
    }

    void absentValues_data()
    {
        QTest::addColumn<bool>("liunian");
        QTest::addColumn<bool>("withTzId");
        QTest::addColumn<int>("members");

        // Only tz_id changes the count, so the two rows of each kind differ by one. Members that
        // turn null still count.
        QTest::newRow("chart, no tz_id") << false << false << 26;
        QTest::newRow("chart, tz_id") << false << true << 27;
        QTest::newRow("liunian, no tz_id") << true << false << 29;
        QTest::newRow("liunian, tz_id") << true << true << 30;
    }

    // tz_id is left out entirely, while gender, city and name stay in place as null: a lingfan
    // chart has no gender, and an empty form has no place or name.
    void absentValues()
    {
        QFETCH(bool, liunian);
        QFETCH(bool, withTzId);
        QFETCH(int, members);

        // Differs from the Asia/Shanghai of the golden texts, so finding it in the body shows that
        // the value passed in was the one written.
        const std::optional<QString> tzId = withTzId ? std::optional<QString>(QStringLiteral("Asia/Urumqi"))
                                                     : std::nullopt;
        Json json;
        if (liunian) {
            LiunianRequest request = ChartFixtures::liunianRequest(tzId);
            request.gender.reset();
            request.city.reset();
            request.name.reset();
            json = request.toJson();
        } else {
            ChartRequest request = ChartFixtures::chartRequest(tzId);
            request.chartType = QStringLiteral("lingfan");
            request.gender.reset();
            request.city.reset();
            request.name.reset();
            json = request.toJson();
        }
        QCOMPARE(int(json.size()), members);
        for (const char *key : {"gender", "city", "name"}) {
            // The presence check has to come first. On a non-const object operator[] inserts a
            // null under a missing key, so is_null() alone would also pass for a member that was
            // left out.
            QVERIFY2(json.contains(key), key);
            QVERIFY2(json[key].is_null(), key);
        }
        const QStringList keys = keysOf(json);
        QCOMPARE(json.contains("tz_id"), withTzId);
        if (withTzId) {
            // Position matters here too: tz_id directly follows timezone, as in both golden texts.
            QCOMPARE(keys.indexOf("tz_id"), keys.indexOf("timezone") + 1);
            QCOMPARE(JsonText::textOf(json["tz_id"]), QStringLiteral("Asia/Urumqi"));
        }
    }

    void wholeNumbersKeepTheirKind()
    {
        ChartRequest chart = ChartFixtures::chartRequest();
        // Whole values are the risky case: a float member holding 120 must be written as 120.0,
        // not 120, while counts and calendar numbers must stay integers.
        chart.birthLon = 120;
        chart.birthLat = 40;
        chart.dingxingTolerance = 2;
        LiunianRequest flow = ChartFixtures::liunianRequest();
        flow.tongluoTolerance = 1;
        // Const, so that operator[] below is a pure lookup that cannot add members. In return,
        // each key looked up must already exist in the body.
        const Json chartJson = chart.toJson();
        const Json flowJson = flow.toJson();

        for (const char *key : {"birth_lon", "birth_lat", "timezone", "dingxing_tolerance"})
            QVERIFY2(chartJson[key].is_number_float(), key);
        QVERIFY(flowJson["tongluo_tolerance"].is_number_float());
        for (const char *key : {"child_limit", "liunian_year", "liuyue", "liuri"})
            QVERIFY2(flowJson[key].is_number_integer(), key);
        QVERIFY(chartJson["child_limit"].is_number_integer());
        QVERIFY(JsonText::encode(chartJson).contains(R"("birth_lon":120.0,"birth_lat":40.0)"));
    }

    void baziFullOverNothing_data()
    {
        QTest::addColumn<bool>("nullData");
        QTest::newRow("empty object") << false;
        QTest::newRow("no data at all") << true;
    }

    void baziFullOverNothing()
    {
        QFETCH(bool, nullData);
        // Two ways of having nothing: a null pointer, and an object without members. Both must
        // give the same empty values.
        const BaziFullResponse response{nullData ? nullptr : std::make_shared<const Json>(Json::object())};
        for (const auto &[name, getter] : baziGetters()) {
            const Json &value = (response.*getter)();
            // A null value also counts as empty, so the kind is checked separately on the next
            // line: callers get a real array or object they can walk through.
            QVERIFY2(value.empty(), qPrintable(name));
            QVERIFY2(listGetters.contains(name) ? value.is_array() : value.is_object(), qPrintable(name));
        }
    }

    void baziFullSharesTheChartBlock()
    {
        const auto chart = ChartFixtures::shared("chart_natal.json");
        const Json &block = chart->at("bazi_full");
        // The aliasing constructor: the pointer addresses the bazi_full block but shares ownership
        // of the whole chart, so the block needs no copy and cannot outlive its document.
        const BaziFullResponse response{std::shared_ptr<const Json>(chart, &block)};

        // Compares addresses, not values. A getter that returned a copy of dayun would hold equal
        // content and still fail here.
        QCOMPARE(&response.dayun(), &block.at("dayun"));
        QCOMPARE(JsonText::textOf(response.tianGanShishen().at("nian")), QStringLiteral("劫财"));
        QCOMPARE(JsonText::textOf(response.riganShensha().at("天乙贵人")), QStringLiteral(R"(["午","寅"])"));
        QCOMPARE(JsonText::textOf(response.mingongDetail().at("zhi")), QStringLiteral("戌"));
        QCOMPARE(response.liunian().size(), std::size_t(3));
        // The fixture therefore has to fill each block named in the table; emptying one in
        // chart_natal.json breaks this loop.
        for (const auto &[name, getter] : baziGetters())
            QVERIFY2(!(response.*getter)().empty(), qPrintable(name));
    }

    void baziFullWrongKinds_data()
    {
        QTest::addColumn<QString>("getter");
        QTest::addColumn<bool>("fails");

        // bazi_full_mistyped.json: bazi [], shishen.tian_gan text, shensha.rizhu list,
        // shensha.nianzhi number, dayun map, liunian text, mingong_detail list,
        // shengong_detail null.
        QTest::newRow("bazi is a list") << "bazi" << true;
        // Passes although the tian_gan inside it is a text: a getter answers for the kind of its
        // own value, not for the members beneath it. The shensha row shows the same.
        QTest::newRow("shishen is fine") << "shishen" << false;
        QTest::newRow("tian_gan is a text") << "tianGanShishen" << true;
        QTest::newRow("shensha is fine") << "shensha" << false;
        QTest::newRow("rizhu is a list") << "rizhuShensha" << true;
        QTest::newRow("rigan is fine") << "riganShensha" << false;
        QTest::newRow("nianzhi is a number") << "nianzhiShensha" << true;
        QTest::newRow("dayun is a map") << "dayun" << true;
        QTest::newRow("liunian is a text") << "liunian" << true;
        QTest::newRow("tai_yuan_ming_gong is fine") << "taiYuanMingGong" << false;
        QTest::newRow("taiyuan_detail is fine") << "taiyuanDetail" << false;
        QTest::newRow("mingong_detail is a list") << "mingongDetail" << true;
        // Null is treated like an absent member and not like a wrong kind, so this row expects an
        // empty value and no exception.
        QTest::newRow("null shengong_detail is empty") << "shengongDetail" << false;
    }

    void baziFullWrongKinds()
    {
        QFETCH(QString, getter);
        QFETCH(bool, fails);
        // Built outside the exception check, so the mistyped document must be accepted here and
        // may only fail when the affected getter is called. That keeps the sound blocks readable.
        const BaziFullResponse response{ChartFixtures::shared("bazi_full_mistyped.json")};
        const BaziGetter read = baziGetters().at(getter);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(MalformedChart, (response.*read)());
        } else {
            // True for an object or an array but not for null, so the shengongDetail row also
            // proves that null was replaced by a container.
            QVERIFY((response.*read)().is_structured());
        }
    }
};

QIONGSHU_TEST(ChartRecordsTest);

#include "chart_records_test.moc"
