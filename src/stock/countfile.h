#pragma once
#include "stockcount.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <vector>

namespace stock {

// Counted quantities read from a file (a scanner's export): CSV in UTF-8
// (a byte-order mark allowed), comma, semicolon or tab between the product
// number and the quantity, quoted fields as RFC 4180 has them, blank lines
// skipped, a first line whose quantity is not a number taken for a header.
// Every line is checked: a product not on the sheet, a product twice, a
// quantity that is not a number or is below zero is named with its line
// number in `errors`; entries are meant to be saved only when there is none.
struct CountFile {
    std::vector<CountEntry> entries;
    QStringList errors;
};
CountFile readCountCsv(const QByteArray &bytes, const QSet<QString> &productsOnSheet);

} // namespace stock
