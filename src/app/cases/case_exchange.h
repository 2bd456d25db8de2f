#pragma once

#include "cases/archive_service.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The case file of the archives: CSV out, CSV or XLSX in.
namespace CaseExchange {

// The marker in the first column of every exported case row.
inline constexpr const char *schemaMarker = "vudezid-archive-v1";

// The 14 columns of the export, in order.
const QStringList &exportColumns();

// The header and one row per case, in the order given, as CSV bytes.
QByteArray exportCsv(const std::vector<ArchiveRecord> &records);

// The cases a file holds: one map per row below the header that has a non-empty name, keyed
// by the header's texts, with the time zone repaired and stored as a number. A file whose
// name ends in .csv (in any case) is read as CSV, any other as an XLSX workbook. Nothing when
// the file (or the workbook's first sheet) has no rows at all. Rows left out for want of a name,
// blank ones aside, are counted into `unnamed` when given. Throws CaseCsv::CsvError or
// XlsxReader::XlsxError when the file cannot be read.
std::optional<std::vector<ArchiveRecord>> readImportFile(const QString &fileName, const QByteArray &bytes,
                                                         int *unnamed = nullptr);

// A stored number, or a text that reads as one, cut towards zero; nothing otherwise.
std::optional<qint64> truncatedNumber(const Json &value);

// The offset an imported case gets: the value as a number, fraction kept (India's 5.5), an
// integer when whole; 8 when it is none; 8 too when the longitude is 0, or east while the
// offset is west.
Json repairedTimezone(const Json &timezone, double longitude);

// How an import ended.
struct ImportOutcome
{
    enum class Kind {
        emptyFile,     // no rows at all: nothing to say
        noValidCases,  // no row with a name
        allDuplicates, // every case is already in the store
        imported,
    };
    Kind kind = Kind::emptyFile;
    int imported = 0;
    int skipped = 0; // already in the store
    int unnamed = 0; // rows without a name

    // The message the user is shown, naming what was skipped and why; empty for an empty file.
    QString message() const;

private:
    QString skippedText() const;
};

// Reads the file, checks every case against the store before saving any (two equal rows of
// one file are both new), then saves the new ones in file order, in slices of one transaction
// each. `progress` hears (saved, to save) after each slice but the last. Failures of reading or
// saving reach the caller; slices saved before a failure stay.
QCoro::Task<ImportOutcome> importFile(std::shared_ptr<ArchiveService> service, QString fileName,
                                      QByteArray bytes, std::function<void(int, int)> progress = {});

} // namespace CaseExchange
