#pragma once

// The texts the judgement-notes panel makes from the chart and the notes: the clipboard record, the notes document and the export file names.

#include "utils/json.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace PiduanRecord {

// The birth data of a chart: basic_info when it is a map, else basic when it is a map, else an
// empty map; empty without a chart.
const Json &birthBlock(const Json *chart);

// lunar_display when it is a non-empty text, else lunar_date when it is a text; else empty.
QString lunarText(const Json &birth);
// location when present, else city, as text.
QString placeText(const Json &birth);

// The notes without white space at either end.
QString plainNotes(const QString &notes);

// The plain-text record of the chart and the notes that 复制 puts on the clipboard; every line
// ends with a line feed. Throws when a block it walks holds an item of another kind.
QString buildFullText(const Json *chart, const QString &plainNotes);

// The notes document (UTF-8 HTML). Every text of the chart and of the notes is escaped;
// `image` is the PNG embedded at the top, none when empty.
QString buildHtmlContent(const Json &birth, const QString &plainNotes, const QByteArray &image,
                         const Json *chart, QDate exportDate);

// prefix + the chart's name (未命名 when it has none) + "." + extension, every character a file
// name cannot hold, path separators and control characters included, replaced by "_".
QString exportFileName(const QString &prefix, const Json &birth, const QString &extension);

// The fields of a new case made from the chart's birth data and the notes, in their order.
Json newCaseFields(const Json &birth, const QString &caseName, const QString &caseTime,
                   const Json &timezone, const QString &plainNotes);

// The case time of the birth data: solar_date, a blank, solar_time (12:00 when missing), ":00".
QString caseTime(const Json &birth);

// The chart's own time-zone offset: timezone of the birth data, else of basic, else 8.
Json chartTimezone(const Json *chart);

QString escapeHtml(const QString &text);

} // namespace PiduanRecord
