/*
 * Turns a stored case into the texts the panel shows, the map that opens it in the workspace and
 * the form sent to the cloud. The functions leave the record unchanged and read its values through
 * field(), which gives null for whatever is missing, so that each output can choose its own
 * fallback. buildCaseData() and cloudForm() treat the same fields differently: the first keeps a
 * fractional timezone, the second cuts it to whole hours. cloudForm() is also how
 * ArchiveService::saveDownloaded() decides that two copies are equal, so a change to it changes
 * which local cases become marked as synced.
 */
#include "cases/archives_model.h"

#include "cases/case_exchange.h"
#include "chart/chart_reader.h"
#include "utils/whole_number.h"

#include <QRegularExpression>

namespace ArchivesModel {

namespace {

const Json &field(const ArchiveRecord &record, const char *name)
{
    // The function returns a reference, so the null for a missing field has to outlive the call; a
    // local value would leave the reference dangling. Other results point into the record and are
    // valid only as long as it is.
    static const Json missing;
    if (!record.is_object())
        return missing;
    const auto found = record.find(name);
    return found == record.end() ? missing : *found;
}

QString text(const ArchiveRecord &record, const char *name)
{
    return JsonText::textOf(field(record, name));
}

// A stored number, or a text that reads as one; nothing otherwise.
std::optional<double> numberOf(const ArchiveRecord &record, const char *name)
{
    return ChartReader::asOptionalNumber(field(record, name));
}

QString nonEmptyJsonText(const ArchiveRecord &record, const char *name)
{
    // A value stored as a map instead of a text also gives "{}" here, whereas exportCsv() writes
    // such a value out as JSON text.
    const Json &value = field(record, name);
    if (value.is_string() && !value.get_ref<const std::string &>().empty())
        return JsonText::toQString(value.get<std::string>());
    return QStringLiteral("{}");
}

} // namespace

QString displayName(const ArchiveRecord &record)
{
    // The placeholder is for a missing or null name; a name stored as "" is shown empty.
    return field(record, "name").is_null() ? QStringLiteral("未命名") : text(record, "name");
}

QString sexLabel(const ArchiveRecord &record)
{
    const QString sex = text(record, "sex");
    if (sex == QLatin1String("female"))
        return QStringLiteral("女");
    if (sex == QLatin1String("male"))
        return QStringLiteral("男");
    return sex;
}

QString subtitle(const ArchiveRecord &record)
{
    return sexLabel(record) + QStringLiteral("  ") + text(record, "time") + QStringLiteral("  ")
           + text(record, "city");
}

bool isSynced(const ArchiveRecord &record)
{
    const Json &synced = field(record, "synced");
    // The type is tested first because get<bool>() throws on anything else: a stored 1 or "true"
    // counts as not synced.
    return synced.is_boolean() && synced.get<bool>();
}

std::vector<ArchiveRecord> filtered(const std::vector<ArchiveRecord> &all, const QString &query)
{
    if (query.isEmpty())
        return all;
    const QString wanted = query.toLower();
    std::vector<ArchiveRecord> shown;
    for (const ArchiveRecord &record : all) {
        if (text(record, "name").toLower().contains(wanted))
            shown.push_back(record);
    }
    return shown;
}

QList<std::pair<QString, QString>> detailRows(const ArchiveRecord &record)
{
    QList<std::pair<QString, QString>> rows;
    rows.append({QStringLiteral("姓名"), displayName(record)});
    rows.append({QStringLiteral("性别"), sexLabel(record)});
    rows.append({QStringLiteral("出生"), text(record, "time")});
    QString city = text(record, "city");
    // Without a city the row shows country and district, joined with nothing in between.
    if (city.isEmpty())
        city = text(record, "country") + text(record, "district");
    rows.append({QStringLiteral("城市"), city});
    // Imported cases hold their coordinates as text; only stored numbers are shown.
    const Json &latitude = field(record, "latitude");
    // A coordinate of exactly 0 is treated as not given and gets no row.
    if (latitude.is_number() && latitude.get<double>() != 0)
        rows.append({QStringLiteral("纬度"), QString::number(latitude.get<double>(), 'f', 4)});
    const Json &longitude = field(record, "longitude");
    if (longitude.is_number() && longitude.get<double>() != 0)
        rows.append({QStringLiteral("经度"), QString::number(longitude.get<double>(), 'f', 4)});
    if (record.is_object() && record.contains("timezone"))
        rows.append({QStringLiteral("时区"), QStringLiteral("UTC+") + text(record, "timezone")});
    rows.append({QStringLiteral("同步状态"), isSynced(record) ? QStringLiteral("已同步") : QStringLiteral("仅本地")});
    const QString createdAt = text(record, "createdAt");
    // A time in the form yyyy-MM-ddTHH:mm:ss has 19 characters, so the cut drops the milliseconds
    // that ArchiveService::now() adds. A shorter text is shown whole.
    if (!createdAt.isEmpty())
        rows.append({QStringLiteral("创建时间"), createdAt.left(19)});
    return rows;
}

CaseData buildCaseData(const ArchiveRecord &record)
{
    static const QRegularExpression endsInMinutesAndSeconds(QStringLiteral(":\\d{2}:\\d{2}$"));
    QString time = text(record, "time");
    // Adds the seconds where they are missing: "08:30" does not match and becomes "08:30:00",
    // "08:30:15" matches and stays. A text without a colon holds no time of day and is left alone.
    if (time.contains(u':') && !endsInMinutesAndSeconds.match(time).hasMatch())
        time += QStringLiteral(":00");
    // An empty text has no colon, so it passes the step above unchanged and gets the fixed default
    // here.
    if (time.isEmpty())
        time = QStringLiteral("2000-01-01 12:00:00");

    // Coordinates stored as text are read as numbers here, unlike in detailRows(); what cannot be
    // read becomes 0.
    const double latitude = numberOf(record, "latitude").value_or(0);
    const double longitude = numberOf(record, "longitude").value_or(0);
    // The offset keeps its fraction: a half-hour zone cut to a whole hour would move the birth
    // by 30 minutes.
    double timezone = WholeNumber::inRange<qint64>(numberOf(record, "timezone")).value_or(8);
    // A negative offset is kept only for a western longitude: -5 at longitude -74 stays, -5 at 116
    // becomes 8. A missing longitude is 0 by now, so it falls under the same rule as an eastern
    // one.
    if (timezone < 0 && longitude >= 0)
        timezone = 8;

    const QString sex = text(record, "sex");
    CaseData data = Json::object();
    data["name"] = JsonText::toStd(text(record, "name"));
    // Every value other than these two, an empty one included, becomes "male".
    data["sex"] = sex == u"女" || sex == QLatin1String("female") ? "female" : "male";
    data["time"] = JsonText::toStd(time);
    data["city"] = JsonText::toStd(text(record, "city"));
    data["latitude"] = latitude;
    data["longitude"] = longitude;
    data["timezone"] = JsonText::integerWhenWhole(timezone);
    data["pingzhu"] = JsonText::toStd(text(record, "pingzhu"));
    // Both have to be 0 for the fallback mark; a place on the equator with a longitude of its own
    // is still "raw".
    data["coordSource"] = latitude == 0 && longitude == 0 ? "beijing-fallback" : "raw";
    return data;
}

Json cloudForm(const ArchiveRecord &record)
{
    // Only the fields listed here can make two copies differ. "_id", createdAt, updatedAt and
    // synced are left out, as they belong to the local record and would keep a local case from
    // ever equalling its cloud copy.
    Json form = Json::object();
    for (const char *name : {"name", "sex", "time", "country", "city", "district"})
        form[name] = JsonText::toStd(text(record, name));
    // Read as numbers, so a latitude stored as the text "39.90" equals a stored 39.9, and a
    // missing one equals 0.
    form["latitude"] = numberOf(record, "latitude").value_or(0.0);
    form["longitude"] = numberOf(record, "longitude").value_or(0.0);
    // The cloud archive takes the offset in whole hours: a half-hour zone cannot travel there.
    form["timezone"] = CaseExchange::truncatedNumber(field(record, "timezone")).value_or(8);
    form["pingzhu"] = JsonText::toStd(text(record, "pingzhu"));
    for (const char *name : {"astronomyMeta", "astronomySnapshot", "chartDomains"})
        form[name] = JsonText::toStd(nonEmptyJsonText(record, name));
    return form;
}

QString downloadMessage(int saved, int synced, int cloudCount)
{
    return QStringLiteral("已下载 %1 条新案例，同步 %2 条已有（共 %3 条云端）").arg(saved).arg(synced).arg(cloudCount);
}

} // namespace ArchivesModel
