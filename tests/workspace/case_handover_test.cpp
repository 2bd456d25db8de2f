/*
 * Checks how birth data and a place move between stored JSON cases and the input form, in both
 * directions. Reading parses a case and applies it to an InputScreenState, and writing builds a
 * record from the form or merges one into a stored record. The remaining tests fill in half-known
 * places, from a geocoder answer or from a sample tree of provinces, cities and areas. Defaults
 * run through all of it: longitude 120, latitude 40 and offset 8 stand for a place that is not
 * known.
 */
#include "support/test_suite.h"

#include "chart/chart_fixtures.h"
#include "workspace/case_handover.h"
#include "workspace/input_screen_state.h"
#include "workspace/place_sheet.h"

#include <QTest>

using namespace CaseHandover;

namespace {

// Comparing serialized text rather than Json values makes key order and number form count too, so
// 8 and 8.0 differ here.
QString dumped(const Json &value)
{
    return JsonText::toQString(value.dump());
}

// Ten significant digits: every coordinate of the sample tree in full.
QString num(double value)
{
    // The 'g' format drops trailing zeros, so 120.0 prints as "120" and 8.0 as "8"; the expected
    // strings below are written that way.
    return QString::number(value, 'g', 10);
}

Json parsed(const char *json)
{
    return Json::parse(json);
}

// A form that already holds a chart of its own: an opened case must replace or keep these.
InputScreenState filledForm()
{
    // The values differ from the defaults on purpose of the tests: a field that opening a case
    // forgets to reset shows up as 113.2644 or 广州市 instead of 120 or an empty city.
    InputScreenState state;
    state.setBirthAndBase(2026, 12, 16, 9, 5);
    state._lon = 113.2644;
    state._lat = 23.1291;
    state._tz = 8;
    state._tzId = QStringLiteral("Asia/Shanghai");
    state._city = QStringLiteral("广州市");
    return state;
}

} // namespace

