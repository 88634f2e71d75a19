/*
 * Turns the bytes of an XLSX file into the rows of its first worksheet, as text. The file is a ZIP
 * archive of XML parts: zipDirectory() lists the entries, zipEntry() unpacks and checks one on
 * demand, and relationsOf() follows the links from the package to the workbook and on to the sheet
 * and the shared strings. rowsOf() then turns cells into text. Helpers report failure by throwing
 * XlsxError, which readXlsxFirstSheet() catches and hands back as the error text.
 */
#include "xlsxsheet.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>
#include <cmath>
#include <optional>
#include <zlib.h>

namespace stock {
namespace {

// A failure while reading: the text the operator sees.
struct XlsxError {
    QString text;
};

// Bytes are combined one by one, so neither alignment nor the machine's byte order matters. There
// is no bounds check here: callers make sure that the bytes exist.
quint32 le16(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8;
}
quint32 le32(const QByteArray &b, qint64 at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Signatures as le32() reads them: 0x04034b50 is stored as the bytes 50 4b 03 04, the first
// pattern in looksLikeZip().
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kZip64Locator = 0x07064b50;

struct ZipEntry {
    quint32 flags = 0;
    quint32 method = 0;
    quint32 crc = 0;
    // Held in 64 bits so that sums of 32-bit fields can't wrap in the bounds checks.
    qint64 packed = 0;
    qint64 size = 0;
    qint64 localOffset = 0;
};

QString damaged()
{
    return QStringLiteral("文件已损坏或不完整，不是可读的 XLSX 文件。");
}

// The central directory: what every entry is and where it starts.
QHash<QString, ZipEntry> zipDirectory(const QByteArray &zip)
{
    const qint64 n = zip.size();
    // The end record is the last 22 bytes plus a comment of at most 64 KiB.
    qint64 end = -1;
    // Searched from the back. The signature alone could also occur inside the comment, so the
    // comment length must reach exactly to the end of the file. A file under 22 bytes never enters
    // the loop.
    for (qint64 at = n - 22; at >= 0 && at >= n - 22 - 0xFFFF; --at)
        if (le32(zip, at) == kEndOfDirectory && at + 22 + le16(zip, at + 20) == n) {
            end = at;
            break;
        }
    if (end < 0)
        throw XlsxError{damaged()};
    const quint32 count = le16(zip, end + 10);
    const qint64 dirSize = le32(zip, end + 12);
    const qint64 dirOffset = le32(zip, end + 16);
    // These are the marks of ZIP64, whose locator of 20 bytes stands right before the end record.
    // A 16-bit or 32-bit field with all bits set means that the real value is elsewhere.
    if ((end >= 20 && le32(zip, end - 20) == kZip64Locator) || count == 0xFFFF || dirOffset == 0xFFFFFFFF)
        throw XlsxError{QStringLiteral("不支持 ZIP64 格式的 XLSX 文件，请在表格程序中另存为普通的 XLSX 文件。")};
    if (le16(zip, end + 4) != 0 || le16(zip, end + 6) != 0)
        throw XlsxError{QStringLiteral("不支持分卷压缩的 XLSX 文件。")};
    if (dirOffset + dirSize > end)
        throw XlsxError{damaged()};

    QHash<QString, ZipEntry> entries;
    qint64 at = dirOffset;
    for (quint32 i = 0; i < count; ++i) {
        if (at + 46 > end || le32(zip, at) != kCentralHeader)
            throw XlsxError{damaged()};
        ZipEntry e;
        e.flags = le16(zip, at + 8);
        e.method = le16(zip, at + 10);
        e.crc = le32(zip, at + 16);
        e.packed = le32(zip, at + 20);
        e.size = le32(zip, at + 24);
        e.localOffset = le32(zip, at + 42);
        const qint64 nameLength = le16(zip, at + 28);
        // Name, extra field and comment follow the 46 fixed bytes, and all count towards the start
        // of the next entry.
        const qint64 next = at + 46 + nameLength + le16(zip, at + 30) + le16(zip, at + 32);
        if (next > end)
            throw XlsxError{damaged()};
        if (e.packed == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localOffset == 0xFFFFFFFF)
            throw XlsxError{QStringLiteral("不支持 ZIP64 格式的 XLSX 文件，请在表格程序中另存为普通的 XLSX 文件。")};
        QString name = QString::fromUtf8(zip.constData() + at + 46, nameLength);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Of two entries with one name the first is kept.
        if (!entries.contains(name))
            entries.insert(name, e);
        at = next;
    }
    return entries;
}

// One entry's bytes, unpacked within the bounds it declares and checked.
QByteArray zipEntry(const QByteArray &zip, const QString &name, const ZipEntry &e)
{
    if (e.flags & 0x1)
        throw XlsxError{QStringLiteral("XLSX 文件已加密，请先在表格程序中取消密码。")};
    // Tested before memory is reserved, as the output buffer is sized from this figure.
    if (e.size > kMaxXlsxEntry)
        throw XlsxError{QStringLiteral("XLSX 文件中的“%1”过大（解压后超过 %2 MB），未读取。").arg(name).arg(kMaxXlsxEntry >> 20)};
    if (e.method != 0 && e.method != 8)
        throw XlsxError{QStringLiteral("XLSX 文件中的“%1”使用了不支持的压缩方式。").arg(name)};
    const qint64 at = e.localOffset;
    if (at + 30 > zip.size() || le32(zip, at) != kLocalHeader)
        throw XlsxError{damaged()};
    // The local header has its own name and extra lengths, which may differ from those in the
    // directory, so the start of the data is worked out from here.
    const qint64 data = at + 30 + le16(zip, at + 26) + le16(zip, at + 28);
    if (data + e.packed > zip.size())
        throw XlsxError{damaged()};

    QByteArray out;
    if (e.method == 0) {
        if (e.packed != e.size)
            throw XlsxError{damaged()};
        out = zip.mid(data, e.packed);
    } else {
        // One byte more than declared: an entry that unpacks to more than it
        // says (a zip bomb's trick) fills it and is refused.
        out.resize(e.size + 1);
        z_stream zs{};
        // Negative window bits select raw deflate, since ZIP entries carry no zlib header.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            throw XlsxError{damaged()};
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
        zs.avail_in = uInt(e.packed);
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int result = inflate(&zs, Z_FINISH);
        const qint64 produced = qint64(zs.total_out);
        inflateEnd(&zs);
        // For a declared size of 100 the buffer holds 101 bytes, and output of 101 means more than
        // declared. Tested before the general result check, which would call the file damaged.
        if (produced > e.size)
            throw XlsxError{QStringLiteral("XLSX 文件中的“%1”解压后比它声明的大，未读取。").arg(name)};
        if (result != Z_STREAM_END || produced != e.size)
            throw XlsxError{damaged()};
        out.resize(e.size);
    }
    if (crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())) != e.crc)
        throw XlsxError{damaged()};
    return out;
}

class XlsxPackage {
public:
    explicit XlsxPackage(const QByteArray &zip) : m_zip(zip), m_entries(zipDirectory(zip)) {}

