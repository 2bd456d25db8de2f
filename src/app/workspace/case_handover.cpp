/*
 * Moves birth data between the input form and a stored case, in both directions. Saving goes
 * through newRecord, whose result can also be laid over a stored record by overwrittenRecord.
 * Opening goes through readCase, which does its checking and throwing while filling a separate
 * OpenedCase; applyTo then only assigns, so a case that cannot be opened leaves the form as it
 * was. Geocoding and the tree lookups edit the same InputScreenState, and missingPlacePart tells
 * from its coordinates and city which half of the place is still to be found.
 */
#include "workspace/case_handover.h"

#include "cases/case_time.h"
#include "chart/chart_reader.h"
#include "chart/chart_result.h"
#include "panels/piduan_record.h"
#include "utils/whole_number.h"
#include "workspace/input_screen_state.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace CaseHandover {

namespace {

Json text(const QString &value)
{
    return Json(JsonText::toStd(value));
}

QString sexOf(const InputScreenState &state)
{
    // Whatever is not exactly 女, an empty gender included, is stored as male. readCase uses the
    // mirrored rule, so the value survives saving and reopening.
    return state._gender == QStringLiteral("女") ? QStringLiteral("female") : QStringLiteral("male");
}

// A zone id as a case or the geocoder gives it: a text, or nothing at all.
std::optional<QString> zoneId(const Json &map, const char *key)
{
    const Json &value = ChartReader::member(map, key);
    if (value.is_null())
        return std::nullopt;
    // A present value of another type stops the opening instead of being dropped. An empty text
    // passes and gives an id that is set.
    if (!value.is_string())
        throw BadCase("\"tz_id\" is not a text");
    return JsonText::textOf(value);
}

// A nameless entry would "contain" every name; it matches none.
bool namesMatch(const QString &entry, const QString &city)
{
    // Containment is tried both ways, so an entry 北京市 matches a typed 北京 and the reverse. An empty
    // `city` is contained in any named entry, so a lookup needs a name first; missingPlacePart
    // reports missing coordinates only when there is one.
    return !entry.isEmpty() && (entry.contains(city) || city.contains(entry));
}

// Reads both coordinates without a test, so callers check hasCoordinates() first. The place name
// in the form stays as typed.
void take(const CityTree::Place &place, InputScreenState &state)
{
    state._lon = *place.lon;
    state._lat = *place.lat;
    state._tz = place.tzOr8();
}

} // namespace

QString caseTimeText(int year, int month, int day, int hour, int minute)
{
    // The seconds are fixed because the five numbers carry none; births within the same minute get
    // the same text.
    return InputScreenState::dateText(year, month, day) + QLatin1Char(' ')
           + InputScreenState::timeText(hour, minute) + QStringLiteral(":00");
}

double _parseDouble(const Json &value, double fallback)
{
    return ChartReader::asNumber(value, fallback);
}

std::optional<std::array<int, 5>> solarBirthOf(const Json *chart)
{
    if (!chart)
        return std::nullopt;
    const Json &birth = PiduanRecord::birthBlock(chart);
    // The date must be followed by white space or the end: "1990-5-3 08:05" passes, "1990-05-034"
    // does not.
    static const QRegularExpression datePart(QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:\\s|$)"));
    // The seconds group captures nothing, so groups 1 and 2 are hour and minute whether or not
    // seconds are given.
    static const QRegularExpression clockTime(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::\\d{1,2})?$"));
    const QRegularExpressionMatch date = datePart.match(ChartReader::text(birth, "solar_date").trimmed());
    const QRegularExpressionMatch time = clockTime.match(ChartReader::text(birth, "solar_time").trimmed());
    if (!date.hasMatch() || !time.hasMatch())
        return std::nullopt;
    const std::array<int, 5> read{date.captured(1).toInt(), date.captured(2).toInt(),
                                  date.captured(3).toInt(), time.captured(1).toInt(),
                                  time.captured(2).toInt()};
    // The patterns check only the shape. A date such as 2023-02-30 matches its pattern and is
    // turned away here.
    if (!QDate(read[0], read[1], read[2]).isValid() || !CaseTime::isClockTime(read[3], read[4]))
        return std::nullopt;
    return read;
}

