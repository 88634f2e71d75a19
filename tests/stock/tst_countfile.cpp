// Count files: the first sheet of an XLSX workbook read as the table program
// wrote it (shared or inline strings, numbers, skipped cells), a hand-made
// archive with stored entries, damaged and hostile archives refused with a
// reason, and the count rules naming rows as the sheet numbers them.
#include "countfile.h"
#include "xlsxsheet.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <xlsxwriter.h>
#include <zlib.h>

// Files come from two makers: spreadsheet lets libxlsxwriter write a real workbook, and zipOf lays
// out the bytes itself where a test needs fields the library would not write. Both end up as bytes
// in memory, which the readers take directly.
class tst_CountFile : public QObject {
    Q_OBJECT
private slots:
    void readsWhatASpreadsheetWrote_data();
    void readsWhatASpreadsheetWrote();
    void readsAHandMadeArchive();
    void refusesDamagedOrHostileFiles_data();
    void refusesDamagedOrHostileFiles();
    void countRulesNameTheSheetsRows();
};

namespace {

// Writes a workbook with libxlsxwriter: `constantMemory` makes it write
// inline strings instead of the shared-string table.
QByteArray spreadsheet(bool constantMemory, const std::function<void(lxw_worksheet *)> &fill)
{
    // The directory and the file in it are deleted on return, so the workbook has to be read into
    // memory before then.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("count.xlsx")).toLocal8Bit();
    lxw_workbook_options options{};
    // With constant memory the library writes a row out once a later one is begun, so fill must go
    // through the rows from top to bottom.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(path.constData(), &options);
    fill(workbook_add_worksheet(book, nullptr));
    // A second sheet with text of its own, so that a reader taking the wrong sheet gives itself
    // away.
    lxw_worksheet *other = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(other, 0, 0, "not the first sheet", nullptr);
    // Closing is what writes the file and frees the book, so it must come before the read. A
    // failure gives an empty array.
    if (workbook_close(book) != LXW_NO_ERROR)
        return {};
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One archive entry. The tests fill it by position, so the order of the fields matters.
// declaredSize changes only the unpacked size written in the headers; the packed size and the
// checksum stay true.
struct Part {
    QByteArray name, data;
    bool deflate = false;
    // The general-purpose bits of the zip header; bit 0 marks an entry as encrypted. Setting it
    // does not change the data.
    quint16 flags = 0;
    qint64 declaredSize = -1; // -1: the real size
};

// Low byte first, as zip wants it; bits above the sixteenth are dropped. put32 builds on this, so
// 0x04034b50 comes out as 50 4B 03 04, the letters PK and then 3 and 4.
void put16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream zs{};
    // Negative window bits give a bare deflate stream without zlib's header and trailer, which is
    // the form a zip entry holds.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most the packed data can take, so one deflate call with Z_FINISH
    // completes the stream. total_out then trims the buffer to what was used.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// A zip archive written by hand, so that each field can be what a test needs.
QByteArray zipOf(const QList<Part> &parts)
{
    // Entries go straight into zip while their directory records gather aside, because the
    // directory follows the last entry and the end record follows the directory.
    QByteArray zip, directory;
    for (const Part &p : parts) {
        const QByteArray packed = p.deflate ? rawDeflate(p.data) : p.data;
        // Taken over the unpacked data, as the format asks, also for a deflated entry.
        const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(p.data.constData()), uInt(p.data.size())));
        const quint32 size = quint32(p.declaredSize < 0 ? p.data.size() : p.declaredSize);
        // The local and central headers share these fields in the same order; the central one has
        // an extra version field in front and goes on with more fields after the lambda returns.
        auto header = [&](QByteArray &b, bool central) {
            put32(b, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(b, 20);
            put16(b, 20);
            put16(b, p.flags);
            put16(b, p.deflate ? 8 : 0);
            put32(b, 0); // time and date
            put32(b, crc);
            put32(b, quint32(packed.size()));
            put32(b, size);
            put16(b, quint32(p.name.size()));
            put16(b, 0);
        };
        // Must be taken before the local header is added, since the directory has to point at that
        // header's first byte.
        const quint32 offset = quint32(zip.size());
        header(zip, false);
        zip += p.name + packed;
        header(directory, true);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        // Internal attributes in 16 bits, then the external ones in 32.
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += p.name;
    }
    // Taken before the directory is appended, for the same reason as the entry offsets.
    const quint32 directoryOffset = quint32(zip.size());
    zip += directory;
    put32(zip, 0x06054b50);
    // One 32-bit zero fills the two 16-bit disk numbers. The entry count then comes twice, for
    // this disk and for the whole archive.
    put32(zip, 0);
    put16(zip, quint32(parts.size()));
    put16(zip, quint32(parts.size()));
    put32(zip, quint32(directory.size()));
    put32(zip, directoryOffset);
    // The comment length. With no comment the end record is exactly the last 22 bytes, which the
    // zip64 case relies on to find the count.
    put16(zip, 0);
    return zip;
}

// The smallest workbook: the parts a reader needs, the sheet given.
QList<Part> workbookParts(const QByteArray &sheet)
{
    // The tests reach into this list by position: 2 is the workbook, 3 its relations, and the last
    // is the sheet under test. The first sheet listed has the higher sheetId and the later
    // relation, so choosing by number would pick the other sheet. One target is relative and one
    // starts at the archive's root.
    return {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"book/main.xml\"/></Relationships>"},
        {"book/main.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"盘点\" sheetId=\"7\" r:id=\"rId3\"/><sheet name=\"其他\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"book/_rels/main.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"sheets/other.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/book/sheets/count.xml\"/>"
         "</Relationships>"},
        {"book/sheets/other.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>其他</t></is></c></row></sheetData></worksheet>"},
        {"book/sheets/count.xml", sheet, true},
    };
}

