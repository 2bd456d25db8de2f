/*
 * Writes rows of texts as CSV in UTF-8 and reads such bytes back. Reading decodes everything first
 * and then makes a single pass, gathering the current cell in runs and switching between a quoted
 * and an unquoted state. Irregular quoting is accepted and kept as text; only bytes that are not
 * UTF-8 make it throw. Each cell remembers whether it was quoted, so a caller can apply
 * numberText() to the unquoted ones alone.
 */
#include "cases/case_csv.h"

#include "utils/json.h"

#include <QStringDecoder>

#include <cmath>

namespace CaseCsv {

namespace {

bool needsQuotes(const QString &cell)
{
    for (const QChar c : cell) {
        // Blanks at either end need no quotes, since read() does not trim cells.
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

} // namespace

QByteArray write(const QList<QStringList> &rows)
{
    QString text;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r > 0)
            text += QStringLiteral("\r\n");
        const QStringList &row = rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += u',';
            const QString &cell = row[c];
            if (!needsQuotes(cell)) {
                text += cell;
                continue;
            }
            // A cell holding a"b is written as "a""b", which read() turns back into a"b.
            text += u'"';
            text += QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\""));
            text += u'"';
        }
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QList<Row> read(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // Only the one mark is dropped: a U+FEFF that starts the first cell is the cell's own text,
    // which the decoder would otherwise drop as a second mark.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy result, and the conversion to QString does the work. hasError()
    // therefore tells something only after this line.
    const QString text = decoder.decode(view);
    if (decoder.hasError())
        throw CsvError("文件不是 UTF-8 编码的 CSV 文本");

    QList<Row> rows;
    Row row;
    Cell cell;
    bool inQuotes = false;
    bool cellStarted = false; // the current row holds something, so a line end closes it
    const qsizetype size = text.size();
    const QChar *data = text.constData();

    // The cell is made anew after the move, so that neither old text nor a set quoted flag reaches
    // the next one.
    const auto endCell = [&] {
        row.append(std::move(cell));
        cell = Cell();
    };
    const auto endRow = [&] {
        endCell();
        rows.append(std::move(row));
        row = Row();
        cellStarted = false;
    };

    qsizetype i = 0;
    while (i < size) {
        const QChar c = data[i];
        if (inQuotes) {
            // Copy the run up to the next quote at once.
            qsizetype quote = i;
            while (quote < size && data[quote] != u'"')
                ++quote;
            cell.text.append(data + i, quote - i);
            // In "a""b" the first run is a, the doubled quote adds a single one and the state
            // stays quoted, so b joins the same cell.
            if (quote + 1 < size && data[quote + 1] == u'"') {
                cell.text += u'"';
                i = quote + 2;
            } else {
                // Also reached when no closing quote is left: quote then equals size, the rest of
                // the text has become the cell, and i ends up past size, which ends the loop.
                inQuotes = false;
                i = quote + 1;
            }
            continue;
        }
        if (c == u'"' && cell.text.isEmpty() && !cell.quoted) {
            inQuotes = true;
            cell.quoted = true;
            cellStarted = true;
            ++i;
        } else if (c == u',') {
            endCell();
            // A comma promises one more cell, so "a," at the end of the text still gives two
            // cells, the second one empty.
            cellStarted = true;
            ++i;
        } else if (c == u'\n') {
            // An empty line gives a row with one empty cell.
            endRow();
            ++i;
        } else if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n') {
            endRow();
            i += 2;
        } else {
            // An unquoted run; a stray quote inside it, or one after a closing quote, is kept.
            qsizetype stop = i + 1;
            // The search starts behind c, so at least one character is taken even if c is a lone
            // CR or a stray quote; otherwise the loop would not advance.
            while (stop < size && data[stop] != u',' && data[stop] != u'\n'
                   && !(data[stop] == u'\r' && stop + 1 < size && data[stop + 1] == u'\n'))
                ++stop;
            cell.text.append(data + i, stop - i);
            cellStarted = true;
            i = stop;
        }
    }
    if (cellStarted || inQuotes)
        endRow();
    return rows;
}

QString numberText(const QString &text)
{
    // The Qt conversions below skip blanks at the ends, so a cell that has them is returned first,
    // with its text intact.
    if (text.isEmpty() || text.at(0).isSpace() || text.back().isSpace())
        return text;
    bool ok = false;
    // Whole numbers are tried first, so "8" does not turn into "8.0"; "007" becomes "7". Digits
    // beyond the range of qlonglong fail here and are read as a real number below.
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return QString::number(whole);
    const double real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real))
        return text;
    return JsonText::realText(real);
}

} // namespace CaseCsv
