/*
 * Turns a chart's JSON map and the user's notes into a plain text record, a self-contained HTML
 * document, an export file name and the field map of a saved case. The public builders take the
 * birth map, then read the chart section by section through small helpers that yield empty text
 * for absent keys, so an incomplete chart drops rows or leaves blanks. Text and HTML share the
 * same readers for gender, solar and lunar dates, pillars, child limit and planets, which keeps
 * both outputs in agreement. No mutable state is kept: results are appended to a string the
 * builder owns, and the JSON references handed around stay valid only while the caller's chart
 * lives. Notes are used as passed, so trimming with plainNotes has to happen before a builder is
 * called.
 */
#include "panels/piduan_record.h"

#include "chart/chart_reader.h"
#include "chart/chart_words.h"
#include "panels/report_format.h"
#include "utils/whole_number.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace PiduanRecord {

// The ready-made lunar_display wins; an empty or non-string one falls through to lunar_date. A
// lunar_date that is not a string gives empty text, which the callers take as the sign to leave
// the row out.
QString lunarText(const Json &birth)
{
    const Json &display = ChartReader::member(birth, "lunar_display");
    if (display.is_string() && !display.get<std::string>().empty())
        return JsonText::textOf(display);
    const Json &date = ChartReader::member(birth, "lunar_date");
    return date.is_string() ? JsonText::textOf(date) : QString();
}

// Prefers location over city and gives empty text when neither is there, so callers test the
// result instead of the keys.
QString placeText(const Json &birth)
{
    return ChartReader::has(birth, "location") ? JsonText::textOf(birth["location"]) : (ChartReader::has(birth, "city") ? JsonText::textOf(birth["city"]) : QString());
}

namespace {

using ChartReader::has;
using JsonText::textOf;

// Ties the label shown in the outputs to the name used for finding the body in the chart. Both are
// UTF-8 literals and need QString::fromUtf8 before use.
struct Body
{
    const char *shortName;
    const char *fullName;
};

// The order here is the row order of the planet lists and the column order of the 化曜 table,
// whatever order the chart uses. Each short name must stay distinct, since the 化曜 maps are keyed
// by it.
constexpr std::array<Body, 11> bodies{{
    {"日", "太阳"}, {"月", "月亮"}, {"水", "水星"}, {"金", "金星"}, {"火", "火星"}, {"木", "木星"},
    {"土", "土星"}, {"计", "计都"}, {"罗", "罗睺"}, {"孛", "月孛"}, {"炁", "紫炁"},
}};

// Indexed by palace number minus one, so the order carries meaning: 1 is 命宫 and 12 is 相貌宫.
const std::array<const char *, 12> palaceNames{"命宫", "财帛宫", "兄弟宫", "田宅宫", "男女宫", "奴仆宫",
                                               "夫妻宫", "疾厄宫", "迁移宫", "官禄宫", "福德宫", "相貌宫"};

// Year, month, day, hour: the same order as the fixed column headings 年柱, 月柱, 日柱, 时柱 in the HTML,
// so the two must change together.
constexpr std::array<const char *, 4> pillarKeys{"nian", "yue", "ri", "shi"};

// A function-local static, so that functions returning a const reference can hand it out without
// the reference dangling.
const Json &emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

// Lets the callers treat a null chart as an empty map rather than test the pointer before each
// read.
const Json &chartMap(const Json *chart)
{
    return chart ? ChartReader::asMap(*chart) : emptyMap();
}

// Both sides go through exactPlanetKey, so the match is on its keys and not on the raw spelling.
// Empty text means the name is none of the eleven bodies, and callers use that to skip or to try
// another reading.
QString shortNameOfFull(const QString &fullName)
{
    const QString key = ChartWords::exactPlanetKey(fullName);
    for (const Body &body : bodies) {
        if (key == ChartWords::exactPlanetKey(QString::fromUtf8(body.fullName)))
            return QString::fromUtf8(body.shortName);
    }
    return {};
}

// Compares the raw text, without exactPlanetKey, so only the exact one-character labels pass.
bool isShortName(const QString &name)
{
    for (const Body &body : bodies) {
        if (name == QString::fromUtf8(body.shortName))
            return true;
    }
    return false;
}

// Works on the text form, so the number 3 and the string "3" both become 兄弟宫. Anything that is not
// an integer from 1 to 12, such as a palace name already spelled out or 13, is returned unchanged.
QString palaceText(const Json &gong)
{
    const QString text = textOf(gong);
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok && number >= 1 && number <= 12)
        return QString::fromUtf8(palaceNames[std::size_t(number - 1)]);
    return text;
}

// The degree sign is not part of the result; callers append it themselves, also after an empty
// value.
QString degreeText(const Json &entry, const char *key)
{
    return has(entry, key) ? VudezidReport::_fmtDeg(entry[key]) : QString();
}

// A list of state words becomes one text parted by spaces; a single value is taken as it is, and a
// missing status gives empty text.
QString statusText(const Json &entry)
{
    if (!has(entry, "status"))
        return {};
    const Json &status = entry["status"];
    if (status.is_array())
        return ChartReader::asTexts(status).join(QLatin1Char(' '));
    return textOf(status);
}