    // Unpacks again at each call; nothing is cached. Absence is no error here, while a damaged
    // entry throws.
    std::optional<QByteArray> part(const QString &name) const
    {
        const auto it = m_entries.constFind(name);
        if (it == m_entries.constEnd())
            return std::nullopt;
        return zipEntry(m_zip, name, it.value());
    }
    QByteArray required(const QString &name) const
    {
        std::optional<QByteArray> bytes = part(name);
        if (!bytes)
            throw XlsxError{QStringLiteral("XLSX 文件中缺少“%1”，不是完整的工作簿。").arg(name)};
        return *bytes;
    }

private:
    // A reference, not a copy: the file's bytes must outlive the package.
    const QByteArray &m_zip;
    QHash<QString, ZipEntry> m_entries;
};

// A reader with an error also reports its end, so a loop over broken XML just stops. This call
// after the loop tells that from a real end.
void throwIfBad(const QXmlStreamReader &xml, const QString &part)
{
    if (xml.hasError())
        throw XlsxError{QStringLiteral("XLSX 文件中的“%1”不是有效的 XML（第 %2 行）：%3").arg(part).arg(xml.lineNumber()).arg(xml.errorString())};
}

// A part's relations: id → target resolved against the part's folder, and the
// first target of each relation type (the type's last path segment).
struct Relations {
    QHash<QString, QString> targets;
    QHash<QString, QString> byType;
};

// The relations of xl/workbook.xml are in xl/_rels/workbook.xml.rels; the empty part name stands
// for the package itself and gives _rels/.rels. A part without such a file has no relations, which
// is no error.
Relations relationsOf(const XlsxPackage &package, const QString &partName)
{
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : partName.left(slash);
    const QString relsName = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/")
        + partName.mid(slash + 1) + QStringLiteral(".rels");
    Relations rels;
    const std::optional<QByteArray> bytes = package.part(relsName);
    if (!bytes)
        return rels;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        QString target = a.value(QLatin1String("Target")).toString();
        // A leading slash means from the package root, and it is cut off to match the entry names.
        // Otherwise worksheets/sheet1.xml from the folder xl becomes xl/worksheets/sheet1.xml.
        if (target.startsWith(QLatin1Char('/')))
            target = target.mid(1);
        else
            target = QDir::cleanPath(folder.isEmpty() ? target : folder + QLatin1Char('/') + target);
        rels.targets.insert(a.value(QLatin1String("Id")).toString(), target);
        const QString type = a.value(QLatin1String("Type")).toString().section(QLatin1Char('/'), -1);
        if (!rels.byType.contains(type))
            rels.byType.insert(type, target);
    }
    throwIfBad(xml, relsName);
    return rels;
}

