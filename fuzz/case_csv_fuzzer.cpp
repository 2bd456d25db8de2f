// The CSV import on any bytes: cases read or CsvError, never more. Rows the reader gives back
// must also survive the export's writer unchanged.

#include "fuzz_support.h"

#include "cases/case_csv.h"
#include "cases/case_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    const QByteArray input = Fuzz::bytes(data, size);
    try {
        (void)CaseExchange::readImportFile(QStringLiteral("cases.csv"), input);
    } catch (const CaseCsv::CsvError &) {
        return 0; // not UTF-8: the import says the file cannot be read
    }

    QList<QStringList> rows;
    for (const CaseCsv::Row &row : CaseCsv::read(input)) {
        QStringList texts;
        for (const CaseCsv::Cell &cell : row)
            texts.append(cell.text);
        rows.append(texts);
    }
    // A row of one empty cell at the end is written as nothing after the last line break,
    // which reads as no row: the format cannot tell the two apart.
    while (!rows.isEmpty() && rows.last() == QStringList{QString()})
        rows.removeLast();
    QList<QStringList> again;
    for (const CaseCsv::Row &row : CaseCsv::read(CaseCsv::write(rows))) {
        QStringList texts;
        for (const CaseCsv::Cell &cell : row)
            texts.append(cell.text);
        again.append(texts);
    }
    while (!again.isEmpty() && again.last() == QStringList{QString()})
        again.removeLast();
    if (again != rows) {
        std::fprintf(stderr, "rows changed across write and read\n");
        std::abort();
    }
    return 0;
}
