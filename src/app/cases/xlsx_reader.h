#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <stdexcept>

// Reads the cells of an XLSX workbook written by a spreadsheet program.
namespace XlsxReader {

// The bytes are no workbook that can be read: not a zip archive, a part missing or damaged,
// no sheet, an entry that would unpack to more than the limit, or a sheet of more cells than
// the limit.
class XlsxError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// No entry of a workbook is unpacked beyond this size, so a small crafted file cannot take
// the memory of the machine.
inline constexpr qint64 maxEntryBytes = 50 * 1024 * 1024;
// Nor does a sheet give more cells than this (padding cells included): a reference to a far
// column such as XFD in every row of a small file would otherwise ask for gigabytes. Far more
// than the cases of any archive (a hundred thousand cases of twenty columns).
inline constexpr qsizetype maxSheetCells = 2'000'000;

// The rows of the workbook's first sheet by the workbook's own order, each cell's value as
// text: shared and inline strings as written, numbers as the cell holds them, an empty or
// missing cell as "". Row 1 comes first (empty when the sheet skips it); later rows that the
// sheet leaves out are not given. Row 1 is the header: a later row holds no cell past its
// width. No rows at all: an empty list.
QList<QStringList> readFirstSheet(const QByteArray &bytes);

} // namespace XlsxReader