// The text of the <t> elements inside the current element (a shared string
// or an inline one), rich-text runs joined, phonetic guides left out.
QString textInside(QXmlStreamReader &xml)
{
    QString text;
    int phonetic = 0;
    // Depth counted from the caller's element, which the reader has already entered. The loop ends
    // on that element's end tag, so the caller goes on right after it.
    int level = 1;
    while (level > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++level;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t")) {
                const QString t = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText() has consumed the end tag, so the level is taken back here.
                --level;
                if (phonetic == 0)
                    text += t;
            }
        } else if (xml.isEndElement()) {
            --level;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    return text;
}

QStringList sharedStringsOf(const XlsxPackage &package, const QString &name)
{
    QStringList strings;
    const std::optional<QByteArray> bytes = package.part(name);
    if (!bytes)
        return strings;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        // An si without text still adds an empty string, because cells refer to the strings by
        // position.
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings << textInside(xml);
    }
    throwIfBad(xml, name);
    return strings;
}

// "B7" → 1; -1 when the reference names no column.
int columnOf(QStringView ref)
{
    int column = 0, letters = 0;
    for (QChar c : ref) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        // Letters are digits in base 26, from A = 1: AB gives 1 * 26 + 2 = 28, so column 27
        // counted from 0.
        column = column * 26 + (u - u'A' + 1);
        // Four letters are rejected, which also keeps the number small; rowsOf() then falls back
        // on the running position.
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

// Gives a stored number its shortest text: 12.0 and 1.2E1 become 12, 1.50 becomes 1.5. Text that
// is no finite number, the empty one included, comes back trimmed.
QString numberText(const QString &raw)
{
    bool ok = false;
    const double v = raw.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return raw.trimmed();
    // Below 1e15 a whole number is exact in a double and fits qint64, so the cast loses nothing.
    if (std::floor(v) == v && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

std::vector<XlsxRow> rowsOf(const QByteArray &bytes, const QString &name, const QStringList &shared, int columns)
{
    std::vector<XlsxRow> rows;
    QXmlStreamReader xml(bytes);
    XlsxRow row;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int number = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row without a usable number follows the one before it: 6 after 5.
            row = XlsxRow{ok && number > 0 ? number : row.number + 1, QStringList()};
            nextColumn = 0;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
            bool any = false;
            for (const QString &c : std::as_const(row.cells))
                any = any || !c.trimmed().isEmpty();
            // Blank rows are left out while the others keep their own numbers, so an index into
            // the list is not a row number.
            if (any)
                rows.push_back(row);
        } else if (xml.isStartElement() && xml.name() == QLatin1String("c")) {
            const QXmlStreamAttributes a = xml.attributes();
            const int referenced = columnOf(a.value(QLatin1String("r")));
            // A cell without a usable reference stands right after the one before: after C3 comes
            // column 3, counted from 0.
            const int column = referenced >= 0 ? referenced : nextColumn;
            nextColumn = column + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            QString value, inlineText;
            bool hasInline = false;
            // Reads on to the cell's end tag, even for a column that is then skipped, so that the
            // outer loop resumes between cells.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                    value = xml.readElementText();
                else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                    inlineText = textInside(xml);
                    hasInline = true;
                }
            }
            if (column >= columns)
                continue;
            QString text;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = value.trimmed().toInt(&ok);
                if (!ok || index < 0 || index >= shared.size())
                    throw XlsxError{QStringLiteral("XLSX 文件中的“%1”引用了不存在的共享字符串（第 %2 行）。").arg(name).arg(row.number)};
                text = shared.at(index);
            } else if (type == QLatin1String("inlineStr")) {
                text = hasInline ? inlineText : value;
            } else if (type == QLatin1String("b")) {
                text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type.isEmpty() || type == QLatin1String("n")) {
                text = numberText(value);
            } else {
                text = value; // str (a formula's text), e (an error like #N/A), d (a date as text)
            }
            // Files may leave out empty cells, so gaps are filled: a row whose first cell is in C
            // gets two empty texts before it.
            while (row.cells.size() <= column)
                row.cells << QString();
            row.cells[column] = text;
        }
    }
    throwIfBad(xml, name);
    return rows;
}

} // namespace

