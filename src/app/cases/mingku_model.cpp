/*
 * Turns the JSON record of a public case into what a viewer shows (titles, a card line, detail
 * rows, the input for a chart) and defines the filter bar with the values its chips send. Reads of
 * a record go through field, which answers null for whatever is absent, so each function above it
 * picks its own fallback and an incomplete record still gives a result. Nothing here changes a
 * record; the only state is constants built on first use.
 */
#include "cases/mingku_model.h"

#include "chart/chart_reader.h"

namespace MingkuModel {

namespace {

// The result points into the record, or to a shared null when the record is no object or lacks the
// member, so it may be used only while the record lives.
const Json &field(const Json &record, const char *name)
{
    static const Json missing;
    if (!record.is_object())
        return missing;
    const auto found = record.find(name);
    return found == record.end() ? missing : *found;
}

// An absent member and a JSON null both give an empty text, which is what orDefault and the
// isEmpty tests take as missing.
QString text(const Json &record, const char *name)
{
    const Json &value = field(record, name);
    return value.is_null() ? QString() : JsonText::textOf(value);
}

double coordinate(const Json &record, const char *name)
{
    return ChartReader::asNumber(field(record, name), 0);
}

QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

QString titleWithout(const Json &record, const QString &missingId)
{
    const Json &anonymous = field(record, "is_anonymous");
    // Only true and the integer 1 count; a text "1" does not hide the name.
    if ((anonymous.is_boolean() && anonymous.get<bool>()) || (anonymous.is_number_integer() && anonymous.get<qint64>() == 1))
        return QStringLiteral("匿名命例");
    const QString name = text(record, "name").trimmed();
    if (!name.isEmpty())
        return name;
    const std::optional<qint64> id = idOf(record);
    return QStringLiteral("命例") + (id ? QString::number(*id) : missingId);
}

} // namespace

std::optional<qint64> idOf(const Json &record)
{
    const Json &id = field(record, "id");
    if (id.is_null())
        return std::nullopt;
    if (id.is_number_integer())
        return id.get<qint64>();
    if (id.is_string()) {
        bool ok = false;
        // " 12 " gives 12; "a12" or a number beyond 64 bits gives 0, so an unreadable id stays
        // distinct from an absent one.
        const qint64 parsed = JsonText::textOf(id).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QString displayTitle(const Json &record)
{
    return titleWithout(record, QStringLiteral("?"));
}

QString listTitle(const Json &record, int position)
{
    return titleWithout(record, QString::number(position + 1));
}

bool isFemale(const Json &record)
{
    const QString gender = text(record, "gender");
    // Whatever else the field holds, or its absence, counts as male in the card and the chart
    // input.
    return gender == QLatin1String("female") || gender == u"女";
}

QString cardLine(const Json &record)
{
    QStringList parts{isFemale(record) ? QStringLiteral("女") : QStringLiteral("男")};
    for (const char *name : {"origin", "occupation", "education", "solar_date", "solar_time", "location"}) {
        const QString value = text(record, name);
        if (!value.isEmpty())
            parts.append(value);
    }
    return parts.join(QStringLiteral(" · "));
}

CaseData buildCaseData(const Json &record)
{
    const double latitude = coordinate(record, "latitude");
    const double longitude = coordinate(record, "longitude");
    CaseData data = Json::object();
    data["name"] = JsonText::toStd(displayTitle(record));
    data["sex"] = isFemale(record) ? "female" : "male";
    // A date of 1990-05-06 and a time of 08:30 give "1990-05-06 08:30:00"; with both missing the
    // result is "2000-01-01 12:00:00". The seconds are always added, so solar_time must hold hours
    // and minutes.
    data["time"] = JsonText::toStd(orDefault(text(record, "solar_date"), QStringLiteral("2000-01-01")) + u' '
                                   + orDefault(text(record, "solar_time"), QStringLiteral("12:00"))
                                   + QStringLiteral(":00"));
    data["city"] = JsonText::toStd(text(record, "location"));
    data["latitude"] = latitude;
    data["longitude"] = longitude;
    data["timezone"] = 8;
    // Only both values at 0 count as no position: latitude 0 with longitude 100 is still raw.
    data["coordSource"] = latitude == 0 && longitude == 0 ? "beijing-fallback" : "raw";
    return data;
}

QList<DetailRow> detailRows(const Json &record)
{
    QList<DetailRow> rows;
    rows.append({QStringLiteral("姓名"), displayTitle(record)});
    QString source = text(record, "source");
    // A stated source wins; without one the case type decides, and a shared case without a
    // nickname reads "由【用户】上传".
    if (source.isEmpty()) {
        if (text(record, "case_type") == QLatin1String("admin"))
            source = QStringLiteral("岫云斋国学文化");
        else
            source = QStringLiteral("由【") + orDefault(text(record, "nickname"), QStringLiteral("用户"))
                     + QStringLiteral("】上传");
    }
    rows.append({QStringLiteral("案例来源"), source});
    rows.append({QStringLiteral("出生时间"), text(record, "solar_date") + u' ' + text(record, "solar_time")});
    const auto optional = [&](const QString &label, const char *name) {
        const QString value = text(record, name);
        if (!value.isEmpty())
            rows.append({label, value});
    };
    optional(QStringLiteral("八字"), "bazi");
    rows.append({QStringLiteral("出生地点"), text(record, "location")});
    optional(QStringLiteral("出身"), "origin");
    optional(QStringLiteral("学历"), "education");
    optional(QStringLiteral("职业"), "occupation");
    optional(QStringLiteral("职业详情"), "occupation_detail");
    optional(QStringLiteral("婚姻"), "marriage");
    optional(QStringLiteral("父母"), "parents");
    // Missing counts read as 0, so the children row is always complete, while the rows added
    // through optional vanish when empty.
    const auto count = [&](const char *name) { return orDefault(text(record, name), QStringLiteral("0")); };
    rows.append({QStringLiteral("子女"), QStringLiteral("男") + count("boys") + QStringLiteral(" 女") + count("girls")
                                             + QStringLiteral(" 流产") + count("miscarriages")});
    return rows;
}

QList<DetailRow> liunianRows(const Json &record)
{
    QList<DetailRow> rows;
    const Json &list = field(record, "liunian");
    if (!list.is_array())
        return rows;
    for (const Json &entry : list)
        rows.append({text(entry, "year") + QStringLiteral("年"), text(entry, "content")});
    return rows;
}

bool isAdmin(const std::optional<Json> &profile)
{
    if (!profile)
        return false;
    const Json &flag = field(*profile, "is_admin");
    return (flag.is_boolean() && flag.get<bool>()) || (flag.is_number_integer() && flag.get<qint64>() == 1);
}

const QList<FilterRow> &filterRows()
{
    // The members are given by position: the trailing true sets counts, which makes chipValue turn
    // "3+" into "3".
    static const QList<FilterRow> rows{
        {QString(), QStringLiteral("case_type"), {QStringLiteral("管理员"), QStringLiteral("用户分享")}},
        {QStringLiteral("出身"), QStringLiteral("origin"),
         {"贫困", "温饱", "小康", "小富", "巨富", "官宦", "未知"}},
        {QStringLiteral("学历"), QStringLiteral("education"),
         {"低学历", "极低学历", "专科学历", "本科学历", "重点本科", "顶级学历", "未知"}},
        {QStringLiteral("职业分类"), QStringLiteral("occupation_category"),
         {"自由职业", "个体和老板", "私企上班族", "国有企业", "事业单位", "其他"}},
        {QStringLiteral("婚姻"), QStringLiteral("marriage"),
         {"未婚", "一婚", "一婚离异", "二婚", "二婚离异", "三婚", "三婚离异", "多婚(未知次数)", "未知"}},
        {QStringLiteral("父母"), QStringLiteral("parents"),
         {"父母健在", "父在母亡", "母在父亡", "父母双亡", "父母离异", "未知"}},
        {QStringLiteral("男孩"), QStringLiteral("boys"), {"0", "1", "2", "3+"}, true},
        {QStringLiteral("女孩"), QStringLiteral("girls"), {"0", "1", "2", "3+"}, true},
        {QStringLiteral("流产"), QStringLiteral("miscarriages"), {"0", "1", "2", "3+"}, true},
    };
    return rows;
}

QString chipValue(const FilterRow &row, const QString &chip)
{
    // The comparison uses the label from filterRows, and any other chip gives user; a label
    // changed there must be changed here too.
    if (row.key == QLatin1String("case_type"))
        return chip == u"管理员" ? QStringLiteral("admin") : QStringLiteral("user");
    if (row.counts)
        return chip == u"3+" ? QStringLiteral("3") : chip;
    return chip;
}

} // namespace MingkuModel
