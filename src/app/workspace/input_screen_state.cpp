/*
 * Turns the state of the input screen into chart requests and display texts. A calculation starts
 * in _buildPayload, which gathers birth fields and options into one keyed map; chartRequestFrom
 * and _buildLiunianReq read that map back into typed requests, the second adding the flow-year
 * target straight from the state. Birth and base date-times are separate sets of fields: the
 * setters write them together, and copyBaseIntoBirth restores the birth from the base. Payload and
 * box texts read the birth fields, never the base ones.
 */
#include "workspace/input_screen_state.h"

#include "chart/chart_reader.h"
#include "panels/report_format.h"
#include "utils/whole_number.h"

#include <QDateTime>
#include <QRegularExpression>


namespace {

// The width is a minimum: 7 at width 2 gives "07", while 12345 at width 4 keeps all five digits.
QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// The lodge methods measured along the equator.
bool isEquatorial(const QString &xiuMethod)
{
    // Built on the first call and shared by later ones. A code missing here counts as ecliptic in
    // coordSystemFor, so a new equatorial method has to be added to this list.
    static const QSet<QString> codes{
        QStringLiteral("chidao_jinxiu"),          QStringLiteral("chidao_gusu_suicha"),
        QStringLiteral("chidao_zhengan"),         QStringLiteral("chidao_zhengan_stellar"),
        QStringLiteral("chidao_huigui_gusu"),     QStringLiteral("guolao"),
    };
    return codes.contains(xiuMethod);
}

std::optional<QString> optionalText(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    return JsonText::toQString(value.get<std::string>());
}

QString text(const Json &value)
{
    return JsonText::toQString(value.get<std::string>());
}

} // namespace

// Seconds are dropped, and the calendar types stay as they were: a caller passing a solar moment
// sets the type separately through setBirthAndBaseDateType.
void InputScreenState::setAllDateTimes(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    setBirthAndBase(date.year(), date.month(), date.day(), time.hour(), time.minute());
    _liunianYear = date.year();
    _liunianMonth = date.month();
    _liunianDay = date.day();
    _liunianHour = time.hour();
    _liunianMinute = time.minute();
}

void InputScreenState::setBirthAndBase(int year, int month, int day, int hour, int minute)
{
    _birthYear = _baseYear = year;
    _birthMonth = _baseMonth = month;
    _birthDay = _baseDay = day;
    _birthHour = _baseHour = hour;
    _birthMinute = _baseMinute = minute;
}

void InputScreenState::setBirthAndBaseDateType(const QString &dateType)
{
    _birthDateType = _baseDateType = dateType;
}

// The calendar goes along with the numbers, because the same year, month and day name different
// days in the solar and lunar calendars. The flow-year target is left alone.
void InputScreenState::copyBaseIntoBirth()
{
    _birthDateType = _baseDateType;
    _birthYear = _baseYear;
    _birthMonth = _baseMonth;
    _birthDay = _baseDay;
    _birthHour = _baseHour;
    _birthMinute = _baseMinute;
}

QString InputScreenState::dateText(int year, int month, int day)
{
    return padded(year, 4) + QLatin1Char('-') + padded(month, 2) + QLatin1Char('-')
           + padded(day, 2);
}

QString InputScreenState::timeText(int hour, int minute)
{
    return padded(hour, 2) + QLatin1Char(':') + padded(minute, 2);
}

