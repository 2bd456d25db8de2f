#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// The comma-separated text that cases are exchanged in.
namespace CaseCsv {

// The file's bytes cannot be read as CSV text.
class CsvError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Cell
{
    QString text;
    bool quoted = false; // the cell stood in double quotes, so it is text whatever it holds
};
using Row = QList<Cell>;

// UTF-8 with a byte-order mark, CR LF between rows and none after the last. A cell holding a
// comma, a double quote, a CR or an LF is quoted, with its double quotes doubled.
QByteArray write(const QList<QStringList> &rows);

// Reads UTF-8 bytes (a leading byte-order mark is dropped); throws CsvError when they are not
// UTF-8. Rows end at LF or CR LF, quoted cells may hold both, a doubled quote inside quotes is
// one quote. A line end after the last row starts no further row.
QList<Row> read(const QByteArray &bytes);

// The number an unquoted cell holds, in its text form (8.0 stays 8.0, 39.90 becomes 39.9,
// 8 stays 8); the cell's text unchanged when it holds no number.
QString numberText(const QString &text);

} // namespace CaseCsv