// Gives empty text for an absent key, so results can be joined without a check. It also guards the
// const operator[], which must not be used on a key the map lacks.
QString memberText(const Json &map, const char *key)
{
    return has(map, key) ? textOf(map[key]) : QString();
}

// The copied text, the document and the saved case read the gender here, so that one record
// never calls the same person 女 in one place and 乾造 in another. A word ChartWords does not
// know counts as male, as the saved case can hold only "male" or "female".
bool isFemale(const Json &birth)
{
    return ChartWords::gender(memberText(birth, "gender")) == ChartWords::Gender::female;
}

// Only these two words can come out, because isFemale counts an unknown gender as male. Callers
// therefore check that gender is present before showing the row.
QString genderText(const Json &birth)
{
    return isFemale(birth) ? QStringLiteral("女") : QStringLiteral("男");
}

// Date and time are joined even if one of them is empty, so callers test solar_date first. The
// true solar time is added only when it is a non-empty string.
QString solarText(const Json &birth)
{
    QString text = memberText(birth, "solar_date") + QLatin1Char(' ') + memberText(birth, "solar_time");
    const Json &trueSolar = ChartReader::member(birth, "true_solar_time");
    if (trueSolar.is_string() && !trueSolar.get<std::string>().empty())
        text += QStringLiteral("  真太阳时 ") + textOf(trueSolar);
    return text;
}

// Both lists hold one entry per pillar key, in that order, with empty text for a pillar the chart
// lacks, so an entry's position tells its column.
struct Pillars
{
    QStringList ganzhi;
    QStringList nayin;
    // Set by a single complete pillar, not by all four; it decides whether the pillars are shown
    // at all.
    bool anyFull = false;
    bool anyNayin = false;
};

Pillars pillarsOf(const Json &chart)
{
    const Json &bazi = ChartReader::map(chart, "bazi");
    Pillars pillars;
    for (const char *key : pillarKeys) {
        const Json &pillar = ChartReader::map(bazi, key);
        const QString ganzhi = memberText(pillar, "gan") + memberText(pillar, "zhi");
        const QString nayin = memberText(pillar, "nayin");
        // Stem and branch take one character each, so 甲子 has size 2 and counts as full, while a
        // lone 甲 has size 1 and does not.
        pillars.anyFull = pillars.anyFull || ganzhi.size() >= 2;
        pillars.anyNayin = pillars.anyNayin || !nayin.isEmpty();
        // Appended even when empty; skipping a missing month pillar would move the day pillar
        // under the 月柱 heading.
        pillars.ganzhi.append(ganzhi);
        pillars.nayin.append(nayin);
    }
    return pillars;
}

// The child limit's age (年 and 个月 parts) and its end date.
std::pair<QString, QString> childLimit(const Json &dongwei)
{
    // The separate year count is preferred. Without it the fractional chuxian_age is floored, so
    // 7.8 gives 7, and a value that yields no whole number counts as 0.
    Json years = 0;
    if (has(dongwei, "chuxian_age_years"))
        years = dongwei["chuxian_age_years"];
    else if (dongwei.contains("chuxian_age") && dongwei["chuxian_age"].is_number())
        years = WholeNumber::floored<qint64>(dongwei["chuxian_age"].get<double>()).value_or(0);
    const Json months = has(dongwei, "chuxian_age_months") ? dongwei["chuxian_age_months"] : Json(0);
    // Parts that are zero, negative or not numeric are left out: 5 years and 3 months read 5年3个月,
    // 5 and 0 read 5年, and 0 and 0 give empty text.
    QString age;
    if (years.is_number() && years.get<double>() > 0)
        age += textOf(years) + QStringLiteral("年");
    if (months.is_number() && months.get<double>() > 0)
        age += textOf(months) + QStringLiteral("个月");
    // The fallback reads chuxian_year without a check, so callers must have made sure that the key
    // exists; both do so before calling.
    const QString date = has(dongwei, "chuxian_date") ? textOf(dongwei["chuxian_date"])
                                                      : textOf(dongwei["chuxian_year"]);
    return {age, date};
}

// A number loses its fraction, so 3.9 reads as 3, and one without a whole-number result gives
// empty text. An age that is not a number is shown as its own text.
QString startAgeText(const Json &item)
{
    const Json &age = ChartReader::member(item, "start_age");
    if (!age.is_number())
        return textOf(age);
    const std::optional<qint64> whole = WholeNumber::truncated<qint64>(age.get<double>());
    return whole ? QString::number(*whole) : QString();
}

// A wrong item stops the whole build with an exception instead of yielding a row of blanks. Both
// builders go through this check, so they refuse the same charts.
const Json &dayunItem(const Json &item)
{
    if (!item.is_object())
        throw std::runtime_error("dayun list item is not a map");
    return item;
}

