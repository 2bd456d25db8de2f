/*
 * Pins the exchange format for cases from both ends: the text that export writes, and the records
 * that import builds from CSV and XLSX input. The lower layers, CaseCsv and XlsxReader, are
 * checked on their own for quoting, row ends, sheet choice and unreadable input, and then through
 * CaseExchange, where rows become records keyed by the header. Several tests write with one half
 * and read with the other, so a change to either side has to keep the two in step. Expected
 * records are mostly compared as dumped JSON, which also fixes key order and whether a value is
 * text or a number.
 */
#include "cases/archives_model.h"
#include "cases/case_csv.h"
#include "cases/case_exchange.h"
#include "cases/xlsx_reader.h"

#include "support/test_suite.h"

#include <QFloat16>
#include <QFile>
#include <QTest>

namespace {

// Ends the whole run when a fixture is missing. QVERIFY cannot be used here, since it returns
// without a value and this function must return bytes.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/cases/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Drops the quoted flag of each cell, so a row can be compared with a plain list of strings.
QStringList texts(const CaseCsv::Row &row)
{
    QStringList result;
    for (const CaseCsv::Cell &cell : row)
        result.append(cell.text);
    return result;
}

// Carries createdAt, synced and _id as a stored case does; the export has no column for them, and
// the pinned header below shows that they stay out.
Json workspaceCase()
{
    return Json::parse(R"({"name":"张三","sex":"male","time":"1990-01-01 08:00:00","country":"","city":"北京",)"
                       R"("district":"","latitude":39.9,"longitude":116.4,"timezone":8.0,"tz_id":"Asia/Shanghai",)"
                       R"("pingzhu":"","astronomyMeta":"{}","astronomySnapshot":"{}","chartDomains":"{}",)"
                       R"("createdAt":"2026-01-01T12:00:00.250","synced":false,"_id":1})");
}

} // namespace

class CaseExchangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportBytesArePinned()
    {
        // Latitude is text here and astronomyMeta an object, where the workspace case has a number
        // and a string. Export must accept both forms: the object {"a":1} becomes one quoted cell
        // with its quotes doubled.
        Json western = Json::parse(R"({"name":"Anna","sex":"female","time":"1985-12-24 23:05","latitude":"40.7",)"
                                   R"("longitude":-74.0,"timezone":-5.0,"astronomyMeta":{"a":1}})");
        western["pingzhu"] = "一，二\n\"三\"";
        // With only a name, the zone column falls back to 8 and the three JSON columns to {},
        // while the other columns stay empty. The fallback prints as 8, whereas a stored 8.0
        // prints as 8.0.
        Json bare = Json::parse(R"({"name":"无时区"})");
        const QByteArray bytes = CaseExchange::exportCsv({workspaceCase(), western, bare});
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "schema,name,sex,time,country,city,district,latitude,longitude,timezone,pingzhu,astronomyMeta,astronomySnapshot,chartDomains\r\n"
            "vudezid-archive-v1,张三,male,1990-01-01 08:00:00,,北京,,39.9,116.4,8.0,,{},{},{}\r\n"
            "vudezid-archive-v1,Anna,female,1985-12-24 23:05,,,,40.7,-74.0,-5.0,\"一，二\n\"\"三\"\"\",\"{\"\"a\"\":1}\",{},{}\r\n"
            "vudezid-archive-v1,无时区,,,,,,,,8,,{},{},{}";
        // Splitting at line feeds lets a failure point to the differing line. The carriage returns
        // stay in the pieces, so a row ending in a bare line feed would still fail.
        QCOMPARE(QString::fromUtf8(bytes).split(u'\n'), QString::fromUtf8(expected).split(u'\n'));
    }

    void csvReadsWhatItWrote_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::newRow("comma") << QStringLiteral("甲,乙");
        QTest::newRow("quotes") << QStringLiteral("他说\"好\"");
        QTest::newRow("CRLF and LF") << QStringLiteral("第一行\r\n第二行\n第三行\r");
        QTest::newRow("leading quote") << QStringLiteral("\"开头");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("  两边  ");
    }

    void csvReadsWhatItWrote()
    {
        QFETCH(QString, cell);
        // The cell stands once between two others and once at the start of a row, and the rows
        // differ in length, so neither position nor width may affect it.
        const QByteArray bytes = CaseCsv::write({{QStringLiteral("a"), cell, QStringLiteral("z")},
                                                 {cell, QStringLiteral("b")}});
        const QList<CaseCsv::Row> rows = CaseCsv::read(bytes);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(texts(rows[0]), (QStringList{QStringLiteral("a"), cell, QStringLiteral("z")}));
        QCOMPARE(texts(rows[1]), (QStringList{cell, QStringLiteral("b")}));
    }

    void csvRowEnds()
    {
        // A line feed and a CRLF both end a row, the blank line counts as a row with one empty
        // cell, and the final line feed opens no further row: four rows in all. The quoted flag
        // belongs to the single cell, so "d" has it and c beside it does not.
        const QList<CaseCsv::Row> rows = CaseCsv::read("a,b\nc,\"d\"\r\n\r\ne\n");
        QCOMPARE(rows.size(), 4);
        QCOMPARE(texts(rows[0]), (QStringList{"a", "b"}));
        QCOMPARE(texts(rows[1]), (QStringList{"c", "d"}));
        QVERIFY(rows[1][1].quoted);
        QVERIFY(!rows[1][0].quoted);
        QCOMPARE(texts(rows[2]), QStringList{QString()});
        QCOMPARE(texts(rows[3]), QStringList{"e"});
        QVERIFY(CaseCsv::read("").isEmpty());
        QVERIFY(CaseCsv::read("\xEF\xBB\xBF").isEmpty());
    }

    // Found by fuzzing: a first cell that starts with U+FEFF was written after the file's own
    // byte-order mark, and the reader dropped both.
    void csvKeepsAByteOrderMarkInsideTheFirstCell()
    {
        const QList<CaseCsv::Row> rows = CaseCsv::read(fixture(QStringLiteral("csv_first_cell_bom.csv")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].first().text, QStringLiteral("\uFEFFscheatitud"));
        QList<QStringList> written;
        for (const CaseCsv::Row &row : rows)
            written.append(texts(row));
        // Reading alone would not show what the writer does with such a cell, so the text goes out
        // and comes back once more.
        const QList<CaseCsv::Row> again = CaseCsv::read(CaseCsv::write(written));
        QCOMPARE(again.size(), 1);
        QCOMPARE(texts(again[0]), written[0]);
    }

    void csvRejectsBytesThatAreNotUtf8()
    {
        // C0 AF is an overlong form and FF never occurs in UTF-8. The reader must throw and not
        // put replacement characters into a case.
        QVERIFY_THROWS_EXCEPTION(CaseCsv::CsvError, CaseCsv::read("name\n\xC0\xAF\xFF\n"));
    }

    void importKeepsTextsAndReadsNumericColumns()
    {
        // Six data rows give five cases, because the row with an empty name is dropped. Unquoted
        // coordinates are read as numbers and kept as text, so 39.90 becomes "39.9", while name
        // and note keep their leading zeros. The upper-case file extension is accepted too.
        const QByteArray csv = "\xEF\xBB\xBF" "name,time,latitude,longitude,timezone,note,name2\r\n"
                               "007,1990-01-01 08:00,39.90,116.4,8.0,00123,x\r\n"
                               "\"Ann\",,\"40.10\",-74,-5.5,,\r\n"
                               ",1990,1,1,1,,\r\n"
                               "零经度,t,1,0,-3\r\n"
                               "东经西区,t,1,116.4,-5\r\n"
                               "坏数,t,abc,,\r\n";
        const std::optional<std::vector<ArchiveRecord>> read = CaseExchange::readImportFile(QStringLiteral("x.CSV"), csv);
        QVERIFY(read);
        const std::vector<ArchiveRecord> &cases = *read;
        QCOMPARE(cases.size(), std::size_t(5));
        QCOMPARE(cases[0].dump(), R"({"name":"007","time":"1990-01-01 08:00","latitude":"39.9","longitude":"116.4","timezone":8,"note":"00123","name2":"x"})");
        // A quoted number stays as written; a western offset with a western longitude stays.
        QCOMPARE(cases[1].dump(), R"({"name":"Ann","time":"","latitude":"40.10","longitude":"-74","timezone":-5.5,"note":"","name2":""})");
        // A negative offset is kept only beside a negative longitude: -5.5 at -74 stays, but -3 at
        // longitude 0 and -5 at 116.4 both become 8.
        QCOMPARE(cases[2]["timezone"], Json(8));
        QCOMPARE(cases[3]["timezone"], Json(8));
        // This row has five cells under seven headers, so the record has no note or name2 key. The
        // empty zone becomes 8, and a latitude that is no number stays as its text.
        QCOMPARE(cases[4].dump(), R"({"name":"坏数","time":"t","latitude":"abc","longitude":"","timezone":8})");
    }

    void importRoundTripIsLossless()
    {
        Json notes = workspaceCase();
        // Comma, quotes, CRLF and a bare line feed in one note: each needs quoting, and none may
        // be normalised on the way back. The name 0012 would lose its zeros if it were read as a
        // number.
        notes["pingzhu"] = "命宫，\"太阳\"坐守。\r\n第二段\n第三段,完";
        notes["name"] = "0012";
        const QByteArray bytes = CaseExchange::exportCsv({notes});
        const std::vector<ArchiveRecord> cases = *CaseExchange::readImportFile(QStringLiteral("a.csv"), bytes);
        QCOMPARE(cases.size(), std::size_t(1));
        QCOMPARE(cases[0]["pingzhu"], notes["pingzhu"]);
        QCOMPARE(cases[0]["name"], Json("0012"));
        QCOMPARE(cases[0]["schema"], Json("vudezid-archive-v1"));
        QCOMPARE(cases[0]["latitude"], Json("39.9"));
        QCOMPARE(cases[0]["timezone"], Json(8));
        QCOMPARE(cases[0]["astronomyMeta"], Json("{}"));
    }

    // A zone with a fraction comes back with it, and the case opens at that offset.
    void offsetsSurviveTheRoundTrip_data()
    {
        // Each longitude has the sign of its offset, since import would otherwise replace a
        // western offset with 8.
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QByteArray>("imported");
        QTest::newRow("India") << 5.5 << 77.2 << QByteArray("5.5");
        QTest::newRow("Nepal") << 5.75 << 85.3 << QByteArray("5.75");
        QTest::newRow("Newfoundland") << -3.5 << -52.7 << QByteArray("-3.5");
        QTest::newRow("central Australia") << 9.5 << 133.9 << QByteArray("9.5");
        QTest::newRow("whole east") << 8.0 << 116.4 << QByteArray("8");
        QTest::newRow("whole west") << -5.0 << -74.0 << QByteArray("-5");
    }

    void offsetsSurviveTheRoundTrip()
    {
        QFETCH(double, offset);
        QFETCH(double, longitude);
        QFETCH(QByteArray, imported);
        Json stored = workspaceCase();
        stored["timezone"] = offset;
        stored["longitude"] = longitude;
        const std::vector<ArchiveRecord> cases =
            *CaseExchange::readImportFile(QStringLiteral("星案.csv"), CaseExchange::exportCsv({stored}));
        QCOMPARE(cases.size(), std::size_t(1));
        // Comparing the dumped text tells 8 from 8.0: whole offsets come back as integers, and
        // fractions keep their digits. Building the case data must then give the original offset
        // again.
        QCOMPARE(QByteArray::fromStdString(cases[0]["timezone"].dump()), imported);
        QCOMPARE(ArchivesModel::buildCaseData(cases[0])["timezone"].get<double>(), offset);
    }

    // Three outcomes to keep apart: a file without any row gives no value at all, a header alone
    // gives an empty list, and rows under a header without a name column also give an empty list.
    void importWithoutRowsOrNames()
    {
        QVERIFY(!CaseExchange::readImportFile(QStringLiteral("a.csv"), "\xEF\xBB\xBF"));
        QVERIFY(CaseExchange::readImportFile(QStringLiteral("a.csv"), "name,time\r\n")->empty());
        QVERIFY(CaseExchange::readImportFile(QStringLiteral("a.csv"), "姓名,time\r\n张三,1\r\n")->empty());
    }

    void xlsxFromAnotherWriter()
    {
        const std::vector<ArchiveRecord> cases = *CaseExchange::readImportFile(QStringLiteral("案例.XLSX"),
                                                                             fixture(QStringLiteral("cases_import.xlsx")));
        QCOMPARE(cases.size(), std::size_t(3));
        // Keys follow the column order of the sheet, here with longitude before latitude. The note
        // goes through dump() so that its quotes and line break are escaped as in the record.
        QCOMPARE(cases[0].dump(),
                 R"({"name":"张三","sex":"male","time":"1990-05-01 08:30","city":"北京","longitude":"116.4",)"
                 R"("latitude":"39.9","timezone":8,"pingzhu":)" + Json("第一行，\"引号\"\n第二行").dump() + "}");
        // Inline strings; the missing city cell is empty.
        QCOMPARE(cases[1].dump(),
                 R"({"name":"Anna Lee","sex":"female","time":"1985-12-24 23:05:00","city":"","longitude":"-74.006",)"
                 R"("latitude":"40.7128","timezone":-5})");
        QCOMPARE(cases[2]["name"], Json("007"));
        QCOMPARE(cases[2]["timezone"], Json(8));
    }

    void xlsxReadsOnlyTheFirstSheet()
    {
        const QList<QStringList> rows = XlsxReader::readFirstSheet(fixture(QStringLiteral("cases_on_second_sheet.xlsx")));
        QCOMPARE(rows, (QList<QStringList>{{"name", "time"}}));
        // The import gives an empty list, the same as for a CSV with only a header, and does not
        // go on to the second sheet.
        QVERIFY(CaseExchange::readImportFile(QStringLiteral("b.xlsx"), fixture(QStringLiteral("cases_on_second_sheet.xlsx")))->empty());
    }

    // Rows are no wider than the header, two cells here; filling them up to XFD would make each
    // 16,384 cells long.
    void xlsxRowsHoldNoCellPastTheHeader()
    {
        // Each case row also has a cell in the sheet's last column, XFD.
        const QList<QStringList> rows = XlsxReader::readFirstSheet(fixture(QStringLiteral("far_cells_beside_header.xlsx")));
        QCOMPARE(rows, (QList<QStringList>{{"name", "time"},
                                           {"张三", "1990-05-01 08:30"},
                                           {"李四", "1991-06-02 09:00"}}));
    }

    void unreadableWorkbooks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A ZIP file keeps its directory at the end, so half of a good workbook is reported like a
        // file that was never a ZIP. The oversized entry has a message of its own.
        const QByteArray good = fixture(QStringLiteral("cases_import.xlsx"));
        QTest::newRow("not a zip") << QByteArray("name,time\r\n张三,1\r\n") << QStringLiteral("文件不是 XLSX 工作簿");
        QTest::newRow("cut short") << good.left(good.size() / 2) << QStringLiteral("文件不是 XLSX 工作簿");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("文件不是 XLSX 工作簿");
        QTest::newRow("zip bomb") << fixture(QStringLiteral("sheet_bomb.xlsx"))
                                  << QStringLiteral("XLSX 工作簿中的条目解压后超过 50 MB，已拒绝读取");
    }

    void unreadableWorkbooks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // The message is checked as well as the type, because the rows share one exception type
        // and differ only in what the user is told.
        try {
            XlsxReader::readFirstSheet(bytes);
            QFAIL("read a workbook that is none");
        } catch (const XlsxReader::XlsxError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }
};

QIONGSHU_TEST(CaseExchangeTest);
#include "case_exchange_test.moc"
