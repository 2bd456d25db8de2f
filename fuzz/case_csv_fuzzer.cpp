// The CSV import on any bytes: cases read or CsvError, never more. Rows the reader gives back
// must also survive the export's writer unchanged.

#include "fuzz_support.h"

#include "cases/case_csv.h"
#include "cases/case_exchange.h"

namespace {

// The cells' texts. A row of one empty cell at the end is left out: the writer puts nothing
// after the last line break for it, which reads as no row, so the format cannot tell the two
// apart.
QList<QStringList> textsOf(const QList<CaseCsv::Row> &rows)
{
    QList<QStringList> texts;
    for (const CaseCsv::Row &row : rows) {
        QStringList cells;
        for (const CaseCsv::Cell &cell : row)
            cells.append(cell.text);
        texts.append(cells);
    }
    while (!texts.isEmpty() && texts.last() == QStringList{QString()})
        texts.removeLast();
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    const QByteArray input = Fuzz::bytes(data, size);
    try {
        (void)CaseExchange::readImportFile(QStringLiteral("cases.csv"), input);
    } catch (const CaseCsv::CsvError &) {
        return 0; // not UTF-8: the import says the file cannot be read
    }

    const QList<QStringList> rows = textsOf(CaseCsv::read(input));
    if (textsOf(CaseCsv::read(CaseCsv::write(rows))) != rows) {
        std::fprintf(stderr, "rows changed across write and read\n");
        std::abort();
    }
    return 0;
}
