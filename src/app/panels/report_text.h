#pragma once

// The full chart as one plain text for the clipboard: fixed sections, labels and rule lines.

#include "utils/json.h"

#include <QString>

namespace VudezidReport {

// The natal sections of `chart` and, when `liunian` (the merged flow-year map) is given, the
// flow-year sections, between a fixed head and foot. Lines are joined by line feeds, with none
// after the last. `birth` is the workspace's birth map (birthTime, lon, lat, tz). The dongwei
// section always reads `chart`, also when the merged map carries a block of its own.
QString buildPlainTextReport(const Json &chart, const Json *liunian, const Json &birth);

} // namespace VudezidReport
