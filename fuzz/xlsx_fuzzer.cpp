// The XLSX import on any bytes: cases read or XlsxError, never more, and never more memory than
// the reader's limit per entry.

#include "fuzz_support.h"

#include "cases/case_exchange.h"
#include "cases/xlsx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    try {
        (void)CaseExchange::readImportFile(QStringLiteral("cases.xlsx"), Fuzz::bytes(data, size));
    } catch (const XlsxReader::XlsxError &) {
        // no workbook: the import says the file cannot be read
    }
    return 0;
}
