/*
 * Turns the bytes of an XLSX workbook into rows of cell text, using libzip for the container and a
 * streaming XML parser for the parts inside. Control runs from the package's relationships to the
 * workbook part, then to its first listed sheet and the shared string table, and last to the
 * cells. The string table has to be read before the sheet, because cells refer to it by index. The
 * nested parse helpers share one XML reader, and each must leave it on the end tag its caller
 * expects. Unreadable input is reported by throwing XlsxError, with no partial result.
 */
#include "cases/xlsx_reader.h"

#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>
#include <optional>

namespace XlsxReader {

namespace {

constexpr const char *damaged = "XLSX 工作簿已损坏，无法读取";

// Discarding closes the archive without trying to write changes, which suits a read-only archive
// and leaves no close error to handle.
struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The libzip error object is released on each path before a throw. A successful open gives the
// source to the archive; after a failed one it still belongs to this function and must be freed
// here.
Archive openArchive(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the caller's bytes in place; they outlive the archive.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw XlsxError("文件不是 XLSX 工作簿");
    }
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        throw XlsxError("文件不是 XLSX 工作簿");
    }
    // Ownership is taken before the entry check, so the throw below also closes the archive.
    Archive opened(archive);
    // An empty file reads as an archive without entries.
    if (zip_get_num_entries(archive, 0) <= 0)
        throw XlsxError("文件不是 XLSX 工作簿");
    return opened;
}

// The entry's bytes; nothing when the archive has no such entry. The size the archive claims
// is not trusted: reading stops as soon as the unpacked bytes pass the limit.
std::optional<QByteArray> readEntry(zip_t *archive, const QString &name)
{
    const QByteArray path = name.toUtf8();
    const zip_int64_t index = zip_name_locate(archive, path.constData(), 0);
    if (index < 0)
        return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A declared size over the limit is refused before anything is unpacked. The check is skipped
    // when libzip has no size to give, and the loop below then enforces the limit alone.
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size > zip_uint64_t(maxEntryBytes))
        throw XlsxError("XLSX 工作簿中的条目解压后超过 50 MB，已拒绝读取");
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file)
        throw XlsxError(damaged);
    QByteArray content;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            throw XlsxError(damaged);
        if (got == 0)
            break;
        // Checked before appending, so the content never grows past the limit; an entry of exactly
        // maxEntryBytes is still accepted.
        if (content.size() + got > maxEntryBytes)
            throw XlsxError("XLSX 工作簿中的条目解压后超过 50 MB，已拒绝读取");
        content.append(buffer, qsizetype(got));
    }
    return content;
}

// For parts the workbook cannot do without. Relationship parts and shared strings go through
// readEntry instead, where absence is allowed.
QByteArray requiredEntry(zip_t *archive, const QString &name)
{
    std::optional<QByteArray> content = readEntry(archive, name);
    if (!content)
        throw XlsxError(damaged);
    return std::move(*content);
}

// Must follow each parse loop: atEnd() is also true after a parse error, so malformed or cut-off
// XML would otherwise pass as a short but complete document.
void checkXml(const QXmlStreamReader &xml)
{
    if (xml.hasError())
        throw XlsxError(damaged);
}

// A relationship target is relative to the folder of the part that names it, or absolute
// from the archive's root.
QString resolveTarget(const QString &folder, const QString &target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    // From folder "xl", the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
    // "../a.xml" gives "a.xml". A ".." at the root is ignored.
    QStringList parts = folder.isEmpty() ? QStringList() : folder.split(u'/');
    for (const QString &piece : target.split(u'/')) {
        if (piece == QLatin1String(".."))  {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (!piece.isEmpty() && piece != QLatin1String(".")) {
            parts.append(piece);
        }
    }
    return parts.join(u'/');
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

struct Relationship
{
    QString type;
    QString target;
};

// The relationships of a part, by id; a missing relationship part has none.
QHash<QString, Relationship> readRelationships(zip_t *archive, const QString &partPath)
{
    const QString folder = folderOf(partPath);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part path stands for the
    // package itself and gives "_rels/.rels".
    const QString relsPath = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
                             + partPath.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> result;
    const std::optional<QByteArray> content = readEntry(archive, relsPath);
    if (!content)
        return result;
    QXmlStreamReader xml(*content);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const auto attributes = xml.attributes();
            result.insert(attributes.value(QLatin1String("Id")).toString(),
                          {attributes.value(QLatin1String("Type")).toString(),
                           resolveTarget(folder, attributes.value(QLatin1String("Target")).toString())});
        }
    }
    checkXml(xml);
    return result;
}

