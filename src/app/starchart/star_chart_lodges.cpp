/*
 * Reads a chart's JSON lodge table into typed rows and looks up a lodge's planet in a fixed table
 * of 28 names; the two functions share no state.
 */
#include "starchart/star_chart_lodges.h"

#include "chart/chart_reader.h"

#include <QHash>

namespace CR = ChartReader;

namespace StarChartLodges {

QList<Row> rows(const Json &table)
{
    QList<Row> result;
    for (const Json &row : CR::asList(table)) {
        // Must come before row[0], which needs at least one element.
        if (!row.is_array() || row.empty())
            continue;
        const std::optional<double> start = CR::asOptionalNumber(row[0]);
        if (!start)
            continue;
        // A row without a name is kept: [12.5] gives start 12.5 and an empty name. Nothing sorts
        // here, so the table's order carries through.
        result.append({*start, row.size() > 1 ? CR::asText(row[1]) : QString()});
    }
    return result;
}

QString planetOf(const QString &lodge)
{
    // Inverted once, on the first call, from planet → four lodges to lodge → planet; read-only
    // afterwards.
    static const QHash<QString, QString> table = [] {
        const struct
        {
            const char *planet;
            const char *lodges[4];
        } groups[] = {
            {"日", {"房", "虚", "昴", "星"}}, {"月", {"心", "危", "毕", "张"}},
            {"木", {"角", "斗", "奎", "井"}}, {"火", {"尾", "室", "觜", "翼"}},
            {"土", {"氐", "女", "胃", "柳"}}, {"金", {"亢", "牛", "娄", "鬼"}},
            {"水", {"箕", "壁", "参", "轸"}},
        };
        QHash<QString, QString> map;
        for (const auto &group : groups) {
            for (const char *name : group.lodges)
                map.insert(QString::fromUtf8(name), QString::fromUtf8(group.planet));
        }
        return map;
    }();
    // Matches the whole string, so a lodge name with anything added misses.
    return table.value(lodge);
}

} // namespace StarChartLodges