ArchiveRecord newRecord(const InputScreenState &state, const QString &name,
                        const std::array<int, 5> &solarBirth)
{
    ArchiveRecord record = Json::object();
    record["name"] = text(name);
    record["sex"] = text(sexOf(state));
    record["time"] = text(caseTimeText(solarBirth[0], solarBirth[1], solarBirth[2],
                                       solarBirth[3], solarBirth[4]));
    record["country"] = "";
    record["city"] = text(state._city);
    record["district"] = "";
    record["latitude"] = state._lat;
    record["longitude"] = state._lon;
    record["timezone"] = state._tz;
    // Without an id a null is stored, which zoneId() reads back as no id; an empty text would come
    // back as one that is set.
    record["tz_id"] = state._tzId ? text(*state._tzId) : Json();
    record["pingzhu"] = "";
    // These three hold the text "{}", not a JSON object, so a reader has to parse them once more.
    record["astronomyMeta"] = "{}";
    record["astronomySnapshot"] = "{}";
    record["chartDomains"] = "{}";
    return record;
}

ArchiveRecord overwrittenRecord(ArchiveRecord found, const ArchiveRecord &fresh)
{
    // `fresh` must hold all seven keys, as a record from newRecord does. `found` is a copy of its
    // own, so the assignments do not reach the caller's record.
    for (const char *key : {"name", "sex", "time", "city", "latitude", "longitude", "timezone"})
        found[key] = fresh.at(key);
    return found;
}

OpenedCase readCase(const CaseData &caseData)
{
    OpenedCase opened;
    opened.name = JsonText::textOf(ChartReader::member(caseData, "name"));
    const Json &sex = ChartReader::member(caseData, "sex");
    // The type is tested first because get<std::string>() throws on anything but a text. A missing
    // or unknown sex opens as 男.
    opened.gender = sex.is_string() && sex.get<std::string>() == "female" ? QStringLiteral("女")
                                                                           : QStringLiteral("男");

    const Json &time = ChartReader::member(caseData, "time");
    // Only null keeps the default date-time. An empty text is not null, so it goes through
    // CaseTime::read like any other.
    if (!time.is_null()) {
        const QString timeText = JsonText::textOf(time);
        const std::optional<std::array<int, 5>> birth = CaseTime::read(timeText);
        if (!birth)
            throw BadCase(JsonText::toStd(QStringLiteral("出生时间「") + timeText
                                          + QStringLiteral("」无法识别")));
        opened.dateTime = *birth;
    }

    // The longitude is settled before the offset because the sign test further down needs it: a
    // case at 116.4 with offset -8 opens with 8.
    opened.lon = _parseDouble(ChartReader::member(caseData, "longitude"), 120);
    opened.lat = _parseDouble(ChartReader::member(caseData, "latitude"), 40);
    // Zero for both counts as a place that was not filled in. One zero alone is kept, so longitude
    // 0 with latitude 51.5 stays.
    if (opened.lon == 0 && opened.lat == 0) {
        opened.lon = 120;
        opened.lat = 40;
    }
    // The fraction stays: half-hour zones would otherwise move by thirty minutes.
    opened.tz = WholeNumber::inRange<qint64>(ChartReader::asOptionalNumber(ChartReader::member(caseData, "timezone")))
                    .value_or(8);
    opened.tzId = zoneId(caseData, "tz_id");
    // A western offset east of Greenwich is a stored sign slip, not a place.
    if (opened.tz < 0 && opened.lon >= 0)
        opened.tz = 8;
    opened.city = JsonText::textOf(ChartReader::member(caseData, "city"));
    const Json &source = ChartReader::member(caseData, "coordSource");
    opened.coordFallback = source.is_string() && source.get<std::string>() == "beijing-fallback";
    opened.notes = JsonText::textOf(ChartReader::member(caseData, "pingzhu"));
    return opened;
}

void applyTo(const OpenedCase &opened, InputScreenState &state)
{
    state._gender = opened.gender;
    const std::array<int, 5> &t = opened.dateTime;
    state._birthYear = t[0];
    state._birthMonth = t[1];
    state._birthDay = t[2];
    state._birthHour = t[3];
    state._birthMinute = t[4];
    state._lon = opened.lon;
    state._lat = opened.lat;
    state._tz = opened.tz;
    // Assigned even when empty, so that the zone id of an earlier case does not linger in the
    // form.
    state._tzId = opened.tzId;
    state._city = opened.city;
    state._coordFallback = opened.coordFallback;
}