// Gives "number:cell|cell" for each row with ';' between, so rows that were skipped show as gaps
// in the numbers.
QString rowsText(const stock::XlsxSheet &sheet)
{
    QStringList out;
    for (const stock::XlsxRow &r : sheet.rows)
        out << QStringLiteral("%1:%2").arg(r.number).arg(r.cells.join(QLatin1Char('|')));
    return out.join(QLatin1Char(';'));
}

} // namespace

void tst_CountFile::readsWhatASpreadsheetWrote_data()
{
    QTest::addColumn<bool>("constantMemory");
    QTest::newRow("shared strings") << false;
    QTest::newRow("inline strings") << true;
}

void tst_CountFile::readsWhatASpreadsheetWrote()
{
    QFETCH(bool, constantMemory);
    // The library counts rows and columns from 0 and the sheet from 1, so index 4 here is row 5 in
    // the expected text.
    const QByteArray file = spreadsheet(constantMemory, [](lxw_worksheet *s) {
        worksheet_write_string(s, 0, 0, "商品编号", nullptr);
        worksheet_write_string(s, 0, 1, "实盘数量", nullptr);
        worksheet_write_number(s, 1, 0, 1, nullptr);
        worksheet_write_number(s, 1, 1, 9, nullptr);
        worksheet_write_string(s, 2, 0, "2", nullptr);
        worksheet_write_number(s, 2, 1, 1.5, nullptr);
        // Row 4 left empty; row 5 without a quantity but with a note further right.
        worksheet_write_number(s, 4, 0, 3, nullptr);
        worksheet_write_string(s, 4, 3, "备注", nullptr);
        worksheet_write_number(s, 6, 1, 1e20, nullptr);
        worksheet_write_boolean(s, 7, 0, 1, nullptr);
        worksheet_write_number(s, 7, 1, 0.1, nullptr);
    });
    QVERIFY(!file.isEmpty());
    // The 2 limits the columns: the note in the fourth column of row 5 is dropped and the row
    // reads "5:3". Row 7 has only its second cell and keeps an empty place for the first.
    const stock::XlsxSheet sheet = stock::readXlsxFirstSheet(file, 2);
    QCOMPARE(sheet.error, QString());
    QCOMPARE(rowsText(sheet), QStringLiteral("1:商品编号|实盘数量;2:1|9;3:2|1.5;5:3;7:|1e+20;8:TRUE|0.1"));
}