// Writes every key that chartRequestFrom and _buildLiunianReq read. Both look keys up without
// asking whether they exist, so a key added there has to be set here too.
ChartPayload InputScreenState::_buildPayload(const QString &nameText) const
{
    // An empty name or city becomes null, which optionalText later turns into a missing value
    // rather than an empty string.
    const auto textOrNull = [](const QString &value) {
        return value.isEmpty() ? Json() : Json(JsonText::toStd(value));
    };
    const auto str = [](const QString &value) { return Json(JsonText::toStd(value)); };
    const std::optional<QString> gender = _genderForRequest();

    ChartPayload payload = Json::object();
    payload["birth_date"] = str(dateText(_birthYear, _birthMonth, _birthDay));
    payload["birth_time"] = str(timeText(_birthHour, _birthMinute));
    payload["birth_lon"] = _lon;
    payload["birth_lat"] = _lat;
    payload["timezone"] = _tz;
    payload["tz_id"] = _tzId ? str(*_tzId) : Json();
    payload["name"] = textOrNull(nameText);
    payload["gender"] = gender ? str(*gender) : Json();
    payload["date_type"] = str(_birthDateType);
    payload["city"] = textOrNull(_city);
    payload["chart_type"] = str(chartType);
    payload["xiu_method"] = str(xiuMethod);
    payload["node_arrangement"] = str(nodeArrangement);
    payload["node_calculation"] = str(nodeCalculation);
    payload["apogee_calculation"] = str(apogeeCalculation);
    payload["ziqi_calculation"] = str(ziqiCalculation);
    payload["jieqi_method"] = str(jieqiMethod);
    payload["child_limit"] = childLimit;
    payload["ming_gong_method"] = str(mingGongMethod);
    payload["shen_gong_method"] = str(shenGongMethod);
    payload["day_night_method"] = str(dayNightMethod);
    payload["time_type"] = useTrueSolarTime ? "wallclock" : "solar_time";
    payload["dingxing_tolerance"] = dingxingTolerance;
    payload["tongluo_tolerance"] = tongluoTolerance;
    // The switches are held as text; anything but exactly "on" counts as off.
    payload["dst_adjust"] = dstAdjust == QLatin1String("on");
    payload["distinguish_zi_hour"] = distinguishZiHour == QLatin1String("on");
    return payload;
}

// Needs a payload with the keys of _buildPayload. The coordinate system isn't stored there but
// derived from the lodge method, so the two can't disagree.
ChartRequest InputScreenState::chartRequestFrom(const ChartPayload &p)
{
    return ChartRequest{
        .birthDate = text(p["birth_date"]),
        .birthTime = text(p["birth_time"]),
        .birthLon = p["birth_lon"].get<double>(),
        .birthLat = p["birth_lat"].get<double>(),
        .timezone = p["timezone"].get<double>(),
        .tzId = optionalText(p["tz_id"]),
        .xiuMethod = text(p["xiu_method"]),
        .chartType = text(p["chart_type"]),
        .coordSystem = coordSystemFor(text(p["xiu_method"])),
        .gender = optionalText(p["gender"]),
        .city = optionalText(p["city"]),
        .name = optionalText(p["name"]),
        .dateType = text(p["date_type"]),
        .nodeArrangement = text(p["node_arrangement"]),
        .nodeCalculation = text(p["node_calculation"]),
        .apogeeCalculation = text(p["apogee_calculation"]),
        .ziqiCalculation = text(p["ziqi_calculation"]),
        .childLimit = p["child_limit"].get<int>(),
        .mingGongMethod = text(p["ming_gong_method"]),
        .shenGongMethod = text(p["shen_gong_method"]),
        .jieqiMethod = text(p["jieqi_method"]),
        .dayNightMethod = text(p["day_night_method"]),
        .timeType = text(p["time_type"]),
        .dingxingTolerance = p["dingxing_tolerance"].get<double>(),
        .tongluoTolerance = p["tongluo_tolerance"].get<double>(),
        .dstAdjust = p["dst_adjust"].get<bool>(),
        .distinguishZiHour = p["distinguish_zi_hour"].get<bool>(),
    };
}

// The natal part comes from the payload, so it matches a chart request built from the same map.
// The flow-year target is read from the fields at the moment of the call, with hour and minute
// joined into one text: 9 and 5 give "09:05".
LiunianRequest InputScreenState::_buildLiunianReq(const ChartPayload &p) const
{
    return LiunianRequest{
        .birthDate = text(p["birth_date"]),
        .birthTime = text(p["birth_time"]),
        .birthLon = p["birth_lon"].get<double>(),
        .birthLat = p["birth_lat"].get<double>(),
        .timezone = p["timezone"].get<double>(),
        .tzId = optionalText(p["tz_id"]),
        .xiuMethod = text(p["xiu_method"]),
        .chartType = text(p["chart_type"]),
        .name = optionalText(p["name"]),
        .city = optionalText(p["city"]),
        .dateType = text(p["date_type"]),
        .nodeArrangement = text(p["node_arrangement"]),
        .nodeCalculation = text(p["node_calculation"]),
        .apogeeCalculation = text(p["apogee_calculation"]),
        .ziqiCalculation = text(p["ziqi_calculation"]),
        .jieqiMethod = text(p["jieqi_method"]),
        .childLimit = p["child_limit"].get<int>(),
        .mingGongMethod = text(p["ming_gong_method"]),
        .shenGongMethod = text(p["shen_gong_method"]),
        .dayNightMethod = text(p["day_night_method"]),
        .timeType = text(p["time_type"]),
        .dingxingTolerance = p["dingxing_tolerance"].get<double>(),
        .tongluoTolerance = p["tongluo_tolerance"].get<double>(),
        .liunianYear = _liunianYear,
        .liuyue = _liunianMonth,
        .liuri = _liunianDay,
        .liushi = timeText(_liunianHour, _liunianMinute),
        .gender = optionalText(p["gender"]),
        .dstAdjust = p["dst_adjust"].get<bool>(),
        .distinguishZiHour = p["distinguish_zi_hour"].get<bool>(),
    };
}

