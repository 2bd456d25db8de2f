/*
 * Checks the chart reader's contract on fixture files and small inline JSON documents. Lenient
 * accessors must turn wrong or missing values into defaults without throwing, while their strict
 * counterparts must throw MalformedChart on a wrong type. Built on the same accessors, the planet
 * entries, city tree and meaning tables are compared with values known from the fixtures. The last
 * test walks dotted key paths through three fixtures, so a fixture that loses a key fails here.
 * Tests share no state: each loads or builds its own documents, and the tabular ones take their
 * rows from a slot of the same name ending in _data.
 */
#include "chart/chart_reader.h"
#include "chart/chart_result.h"

#include "chart/chart_fixtures.h"
#include "support/test_suite.h"

#include <QTest>

#include <cmath>

namespace R = ChartReader;

namespace {

// Each name becomes one row of fixturesReadLeniently, so a new chart fixture gets the full sweep
// only once it is listed here. chart_number_overflow.json cannot join, because parsing it is
// expected to throw.
const QStringList chartFixtures{
    "chart_natal.json", "chart_lingfan.json", "chart_alternative_keys.json", "chart_missing_blocks.json",
    "chart_empty_blocks.json", "chart_mistyped.json", "liunian_answer.json", "bazi_full_mistyped.json",
};

// Applies every lenient accessor to every member of every map below `value`: whatever a
// backend sends, a lenient read must never throw.
int readEverything(const Json &value)
{
    // Counts object members, not accessor calls. For {"a":[{"b":1}]} the member a gives 1 and the
    // object inside its list gives 1 for b, so the result is 2. A bare scalar or an empty
    // container gives 0.
    int reads = 0;
    if (value.is_object()) {
        for (const auto &[key, member] : value.items()) {
            const std::string_view name = key;
            // The results are dropped on purpose of the check: only an exception matters here.
            // Each accessor gets each key whatever type the value has, so a text is also asked for
            // as a map, a list and a number.
            R::map(value, name);
            R::list(value, name);
            R::text(value, name);
            R::number(value, name);
            R::optionalNumber(value, name);
            R::integer(value, name);
            R::isTrue(value, name);
            R::texts(value, name);
            R::textsOrWord(value, name);
            reads += 1 + readEverything(member);
        }
        // Objects of every kind are offered here, not just planets, so the entry reader also has
        // to cope with maps that have none of its keys.
        PlanetEntry::read(value);
    } else if (value.is_array()) {
        PlanetEntry::readList(value);
        CityTree::read(value);
        for (const Json &item : value)
            reads += readEverything(item);
    }
    // Outside both branches, so this reader also meets plain texts, numbers, booleans and nulls as
    // its root value.
    ShenshaMeanings::read(value);
    return reads;
}

// Returns the keys in the order Json iterates them. memberOrderIsTheBackends relies on this, so
// nothing may be sorted here.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys.append(JsonText::toQString(key));
    return keys;
}

} // namespace