// Data-driven slots come in pairs: Qt Test runs the _data slot first and then calls its partner
// once for each row, so the column names and types must match the QFETCH lines.
class CaseHandoverTest : public QObject
{
    Q_OBJECT

private slots:
    void openingACaseFillsTheForm_data()
    {
        // Columns are matched by name and type when fetched, but the values of a row are streamed
        // by position. A new column therefore needs a value at the same place in each row.
        QTest::addColumn<QString>("caseJson");
        // year month day hour minute | lon lat tz | tzId ("-" none) | city | fallback | gender
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("tz");
        QTest::addColumn<QString>("tzId");
        QTest::addColumn<QString>("city");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QString>("gender");

        QTest::newRow("archive case, six time pieces")
            << R"({"name":"甲","sex":"female","time":"1990-05-03 08:05:00","city":"北京",)"
                  R"("latitude":39.9,"longitude":116.4,"timezone":8,"pingzhu":"批注","coordSource":"raw"})"
            << "1990 5 3 8 5" << 116.4 << 39.9 << 8.0 << "-" << "北京" << false << "女";
        // Seconds may be left out of the time. This row also leaves out sex, timezone and city,
        // which yields 男, offset 8 and an empty city in place of the form's 广州市.
        QTest::newRow("five pieces read the same")
            << R"({"name":"甲","time":"1990-05-03 08:05","latitude":1,"longitude":2})"
            << "1990 5 3 8 5" << 2.0 << 1.0 << 8.0 << "-" << "" << false << "男";
        QTest::newRow("missing time is noon of 2000-01-01")
            << R"({"latitude":1,"longitude":2})"
            << "2000 1 1 12 0" << 2.0 << 1.0 << 8.0 << "-" << "" << false << "男";
        // The pair 0, 0 means that no coordinates were stored, so the form gets 120, 40. The
        // warning flag comes with the coordSource text "beijing-fallback"; the next row has the
        // same default place without that text and without the flag.
        QTest::newRow("zero coordinates are the default place, with the warning")
            << R"({"name":"乙","time":"1985-11-20 23:40:00","city":"北京","latitude":0,)"
                  R"("longitude":0,"timezone":8,"coordSource":"beijing-fallback"})"
            << "1985 11 20 23 40" << 120.0 << 40.0 << 8.0 << "-" << "北京" << true << "男";
        QTest::newRow("missing coordinates are the default place")
            << R"({"city":"北京"})"
            << "2000 1 1 12 0" << 120.0 << 40.0 << 8.0 << "-" << "北京" << false << "男";
        // Both coordinates have to be zero to count as absent. Latitude 0 with longitude 9.5 is a
        // point on the equator and stays as it is.
        QTest::newRow("one zero coordinate is a real one")
            << R"({"latitude":0,"longitude":9.5})"
            << "2000 1 1 12 0" << 9.5 << 0.0 << 8.0 << "-" << "" << false << "男";
        // Offset -5 contradicts longitude 116, so it is replaced by 8. The next row has the same
        // -5 at longitude -75, where it agrees with the place and is kept.
        QTest::newRow("western offset east of Greenwich becomes 8")
            << R"({"latitude":39.9,"longitude":116,"timezone":-5})"
            << "2000 1 1 12 0" << 116.0 << 39.9 << 8.0 << "-" << "" << false << "男";
        QTest::newRow("western offset in the west stays")
            << R"({"latitude":40.7,"longitude":-75,"timezone":-5,"tz_id":"America/New_York"})"
            << "2000 1 1 12 0" << -75.0 << 40.7 << -5.0 << "America/New_York" << "" << false << "男";
        QTest::newRow("half-hour offset as a number keeps its fraction")
            << R"({"latitude":28.6,"longitude":77.2,"timezone":5.5})"
            << "2000 1 1 12 0" << 77.2 << 28.6 << 5.5 << "-" << "" << false << "男";
        QTest::newRow("offset and coordinates as texts")
            << R"({"latitude":"28.6","longitude":"77.2","timezone":"5.5"})"
            << "2000 1 1 12 0" << 77.2 << 28.6 << 5.5 << "-" << "" << false << "男";
        // A boolean is not read as 1: the longitude true falls back just like the text "abc". With
        // both coordinates unreadable the result is the default place, and the city name is still
        // taken.
        QTest::newRow("unreadable texts take the defaults")
            << R"({"latitude":"abc","longitude":true,"timezone":"abc","city":"某地"})"
            << "2000 1 1 12 0" << 120.0 << 40.0 << 8.0 << "-" << "某地" << false << "男";
        // Only the exact word "female" gives 女 in these rows; the text "女" in the sex field does
        // not. A null tz_id is accepted and clears the zone the form had.
        QTest::newRow("a sex other than female is male")
            << R"({"sex":"女","latitude":1,"longitude":2,"tz_id":null})"
            << "2000 1 1 12 0" << 2.0 << 1.0 << 8.0 << "-" << "" << false << "男";
    }
    void openingACaseFillsTheForm()
    {
        QFETCH(QString, caseJson);
        QFETCH(QString, dateTime);
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(double, tz);
        QFETCH(QString, tzId);
        QFETCH(QString, city);
        QFETCH(bool, fallback);
        QFETCH(QString, gender);

        // Starting from a filled form makes the rows check replacement, not just filling: the old
        // zone Asia/Shanghai has to be gone wherever a row expects "-".
        InputScreenState state = filledForm();
        applyTo(readCase(Json::parse(caseJson.toStdString())), state);

        // Joining the five parts into one string lets a single comparison report the whole date
        // and time on failure.
        const QString actual = QStringLiteral("%1 %2 %3 %4 %5")
                                   .arg(state._birthYear)
                                   .arg(state._birthMonth)
                                   .arg(state._birthDay)
                                   .arg(state._birthHour)
                                   .arg(state._birthMinute);
        QCOMPARE(actual, dateTime);
        QCOMPARE(state._lon, lon);
        QCOMPARE(state._lat, lat);
        QCOMPARE(state._tz, tz);
        QCOMPARE(state._tzId.value_or(QStringLiteral("-")), tzId);
        QCOMPARE(state._city, city);
        QCOMPARE(state._coordFallback, fallback);
        QCOMPARE(state._gender, gender);
    }

