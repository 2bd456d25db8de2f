#pragma once

// Where the notes exports are written: a folder of the program's in the user's Documents.

#include <QByteArray>
#include <QString>

class StarChartWidget;

namespace NotesExport {

inline constexpr const char *folderName = "琼枢手记";

// The export folder, created (owner-only) with its parents when missing. Throws when it
// cannot be made.
QString exportFolder();

// Writes `bytes` under `fileName` in the export folder (a name too long for the file system cut
// short, its extension kept), replacing an earlier file of that name only once the new one is
// complete (a failed write leaves the old file as it was). Gives the path; throws with the
// reason on any failure.
QString writeExport(const QByteArray &bytes, const QString &fileName);

// The chart as PNG, drawn from the chart itself at `pixelRatio` (never a capture of the
// zoomed view). Empty when encoding gives nothing.
QByteArray chartPng(const StarChartWidget &chart, double pixelRatio);

} // namespace NotesExport