// Types are URIs whose leading part can differ between files, so only the ending is compared. Hash
// order is unspecified: if several relationships match, which one is returned is not fixed.
QString findByType(const QHash<QString, Relationship> &relationships, QLatin1String typeEnd)
{
    for (const Relationship &relationship : relationships) {
        if (relationship.type.endsWith(typeEnd))
            return relationship.target;
    }
    return {};
}

// The text of the <t> elements inside the current element (a shared string or an inline
// string), leaving out phonetic runs; the reader ends on the element's end.
QString readStringItem(QXmlStreamReader &xml)
{
    QString text;
    // Depth counts the open elements, starting with the one the reader is already on. Rich text is
    // split into runs, so the pieces are joined: runs "Ab" and "c" give "Abc".
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("t") && phonetic == 0) {
                // This call consumes the matching end tag, so depth must not be raised for this
                // element.
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                continue; // the reader is on the end of <t>
            }
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    return text;
}

// A string's position in the list is the index cells use, so an empty item is still appended to
// keep later indexes right.
QStringList readSharedStrings(const QByteArray &content)
{
    QStringList strings;
    QXmlStreamReader xml(content);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings.append(readStringItem(xml));
    }
    checkXml(xml);
    return strings;
}

// The zero-based column of a reference such as "C7"; -1 when it names none.
int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c >= u'A' && c <= u'Z') {
            // Base 26 with digits 1 to 26: "C7" gives 3 and so column 2; "AA1" gives 1 * 26 + 1 =
            // 27 and so column 26. Stopping after three letters keeps the number small, and the
            // last accepted column is XFD, 16384.
            column = column * 26 + (c.unicode() - u'A' + 1);
            if (++letters > 3)
                return -1;
        } else {
            break;
        }
    }
    return letters == 0 || column > 16384 ? -1 : column - 1;
}

// Expects the reader on the start of a cell and leaves it on the cell's end. Numbers come back as
// the text stored in the file, with no number or date format applied.
QString cellValue(QXmlStreamReader &xml, QStringView type, const QStringList &sharedStrings)
{
    QString value;
    QString inlineText;
    bool hasInline = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("c"))
            break;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("v")) {
            value = xml.readElementText();
        } else if (xml.name() == QLatin1String("is")) {
            inlineText = readStringItem(xml);
            hasInline = true;
        } else if (xml.name() == QLatin1String("f")) {
            // The formula itself is dropped; the result stored beside it in <v> is what the cell
            // yields.
            xml.skipCurrentElement();
        }
    }
    if (type == QLatin1String("s")) {
        bool ok = false;
        // Here the value is an index: "3" means the fourth shared string. A missing, non-numeric
        // or out-of-range index rejects the whole workbook.
        const int index = value.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= sharedStrings.size())
            throw XlsxError(damaged);
        return sharedStrings[index];
    }
    if (type == QLatin1String("inlineStr"))
        return hasInline ? inlineText : value;
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return value;
}