    void openedCaseCarriesNameAndNotes()
    {
        const OpenedCase archived = readCase(parsed(R"({"name":"甲","pingzhu":"命宫有木"})"));
        QCOMPARE(archived.name, QStringLiteral("甲"));
        QCOMPARE(archived.notes, QStringLiteral("命宫有木"));
        // The case library sends neither notes nor a zone id.
        const OpenedCase library = readCase(parsed(R"({"name":"某公","timezone":8})"));
        QCOMPARE(library.notes, QString());
        QVERIFY(!library.tzId);
        // An empty object is still a valid case: a missing name becomes an empty string and not an
        // error.
        QCOMPARE(readCase(Json::object()).name, QString());
    }

    void aZoneIdThatIsNoTextFailsTheOpening()
    {
        // A missing or null tz_id means no zone, but a value of another type raises BadCase. This
        // is stricter than the offset and coordinates, where unreadable values quietly take
        // defaults.
        QVERIFY_THROWS_EXCEPTION(BadCase, readCase(parsed(R"({"tz_id":8})")));
        QVERIFY_THROWS_EXCEPTION(BadCase, readCase(parsed(R"({"tz_id":["Asia/Shanghai"]})")));
    }

    void parseDoubleReadsNumbersAndNumberTexts_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        // The fallback passed in is 7, a value no other row produces, so an expected 7 can only
        // mean that the input was rejected.
        QTest::newRow("missing") << "null" << 7.0;
        QTest::newRow("integer") << "5" << 5.0;
        QTest::newRow("real") << "-0.25" << -0.25;
        // Spaces around a number text are tolerated: " 116.5 " reads as 116.5.
        QTest::newRow("text") << "\" 116.5 \"" << 116.5;
        QTest::newRow("text that is no number") << "\"东经\"" << 7.0;
        QTest::newRow("boolean") << "true" << 7.0;
        QTest::newRow("list") << "[1]" << 7.0;
    }
    void parseDoubleReadsNumbersAndNumberTexts()
    {
        QFETCH(QString, value);
        QFETCH(double, expected);
        QCOMPARE(_parseDouble(Json::parse(value.toStdString()), 7), expected);
    }

    void caseTimeTextPadsEveryPart()
    {
        // The year is padded to four digits and the other parts to two, so 618 becomes 0618. The
        // seconds are written as 00, since the form has none.
        QCOMPARE(caseTimeText(1990, 5, 3, 8, 5), QStringLiteral("1990-05-03 08:05:00"));
        QCOMPARE(caseTimeText(618, 12, 31, 23, 59), QStringLiteral("0618-12-31 23:59:00"));
    }

    void aNewCaseHasEveryStoredKeyInOrder()
    {
        InputScreenState state = filledForm();
        state._gender = QStringLiteral("女");
        state._tz = 8;
        // The form's 女 is stored as "female", the offset as the real 8.0, and the three chart
        // fields as texts holding "{}", not as JSON objects. The date comes from the separate
        // argument.
        QCOMPARE(dumped(newRecord(state, QStringLiteral("甲"), {2026, 12, 16, 9, 5})),
                 QStringLiteral(R"({"name":"甲","sex":"female","time":"2026-12-16 09:05:00",)"
                                R"("country":"","city":"广州市","district":"","latitude":23.1291,)"
                                R"("longitude":113.2644,"timezone":8.0,"tz_id":"Asia/Shanghai",)"
                                R"("pingzhu":"","astronomyMeta":"{}","astronomySnapshot":"{}",)"
                                R"("chartDomains":"{}"})"));

        // A state with no place chosen still yields a complete record: an empty city, a null zone
        // id and the default longitude, written as 120.0.
        InputScreenState unnamedPlace;
        unnamedPlace.setBirthAndBase(1990, 5, 3, 8, 5);
        const ArchiveRecord bare = newRecord(unnamedPlace, QStringLiteral("乙"), {1990, 5, 3, 8, 5});
        QCOMPARE(dumped(bare.at("sex")), QStringLiteral(R"("male")"));
        QCOMPARE(dumped(bare.at("city")), QStringLiteral(R"("")"));
        QVERIFY(bare.at("tz_id").is_null());
        QCOMPARE(dumped(bare.at("longitude")), QStringLiteral("120.0"));
    }

    void anOverwriteReplacesOnlyTheBasicFields()
    {
        // The stored record differs from a new one in its notes, country, district and
        // astronomyMeta, and has extra keys such as createdAt and _id. All of these have to
        // survive the overwrite.
        const ArchiveRecord stored = parsed(
            R"({"name":"甲","sex":"male","time":"2026-12-16 09:05:00","country":"中国",)"
            R"("city":"北京","district":"东城区","latitude":39.9,"longitude":116.4,"timezone":8.0,)"
            R"("tz_id":"Asia/Shanghai","pingzhu":"旧批注","astronomyMeta":"[1]",)"
            R"("astronomySnapshot":"{}","chartDomains":"{}","createdAt":"2026-01-01T10:00:00",)"
            R"("synced":true,"_id":7})");
        InputScreenState state = filledForm();
        state._gender = QStringLiteral("女");
        state._tz = 5.5;
        // The form's zone differs from the stored one to show which fields count as basic: the
        // offset becomes 5.5, while the stored tz_id Asia/Shanghai stays.
        state._tzId = QStringLiteral("Asia/Kolkata");
        const ArchiveRecord fields = overwrittenRecord(stored, newRecord(state, QStringLiteral("甲"), {2026, 12, 16, 9, 5}));

        // The text comparison also proves that replaced values keep their old positions and that
        // the extra keys stay at the end.
        QCOMPARE(dumped(fields),
                 QStringLiteral(R"({"name":"甲","sex":"female","time":"2026-12-16 09:05:00",)"
                                R"("country":"中国","city":"广州市","district":"东城区",)"
                                R"("latitude":23.1291,"longitude":113.2644,"timezone":5.5,)"
                                R"("tz_id":"Asia/Shanghai","pingzhu":"旧批注",)"
                                R"("astronomyMeta":"[1]","astronomySnapshot":"{}",)"
                                R"("chartDomains":"{}","createdAt":"2026-01-01T10:00:00",)"
                                R"("synced":true,"_id":7})"));
    }

    void geocodeAnswerReplacesThePlace_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("expected"); // lon lat tz tzId city
        QTest::newRow("full answer")
            << R"({"lon":116.4074,"lat":39.9042,"tz":8,"tz_id":"Asia/Shanghai","name":"北京市"})"
            << true << "116.4074 39.9042 8 Asia/Shanghai 北京市";
        // Longitude and latitude are enough for an answer to be taken. The city name then stays
        // 北京, the offset is 8 and no zone is set.
        QTest::newRow("without offset, zone and name")
            << R"({"lon":116.4,"lat":39.9})" << true << "116.4 39.9 8 - 北京";
        // One missing coordinate refuses the answer as a whole, so the state is left at 120, 40
        // and not half updated.
        QTest::newRow("without latitude") << R"({"lon":116.4,"tz":8})" << false
                                          << "120 40 8 - 北京";
        QTest::newRow("not an object") << R"([116.4,39.9])" << false << "120 40 8 - 北京";
    }
    void geocodeAnswerReplacesThePlace()
    {
        QFETCH(QString, answer);
        QFETCH(bool, taken);
        QFETCH(QString, expected);
        InputScreenState state;
        // This case has zero coordinates and the fallback mark, so the form starts at 120, 40 with
        // _coordFallback set. A taken answer must clear that flag and a refused one must leave it.
        applyTo(readCase(parsed(R"({"city":"北京","latitude":0,"longitude":0,)"
                                   R"("coordSource":"beijing-fallback"})")),
                state);
        QCOMPARE(applyGeocode(Json::parse(answer.toStdString()), state), taken);
        const QString actual = QStringList{num(state._lon), num(state._lat), num(state._tz),
                                           state._tzId.value_or(QStringLiteral("-")), state._city}
                                   .join(QLatin1Char(' '));
        QCOMPARE(actual, expected);
        QCOMPARE(state._coordFallback, !taken);
    }

    void placeCompletionAgainstTheSampleTree_data()
    {
        // Two kinds of rows share these columns. A city with 120, 40 asks for coordinates, and an
        // empty city with other coordinates asks for a name; the part that was given has to come
        // back unchanged.
        QTest::addColumn<QString>("city");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<QString>("expected"); // lon lat tz city
        // Coordinates for a name.
        QTest::newRow("city contains the name") << "广州" << 120.0 << 40.0
                                                << "113.2644 23.1291 8 广州";
        QTest::newRow("name contains the city") << "广东省深圳市南山区" << 120.0 << 40.0
                                                << "114.0579 22.5431 8 广东省深圳市南山区";
        QTest::newRow("city without coordinates gives its first usable area")
            << "三沙" << 120.0 << 40.0 << "112.3387 16.8313 8 三沙";
        // 市辖区 names a city entry as well as areas. The city level is searched first, which gives
        // 116.4074, 39.9042.
        QTest::newRow("a city before an area of the same name")
            << "市辖区" << 120.0 << 40.0 << "116.4074 39.9042 8 市辖区";
        QTest::newRow("area, offset missing gives 8")
            << "朝阳区" << 120.0 << 40.0 << "116.4435 39.9215 8 朝阳区";
        QTest::newRow("area with coordinates as texts")
            << "越秀" << 120.0 << 40.0 << "113.2668 23.1289 8 越秀";
        // A matching area without coordinates does not count as a hit, so the place stays at the
        // default 120, 40.
        QTest::newRow("area without coordinates is passed over")
            << "海淀区" << 120.0 << 40.0 << "120 40 8 海淀区";
        // The offset 6 comes from the tree and replaces the form's 8; the name the user gave stays
        // 新疆.
        QTest::newRow("province gives its first usable city")
            << "新疆" << 120.0 << 40.0 << "87.6168 43.8256 6 新疆";
        QTest::newRow("municipality by its province") << "北京" << 120.0 << 40.0
                                                       << "116.4074 39.9042 8 北京";
        QTest::newRow("no match changes nothing") << "伦敦" << 120.0 << 40.0 << "120 40 8 伦敦";
        // A name for coordinates.
        QTest::newRow("an area beats its own city")
            << "" << 116.4164 << 39.9288 << "116.4164 39.9288 8 东城区";
        QTest::newRow("municipality placeholder city gives the province without 市")
            << "" << 116.40 << 39.90 << "116.4 39.9 8 北京";
        // The point is about 0.033 and 0.071 away from the 越秀区 coordinates 113.2668, 23.1289 seen
        // above, so it is inside the limit though not an exact match.
        QTest::newRow("nearest within 0.15")
            << "" << 113.30 << 23.20 << "113.3 23.2 8 越秀区";
        QTest::newRow("city without areas") << "" << 114.1 << 22.6 << "114.1 22.6 8 深圳市";
        // With no entry near enough the city gets the text 未知位置 instead of staying empty, and the
        // coordinates and offset are kept.
        QTest::newRow("farther than 0.15 is unknown")
            << "" << 2.35 << 48.85 << "2.35 48.85 8 未知位置";
    }
    void placeCompletionAgainstTheSampleTree()
    {
        QFETCH(QString, city);
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(QString, expected);
        const Json tree = ChartFixtures::load(QStringLiteral("cities_3level.json"));
        InputScreenState state;
        state._city = city;
        state._lon = lon;
        state._lat = lat;
        const MissingPlacePart missing = missingPlacePart(state);
        QVERIFY(missing != MissingPlacePart::none);
        // The row's own values pick the lookup, so the data also exercises missingPlacePart. The
        // check above rules out a row that would need no completion.
        if (missing == MissingPlacePart::coordinates)
            _lookupCityCoords(state, tree);
        else
            _lookupCityNameByCoords(state, tree);
        const QString actual = QStringList{num(state._lon), num(state._lat), num(state._tz), state._city}
                                   .join(QLatin1Char(' '));
        QCOMPARE(actual, expected);
    }

    // Offsets reach the form from a case file, the geocoder, the place tree and the place
    // sheet's search results; one that cannot be written as a whole number ("inf" and "nan",
    // which read as numbers, or too large a real) counts as missing there: 8, shown as "8".
    void offsetsWithoutAWholePart_data()
    {
        QTest::addColumn<QString>("offset"); // JSON text
        QTest::newRow("\"inf\"") << R"("inf")";
        QTest::newRow("\"nan\"") << R"("nan")";
        QTest::newRow("1e300") << "1e300";
        QTest::newRow("-1e300") << "-1e300";
    }
    void offsetsWithoutAWholePart()
    {
        QFETCH(QString, offset);
        const Json tz = Json::parse(offset.toStdString());
        // Shows the stored offset next to its formatted text, since both the number and its
        // display have to come out as 8.
        const auto shown = [](const InputScreenState &state) {
            return QStringList{num(state._tz), InputScreenState::_fmtTz(state._tz)}.join(QLatin1Char(' '));
        };

        InputScreenState opened;
        applyTo(readCase(Json{{"name", "甲"}, {"city", "北京"}, {"longitude", 116.4}, {"latitude", 39.9},
                              {"timezone", tz}}),
                opened);
        QCOMPARE(shown(opened), QStringLiteral("8 8"));

        InputScreenState geocoded;
        // An unusable offset does not refuse the answer: the coordinates are valid, so the place
        // is taken and only the offset falls back.
        QVERIFY(applyGeocode(Json{{"lon", 116.4}, {"lat", 39.9}, {"tz", tz}, {"name", "北京"}}, geocoded));
        QCOMPARE(shown(geocoded), QStringLiteral("8 8"));

        // A one-city tree is built here because the offset varies by row, which the fixture file
        // cannot do.
        const Json tree = Json::array({{{"name", "广东省"},
                                        {"cities", Json::array({{{"name", "广州市"}, {"lon", 113.2644},
                                                                 {"lat", 23.1291}, {"tz", tz}}})}}});
        InputScreenState completed;
        completed._city = QStringLiteral("广州");
        _lookupCityCoords(completed, tree);
        QCOMPARE(shown(completed), QStringLiteral("8 8"));

        const PlaceChoice chosen = PlaceRules::choose(
            Json{{"name", "伦敦"}, {"lon", -0.1276}, {"lat", 51.5072}, {"tz", tz}}, nullptr, Json::array());
        QCOMPARE(chosen.tz, 8.0);
    }

    void placeCompletionIsNeededOnlyForHalfAPlace()
    {
        InputScreenState state;
        QCOMPARE(missingPlacePart(state), MissingPlacePart::none); // nothing chosen at all
        state._city = QStringLiteral("北京");
        QCOMPARE(missingPlacePart(state), MissingPlacePart::coordinates);
        // Only the longitude leaves its default and the latitude is still 40, yet the coordinates
        // already count as given. The default place is recognised by the pair, not by either value
        // alone.
        state._lon = 116.4;
        QCOMPARE(missingPlacePart(state), MissingPlacePart::none);
        state._city.clear();
        QCOMPARE(missingPlacePart(state), MissingPlacePart::name);
    }
};

QIONGSHU_TEST(CaseHandoverTest);

#include "case_handover_test.moc"
