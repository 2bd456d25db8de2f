/*
 * Exports cases as CSV and imports them from CSV or a spreadsheet. Either kind of import file is
 * first brought to plain rows of text, from which casesOf() builds one record per named row, using
 * the first row as field names. importFile() then asks the service which of them exist already and
 * saves the others in slices. The count of unnamed rows travels by pointer from ImportOutcome
 * through readImportFile() to casesOf(), and message() reports it together with the duplicates.
 */
#include "cases/case_exchange.h"

#include "cases/case_csv.h"
#include "cases/xlsx_reader.h"
#include "chart/chart_reader.h"
#include "utils/whole_number.h"

#include <QCoroTimer>

#include <algorithm>

#include <chrono>

namespace CaseExchange {

namespace {

QString storedText(const ArchiveRecord &record, const char *field, const QString &missing = {})
{
    // The fallback is only for a field that is absent; one stored as null goes through textOf()
    // like any other value.
    const auto found = record.find(field);
    return found == record.end() ? missing : JsonText::textOf(*found);
}

// Text columns keep their text; these hold numbers, and an unquoted number is read as one.
bool isNumericColumn(const QString &column)
{
    return column == QLatin1String("latitude") || column == QLatin1String("longitude")
           || column == QLatin1String("timezone");
}

bool isBlank(const QStringList &row)
{
    // A row without any cells counts as blank too, since all_of is true for an empty range.
    return std::all_of(row.begin(), row.end(), [](const QString &cell) { return cell.trimmed().isEmpty(); });
}

std::vector<ArchiveRecord> casesOf(const QList<QStringList> &rows, int *unnamed)
{
    std::vector<ArchiveRecord> cases;
    if (rows.isEmpty())
        return cases;
    // The column titles become field names exactly as written, unknown ones included. If a title
    // occurs twice, the later column overwrites the earlier.
    std::vector<std::string> header;
    header.reserve(std::size_t(rows.first().size()));
    for (const QString &cell : rows.first())
        header.push_back(JsonText::toStd(cell));
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        ArchiveRecord record = Json::object();
        // Cells beyond the header have no field name and are dropped; a row shorter than the
        // header leaves its last fields absent.
        const qsizetype columns = std::min<qsizetype>(row.size(), qsizetype(header.size()));
        for (qsizetype c = 0; c < columns; ++c)
            record[header[std::size_t(c)]] = JsonText::toStd(row[c]);
        const auto name = record.find("name");
        if (name == record.end() || !name->is_string() || name->get_ref<const std::string &>().empty()) {
            // Rows with nothing in them, such as blank lines at the end of a file, are passed over
            // without being counted. A null pointer turns the counting off.
            if (unnamed && !isBlank(row))
                ++*unnamed;
            continue;
        }
        // The test with contains() comes first because indexing a record that lacks the field
        // would add it as null.
        const double longitude = ChartReader::asNumber(record.contains("longitude") ? record["longitude"] : Json(), 0);
        // Sets the field even if the file has no such column: without a longitude the value above
        // is 0, for which repairedTimezone() gives 8.
        record["timezone"] = repairedTimezone(record.contains("timezone") ? record["timezone"] : Json(), longitude);
        cases.push_back(std::move(record));
    }
    return cases;
}

QList<QStringList> csvRows(const QByteArray &bytes)
{
    const QList<CaseCsv::Row> parsed = CaseCsv::read(bytes);
    QList<QStringList> rows;
    rows.reserve(parsed.size());
    QList<bool> numeric;
    for (const CaseCsv::Row &row : parsed) {
        QStringList texts;
        texts.reserve(row.size());
        for (qsizetype c = 0; c < row.size(); ++c) {
            const CaseCsv::Cell &cell = row[c];
            // The header is never converted, as rows is still empty while it is read. Below it an
            // unquoted 39.90 under latitude becomes "39.9", while a quoted one keeps its text.
            const bool asNumber = !rows.isEmpty() && c < numeric.size() && numeric[c] && !cell.quoted;
            texts.append(asNumber ? CaseCsv::numberText(cell.text) : cell.text);
        }
        if (rows.isEmpty()) {
            for (const QString &column : texts)
                numeric.append(isNumericColumn(column));
        }
        rows.append(std::move(texts));
    }
    return rows;
}

} // namespace

