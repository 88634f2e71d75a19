#pragma once
#include "stockcount.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <vector>

namespace stock {

// Counted quantities read from a file (a scanner's export), the product
// number in the first column and the quantity in the second: CSV in UTF-8
// (a byte-order mark allowed), comma, semicolon or tab between the fields,
// quoted fields as RFC 4180 has them, blank lines skipped; or the first sheet
// of an XLSX workbook, rows numbered as the sheet numbers them. A first row
// whose quantity is not a number is taken for a header. Every row is checked:
// a product not on the sheet, a product twice, a quantity that is not a
// number or is below zero is named with its row number in `errors` (an XLSX
// file that cannot be read gives one error saying why); entries are meant to
// be saved only when there is none.
struct CountFile {
    std::vector<CountEntry> entries;
    QStringList errors;
};
CountFile readCountCsv(const QByteArray &bytes, const QSet<QString> &productsOnSheet);
CountFile readCountXlsx(const QByteArray &bytes, const QSet<QString> &productsOnSheet);
// XLSX when the bytes are a zip archive, whatever the file's name; CSV otherwise.
CountFile readCountFile(const QByteArray &bytes, const QSet<QString> &productsOnSheet);

} // namespace stock