// The planets by name (maps only; a later item replaces an earlier one).
QHash<QString, const Json *> planetsByName(const Json &list)
{
    // The values point into the list itself, so the hash must not outlive it. Keys are made by
    // exactPlanetKey, and every lookup has to build its key the same way.
    QHash<QString, const Json *> byName;
    for (const Json &item : list) {
        if (item.is_object())
            byName.insert(ChartWords::exactPlanetKey(memberText(item, "name")), &item);
    }
    return byName;
}

void line(QString &out, const QString &text)
{
    out += text;
    out += QLatin1Char('\n');
}

} // namespace

// Each character is examined once, so the ampersands this function adds are not escaped again: a<b
// becomes a&lt;b. Running the result through it a second time would show the entity as text.
QString escapeHtml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '"': escaped += QStringLiteral("&quot;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Takes basic_info if it is a map, else basic; a value of another type is passed over. With a null
// chart or neither map it returns the shared empty map. Otherwise the reference points into the
// chart and lives only as long as that does.
const Json &birthBlock(const Json *chart)
{
    const Json &map = chartMap(chart);
    for (const char *key : {"basic_info", "basic"}) {
        const auto found = map.find(key);
        if (found != map.end() && found->is_object())
            return *found;
    }
    return emptyMap();
}

// Cuts white space at both ends only. Blank lines between paragraphs stay, and buildHtmlContent
// turns them into breaks.
QString plainNotes(const QString &notes)
{
    return notes.trimmed();
}

// A null chart still gives a complete record: headings, an empty basic section and the notes. The
// notes parameter hides the function of the same name, so the text goes in exactly as passed.
QString buildFullText(const Json *chart, const QString &plainNotes)
{
    const Json &birth = birthBlock(chart);
    QString out;
    line(out, QStringLiteral("【批断记录】"));
    line(out, QStringLiteral("===================="));
    line(out, {});
    line(out, QStringLiteral("【基本信息】"));
    // Depends on the key alone, so an empty name still prints its label here, whereas the HTML
    // table drops that row.
    if (birth.contains("name"))
        line(out, QStringLiteral("  姓名：") + textOf(birth["name"]));
    if (has(birth, "gender"))
        line(out, QStringLiteral("  性别：") + genderText(birth));
    if (has(birth, "solar_date"))
        line(out, QStringLiteral("  阳历：") + solarText(birth));
    if (const QString lunar = lunarText(birth); !lunar.isEmpty())
        line(out, QStringLiteral("  农历：") + lunar);
    if (const QString place = placeText(birth); !place.isEmpty())
        line(out, QStringLiteral("  地点：") + place);
    line(out, {});

    if (chart) {
        const Json &map = chartMap(chart);
        line(out, QStringLiteral("【四柱八字】"));
        const Pillars pillars = pillarsOf(map);
        // The nayin line sits inside this test, so it is not printed without the pillars it
        // belongs to.
        if (pillars.anyFull) {
            line(out, QStringLiteral("  ") + pillars.ganzhi.join(QStringLiteral("  ")));
            if (pillars.anyNayin)
                line(out, QStringLiteral("  ") + pillars.nayin.join(QStringLiteral("  ")));
        }
        const Json &dongwei = ChartReader::map(map, "dongwei");
        // Besides choosing whether the line appears, this check meets the precondition of
        // childLimit.
        if (has(dongwei, "chuxian_year")) {
            const auto [age, date] = childLimit(dongwei);
            line(out, QStringLiteral("  童限：") + age + QStringLiteral("  出限 ") + date);
        }
        const Json &dayun = ChartReader::map(map, "dayun");
        const Json &list = ChartReader::list(dayun, "list");
        if (!list.empty()) {
            line(out, QStringLiteral("  大运（") + memberText(dayun, "direction") + QStringLiteral("）："));
            for (const Json &raw : list) {
                const Json &item = dayunItem(raw);
                line(out, QStringLiteral("    ") + memberText(item, "year") + QStringLiteral("  ")
                              + startAgeText(item) + QStringLiteral("岁  ") + memberText(item, "ganzhi"));
            }
        }
        line(out, {});

        line(out, QStringLiteral("【命身宫度】"));
        const Json &liming = ChartReader::map(map, "liming");
        // Adds the label together with its value, so a missing ruler leaves no dangling label
        // behind the palace or degree.
        const auto suffix = [&](const char *key, const QString &label) {
            return has(liming, key) ? label + textOf(liming[key]) : QString();
        };
        if (has(liming, "ming_gong"))
            line(out, QStringLiteral("  命宫：") + textOf(liming["ming_gong"])
                          + suffix("ming_gong_zhu", QStringLiteral("  宫主：")));
        if (has(liming, "shen_gong"))
            line(out, QStringLiteral("  身宫：") + textOf(liming["shen_gong"])
                          + suffix("shen_gong_zhu", QStringLiteral("  宫主：")));
        if (has(liming, "ming_xiu"))
            line(out, QStringLiteral("  命度：") + textOf(liming["ming_xiu"]) + QLatin1Char(' ')
                          + memberText(liming, "ming_xiu_du") + QStringLiteral("°")
                          + suffix("ming_zhu", QStringLiteral("  度主：")));
        if (has(liming, "shen_xiu"))
            line(out, QStringLiteral("  身度：") + textOf(liming["shen_xiu"]) + QLatin1Char(' ')
                          + memberText(liming, "shen_xiu_du") + QStringLiteral("°")
                          + suffix("shen_zhu", QStringLiteral("  度主：")));
        line(out, {});

        line(out, QStringLiteral("【十一星曜宫位】"));
        const Json &planets = ChartReader::list(map, "planets");
        // The heading above is already written, so a chart without planets shows it with nothing
        // below.
        if (!planets.empty()) {
            const auto byName = planetsByName(planets);
            for (const Body &body : bodies) {
                const QString shortName = QString::fromUtf8(body.shortName);
                // A lookup that finds nothing returns a null pointer, which marks a body the chart
                // lacks. Such a body keeps its line with a dash, so whenever planets are listed
                // all eleven bodies appear.
                const Json *entry = byName.value(ChartWords::exactPlanetKey(QString::fromUtf8(body.fullName)));
                if (!entry) {
                    line(out, QStringLiteral("  ") + shortName + QStringLiteral("：-"));
                    continue;
                }
                // The brackets belong to the status, so a body without one gets no empty pair.
                const QString status = has(*entry, "status")
                                           ? QLatin1Char('[') + statusText(*entry) + QLatin1Char(']')
                                           : QString();
                line(out, QStringLiteral("  ") + shortName + QStringLiteral("：")
                              + palaceText(ChartReader::member(*entry, "gong")) + QLatin1Char(' ')
                              + degreeText(*entry, "gong_du") + QStringLiteral("°  ")
                              + memberText(*entry, "xiu") + QLatin1Char(' ')
                              + degreeText(*entry, "xiu_du") + QStringLiteral("°  ") + status);
            }
        }
    }
    line(out, {});
    line(out, QStringLiteral("【批断内容】"));
    line(out, QStringLiteral("--------------------"));
    line(out, plainNotes);
    line(out, QStringLiteral("===================="));
    line(out, QStringLiteral("由琼枢七政四余排盘系统生成"));
    return out;
}

namespace {

// Goes right after the charset tag and leaves the head open; buildHtmlContent closes it. The
// classes l, chart-img, box and footer are used by the markup below, so renaming one here means
// renaming it there.
const char *const htmlHead =
    "<title>批断记录</title><style>body{font-family:\"Microsoft YaHei\",\"SimSun\",sans-serif;"
    "font-size:11pt;color:#222;line-height:1.6;margin:30px 35px}h1{font-size:20pt;text-align:"
    "center;color:#1a1a2e;margin-bottom:15px;padding-bottom:0}h2{font-size:14pt;color:#1a1a2e;"
    "margin:18px 0 10px;border-left:3px solid #c0392b;padding-left:8px}table{width:100%;"
    "border-collapse:collapse;margin:8px 0 16px;font-size:10.5pt}table th{background:#1a1a2e;"
    "color:#fff;padding:6px 8px;text-align:center;font-weight:600}table td{padding:5px 8px;"
    "border:1px solid #ddd;vertical-align:top}td.l{background:#f7f7f7;font-weight:600;width:"
    "80px;color:#555;white-space:nowrap}tr:nth-child(even){background:#fafafa}.chart-img{"
    "text-align:center;margin:15px 0}.chart-img img{max-width:90%;max-height:400px;width:auto;"
    "height:auto;border:1px solid #bbb;border-radius:3px}.box{background:#fafafa;border:1px "
    "solid #e0e0e0;border-radius:3px;padding:12px 16px;margin:10px 0}.box p{margin:3px 0;"
    "font-size:10.5pt;line-height:1.7}.footer{text-align:center;color:#999;font-size:8pt;"
    "margin-top:25px;border-top:1px solid #eee;padding-top:12px}</style>";

// For fixed markup only: nothing is escaped. Chart text has to pass through escapeHtml before it
// is appended.
void put(QString &out, const char *piece)
{
    out += QString::fromUtf8(piece);
}

void putLine(QString &out, const char *piece)
{
    put(out, piece);
    out += QLatin1Char('\n');
}

// A label row; `value` is chart text, escaped here.
void labelRow(QString &out, const QString &label, const QString &value)
{
    out += QStringLiteral("<tr><td class=\"l\">") + label + QStringLiteral("</td><td>")
           + escapeHtml(value) + QStringLiteral("</td></tr>\n");
}

// Called for the basic table and again for the 四柱八字 table, so with a chart the same dates appear
// in both.
void solarAndLunarRows(QString &out, const Json &birth)
{
    if (has(birth, "solar_date"))
        labelRow(out, QStringLiteral("阳历"), solarText(birth));
    if (const QString lunar = lunarText(birth); !lunar.isEmpty())
        labelRow(out, QStringLiteral("农历"), lunar);
}

// Puts the opening markup before each text and leaves the last cell open. Callers start that
// markup with the closing tag of the previous cell and close the last one with the row.
QString cells(const QStringList &texts, const QString &open)
{
    QString out;
    for (const QString &text : texts)
        out += open + escapeHtml(text);
    return out;
}

void appendBaziHtml(QString &out, const Json &birth, const Json &chart)
{
    putLine(out, "<h2>四柱八字</h2><table>");
    const Json &jieqi = ChartReader::map(chart, "jieqi");
    // Name and date of one solar term, or empty text when the term has no name, even if it has a
    // date.
    const auto term = [&](const char *key) {
        const Json &part = ChartReader::map(jieqi, key);
        return has(part, "name") ? textOf(part["name"]) + QLatin1Char(' ') + memberText(part, "date")
                                 : QString();
    };
    if (!ChartReader::map(jieqi, "prev").empty() || !ChartReader::map(jieqi, "next").empty())
        labelRow(out, QStringLiteral("节气"), term("prev") + QStringLiteral("  ") + term("next"));
    solarAndLunarRows(out, birth);
    putLine(out, "</table>");

    const Pillars pillars = pillarsOf(chart);
    if (pillars.anyFull) {
        out += QStringLiteral("<p style=\"margin:6px 0 2px;font-size:10.5pt;color:#555;\">")
               + (isFemale(birth) ? QStringLiteral("坤造") : QStringLiteral("乾造")) + QStringLiteral("</p>\n");
        putLine(out, "<table border=\"1\" style=\"border-collapse:collapse;width:100%;margin:8px 0\">");
        putLine(out, "<tr><th style=\"padding:6px;text-align:center\">年柱</th><th style=\"padding:6px;"
                     "text-align:center\">月柱</th><th style=\"padding:6px;text-align:center\">日柱</th>"
                     "<th style=\"padding:6px;text-align:center\">时柱</th></tr>");
        const QString pillarCell = QStringLiteral(
            "<td style=\"text-align:center;font-size:13pt;font-weight:600;padding:8px\">");
        // The first cell has no predecessor to close, so mid(5) cuts the five characters of its
        // leading </td>. For 甲子 and 乙丑 the joined text opens with that tag; after the cut it
        // begins with the td of 甲子, and the row's end closes 乙丑.
        out += QStringLiteral("<tr>") + cells(pillars.ganzhi, QStringLiteral("</td>") + pillarCell).mid(5)
               + QStringLiteral("</td></tr>\n");
        if (pillars.anyNayin) {
            const QString nayinCell = QStringLiteral(
                "<td style=\"text-align:center;font-size:11pt;color:#8B7355;padding:6px\">");
            out += QStringLiteral("<tr>") + cells(pillars.nayin, QStringLiteral("</td>") + nayinCell).mid(5)
                   + QStringLiteral("</td></tr>\n");
        }
        putLine(out, "</table>");
    }

    const Json &bazi = ChartReader::map(chart, "bazi");
    // Tested apart from the pillars above, so the hidden stems can be shown even when no pillar is
    // complete. One pillar with canggan is enough for the table.
    bool anyHidden = false;
    for (const char *key : pillarKeys)
        anyHidden = anyHidden || has(ChartReader::map(bazi, key), "canggan");
    if (anyHidden) {
        putLine(out, "<h3 style=\"font-size:10pt;margin:4px 0;color:#555\">藏干</h3>");
        putLine(out, "<table border=\"1\" style=\"border-collapse:collapse;width:100%\"><tr><th style=\""
                     "padding:4px;text-align:center\">年柱</th><th style=\"padding:4px;text-align:center"
                     "\">月柱</th><th style=\"padding:4px;text-align:center\">日柱</th><th style=\""
                     "padding:4px;text-align:center\">时柱</th></tr><tr>");
        for (const char *key : pillarKeys) {
            const Json &pillar = ChartReader::map(bazi, key);
            // Read for every pillar, also for those without canggan, so that each keeps its cell
            // under the right heading.
            const Json &hidden = ChartReader::member(pillar, "canggan");
            const QString text = hidden.is_array() ? ChartReader::asTexts(hidden).join(QLatin1Char(' '))
                                                   : textOf(hidden);
            out += QStringLiteral("<td style=\"text-align:center;font-size:10pt;color:#666;padding:4px\">")
                   + escapeHtml(text) + QStringLiteral("</td>\n");
        }
        putLine(out, "</tr></table>");
    }

    const Json &dongwei = ChartReader::map(chart, "dongwei");
    if (has(dongwei, "chuxian_year")) {
        const auto [age, date] = childLimit(dongwei);
        putLine(out, "<h2>童限</h2>");
        out += QStringLiteral("<table><tr><td class=\"l\">童限</td><td>")
               + escapeHtml(age + QStringLiteral("  出限 ") + date) + QStringLiteral("</td></tr></table>\n");
    }

    const Json &dayun = ChartReader::map(chart, "dayun");
    const Json &list = ChartReader::list(dayun, "list");
    if (!list.empty()) {
        putLine(out, "<h2>大运</h2>");
        out += QStringLiteral("<p style=\"margin:4px 0;font-size:10.5pt;color:#555;\">方向: ")
               + escapeHtml(memberText(dayun, "direction")) + QStringLiteral("</p>\n");
        putLine(out, "<table border=\"1\" style=\"border-collapse:collapse;width:100%\"><tr><th style=\""
                     "padding:6px;text-align:center\">年份</th><th style=\"padding:6px;text-align:"
                     "center\">起运年龄</th><th style=\"padding:6px;text-align:center\">干支</th></tr>");
        for (const Json &raw : list) {
            const Json &item = dayunItem(raw);
            const QString cell = QStringLiteral("<td style=\"text-align:center;padding:5px\">");
            out += QStringLiteral("<tr>") + cell + escapeHtml(memberText(item, "year"))
                   + QStringLiteral("</td>") + cell + escapeHtml(startAgeText(item))
                   + QStringLiteral("岁</td>") + cell + escapeHtml(memberText(item, "ganzhi"))
                   + QStringLiteral("</td></tr>\n");
        }
        putLine(out, "</table>");
    }
}

void appendLimingHtml(QString &out, const Json &chart)
{
    const Json &liming = ChartReader::map(chart, "liming");
    putLine(out, "<h2>命身宫度</h2><table>");
    // Unlike its namesake in buildFullText, this one also drops the label when the key is there
    // but its text is empty.
    const auto suffix = [&](const char *key, const QString &label) {
        const QString text = memberText(liming, key);
        return text.isEmpty() ? QString() : label + text;
    };
    if (has(liming, "ming_gong"))
        labelRow(out, QStringLiteral("命宫"), textOf(liming["ming_gong"]) + suffix("ming_gong_zhu", QStringLiteral("  宫主: ")));
    if (has(liming, "shen_gong"))
        labelRow(out, QStringLiteral("身宫"), textOf(liming["shen_gong"]) + suffix("shen_gong_zhu", QStringLiteral("  宫主: ")));
    if (has(liming, "ming_xiu"))
        labelRow(out, QStringLiteral("命度"),
                 textOf(liming["ming_xiu"]) + QLatin1Char(' ') + memberText(liming, "ming_xiu_du")
                     + QStringLiteral("°") + suffix("ming_zhu", QStringLiteral("  度主: ")));
    if (has(liming, "shen_xiu"))
        labelRow(out, QStringLiteral("身度"),
                 textOf(liming["shen_xiu"]) + QLatin1Char(' ') + memberText(liming, "shen_xiu_du")
                     + QStringLiteral("°") + suffix("shen_zhu", QStringLiteral("  度主: ")));
    putLine(out, "</table>");
}

void appendPlanetHtml(QString &out, const Json &chart)
{
    // Without planets the whole section is left out, heading included, while the plain text keeps
    // its heading.
    const Json &planets = ChartReader::list(chart, {"planets", ChartReader::Alt::planets});
    if (planets.empty())
        return;
    const auto byName = planetsByName(planets);
    putLine(out, "<h2>十一星曜宫位</h2><table border=\"1\" style=\"border-collapse:collapse;width:100%\">");
    putLine(out, "<tr><th style=\"padding:6px;text-align:center\">星体</th><th style=\"padding:6px;"
                 "text-align:center\">宫位</th><th style=\"padding:6px;text-align:center\">宫度</th>"
                 "<th style=\"padding:6px;text-align:center\">宿度</th><th style=\"padding:6px;"
                 "text-align:center\">状态</th></tr>");
    // Starts by closing the cell before it, so the first cell of a row is opened by hand and the
    // last is closed together with the row.
    const QString cell = QStringLiteral("</td><td style=\"text-align:center;padding:4px\">");
    for (const Body &body : bodies) {
        out += QStringLiteral("<tr><td style=\"text-align:center;font-weight:600;padding:4px\">")
               + QString::fromUtf8(body.shortName);
        const Json *entry = byName.value(ChartWords::exactPlanetKey(QString::fromUtf8(body.fullName)));
        if (!entry) {
            // Repeated four times below, once for each column after the body's name; a change in
            // the number of columns has to be matched there.
            const QString empty = QStringLiteral("</td><td style=\"text-align:center;color:#999;padding:4px\">-");
            out += empty + empty + empty + empty + QStringLiteral("</td></tr>\n");
            continue;
        }
        out += cell + escapeHtml(palaceText(ChartReader::member(*entry, "gong"))) + cell
               + escapeHtml(degreeText(*entry, "gong_du")) + QStringLiteral("°") + cell
               + escapeHtml(memberText(*entry, "xiu") + QLatin1Char(' ') + degreeText(*entry, "xiu_du"))
               + QStringLiteral("°") + cell + escapeHtml(statusText(*entry)) + QStringLiteral("</td></tr>\n");
    }
    putLine(out, "</table>");
}

// One-character body name -> transformed-star name, from a map of star name -> body.
QHash<QString, QString> rowMap(const Json &map)
{
    // A value may be a full name or already a short one: 太阳 and 日 both end up under 日. Values
    // naming no known body are dropped, and when two stars name the same body the later one
    // visited replaces the earlier.
    QHash<QString, QString> row;
    for (const auto &[key, value] : map.items()) {
        const QString text = textOf(value);
        const QString fromFull = shortNameOfFull(text);
        const QString body = fromFull.isEmpty() ? text : fromFull;
        if (isShortName(body))
            row.insert(body, QString::fromStdString(key));
    }
    return row;
}

void appendHuayaoHtml(QString &out, const Json &chart)
{
    // Points at the shared empty map until a section is found, so the reads below need no null
    // check. The first of the two keys that holds a map is used, and the other is then ignored.
    const Json *shensha = &emptyMap();
    for (const char *key : {"shensha", "神煞"}) {
        const auto found = chart.find(key);
        if (found != chart.end() && found->is_object()) {
            shensha = &*found;
            break;
        }
    }
    const QHash<QString, QString> first = rowMap(ChartReader::map(*shensha, "shiyi_huayao"));
    const QHash<QString, QString> second = rowMap(ChartReader::map(*shensha, "qiongshu_huayao"));
    QHash<QString, QStringList> combined;
    // This map runs the other way round from the two above: the body is the key and the star names
    // are the value, either a list or a single text. Unknown bodies and empty single values are
    // skipped.
    for (const auto &[key, value] : ChartReader::map(*shensha, "huayao").items()) {
        const QString body = shortNameOfFull(QString::fromStdString(key));
        if (body.isEmpty())
            continue;
        QStringList names;
        if (value.is_array()) {
            names = ChartReader::asTexts(value);
        } else {
            const QString text = textOf(value);
            if (value.is_null() || text.isEmpty())
                continue;
            names = {text};
        }
        combined.insert(body, names);
    }
    // Holds the names from both rows regardless of body, so a star shown under 日 is also removed
    // from the list of 月. A name that rowMap replaced is not in here and can still appear in the
    // extra rows.
    const QStringList shown = first.values() + second.values();
    qsizetype rows = 0;
    // erase already returns the next position, so the iterator advances only when the entry is
    // kept; advancing in both cases would skip an entry.
    for (auto it = combined.begin(); it != combined.end();) {
        it->removeIf([&](const QString &name) { return shown.contains(name); });
        if (it->isEmpty()) {
            it = combined.erase(it);
            continue;
        }
        // The longest remaining list sets the number of extra rows: lists of 3 and 1 names need 3
        // rows, and none are added when nothing remains.
        rows = std::max(rows, it->size());
        ++it;
    }

    putLine(out, "<h2>化曜</h2><table border=\"1\" style=\"border-collapse:collapse;width:100%\">");
    // Writes one cell per body in the fixed order, which keeps all rows of this table aligned. The
    // callback's text goes in unescaped, so callbacks returning chart text escape it themselves.
    const auto row = [&](const QString &open, const QString &close,
                         const std::function<QString(const QString &)> &textFor) {
        out += QStringLiteral("<tr>");
        for (const Body &body : bodies)
            out += open + textFor(QString::fromUtf8(body.shortName)) + close;
        out += QStringLiteral("</tr>\n");
    };
    row(QStringLiteral("<th style=\"padding:4px;text-align:center;font-size:11pt\">"), QStringLiteral("</th>"),
        [](const QString &name) { return name; });
    const QString td = QStringLiteral("</td>");
    row(QStringLiteral("<td style=\"text-align:center;padding:4px;font-size:10pt;background:#f0f4ff\">"), td,
        [&](const QString &name) { return escapeHtml(first.value(name)); });
    row(QStringLiteral("<td style=\"text-align:center;padding:4px;font-size:10pt;background:#fff8e6\">"), td,
        [&](const QString &name) { return escapeHtml(second.value(name)); });
    for (qsizetype i = 0; i < rows; ++i) {
        // value(i) gives empty text past the end of a shorter list, so its column gets a blank
        // cell in the later rows instead of an out-of-range access.
        row(QStringLiteral("<td style=\"text-align:center;padding:3px;font-size:9pt;color:#888\">"), td,
            [&](const QString &name) { return escapeHtml(combined.value(name).value(i)); });
    }
    putLine(out, "</table>");
}

} // namespace

// The birth map comes in apart from the chart, so the basic table can be filled even when the
// chart is null; only the four chart sections depend on the chart. The notes are escaped here and
// must arrive as plain text.
QString buildHtmlContent(const Json &birth, const QString &plainNotes, const QByteArray &image,
                         const Json *chart, QDate exportDate)
{
    QString out;
    put(out, "<!DOCTYPE html><html><head><meta charset=\"utf-8\">");
    put(out, htmlHead);
    putLine(out, "</head><body>");
    putLine(out, "<h1>批断记录</h1>");
    putLine(out, "<div style=\"width:60%;height:2px;background:#1a1a2e;margin:0 auto 20px auto\"></div>");
    // The bytes are embedded as base64 and labelled as PNG, so the document needs no file beside
    // it and the caller must supply that format. An empty array leaves the picture out.
    if (!image.isEmpty()) {
        put(out, "<div class=\"chart-img\"><img src=\"data:image/png;base64,");
        out += QString::fromLatin1(image.toBase64());
        putLine(out, "\"/></div>");
    }

    putLine(out, "<h2>基本信息</h2><table>");
    if (const QString name = memberText(birth, "name"); !name.isEmpty())
        labelRow(out, QStringLiteral("姓名"), name);
    if (has(birth, "gender"))
        labelRow(out, QStringLiteral("性别"), genderText(birth));
    solarAndLunarRows(out, birth);
    if (const QString place = placeText(birth); !place.isEmpty())
        labelRow(out, QStringLiteral("地点"), place);
    // One coordinate is enough for the row; the other then stays blank.
    if (has(birth, "longitude") || has(birth, "latitude"))
        labelRow(out, QStringLiteral("经纬度"),
                 memberText(birth, "longitude") + QLatin1Char(' ') + memberText(birth, "latitude"));
    putLine(out, "</table>");

    if (chart) {
        const Json &map = chartMap(chart);
        appendBaziHtml(out, birth, map);
        appendLimingHtml(out, map);
        appendPlanetHtml(out, map);
        appendHuayaoHtml(out, map);
    }

    putLine(out, "<h2>批断内容</h2>");
    putLine(out, "<div class=\"box\">");
    // Each line becomes its own paragraph and a line of white space only becomes a break, so 甲, an
    // empty line and 乙 give paragraph, break, paragraph. Empty notes still split into one empty
    // piece and give a single break.
    for (const QString &piece : plainNotes.split(QLatin1Char('\n'))) {
        if (piece.trimmed().isEmpty())
            putLine(out, "<br/>");
        else
            out += QStringLiteral("<p>") + escapeHtml(piece) + QStringLiteral("</p>\n");
    }
    putLine(out, "</div>");
    out += QStringLiteral("<div class=\"footer\">由琼枢七政四余排盘系统生成  ")
           + exportDate.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("</div>\n");
    putLine(out, "</body></html>");
    return out;
}

// Only the name is cleaned; prefix and extension go in as passed, the extension without its dot. A
// birth map without a name key uses 未命名.
QString exportFileName(const QString &prefix, const Json &birth, const QString &extension)
{
    QString name = birth.contains("name") ? textOf(birth["name"]) : QStringLiteral("未命名");
    for (QChar &c : name) {
        // Control characters and those that Windows forbids in file names each become one
        // underscore, so a/b turns into a_b. The slash matters on every platform, as it would
        // otherwise split the name into directories.
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return prefix + name + QLatin1Char('.') + extension;
}

// Appends the seconds itself, so solar_time is expected as hours and minutes. Without a time noon
// is taken: 1990-01-01 becomes 1990-01-01 12:00:00.
QString caseTime(const Json &birth)
{
    const QString date = has(birth, "solar_date") ? textOf(birth["solar_date"]) : QString();
    const QString time = has(birth, "solar_time") ? textOf(birth["solar_time"]) : QStringLiteral("12:00");
    return date + QLatin1Char(' ') + time + QStringLiteral(":00");
}

Json chartTimezone(const Json *chart)
{
    const Json &map = chartMap(chart);
    // The block the record reads comes first. The second step matters when basic_info exists but
    // has no usable timezone, since birthBlock then never reaches basic.
    for (const Json *block : {&birthBlock(chart), &ChartReader::map(map, "basic")}) {
        const std::optional<double> offset =
            WholeNumber::inRange<qint64>(ChartReader::optionalNumber(*block, "timezone"));
        if (offset)
            return JsonText::integerWhenWhole(*offset);
    }
    // Used when neither block gives a number in range, and also for a null chart, whose blocks are
    // both empty.
    return 8;
}

// Builds a new record and leaves birth untouched. Name, time, timezone and notes are taken from
// the arguments, not read again from birth, so the caller can change them beforehand.
Json newCaseFields(const Json &birth, const QString &caseName, const QString &caseTime,
                   const Json &timezone, const QString &plainNotes)
{
    // Parses the text form, so 116.4 is read alike as a number or as a string with spaces around
    // it. The fallback covers only absent or unreadable values; a real 0 is kept.
    const auto decimal = [&](const char *key, double fallback) {
        bool ok = false;
        const double value = memberText(birth, key).trimmed().toDouble(&ok);
        return ok ? value : fallback;
    };
    Json record = Json::object();
    record["name"] = JsonText::toStd(caseName);
    record["sex"] = isFemale(birth) ? "female" : "male";
    record["time"] = JsonText::toStd(caseTime);
    record["country"] = "";
    record["city"] = JsonText::toStd(memberText(birth, "location"));
    record["district"] = "";
    record["latitude"] = decimal("latitude", 0);
    // 120 degrees east is the meridian of UTC+8, as 8 hours times 15 degrees make 120, so this
    // default agrees with the one in chartTimezone.
    record["longitude"] = decimal("longitude", 120);
    record["timezone"] = timezone;
    record["pingzhu"] = JsonText::toStd(plainNotes);
    // These three are strings containing an empty JSON object, not JSON objects; a reader has to
    // parse the text.
    record["astronomyMeta"] = "{}";
    record["astronomySnapshot"] = "{}";
    record["chartDomains"] = "{}";
    return record;
}

} // namespace PiduanRecord