const QStringList &exportColumns()
{
    // exportCsv() fills its rows by position, so a column added or moved here needs the same
    // change there.
    static const QStringList columns{
        QStringLiteral("schema"),   QStringLiteral("name"),          QStringLiteral("sex"),
        QStringLiteral("time"),     QStringLiteral("country"),       QStringLiteral("city"),
        QStringLiteral("district"), QStringLiteral("latitude"),      QStringLiteral("longitude"),
        QStringLiteral("timezone"), QStringLiteral("pingzhu"),       QStringLiteral("astronomyMeta"),
        QStringLiteral("astronomySnapshot"), QStringLiteral("chartDomains"),
    };
    return columns;
}

QByteArray exportCsv(const std::vector<ArchiveRecord> &records)
{
    QList<QStringList> rows;
    rows.reserve(qsizetype(records.size()) + 1);
    rows.append(exportColumns());
    const auto jsonColumn = [](const ArchiveRecord &record, const char *field) {
        const auto found = record.find(field);
        if (found == record.end())
            return QStringLiteral("{}");
        // A text is written as it stands, since dump() would wrap it in quotes and escape it a
        // second time; a map has to be dumped to become text at all.
        return found->is_string() ? JsonText::toQString(found->get<std::string>())
                                  : JsonText::toQString(found->dump());
    };
    for (const ArchiveRecord &record : records) {
        rows.append({
            QString::fromLatin1(schemaMarker),
            storedText(record, "name"),
            storedText(record, "sex"),
            storedText(record, "time"),
            storedText(record, "country"),
            storedText(record, "city"),
            storedText(record, "district"),
            storedText(record, "latitude"),
            storedText(record, "longitude"),
            storedText(record, "timezone", QStringLiteral("8")),
            storedText(record, "pingzhu"),
            jsonColumn(record, "astronomyMeta"),
            jsonColumn(record, "astronomySnapshot"),
            jsonColumn(record, "chartDomains"),
        });
    }
    return CaseCsv::write(rows);
}

std::optional<qint64> truncatedNumber(const Json &value)
{
    // Accepts a number or a text that reads as one. Anything else gives nothing, which leaves the
    // default to the caller, such as the 8 in cloudForm().
    const std::optional<double> number = ChartReader::asOptionalNumber(value);
    return number ? WholeNumber::truncated<qint64>(*number) : std::nullopt;
}

Json repairedTimezone(const Json &timezone, double longitude)
{
    const double offset = WholeNumber::inRange<qint64>(ChartReader::asOptionalNumber(timezone)).value_or(8);
    // Longitude 0 stands for none given, and the offset is then replaced whatever it was.
    // Otherwise only a negative offset in the east is: 116 with -5 gives 8, while -74 with -5 and
    // 77 with 5.5 keep theirs. buildCaseData() differs in that it keeps a positive offset at
    // longitude 0.
    if (longitude == 0 || (longitude > 0 && offset < 0))
        return 8;
    return JsonText::integerWhenWhole(offset);
}

std::optional<std::vector<ArchiveRecord>> readImportFile(const QString &fileName, const QByteArray &bytes,
                                                         int *unnamed)
{
    // The ending of the name alone decides, in upper or lower case; a file with any other ending
    // is read as a spreadsheet.
    const QList<QStringList> rows = fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                                        ? csvRows(bytes)
                                        : XlsxReader::readFirstSheet(bytes);
    // No rows at all gives nothing, while a file with a header but no named case gives an empty
    // list. importFile() reports the two differently.
    if (rows.isEmpty())
        return std::nullopt;
    return casesOf(rows, unnamed);
}

