/*
 * Turns the two request records into the JSON objects sent to the backend. Both conversions work
 * field by field through the same two helpers, one for required text and one for text that may be
 * absent, while numbers and flags are stored directly. The key strings are the wire format and are
 * independent of the member names, so renaming a member changes nothing that is sent, but editing
 * a key does.
 */
#include "chart/chart_request.h"

namespace {

// An absent value still yields a JSON null, so its key stays in the object. A present but empty
// string is sent as text, not as null.
Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json(nullptr);
}

std::string str(const QString &value)
{
    return JsonText::toStd(value);
}

} // namespace

Json ChartRequest::toJson() const
{
    Json json = Json::object();
    json["birth_date"] = str(birthDate);
    json["birth_time"] = str(birthTime);
    json["birth_lon"] = birthLon;
    json["birth_lat"] = birthLat;
    json["timezone"] = timezone;
    if (tzId)
        json["tz_id"] = str(*tzId);
    json["xiu_method"] = str(xiuMethod);
    json["chart_type"] = str(chartType);
    json["coord_system"] = str(coordSystem);
    json["gender"] = textOrNull(gender);
    json["city"] = textOrNull(city);
    json["name"] = textOrNull(name);
    json["date_type"] = str(dateType);
    json["node_arrangement"] = str(nodeArrangement);
    json["node_calculation"] = str(nodeCalculation);
    json["apogee_calculation"] = str(apogeeCalculation);
    json["ziqi_calculation"] = str(ziqiCalculation);
    json["child_limit"] = childLimit;
    json["ming_gong_method"] = str(mingGongMethod);
    json["shen_gong_method"] = str(shenGongMethod);
    json["jieqi_method"] = str(jieqiMethod);
    json["day_night_method"] = str(dayNightMethod);
    json["time_type"] = str(timeType);
    json["dingxing_tolerance"] = dingxingTolerance;
    json["tongluo_tolerance"] = tongluoTolerance;
    json["dst_adjust"] = dstAdjust;
    json["distinguish_zi_hour"] = distinguishZiHour;
    return json;
}

Json LiunianRequest::toJson() const
{
    // Written out separately from ChartRequest::toJson, so an option that both requests share has
    // to be added in both functions.
    Json json = Json::object();
    json["birth_date"] = str(birthDate);
    json["birth_time"] = str(birthTime);
    json["birth_lon"] = birthLon;
    json["birth_lat"] = birthLat;
    json["timezone"] = timezone;
    // As in the natal request, this key is omitted when absent, unlike name, city and gender,
    // which become null.
    if (tzId)
        json["tz_id"] = str(*tzId);
    json["xiu_method"] = str(xiuMethod);
    json["chart_type"] = str(chartType);
    // The order departs from ChartRequest here: name precedes city, gender comes near the end, and
    // jieqi_method stands before child_limit.
    json["name"] = textOrNull(name);
    json["city"] = textOrNull(city);
    json["date_type"] = str(dateType);
    json["node_arrangement"] = str(nodeArrangement);
    json["node_calculation"] = str(nodeCalculation);
    json["apogee_calculation"] = str(apogeeCalculation);
    json["ziqi_calculation"] = str(ziqiCalculation);
    json["jieqi_method"] = str(jieqiMethod);
    json["child_limit"] = childLimit;
    json["ming_gong_method"] = str(mingGongMethod);
    json["shen_gong_method"] = str(shenGongMethod);
    json["day_night_method"] = str(dayNightMethod);
    json["time_type"] = str(timeType);
    json["dingxing_tolerance"] = dingxingTolerance;
    json["tongluo_tolerance"] = tongluoTolerance;
    json["liunian_year"] = liunianYear;
    json["liuyue"] = liuyue;
    json["liuri"] = liuri;
    json["liushi"] = str(liushi);
    json["gender"] = textOrNull(gender);
    json["dst_adjust"] = dstAdjust;
    json["distinguish_zi_hour"] = distinguishZiHour;
    return json;
}