void tst_CountFile::readsAHandMadeArchive()
{
    // Stored and deflated entries, the workbook where the package's relations
    // say, the first sheet by its relation (not by its number), rich text with a
    // phonetic guide, cells without references, a number written with an exponent.
    const QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><r><t>实盘</t></r><r><t xml:space=\"preserve\">数量 </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>shi</t></rPh></is></c><c r=\"A2\" t=\"str\"><v>编号</v></c></row>"
        "<row><c><v>1001</v></c><c><v>1.5E1</v></c></row>"
        "<row r=\"9\"><c r=\"A9\" t=\"s\"><v>0</v></c><c r=\"B9\" t=\"b\"><v>0</v></c></row>"
        "</sheetData></worksheet>";
    QList<Part> parts = workbookParts(sheet);
    parts << Part{"book/sharedStrings.xml", "<sst><si><t>7</t></si></sst>"};
    // Without a relation to it the shared-string table is looked for where it
    // usually is; here it is not there, so the reference to it is refused...
    const stock::XlsxSheet missing = stock::readXlsxFirstSheet(zipOf(parts), 2);
    QVERIFY2(missing.error.contains(QStringLiteral("共享字符串")), qPrintable(missing.error));
    QVERIFY(missing.rows.empty());
    // ...and found through the workbook's relation.
    parts[3].data.replace("</Relationships>",
                          "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                          "Target=\"sharedStrings.xml\"/></Relationships>");
    const stock::XlsxSheet read = stock::readXlsxFirstSheet(zipOf(parts), 2);
    QCOMPARE(read.error, QString());
    // B2 stands before A2 in the XML, yet the cells come out by reference. The trailing blank is
    // kept and the phonetic "shi" left out. The row without a number follows 2 as 3, and 1.5E1
    // reads as 15. Cell A9 holds index 0 of the shared strings, which is "7".
    QCOMPARE(rowsText(read), QStringLiteral("2:编号|实盘数量 ;3:1001|15;9:7|FALSE"));
}

void tst_CountFile::refusesDamagedOrHostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");

    const QByteArray good = spreadsheet(false, [](lxw_worksheet *s) {
        for (int r = 0; r < 200; ++r)
            worksheet_write_number(s, lxw_row_t(r), 0, r, nullptr);
    });
    const QString damaged = QStringLiteral("已损坏");
    // A zip's directory stands at the end, so the first half of the file has none.
    QTest::newRow("cut short") << good.left(good.size() / 2) << damaged;
    QByteArray flipped = good;
    const qsizetype sheetStart = flipped.indexOf("xl/worksheets/sheet1.xml");
    // The sheet's name is first met in its local header, and the next PK signature opens the
    // following entry. With these at 1000 and 1600 the byte at 1300 is changed.
    const qsizetype inside = (sheetStart + flipped.indexOf("PK\x03\x04", sheetStart)) / 2; // amid the packed sheet
    // XOR with a value other than zero cannot leave the byte as it was.
    flipped[inside] = char(flipped[inside] ^ 0x55);
    QTest::newRow("a byte changed") << flipped << damaged;
    QTest::newRow("not a zip") << QByteArray("PK\x03\x04 and nothing else") << damaged;

    const QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c><c><v>2</v></c></row></sheetData></worksheet>";
    QList<Part> encrypted = workbookParts(sheet);
    encrypted.last().flags = 1;
    QTest::newRow("encrypted") << zipOf(encrypted) << QStringLiteral("加密");

    // A bomb: megabytes of blanks in a few kilobytes, declared as more than
    // is allowed, or as less than it unpacks to.
    QList<Part> large = workbookParts(sheet);
    // One byte over the limit. The sheet itself is tiny, so only the declared size can cause the
    // refusal.
    large.last().declaredSize = stock::kMaxXlsxEntry + 1;
    QTest::newRow("larger than allowed") << zipOf(large) << QStringLiteral("过大");
    const QByteArray bomb = "<worksheet><sheetData/>" + QByteArray(4 << 20, ' ') + "</worksheet>";
    QList<Part> lying = workbookParts(bomb);
    // The data unpacks to over 4 million bytes against 1000 declared, so the reader has to count
    // what comes out and not trust the header.
    lying.last().declaredSize = 1000;
    QTest::newRow("larger than declared") << zipOf(lying) << QStringLiteral("比它声明的大");

    QByteArray zip64 = zipOf(workbookParts(sheet));
    // These two bytes lie 10 bytes into the 22-byte end record and hold the total entry count. The
    // value 0xFFFF there says that the real count is in a ZIP64 record.
    zip64[zip64.size() - 12] = '\xFF'; // the end record's entry count
    zip64[zip64.size() - 11] = '\xFF';
    QTest::newRow("zip64") << zip64 << QStringLiteral("ZIP64");

    QTest::newRow("not xml") << zipOf(workbookParts("<worksheet><sheetData><row>")) << QStringLiteral("不是有效的 XML");
    QList<Part> noWorkbook = workbookParts(sheet);
    // Removes book/main.xml while the package's relation still points to it, so the error has to
    // name that part.
    noWorkbook.removeAt(2);
    QTest::newRow("no workbook") << zipOf(noWorkbook) << QStringLiteral("book/main.xml");
}