// Qt Test runs each private slot as a test, calling a slot with the _data suffix first to fill the
// rows of its partner. Because this Q_OBJECT class is defined in a source file, the moc output has
// to be included at the end of it; without that the class does not link.
class ChartReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixturesReadLeniently_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const QString &name : chartFixtures)
            QTest::newRow(qPrintable(name)) << name;
    }

    void fixturesReadLeniently()
    {
        QFETCH(QString, fixture);
        const Json chart = ChartFixtures::load(fixture);
        // A fixture that loaded as an empty or scalar document would pass the sweep without
        // testing anything; the count above zero rules that out.
        QVERIFY(readEverything(chart) > 0);
    }

    // The json column holds a raw JSON value, so a text row carries its own quotes. The number and
    // integer columns hold what the accessors return when -1 is their default: a -1 there means
    // the value was not usable as that type, and present tells whether optionalNumber finds one.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("integer");

        QTest::newRow("integer") << QByteArray("8") << 8.0 << true << qint64(8);
        // A real number is cut towards zero when read as an integer: 5.75 gives 5, and -3.5 in the
        // next row gives -3, not -4.
        QTest::newRow("real") << QByteArray("5.75") << 5.75 << true << qint64(5);
        QTest::newRow("negative real") << QByteArray("-3.5") << -3.5 << true << qint64(-3);
        // Text is treated more strictly than a bare real: "116.4164" reads as a number, but as an
        // integer it gives the default instead of 116. The exponent row shows the same, with 150
        // as the number and no integer.
        QTest::newRow("text") << QByteArray(R"("116.4164")") << 116.4164 << true << qint64(-1);
        QTest::newRow("text with blanks") << QByteArray(R"(" 12 ")") << 12.0 << true << qint64(12);
        QTest::newRow("text integer") << QByteArray(R"("-7")") << -7.0 << true << qint64(-7);
        QTest::newRow("text that is no number") << QByteArray(R"("east")") << -1.0 << false << qint64(-1);
        QTest::newRow("empty text") << QByteArray(R"("")") << -1.0 << false << qint64(-1);
        QTest::newRow("boolean") << QByteArray("true") << -1.0 << false << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << -1.0 << false << qint64(-1);
        QTest::newRow("list") << QByteArray("[1]") << -1.0 << false << qint64(-1);
        QTest::newRow("text exponent") << QByteArray(R"("1.5e2")") << 150.0 << true << qint64(-1);
        // Common text-to-double conversions accept "nan" and "inf" spellings, so the reader has to
        // refuse them itself. These rows keep non-finite values from reaching calculations,
        // whatever the letter case, sign or blanks around them.
        QTest::newRow("text nan") << QByteArray(R"("nan")") << -1.0 << false << qint64(-1);
        QTest::newRow("text NaN") << QByteArray(R"("NaN")") << -1.0 << false << qint64(-1);
        QTest::newRow("text inf") << QByteArray(R"("inf")") << -1.0 << false << qint64(-1);
        QTest::newRow("text -inf") << QByteArray(R"("-inf")") << -1.0 << false << qint64(-1);
        QTest::newRow("text +Infinity") << QByteArray(R"(" +Infinity ")") << -1.0 << false << qint64(-1);
        QTest::newRow("text infinity") << QByteArray(R"("infinity")") << -1.0 << false << qint64(-1);
        // Too large for a double, whose limit is about 1.8e308, so the conversion must count as
        // failed instead of yielding infinity.
        QTest::newRow("text 1e999") << QByteArray(R"("1e999")") << -1.0 << false << qint64(-1);
        QTest::newRow("text -1e999") << QByteArray(R"("-1e999")") << -1.0 << false << qint64(-1);
    }

    void numbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, number);
        QFETCH(bool, present);
        QFETCH(qint64, integer);

        // Read as an answer is: the whole document through the chart parser.
        const Json map = R::parse(QStringLiteral(R"({"v": %1})").arg(QString::fromUtf8(json)));
        // QCOMPARE allows a small relative tolerance on doubles, so 116.4164 need not match to the
        // last bit.
        QCOMPARE(R::number(map, "v", -1), number);
        QCOMPARE(R::optionalNumber(map, "v").has_value(), present);
        QCOMPARE(R::integer(map, "v", -1), integer);
        QCOMPARE(R::number(map, "missing", -1), -1.0);
    }

    // The text column is the result of R::text and the words column that of R::textsOrWord, both
    // for the same value. A single text becomes a list of one word, while a number has a text form
    // but gives no words.
    void texts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");

        QTest::newRow("text") << QByteArray(R"("命宫")") << "命宫" << QStringList{"命宫"};
        QTest::newRow("integer") << QByteArray("1990") << "1990" << QStringList{};
        // The decimal point survives: 2.0 reads as "2.0", not "2", so a real stays distinguishable
        // from an integer in its text form.
        QTest::newRow("whole real") << QByteArray("2.0") << "2.0" << QStringList{};
        QTest::newRow("real") << QByteArray("13.79") << "13.79" << QStringList{};
        QTest::newRow("boolean counts as empty") << QByteArray("true") << "" << QStringList{};
        QTest::newRow("map counts as empty") << QByteArray(R"({"a":1})") << "" << QStringList{};
        QTest::newRow("list of words") << QByteArray(R"(["逆","庙"])") << "" << QStringList{"逆", "庙"};
        // Items without a text form become empty words instead of being dropped. Five items go in
        // and five come out, so "火" keeps index 4 and callers may pair the words with other data
        // by position.
        QTest::newRow("list keeps positions") << QByteArray(R"(["木",null,3,{"x":1},"火"])") << ""
                                              << QStringList{"木", "", "3", "", "火"};
        QTest::newRow("empty word is no list") << QByteArray(R"("")") << "" << QStringList{};
    }

    void texts()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(QStringList, words);

        // The outer braces hold one key-value pair, which makes an object with the single member
        // v.
        const Json map = {{"v", Json::parse(json.toStdString())}};
        QCOMPARE(R::text(map, "v"), text);
        QCOMPARE(R::textsOrWord(map, "v"), words);
    }

    // The alternative is read only in place of a missing or null snake_case key.
    void alternativeKeys()
    {
        const Json natal = ChartFixtures::load("chart_natal.json");
        const Json alt = ChartFixtures::load("chart_alternative_keys.json");
        const Json mistyped = ChartFixtures::load("chart_mistyped.json");
        // A Keys value holds the preferred name first and the alternative second. The accessors
        // also take a single name, or a braced pair written in place.
        const R::Keys liming{"liming", R::Alt::liming};

        QCOMPARE(R::text(R::map(natal, liming), "ming_gong"), QStringLiteral("午"));
        QCOMPARE(R::text(R::map(alt, liming), "ming_gong"), QStringLiteral("巳"));
        // "liming" is there but a list: it reads as empty, it does not fall through to 立命安身.
        QVERIFY(R::map(mistyped, liming).empty());
        const Json nullFirst = Json::parse(R"({"liming":null,"立命安身":{"ming_gong":"卯"}})");
        QCOMPARE(R::text(R::map(nullFirst, liming), "ming_gong"), QStringLiteral("卯"));

        // The exact sizes also show that the alternative key was found, since a list that is not
        // there would have no items.
        QCOMPARE(R::list(alt, {"planets", R::Alt::planets}).size(), std::size_t(11));
        QCOMPARE(R::list(alt, {"xiu_table", R::Alt::xiuTable}).size(), std::size_t(28));
        QVERIFY(R::map(alt, {"shensha", R::Alt::shensha}).contains("changsheng"));
        // Alternative names occur inside the nested tables too. The natal fixture carries the
        // longer ming_du_en_nan_yong, so the same pair of names has to reach its row as well.
        const Json &enNanYong = R::map(alt, {"en_nan_yong", R::Alt::enNanYong});
        QCOMPARE(R::texts(R::map(enNanYong, {"ming_du", "ming_du_en_nan_yong"}), "row1"),
                 (QStringList{"木", "水", "火", "土"}));
        QCOMPARE(R::texts(R::map(R::map(natal, "en_nan_yong"), {"ming_du", "ming_du_en_nan_yong"}), "row1"),
                 (QStringList{"水", "金", "土", "木"}));
    }

    void planetEntries()
    {
        const Json natal = ChartFixtures::load("chart_natal.json");
        const Json alt = ChartFixtures::load("chart_alternative_keys.json");
        const auto natalSun = PlanetEntry::find(R::list(natal, "planets"), QStringLiteral("日"));
        const auto altSun = PlanetEntry::find(R::list(alt, {"planets", R::Alt::planets}), QStringLiteral("日"));
        // Both results are dereferenced below, so a failed search has to end the test here.
        QVERIFY(natalSun && altSun);

        // The same body read from the snake_case and from the alternative English keys.
        QCOMPARE(altSun->name, QStringLiteral("太阳"));
        // The entry keeps the name as it was sent, 太阳, and label() gives the short form 日. The
        // search above asked for 日 and still found it, so find compares bodies, not spellings.
        QCOMPARE(altSun->label(), QStringLiteral("日"));
        QCOMPARE(altSun->lon, natalSun->lon);
        QCOMPARE(altSun->gongDu, natalSun->gongDu);
        QCOMPARE(natalSun->status, (QStringList{"速", "旺"}));
        QCOMPARE(altSun->status, QStringList{"速"});
        // The status list holds 速 and 旺, and motionWord gives just 速. With an empty status, as in
        // the mistyped entries below, it gives an empty text.
        QCOMPARE(natalSun->motionWord(), QStringLiteral("速"));

        // The reports do not take the alternative English keys.
        const auto reportSun = PlanetEntry::find(R::list(alt, {"planets", R::Alt::planets}), QStringLiteral("太阳"),
                                                 PlanetEntry::Keys::snakeCaseOnly);
        // The entry is still found by its name, but this fixture has its position only under the
        // alternative English keys, so with snakeCaseOnly both numbers stay at their default of 0.
        QCOMPARE(reportSun->lon, 0.0);
        QCOMPARE(reportSun->gongDu, 0.0);

        // A palace number arrives as its text.
        const auto altMoon = PlanetEntry::find(R::list(alt, {"planets", R::Alt::planets}), QStringLiteral("月亮"));
        QCOMPARE(altMoon->gong, QStringLiteral("6"));

        const Json mistyped = ChartFixtures::load("chart_mistyped.json");
        // Items that are no maps are skipped, so an index into this list counts the entries kept
        // and need not match the position in the JSON list.
        const QList<PlanetEntry> odd = PlanetEntry::readList(R::list(mistyped, "planets"));
        QCOMPARE(odd.size(), 2); // the text and null items are no entries
        QCOMPARE(odd[0].lon, 84.02);
        QVERIFY(odd[0].status.isEmpty());
        QCOMPARE(odd[0].motionWord(), QString());
        QCOMPARE(odd[1].name, QStringLiteral("7"));
        QCOMPARE(odd[1].lon, 0.0); // "lon" is there, so "longitude" is not read
        QCOMPARE(odd[1].motionWord(), QStringLiteral("逆"));
    }

    void planetNames_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");

        QTest::newRow("日 太阳") << "日" << "太阳" << true;
        QTest::newRow("月 太阴") << "月" << "太阴" << true;
        QTest::newRow("月 月亮") << "月" << "月亮" << true;
        // Neither name is the short form 月, so matching must bring both sides to one common form
        // instead of comparing each with the short name.
        QTest::newRow("太阴 月亮") << "太阴" << "月亮" << true;
        QTest::newRow("水 水星") << "水" << "水星" << true;
        QTest::newRow("孛 月孛") << "孛" << "月孛" << true;
        // 月 is the first character of 月孛 but names another body, so names may not be matched by
        // prefix or substring. The row above makes 孛 and 月孛 the same body.
        QTest::newRow("月 月孛") << "月" << "月孛" << false;
        QTest::newRow("日 月") << "日" << "月" << false;
        QTest::newRow("unknown names match only themselves") << "天王星" << "天王星" << true;
        QTest::newRow("unknown name") << "天王星" << "土星" << false;
    }

    void planetNames()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(PlanetNames::sameBody(a, b), same);
        // Asked both ways round, because the answer may not depend on which side holds the short
        // name.
        QCOMPARE(PlanetNames::sameBody(b, a), same);
    }

    // Every view finds the Sun and the Moon however the backend spells them.
    void sunAndMoonUnderEverySpelling_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("body");
        for (const char *sun : {"日", "太阳"})
            QTest::newRow(sun) << QString::fromUtf8(sun) << "日";
        for (const char *moon : {"月", "太阴", "月亮"})
            QTest::newRow(moon) << QString::fromUtf8(moon) << "月";
    }

    void sunAndMoonUnderEverySpelling()
    {
        QFETCH(QString, sent);
        QFETCH(QString, body);
        Json list = Json::array();
        // 月孛 stands first and has its own longitude. A search that took 月 for a part of this name
        // would stop here and return 1.0 instead of 2.0.
        list.push_back({{"name", "月孛"}, {"lon", 1.0}});
        list.push_back({{"name", JsonText::toStd(sent)}, {"lon", 2.0}});
        QCOMPARE(PlanetNames::toShort(sent), body);
        // The name asked for need not be the one sent: an entry sent as 月亮 must also be found
        // under 月 and under the full name that toFull gives.
        for (const QString &askedAs : {body, PlanetNames::toFull(body), sent}) {
            const auto found = PlanetEntry::find(list, askedAs);
            QVERIFY2(found, qPrintable(askedAs));
            QCOMPARE(found->lon, 2.0);
        }
    }

    // Found by fuzzing: a number beyond every JSON number type is no JSON this client reads, and
    // its failure escaped as another exception than the one callers catch.
    void parseRefusesNumbersBeyondRange()
    {
        // An unquoted number beyond the range of a double spoils the whole document, so parse
        // throws. The quoted "1e999" in numbers_data is valid JSON text and only falls back to the
        // default when read.
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::parse(ChartFixtures::text("chart_number_overflow.json")));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::parse(QStringLiteral("{\"a\": 1e400}")));
    }

    // The strict accessors throw on a value of the wrong type, where the lenient ones give a
    // default. The mistyped fixture serves both sides: fixturesReadLeniently reads it without an
    // exception.
    void strictAccessors()
    {
        const Json mistyped = ChartFixtures::load("chart_mistyped.json");
        const Json &basic = R::map(mistyped, "basic");

        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictMap(mistyped, "liming"));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictList(mistyped, "palaces"));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictMap(mistyped, "bazi_full"));
        // The inner call has to succeed for this check to be about nian, so the fixture must keep
        // bazi a map. The same holds for dayun and its list below.
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictMap(R::strictMap(mistyped, "bazi"), "nian"));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictNumber(basic, "timezone"));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictText(basic, "gender"));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictText(basic, "solar_date"));
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictList(R::strictMap(mistyped, "dayun"), "list"));
        // A real is refused even when it is whole: 2.0 throws here, whereas the lenient integer
        // accessor cuts 5.75 to 5.
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictInteger(Json::parse(R"({"weight":2.0})"), "weight"));
        // A mistyped first key throws even when an alternative is named; the alternative is for a
        // missing or null key only.
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::strictMap(mistyped, {"liming", R::Alt::liming}));

        // Missing and null give the default; the alternative key stands in for a missing one.
        QCOMPARE(R::strictNumber(basic, "missing", 13.79), 13.79);
        QVERIFY(R::strictList(mistyped, "xiaoxian").empty());
        QCOMPARE(R::strictInteger(Json::parse(R"({"weight":null})"), "weight", 5), qint64(5));
        QVERIFY_THROWS_EXCEPTION(MalformedChart,
                                 R::strictNumber(R::strictList(mistyped, "planets").at(1), {"lon", "longitude"}));
        const Json alt = ChartFixtures::load("chart_alternative_keys.json");
        QCOMPARE(R::strictNumber(R::strictList(alt, {"planets", R::Alt::planets}).at(0), {"lon", "longitude"}), 84.02);
        QCOMPARE(R::strictText(R::strictMap(alt, {"liming", R::Alt::liming}), "ming_gong"), QStringLiteral("巳"));

        // The macro above checks only the exception type, so the message is compared here: it
        // names the key, the type found and the type wanted. The same call was already shown to
        // throw, so the catch block is reached.
        try {
            R::strictMap(mistyped, "bazi_full");
        } catch (const MalformedChart &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("\"bazi_full\" holds a list where a map is read"));
        }
    }

    // The ring cells of the star chart fill in the backend's order, so the reader must keep it.
    void memberOrderIsTheBackends()
    {
        // The text goes through R::parse, so it is the chart parser's member order that gets
        // checked. The directory macro must expand to a string literal, as it is joined to the
        // file name at compile time.
        QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/chart_natal.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json chart = R::parse(QString::fromUtf8(file.readAll()));
        const Json &shensha = R::map(chart, "shensha");
        // This order is not alphabetical: a sorted map would put niangan_shensha third, where
        // shiyi_huayao belongs. A JSON type that sorts its members would therefore fail here.
        QCOMPARE(keysOf(shensha), (QStringList{"changsheng", "huayao", "shiyi_huayao", "qiongshu_huayao",
                                               "niangan_shensha", "nianzhi_shensha", "yuezhi_shensha",
                                               "rigan_shensha"}));
        QCOMPARE(keysOf(R::map(shensha, "nianzhi_shensha")).mid(0, 4), (QStringList{"驿马", "桃花", "华盖", "将星"}));
        // A document that breaks off early is reported with the same exception type as a mistyped
        // value, so callers need one catch for both.
        QVERIFY_THROWS_EXCEPTION(MalformedChart, R::parse(QStringLiteral("{\"a\":")));
    }

    void cityTree()
    {
        const QList<CityTree::Province> tree = CityTree::read(ChartFixtures::load("cities_3level.json"));
        // The checks below index provinces 0 to 5 directly, so the size has to hold before they
        // run.
        QCOMPARE(tree.size(), 6);

        const CityTree::City &beijing = tree[0].cities[0];
        QCOMPARE(beijing.name, QStringLiteral("市辖区"));
        // Gives a filled-in place and leaves the area as it was: the next line still finds no
        // coordinates on areas[2], while the result has the longitude 116.4074, latitude 39.9042
        // and time zone 8.
        const CityTree::Place haidian = beijing.areas[2].withCityValues(beijing);
        QVERIFY(!beijing.areas[2].hasCoordinates());
        // Compared as optionals, the values must be exactly equal; the tolerance for plain doubles
        // does not apply.
        QCOMPARE(haidian.lon, std::optional<double>(116.4074));
        QCOMPARE(haidian.lat, std::optional<double>(39.9042));
        QCOMPARE(haidian.tz, std::optional<double>(8));
        // An area's own values win; only the missing ones come from the city.
        const CityTree::Place chaoyang = beijing.areas[1].withCityValues(beijing);
        QCOMPARE(chaoyang.lon, std::optional<double>(116.4435));
        QCOMPARE(chaoyang.tz, std::optional<double>(8));
        const CityTree::City &urumqi = tree[2].cities[0];
        QCOMPARE(urumqi.areas[0].withCityValues(urumqi).tz, std::optional<double>(8));
        // Two areas of one city end up with time zones 8 and 6, so a lookup has to use the merged
        // place and cannot take the zone from the city alone.
        QCOMPARE(urumqi.areas[1].withCityValues(urumqi).tz, std::optional<double>(6));
        const CityTree::City &taipei = tree[5].cities[0];
        const CityTree::Place zhongzheng = taipei.areas[0].withCityValues(taipei);
        QCOMPARE(zhongzheng.lon, std::optional<double>(121.5654));
        QCOMPARE(zhongzheng.lat, std::optional<double>(25.0324));

        // Numbers sent as text; a missing time zone counts as 8 for the lookups.
        QCOMPARE(tree[1].cities[0].areas[1].lon, std::optional<double>(113.2668));
        // The time zone itself stays empty, so a caller can still tell that none was sent; only
        // tzOr8 puts in the 8.
        QVERIFY(!tree[4].cities[0].tz);
        QCOMPARE(tree[4].cities[0].tzOr8(), 8.0);
        QVERIFY(tree[4].cities[0].areas.isEmpty());
        QVERIFY(!tree[3].cities[0].hasCoordinates());
    }

    void shenshaMeanings()
    {
        const ShenshaMeanings full = ShenshaMeanings::read(ChartFixtures::load("shensha_meanings.json"));
        // Each table is optional and is dereferenced below, so all three must be there first.
        QVERIFY(full.defaultMeanings && full.danyan && full.categories);
        QCOMPARE(full.defaultMeanings->names().mid(0, 3), (QStringList{"天乙", "文昌", "驿马"}));
        QCOMPARE(full.defaultMeanings->value("太阴"), std::optional<QString>(QStringLiteral("主女泰男否")));
        QCOMPARE(full.danyan->value("伏尸"),
                 std::optional<QString>(QStringLiteral("1.入命限，主脓血，烧烫伤，风寒之灾，妇人损胎。\n2.守身宫半身不遂。")));
        // 太阴 has a meaning in the default table but none in this one. The tables are separate, and
        // an unknown name gives an empty optional, not an empty text.
        QVERIFY(!full.danyan->value("太阴"));

        NameTexts builtIn;
        builtIn.insert(QStringLiteral("天乙"), QStringLiteral("吉神"));
        const ShenshaMeanings partial = ShenshaMeanings::read(ChartFixtures::load("shensha_meanings_partial.json"));
        // A table that is missing or no map leaves that one table to the built-in one.
        QVERIFY(!partial.categories);
        QVERIFY(!partial.danyan);
        // Comparing addresses shows that the Or methods return a reference to the table passed in,
        // not a copy, so that table must outlive the result. When the document has its own table,
        // the reference points into the ShenshaMeanings object instead, as the check on full
        // shows.
        QCOMPARE(&partial.categoriesOr(builtIn), &builtIn);
        QCOMPARE(&partial.danyanOr(builtIn), &builtIn);
        // The built-in table has no entry for 太阴, so this value can only come from the document's
        // own default table.
        QCOMPARE(partial.defaultMeaningsOr(builtIn).value("太阴"), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(&full.categoriesOr(builtIn), &*full.categories);

        // A list as the root is no error: all tables are simply absent, and callers fall back to
        // the built-in ones.
        const ShenshaMeanings none = ShenshaMeanings::read(Json::array());
        QVERIFY(!none.defaultMeanings && !none.danyan && !none.categories);
    }

    // The fixtures are meant to carry every key that the chart-result and flow-year formats
    // name, so that the views built on them meet each one at least once.
    void fixturesCarryEveryNamedKey()
    {
        const Json natal = ChartFixtures::load("chart_natal.json");
        const Json lingfan = ChartFixtures::load("chart_lingfan.json");
        const Json flowYear = ChartFixtures::load("liunian_answer.json");
        // Returns the paths that lead nowhere instead of a yes or no, so a failed comparison with
        // an empty list names the keys that are gone.
        const auto missing = [](const Json &document, const QStringList &paths) {
            QStringList absent;
            for (const QString &path : paths) {
                const Json *at = &document;
                for (const QString &key : path.split('.')) {
                    bool isIndex = false;
                    const int index = key.toInt(&isIndex);
                    // A numeric part is a list index, anything else a member name. For planets.10
                    // the first step reaches the list and the second takes its item 10, which
                    // needs at least eleven items; a shorter list or a value that is no list gives
                    // nullptr. A path ending in a high index thus also checks a minimum length.
                    at = isIndex ? (at->is_array() && std::size_t(index) < at->size() ? &(*at)[index] : nullptr)
                                 : &R::member(*at, JsonText::toStd(key));
                    // Stops before the next step would follow a null pointer. A key that is
                    // present but null counts as absent.
                    if (!at || at->is_null())
                        break;
                }
                // The break leaves only the inner loop, so the outcome of the walk is tested again
                // here.
                if (!at || at->is_null())
                    absent.append(path);
            }
            return absent;
        };

        // The pieces join into one text that is split at each blank. Every line but the last must
        // end in a blank, or two paths merge into one; a doubled or trailing blank makes an empty
        // path, which is reported as missing.
        const QStringList natalPaths = QStringLiteral(
            "basic.solar_date basic.solar_time basic.true_solar_time basic.lunar_display basic.lunar_date "
            "basic.timezone basic.chart_type basic.xiu_method basic.gender basic.name basic.location basic.city "
            "basic.latitude basic.longitude basic.sidereal_base_lon basic.xu_gong_anchor_lon basic_info "
            "liming.ming_gong liming.ming_gong_zhu liming.ming_xiu liming.ming_xiu_du liming.ming_zhu liming.ming_du "
            "liming.ming_du_lon liming.shen_gong liming.shen_gong_zhu liming.shen_xiu liming.shen_xiu_du "
            "liming.shen_zhu liming.shen_du liming.shen_du_lon "
            "planets.0.name planets.0.lon planets.0.lat planets.0.gong planets.0.gong_du planets.0.xiu "
            "planets.0.xiu_du planets.0.status planets.10 "
            "bazi.nian.gan bazi.nian.zhi bazi.nian.nayin bazi.nian.canggan bazi.yue bazi.ri bazi.shi "
            "bazi_info.nian.gan bazi_info.shi.zhi "
            "bazi_full.bazi.nian.cang_gan.0.gan bazi_full.bazi.nian.cang_gan.0.wuxing "
            "bazi_full.bazi.nian.cang_gan.0.shishen bazi_full.bazi.nian.cang_gan.0.tou bazi_full.bazi.shi.nayin "
            "bazi_full.bazi.shi.kongwang bazi_full.bazi.shi.changsheng bazi_full.bazi.shi.zizuo "
            "bazi_full.shishen.tian_gan.nian bazi_full.shensha.nianzhi bazi_full.shensha.rigan "
            "bazi_full.shensha.rizhu bazi_full.tai_yuan_ming_gong.taiyuan_detail "
            "bazi_full.tai_yuan_ming_gong.mingong_detail bazi_full.tai_yuan_ming_gong.shengong_detail "
            "bazi_full.dayun.0.start_age bazi_full.dayun.0.ganzhi bazi_full.dayun.0.shishen bazi_full.dayun.0.nayin "
            "bazi_full.liunian.0.year bazi_full.liunian.0.ganzhi bazi_full.liunian.0.shishen "
            "bazi_full.liunian.0.nayin "
            "shensha.changsheng shensha.huayao shensha.shiyi_huayao shensha.qiongshu_huayao shensha.nianzhi_shensha "
            "dongwei.year_lines.0.zodiac_lon dongwei.year_lines.0.age dongwei.boundary_years.11 "
            "dongwei.current.zodiac_lon dongwei.current.gong_degree dongwei.current.age dongwei.current.renshi "
            "dongwei.current.gong dongwei.current.xiu dongwei.current.xiu_degree dongwei.current.duzhu "
            "dongwei.current.chandu.xingxing dongwei.current.chandu.stars dongwei.natal_dingxing "
            "dongwei.liunian_dingxing dongwei.chuxian_year dongwei.chuxian_age dongwei.chuxian_age_years "
            "dongwei.chuxian_age_months dongwei.chuxian_date "
            "en_nan_yong.ming_gong_en_nan_yong.row1 en_nan_yong.ming_gong_en_nan_yong.row2 "
            "en_nan_yong.ming_du_en_nan_yong.row1 en_nan_yong.ming_du_en_nan_yong.row2 "
            "palaces.11.index palaces.0.name palaces.0.zhi palaces.0.renshi palaces.0.gong_zhu palaces.0.stars "
            "palaces.0.shensha shouzhao.mingdu shouzhao.shendu shouzhao.relations tongluo.mingdu tongluo.shendu "
            "tongluo.relations tongjing.relations yunu.木 yunu.水 yunu.火 yunu.土 "
            "xiaoxian.0.liunian xiaoxian.0.jiaotuo_month xiaoxian.0.age_xu xiaoxian.2.age_zhou xiaoxian.0.gong "
            "xiaoxian.0.renshi xiaoxian.0.liunian_ganzhi "
            "bottom_right.day_night bottom_right.sunrise bottom_right.sunset bottom_right.moonrise "
            "bottom_right.moonset bottom_right.longitude bottom_right.latitude bottom_right.location "
            "bottom_left.daxian bottom_left.tai_sui bottom_left.xiaoxian bottom_left.yuexian bottom_left.feixian "
            "bottom_left.chandu jieqi.prev.name jieqi.prev.date jieqi.next.name jieqi.next.date "
            "dayun.qiyun_years dayun.qiyun_months dayun.qiyun_days dayun.qiyun_date dayun.direction "
            "dayun.list.0.year dayun.list.0.ganzhi dayun.list.0.start_age xiu_table.27.1 liunian_basic.tai_sui")
                                            .split(' ');
        QCOMPARE(missing(natal, natalPaths), QStringList());

        // target_xiu is looked up in result 0 and target_star in result 1, because the first aims
        // at a 距星 and the second at a 曜星, as the list of kinds below shows.
        const QStringList lingfanPaths = QStringLiteral(
            "lingfan.summary lingfan.visible_stars lingfan.results.0.star lingfan.results.0.target_type "
            "lingfan.results.0.target_xiu lingfan.results.1.target_star lingfan.results.0.type_key "
            "lingfan.results.0.type lingfan.results.0.longitude_level lingfan.results.0.longitude_diff "
            "lingfan.results.0.latitude_diff_min lingfan.results.0.verdict lingfan.results.0.weight "
            "lingfan_gong.11.head lingfan_gong.11.width lingfan_gong.11.zhi")
                                              .split(' ');
        QCOMPARE(missing(lingfan, lingfanPaths), QStringList());

        const QStringList flowYearPaths = QStringLiteral(
            "liunian_basic.solar_date liunian_basic.tai_sui liunian_basic.lunar_display liunian_basic.lunar_date "
            "liunian_bazi.nian.gan liunian_bazi.nian.zhi liunian_bazi.nian.nayin liunian_bazi.yue_zhi "
            "liunian_bazi.ri.gan liunian_bazi.ri.zhi liunian_planets.10.status liunian_shensha.changsheng "
            "liunian_shensha.niangan_shensha liunian_shensha.nianzhi_shensha liunian_shensha.yuezhi_shensha "
            "liunian_huayao liunian_qiongshu_huayao liunian_combined_huayao liunian_shouzhao.relations "
            "liunian_tongluo.relations liunian_tongjing.relations liunian_yunu.流木 liunian_yunu.流水 "
            "liunian_yunu.流火 liunian_yunu.流土 liunian_xiaoxian.gong liunian_xiaoxian.renshi "
            "liunian_xiaoxian.age_xu liunian_xiaoxian.age_zhou liunian_xiaoxian.birthday_passed "
            "liunian_yuexian.11.month liunian_yuexian.11.gong liunian_yuexian.11.renshi dongwei.current "
            "dongwei.natal_dingxing dongwei.liunian_dingxing bottom_left.yuexian")
                                               .split(' ');
        QCOMPARE(missing(flowYear, flowYearPaths), QStringList());

        // Every kind of transgression, both kinds of target and the defaults of a bare result.
        QStringList kinds;
        for (const Json &result : R::list(R::map(lingfan, "lingfan"), "results"))
            kinds.append(R::text(result, "type_key") + '/' + R::text(result, "target_type"));
        // Results are compared in document order. The last one has neither a type_key nor a
        // target_type; both read as empty texts, which leaves just the slash.
        QCOMPARE(kinds, (QStringList{"yan/距星", "ling/曜星", "hehui/曜星", "fan/距星", "/"}));
        // The twelve palace boundaries are off the 30° grid.
        for (const Json &palace : R::list(lingfan, "lingfan_gong"))
            QVERIFY(std::fmod(R::number(palace, "head"), 30.0) > 0.01);
    }
};

QIONGSHU_TEST(ChartReaderTest);

#include "chart_reader_test.moc"