bool applyGeocode(const Json &answer, InputScreenState &state)
{
    if (!answer.is_object())
        return false;
    // Both coordinates are read before the first write, so a refused answer cannot leave the form
    // half changed.
    const std::optional<double> lon = ChartReader::optionalNumber(answer, "lon");
    const std::optional<double> lat = ChartReader::optionalNumber(answer, "lat");
    if (!lon || !lat)
        return false;
    state._lon = *lon;
    state._lat = *lat;
    state._tz = WholeNumber::inRange<qint64>(ChartReader::optionalNumber(answer, "tz")).value_or(8);
    const Json &tzId = ChartReader::member(answer, "tz_id");
    // More lenient than readCase: an id that is not a text is dropped, and any id the form held
    // goes with it.
    state._tzId = tzId.is_string() ? std::optional<QString>(JsonText::textOf(tzId)) : std::nullopt;
    if (ChartReader::has(answer, "name"))
        state._city = ChartReader::text(answer, "name");
    state._coordFallback = false;
    return true;
}

MissingPlacePart missingPlacePart(const InputScreenState &state)
{
    // Exact comparison works here because readCase sets these very whole numbers as its fallback,
    // and a double holds them exactly.
    const bool defaultPlace = state._lon == 120 && state._lat == 40;
    if (defaultPlace && !state._city.isEmpty())
        return MissingPlacePart::coordinates;
    if (!defaultPlace && state._city.isEmpty())
        return MissingPlacePart::name;
    // Covers two cases: a named place with real coordinates, and the default place without a name,
    // where there is nothing to look up from.
    return MissingPlacePart::none;
}

void _lookupCityCoords(InputScreenState &state, const Json &tree)
{
    const QString city = state._city;
    const QList<CityTree::Province> provinces = CityTree::read(tree);

    // The result points into `provinces`, so it may be used only while that list lives.
    const auto firstUsableArea = [](const CityTree::City &entry) -> const CityTree::Place * {
        for (const CityTree::Place &area : entry.areas) {
            if (area.hasCoordinates())
                return &area;
        }
        return nullptr;
    };

    // The first match in tree order wins, not the closest name. A matching city without
    // coordinates borrows those of its first usable area; if it has none, the search goes on.
    for (const CityTree::Province &province : provinces) {
        for (const CityTree::City &entry : province.cities) {
            if (!namesMatch(entry.name, city))
                continue;
            if (entry.hasCoordinates())
                return take(entry, state);
            if (const CityTree::Place *area = firstUsableArea(entry))
                return take(*area, state);
        }
    }
    // Reached only when no matching city gave coordinates. Here the area's own name must match.
    for (const CityTree::Province &province : provinces) {
        for (const CityTree::City &entry : province.cities) {
            for (const CityTree::Place &area : entry.areas) {
                if (namesMatch(area.name, city) && area.hasCoordinates())
                    return take(area, state);
            }
        }
    }
    // Last resort: the first city or area with coordinates stands for the whole province, whatever
    // its own name.
    for (const CityTree::Province &province : provinces) {
        if (!namesMatch(province.name, city))
            continue;
        for (const CityTree::City &entry : province.cities) {
            if (entry.hasCoordinates())
                return take(entry, state);
            if (const CityTree::Place *area = firstUsableArea(entry))
                return take(*area, state);
        }
    }
}

void _lookupCityNameByCoords(InputScreenState &state, const Json &tree)
{
    // Starting at infinity makes the first place with coordinates win, and a tree without any
    // fails the distance test at the end.
    double best = std::numeric_limits<double>::infinity();
    QString bestName;
    const auto visit = [&](const CityTree::Place &place, const QString &name) {
        if (!place.hasCoordinates())
            return;
        // In degrees: differences of 0.10 and 0.04 give 0.14 and are near enough, 0.10 and 0.10
        // give 0.20 and are not.
        const double d = std::abs(*place.lon - state._lon) + std::abs(*place.lat - state._lat);
        // Strictly less, so the first visited keeps a tie. Areas are visited before their city,
        // hence an area's name beats its city's at the same point.
        if (d < best) {
            best = d;
            bestName = name;
        }
    };

    for (const CityTree::Province &province : CityTree::read(tree)) {
        for (const CityTree::City &entry : province.cities) {
            for (const CityTree::Place &area : entry.areas)
                visit(area, area.name);
            // A municipality's districts sit under a placeholder city: the province names it.
            const bool placeholder = entry.name.contains(QStringLiteral("直辖"))
                                     || entry.name.contains(QStringLiteral("市辖"));
            // remove() edits in place, so it works on a copy of the province name: 北京市 gives 北京.
            visit(entry, placeholder ? QString(province.name).remove(QStringLiteral("市"))
                                     : entry.name);
        }
    }
    state._city = best <= 0.15 ? bestName : QStringLiteral("未知位置");
}

} // namespace CaseHandover