void tst_CountFile::refusesDamagedOrHostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    const stock::XlsxSheet sheet = stock::readXlsxFirstSheet(file, 2);
    QVERIFY2(sheet.error.contains(reason), qPrintable(sheet.error));
    QVERIFY(sheet.rows.empty());
    // The count import says the same and takes nothing.
    const stock::CountFile count = stock::readCountFile(file, {QStringLiteral("1")});
    // The reader's error has to arrive unchanged and alone, with no complaint about rows added to
    // it.
    QCOMPARE(count.errors, QStringList{sheet.error});
    QVERIFY(count.entries.empty());
}

void tst_CountFile::countRulesNameTheSheetsRows()
{
    const QSet<QString> products{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    const QByteArray bad = spreadsheet(false, [](lxw_worksheet *s) {
        worksheet_write_string(s, 0, 0, "编号", nullptr);
        worksheet_write_string(s, 0, 1, "数量", nullptr);
        worksheet_write_number(s, 3, 0, 1, nullptr);
        worksheet_write_number(s, 3, 1, 4, nullptr);
        worksheet_write_number(s, 5, 0, 1, nullptr);
        worksheet_write_number(s, 5, 1, 5, nullptr);
        worksheet_write_number(s, 6, 0, 2, nullptr);
        worksheet_write_number(s, 6, 1, -1, nullptr);
        worksheet_write_number(s, 7, 0, 3, nullptr);
        worksheet_write_number(s, 8, 0, 8, nullptr);
        worksheet_write_number(s, 8, 1, 1, nullptr);
    });
    const stock::CountFile refused = stock::readCountFile(bad, products);
    // One bad row does not stop the check: the four errors come in row order. Index 5 is row 6,
    // which repeats the product of row 4, and the empty rows 2, 3 and 5 cause no error.
    QCOMPARE(refused.errors,
             QStringList({QStringLiteral("第 6 行：商品编号“1”与第 4 行重复。"), QStringLiteral("第 7 行：实盘数量不能小于零。"),
                          QStringLiteral("第 8 行：缺少实盘数量。"), QStringLiteral("第 9 行：商品编号“8”不在盘点单上。")}));

    // Without a header, the first row counts.
    const QByteArray good = spreadsheet(true, [](lxw_worksheet *s) {
        // The first row is already data here. A count of 0 is valid, unlike a missing one, and the
        // text " 2.5 " is read as 2.5 in spite of its blanks.
        worksheet_write_number(s, 0, 0, 2, nullptr);
        worksheet_write_number(s, 0, 1, 0, nullptr);
        worksheet_write_string(s, 1, 0, "3", nullptr);
        worksheet_write_string(s, 1, 1, " 2.5 ", nullptr);
    });
    const stock::CountFile read = stock::readCountFile(good, products);
    QCOMPARE(read.errors, QStringList());
    QCOMPARE(read.entries.size(), size_t(2));
    QCOMPARE(read.entries[0].productId, QStringLiteral("2"));
    QCOMPARE(read.entries[0].counted, 0.0);
    QCOMPARE(read.entries[1].productId, QStringLiteral("3"));
    QCOMPARE(read.entries[1].counted, 2.5);
}

QTEST_MAIN(tst_CountFile)
#include "tst_countfile.moc"
