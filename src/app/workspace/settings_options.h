#pragma once

// The chart options of the settings page: their labels, value codes and display texts, and how a pick changes the options.

#include <QList>
#include <QString>

#include <utility>

struct ChartOptions;

namespace SettingsOptions {

using Items = QList<std::pair<QString, QString>>; // code → display text, in list order

// One drop-down row of the page.
struct Row
{
    QString label;
    QString key; // the option's settings key; "xingju" for 星距, which has no option of its own
    Items items;
};

// The theme keys with their labels, in list order.
const Items &themeItems();

// The drop-down rows from 星距 to 星盘朝向, in page order. The lodge-method row's label and
// items depend on the options: lodgeRow() gives them.
const QList<Row> &rows();

// 童限基数: the number as text.
const Row &childLimitRow();

// "chidao" when the lodge method is measured along the equator, else "huangdao".
QString xingju(const ChartOptions &options);

// 黄道盘制 or 赤道盘制 with the matching list, as 星距 now shows.
Row lodgeRow(const ChartOptions &options);

// The code the row shows selected; empty when the row is disabled and shows nothing.
QString selectedCode(const ChartOptions &options, const QString &key);

// The badge rows are disabled for a 七政凌犯盘 chart.
bool isEnabled(const ChartOptions &options, const QString &key);

// What a pick does to the options. Returns true when it needs the flow-year mode left (a
// 七政凌犯盘 chart has no flow year).
bool applyPick(ChartOptions &options, const QString &key, const QString &code);

} // namespace SettingsOptions
