#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace stock {

// The first worksheet of an XLSX file, read without any office library: the
// zip's central directory, its entries stored or deflated, the workbook's
// relations to find the sheet and its shared strings, then the cells.
//
// Only what a scanner's export needs: the leading `columns` columns of each
// row as text (numbers as the shortest text that reads back the same value,
// whole numbers without a decimal point; booleans TRUE/FALSE). Empty cells
// stay empty at their column, rows keep their sheet numbers, rows with no
// text in those columns are left out.
//
// Refused with a clear text in `error` (and no rows): a file that is not a
// zip or is cut short, ZIP64 archives, encrypted entries, methods other than
// stored and deflate, an entry or a sheet larger than kMaxXlsxEntry once
// unpacked (also when it unpacks to more than it declares), a CRC that does
// not match, XML that does not parse.
inline constexpr qint64 kMaxXlsxEntry = 64 * 1024 * 1024;

struct XlsxRow {
    int number = 0; // as the sheet numbers it, from 1
    QStringList cells;
};
struct XlsxSheet {
    std::vector<XlsxRow> rows;
    QString error;
};
XlsxSheet readXlsxFirstSheet(const QByteArray &file, int columns);

// True when the bytes start like a zip archive (and so an XLSX file).
bool looksLikeZip(const QByteArray &file);

} // namespace stock
