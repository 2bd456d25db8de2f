#pragma once

#include "cases/archive_service.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What the public case library shows of a public case and how it opens one; no widgets here.
namespace MingkuModel {

inline constexpr int pageSize = 50;
// Cases a viewer without an account may look at.
inline constexpr int freeViews = 3;
inline constexpr const char *viewedIdsKey = "qs_anon_viewed_cases";

// The record's id: an integer, or a text holding one (0 when it does not parse); nothing when
// the record has none.
std::optional<qint64> idOf(const Json &record);

// "匿名命例" for an anonymous case, else the trimmed name, else "命例" and the id (or "?").
QString displayTitle(const Json &record);
// As displayTitle, but a case without an id is numbered by its place in the list from 1.
QString listTitle(const Json &record, int position);
bool isFemale(const Json &record);
// The non-empty facts of the card, joined by " · ".
QString cardLine(const Json &record);
// The map that opens the public case in the workspace.
CaseData buildCaseData(const Json &record);

struct DetailRow
{
    QString label;
    QString value;
};
// The rows of the detail view, the flow-year rows apart.
QList<DetailRow> detailRows(const Json &record);
// (year + "年", content) for each flow-year entry.
QList<DetailRow> liunianRows(const Json &record);

// The administrator test of the library: is_admin true or the integer 1.
bool isAdmin(const std::optional<Json> &profile);

// One row of the filter bar: its label, the query key and its chips (without "全部").
struct FilterRow
{
    QString label;
    QString key;
    QStringList chips;
    bool counts = false; // chips "0" to "3+" sent as integers
};
const QList<FilterRow> &filterRows(); // the case-type row first, always shown

// The single filter in force: a query key and the value sent.
struct Filter
{
    QString key;
    QString value;
    bool operator==(const Filter &) const = default;
};
// The value a chip sends: its label, or for a count chip the integer ("3+" → "3").
QString chipValue(const FilterRow &row, const QString &chip);

} // namespace MingkuModel