// A lingfan chart is sent without a gender. Otherwise only 女 gives female, and any other value, an
// empty one included, gives male.
std::optional<QString> InputScreenState::_genderForRequest() const
{
    if (isLingfan())
        return std::nullopt;
    return _gender == QStringLiteral("女") ? QStringLiteral("female") : QStringLiteral("male");
}

QString InputScreenState::coordSystemFor(const QString &xiuMethod)
{
    return isEquatorial(xiuMethod) ? QStringLiteral("chidao") : QStringLiteral("huangdao");
}

// Gives an empty set when the chart is null or has no usable block. Names may stand alone or in
// arrays, and repeats collapse: {"huayao": {"a": "X", "b": ["X", "Y"]}} gives X and Y.
QSet<QString> InputScreenState::_extractXingyaoShenshaNames(const Json *chart)
{
    QSet<QString> names;
    if (!chart || !chart->is_object())
        return names;
    // The first key present wins: when "shensha" exists but is no object, the result is empty and
    // "神煞" isn't tried.
    const Json *block = chart->contains("shensha") ? &(*chart)["shensha"]
                        : chart->contains("神煞")  ? &(*chart)["神煞"]
                                                   : nullptr;
    if (!block || !block->is_object())
        return names;
    for (const char *key : {"huayao", "shiyi_huayao", "qiongshu_huayao"}) {
        const auto found = block->find(key);
        // A missing or differently shaped group doesn't stop the others from being read.
        if (found == block->end() || !found->is_object())
            continue;
        for (const Json &value : *found) {
            if (value.is_string()) {
                names.insert(text(value));
            } else if (value.is_array()) {
                for (const Json &item : value) {
                    if (item.is_string())
                        names.insert(text(item));
                }
            }
        }
    }
    return names;
}

QString InputScreenState::_fmtTz(double tz)
{
    if (const std::optional<qint64> whole = WholeNumber::exact<qint64>(tz))
        return QString::number(*whole);
    return JsonText::realText(tz);
}

QString InputScreenState::dateBoxText() const
{
    const QString text = dateText(_birthYear, _birthMonth, _birthDay) + QLatin1Char(' ')
                         + timeText(_birthHour, _birthMinute);
    // Only the prefix differs; the numbers aren't converted, so a lunar 2000, 1, 1 at 0:00 reads
    // "农历 2000-01-01 00:00".
    return _birthDateType == QLatin1String("lunar") ? QStringLiteral("农历 ") + text : text;
}

QString InputScreenState::placeText() const
{
    if (_city.isEmpty())
        return {};
    // The plus is added for zero and above, since a negative offset brings its own minus sign.
    return _city + QStringLiteral("  (") + VudezidReport::fixedDecimals(_lon, 2) + QStringLiteral(", ")
           + VudezidReport::fixedDecimals(_lat, 2) + QStringLiteral("  UTC") + (_tz >= 0 ? QStringLiteral("+") : QString())
           + JsonText::realText(_tz) + QLatin1Char(')');
}

Json InputScreenState::reportBirthInfo() const
{
    return Json{{"birthTime", JsonText::toStd(timeText(_birthHour, _birthMinute))},
                {"lon", _lon},
                {"lat", _lat},
                {"tz", _tz}};
}

QString InputScreenState::_segmentParagraphs(const QString &text)
{
    // The break goes in after the mark, so the mark stays with its sentence: "甲。乙！" splits into
    // "甲。", "乙！" and an empty last piece, which the filter below drops. Line feeds already in the
    // text split it as well.
    QString marked = text;
    for (const QString &mark : {QStringLiteral("。"), QStringLiteral("！"), QStringLiteral("？")})
        marked.replace(mark, mark + QLatin1Char('\n'));
    QStringList kept;
    for (const QString &piece : marked.split(QLatin1Char('\n'))) {
        // Trimming serves only the test; a kept piece retains its leading and trailing spaces.
        if (!piece.trimmed().isEmpty())
            kept.append(piece);
    }
    return kept.join(QLatin1Char('\n'));
}
