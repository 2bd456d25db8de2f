#pragma once

// What the summary tab shows, as a list of headings, cards, a planet table and a palace grid, before any widget is made.

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace VudezidReport {

struct ReportRow
{
    QString label;
    QString value;

    bool operator==(const ReportRow &other) const = default;
};

// The five cells of one planet row, ready to show.
struct PlanetRow
{
    QString name;
    QString lon;
    QString gong;
    QString xiu;
    QString status;

    bool operator==(const PlanetRow &other) const = default;
};

// The five lines of one palace cell, ready to show.
struct PalaceCell
{
    QString title;   // 1. 命宫（午宫）
    QString ruler;   // 宫主 日
    QString stars;   // 宫内星：...
    QString stage;   // 十二长生：...
    QString shensha; // 神煞：...

    bool operator==(const PalaceCell &other) const = default;
};

struct SummaryItem
{
    enum class Kind {
        sectionTitle, // bold title after a short bar
        subTitle,     // smaller bold title
        kvCard,       // (label, value) rows; rows with an empty value are already left out
        chipRows,     // the same in smaller type; rows with an empty label are left out
        limingBlock,  // four monospace lines
        planetTable,  // header 星曜 黄经 宫位 宿度 状态 and one row per planet
        palaceGrid,   // two columns of palace cells
    };

    Kind kind = Kind::sectionTitle;
    QString title;             // sectionTitle, subTitle
    QList<ReportRow> rows;     // kvCard, chipRows
    QStringList lines;         // limingBlock
    QList<PlanetRow> planets;  // planetTable
    QList<PalaceCell> palaces; // palaceGrid

    bool operator==(const SummaryItem &other) const = default;
};

// The eight natal sections of `chart` and, when `liunian` (the merged flow-year map) is given,
// the flow-year header and its eight sections. `birth` is the workspace's birth map. Reads the
// maps only; the result holds every text the cards show.
QList<SummaryItem> buildSummaryReport(const Json &chart, const Json *liunian, const Json &birth);

} // namespace VudezidReport