QList<QStringList> readSheet(const QByteArray &content, const QStringList &sharedStrings)
{
    QList<QStringList> rows;
    QXmlStreamReader xml(content);
    int lastRow = 0;
    qsizetype cellCount = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("row"))
            continue;
        bool numbered = false;
        const int number = xml.attributes().value(QLatin1String("r")).toInt(&numbered);
        // A row number counts only if it moves forward. After row 2, a row marked 5 is row 5,
        // while one marked 2 or unmarked becomes row 3.
        const int rowNumber = numbered && number > lastRow ? number : lastRow + 1;
        // If the first row found is a later one, an empty header stands in for row 1. The width is
        // then 0, so the cells of the rows below are dropped.
        if (rows.isEmpty() && rowNumber > 1)
            rows.append(QStringList()); // the header row is always row 1
        lastRow = rowNumber;
        // The header names the columns; a later row's cells past them have no name to go by.
        const qsizetype width = rows.isEmpty() ? 16384 : rows.first().size();
        QStringList cells;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("row"))
                break;
            if (!xml.isStartElement())
                continue;
            if (xml.name() != QLatin1String("c")) {
                xml.skipCurrentElement();
                continue;
            }
            const auto attributes = xml.attributes();
            const int column = columnOf(attributes.value(QLatin1String("r")));
            const QString type = attributes.value(QLatin1String("t")).toString();
            // Read even if the cell is dropped below, since this moves the reader past the cell's
            // children.
            const QString value = cellValue(xml, type, sharedStrings);
            // A cell without a usable reference goes right after the last one stored.
            const qsizetype at = column >= 0 ? column : cells.size();
            if (at >= width)
                continue;
            // A repeated or out-of-order column overwrites its slot, so the last value wins and
            // the count is unchanged.
            if (at < cells.size()) {
                cells[at] = value;
                continue;
            }
            // Blank filler counts too: with 2 cells stored, a value for column 5 adds 5 + 1 - 2 =
            // 4. Counting before filling stops a sparse sheet from using memory beyond the limit.
            cellCount += at + 1 - cells.size();
            if (cellCount > maxSheetCells)
                throw XlsxError("XLSX 工作表的单元格超过 200 万个，已拒绝读取");
            while (cells.size() < at)
                cells.append(QString());
            cells.append(value);
        }
        // Rows are not padded to the header's width, and gaps between later rows are not filled,
        // so a list index need not match the sheet's row number.
        rows.append(cells);
    }
    checkXml(xml);
    return rows;
}

} // namespace

// The archive reads from the caller's bytes throughout, so they must stay unchanged until this
// returns.
QList<QStringList> readFirstSheet(const QByteArray &bytes)
{
    const Archive archive = openArchive(bytes);

    QString workbookPath = findByType(readRelationships(archive.get(), QString()), QLatin1String("/officeDocument"));
    if (workbookPath.isEmpty())
        workbookPath = QStringLiteral("xl/workbook.xml");
    const QByteArray workbook = requiredEntry(archive.get(), workbookPath);

    // The first sheet is the first the workbook lists, whatever its part is called.
    QString firstSheetId;
    {
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd() && firstSheetId.isNull()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                    // name() leaves out the namespace prefix, so "r:id" matches under any prefix,
                    // while "sheetId" does not.
                    if (attribute.name() == QLatin1String("id"))
                        firstSheetId = attribute.value().toString();
                }
                // A non-null value ends the loop and keeps a sheet without an id apart from a
                // workbook without sheets.
                if (firstSheetId.isNull())
                    firstSheetId = QStringLiteral("");
            }
        }
        checkXml(xml);
    }
    if (firstSheetId.isNull())
        throw XlsxError("XLSX 工作簿中没有工作表");

    const QHash<QString, Relationship> relationships = readRelationships(archive.get(), workbookPath);
    const auto sheet = relationships.find(firstSheetId);
    if (sheet == relationships.end())
        throw XlsxError(damaged);

    QStringList sharedStrings;
    QString sharedPath = findByType(relationships, QLatin1String("/sharedStrings"));
    if (!sharedPath.isEmpty()) {
        // A workbook may have no shared strings. The list then stays empty, and a cell that refers
        // to one is reported as damage.
        const std::optional<QByteArray> content = readEntry(archive.get(), sharedPath);
        if (content)
            sharedStrings = readSharedStrings(*content);
    }
    return readSheet(requiredEntry(archive.get(), sheet->target), sharedStrings);
}

} // namespace XlsxReader