bool looksLikeZip(const QByteArray &file)
{
    // The second signature is the end record, with which an archive without entries begins.
    return file.startsWith(QByteArrayLiteral("PK\x03\x04")) || file.startsWith(QByteArrayLiteral("PK\x05\x06"));
}

XlsxSheet readXlsxFirstSheet(const QByteArray &file, int columns)
{
    XlsxSheet sheet;
    try {
        const XlsxPackage package(file);
        // The package's own relations name the workbook; the usual path serves when they don't.
        const QString workbookName = relationsOf(package, QString()).byType.value(QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
        const QByteArray workbook = package.required(workbookName);
        const Relations rels = relationsOf(package, workbookName);

        QString firstSheet;
        QXmlStreamReader xml(workbook);
        // Goes on past a sheet whose relation can't be resolved, and stops at the first that can.
        while (!xml.atEnd() && firstSheet.isEmpty()) {
            xml.readNext();
            // The attribute is compared by local name, since its prefix is the file's choice;
            // sheetId has a different name and doesn't match.
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet"))
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == QLatin1String("id"))
                        firstSheet = rels.targets.value(a.value().toString());
        }
        throwIfBad(xml, workbookName);
        if (firstSheet.isEmpty())
            throw XlsxError{QStringLiteral("XLSX 文件中没有工作表。")};

        const QStringList shared = sharedStringsOf(package, rels.byType.value(QStringLiteral("sharedStrings"), QStringLiteral("xl/sharedStrings.xml")));
        sheet.rows = rowsOf(package.required(firstSheet), firstSheet, shared, columns);
    } catch (const XlsxError &e) {
        // The caller gets either rows or an error text, never both.
        sheet.rows.clear();
        sheet.error = e.text;
    }
    return sheet;
}

} // namespace stock
