/*
 * Turns the bytes of a count file into entries and error texts. The first bytes decide between the
 * CSV and the XLSX reader; each reduces its input to numbered rows of fields, and both hand these
 * to one checking function, so the two formats obey the same rules. A faulty row adds an error and
 * the check goes on, so a result can hold entries and errors together.
 */
#include "countfile.h"

#include "schema.h"
#include "xlsxsheet.h"

#include <QHash>
#include <cmath>

namespace stock {
namespace {

// One line's fields; quotes as RFC 4180 has them (a quoted field may not span lines here).
QStringList fieldsOf(const QString &line, QChar separator)
{
    // Doubled quotes inside a quoted field stand for one: "a""b",5 gives a"b and 5. A separator
    // between quotes is plain text. Fields are trimmed after unquoting, so outer spaces go even
    // when they were quoted.
    QStringList out;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == separator) {
            out << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no separator after it, so it is added here; the result holds at least one
    // field.
    out << field.trimmed();
    return out;
}

// Chosen for each line on its own: a tab, then a semicolon, counts only when the line has no
// comma.
QChar separatorOf(const QString &line)
{
    for (QChar c : {QLatin1Char('\t'), QLatin1Char(';')})
        if (line.contains(c) && !line.contains(QLatin1Char(',')))
            return c;
    return QLatin1Char(',');
}

// A row of the file: its line (CSV) or row (XLSX) number and its fields.
struct CountFileRow {
    int number;
    QStringList fields;
};

// The same rules for either kind of file: a header first, then one product
// and its counted quantity a row, every fault named with its row.
CountFile checkCountRows(const std::vector<CountFileRow> &rows, const QSet<QString> &productsOnSheet)
{
    CountFile file;
    QHash<QString, int> seen; // product, line
    bool first = true;
    for (const CountFileRow &row : rows) {
        const int number = row.number;
        const QStringList &f = row.fields;
        const QString product = f.value(0).trimmed();
        const QString quantity = f.value(1).trimmed();
        bool ok = false;
        const double counted = quantity.toDouble(&ok);
        // Cleared before any continue, so that only the first row can pass as a header. A first
        // row with a known product and a bad quantity is still reported as an error.
        const bool wasFirst = first;
        first = false;
        if (wasFirst && !ok && !productsOnSheet.contains(product))
            continue; // the header
        if (f.size() < 2 || quantity.isEmpty()) {
            file.errors << QStringLiteral("第 %1 行：缺少实盘数量。").arg(number);
            continue;
        }
        if (!productsOnSheet.contains(product)) {
            file.errors << QStringLiteral("第 %1 行：商品编号“%2”不在盘点单上。").arg(number).arg(product);
            continue;
        }
        if (!ok || !vm::inNumberRange(counted)) {
            file.errors << QStringLiteral("第 %1 行：实盘数量“%2”不是有效的数字。").arg(number).arg(quantity);
            continue;
        }
        if (counted < 0) {
            file.errors << QStringLiteral("第 %1 行：实盘数量不能小于零。").arg(number);
            continue;
        }
        // Only accepted rows are remembered. With product 7 on rows 2 and 5, row 2 stays an entry
        // and the error for row 5 points back to 2.
        if (const auto it = seen.constFind(product); it != seen.constEnd()) {
            file.errors << QStringLiteral("第 %1 行：商品编号“%2”与第 %3 行重复。").arg(number).arg(product).arg(it.value());
            continue;
        }
        seen.insert(product, number);
        file.entries.push_back({product, counted});
    }
    return file;
}

} // namespace

CountFile readCountCsv(const QByteArray &bytes, const QSet<QString> &productsOnSheet)
{
    QString text = QString::fromUtf8(bytes);
    // A mark left in place would become part of the first field and spoil the match of its product
    // number.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    std::vector<CountFileRow> rows;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank lines are dropped but still counted, so the number is the line's place in the
        // file, from 1.
        if (!line.trimmed().isEmpty())
            rows.push_back({i + 1, fieldsOf(line, separatorOf(line))});
    }
    return checkCountRows(rows, productsOnSheet);
}

CountFile readCountXlsx(const QByteArray &bytes, const QSet<QString> &productsOnSheet)
{
    const XlsxSheet sheet = readXlsxFirstSheet(bytes, 2);
    // An unreadable workbook ends here with its one error and no entries.
    if (!sheet.error.isEmpty()) {
        CountFile file;
        file.errors << sheet.error;
        return file;
    }
    std::vector<CountFileRow> rows;
    rows.reserve(sheet.rows.size());
    for (const XlsxRow &r : sheet.rows)
        rows.push_back({r.number, r.cells});
    return checkCountRows(rows, productsOnSheet);
}

CountFile readCountFile(const QByteArray &bytes, const QSet<QString> &productsOnSheet)
{
    return looksLikeZip(bytes) ? readCountXlsx(bytes, productsOnSheet) : readCountCsv(bytes, productsOnSheet);
}

} // namespace stock