QString ImportOutcome::message() const
{
    switch (kind) {
    case Kind::emptyFile:
        return {};
    case Kind::noValidCases:
        return QStringLiteral("未识别到有效数据");
    case Kind::allDuplicates:
        if (unnamed == 0)
            return QStringLiteral("已跳过 %1 条重复案例，无新案例导入").arg(skipped);
        return QStringLiteral("已跳过 %1，无新案例导入").arg(skippedText());
    case Kind::imported:
        break;
    }
    const QString done = QStringLiteral("已导入 %1 条案例").arg(imported);
    // With 10 imported, 2 duplicates and 1 unnamed row the message is "已导入 10 条案例，跳过 2 条重复、1
    // 条无姓名".
    const QString left = skippedText();
    return left.isEmpty() ? done : done + QStringLiteral("，跳过 ") + left;
}

QString ImportOutcome::skippedText() const
{
    QStringList parts;
    if (skipped > 0)
        parts.append(QStringLiteral("%1 条重复").arg(skipped));
    if (unnamed > 0)
        parts.append(QStringLiteral("%1 条无姓名").arg(unnamed));
    return parts.join(QStringLiteral("、"));
}

// The arguments are taken by value, so they live in the coroutine's frame and stay valid across
// the awaits, even after the caller's own are gone.
QCoro::Task<ImportOutcome> importFile(std::shared_ptr<ArchiveService> service, QString fileName,
                                      QByteArray bytes, std::function<void(int, int)> progress)
{
    ImportOutcome outcome;
    std::optional<std::vector<ArchiveRecord>> read = readImportFile(fileName, bytes, &outcome.unnamed);
    if (!read)
        co_return outcome;
    if (read->empty()) {
        outcome.kind = ImportOutcome::Kind::noValidCases;
        co_return outcome;
    }

    std::vector<std::pair<QString, QString>> namesAndTimes;
    namesAndTimes.reserve(read->size());
    for (const ArchiveRecord &record : *read) {
        const auto time = record.find("time");
        // Indexing a const record needs the field to exist. It does: casesOf() keeps only records
        // with a name that is not empty.
        namesAndTimes.emplace_back(JsonText::textOf(record["name"]),
                                   time == record.end() ? QString() : JsonText::textOf(*time));
    }
    const std::vector<bool> existing = co_await service->existingOf(std::move(namesAndTimes));
    std::vector<ArchiveRecord> fresh;
    for (std::size_t i = 0; i < read->size(); ++i) {
        // existing holds one answer per record in the same order. It knows only the store, so two
        // equal rows of the file that the store lacks both count as fresh.
        if (existing[i])
            ++outcome.skipped;
        else
            fresh.push_back(std::move((*read)[i]));
    }
    if (fresh.empty()) {
        outcome.kind = ImportOutcome::Kind::allDuplicates;
        co_return outcome;
    }

    // Saved in slices, each one transaction (one append to the file), so that a long import
    // is quick and shows how far it has come; a failure keeps the slices saved before it.
    constexpr std::size_t slice = 500;
    const int total = int(fresh.size());
    outcome.kind = ImportOutcome::Kind::imported;
    for (std::size_t start = 0; start < fresh.size(); start += slice) {
        // 1200 fresh cases give the slices 0 to 500, 500 to 1000 and 1000 to 1200, each end
        // excluded. Moving the records out leaves fresh at its full length, which the loop
        // condition depends on.
        const std::size_t end = std::min(fresh.size(), start + slice);
        std::vector<ArchiveRecord> part(std::make_move_iterator(fresh.begin() + std::ptrdiff_t(start)),
                                        std::make_move_iterator(fresh.begin() + std::ptrdiff_t(end)));
        const int saved = co_await service->saveAll(std::move(part));
        outcome.imported += saved;
        // Not called after the last slice, when the returned outcome takes over: 1200 cases report
        // 500 and 1000, and an import of up to 500 reports nothing on the way.
        if (progress && end < fresh.size()) {
            progress(outcome.imported, total);
            // Lets the window paint the progress before the next slice.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    co_return outcome;
}

} // namespace CaseExchange
