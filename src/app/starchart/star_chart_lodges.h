#pragma once

// The lodge table as the star chart reads it, and the colour planet of each lodge.

#include "utils/json.h"

#include <QList>
#include <QString>

namespace StarChartLodges {

struct Row
{
    double start = 0; // ecliptic longitude, degrees
    QString name;

    bool operator==(const Row &) const = default;
};

// The rows of a lodge table in ring order. A row that is no list or has no start longitude is
// left out: it names no place on the ring.
QList<Row> rows(const Json &table);

// The planet whose colour fills a lodge (房 虚 昴 星 → 日, …); empty for an unknown lodge.
QString planetOf(const QString &lodge);

} // namespace StarChartLodges
