#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace vm {

enum class Dialect { SQLite, PostgreSQL };

// Every stored number (quantity, price, amount, limit) is finite and of
// magnitude below this: the windows show any such value as a plain decimal
// with its fractions, and sums of many stay far from the double's limits.
// The schemas check it; the stock rules refuse anything else before writing.
inline constexpr double kNumberLimit = 1e12;
bool inNumberRange(double value);

// How the program handles a column (not its SQL type, which the dialect picks).
enum class FieldKind {
    Key,     // assigned by the database on insert; read as text
    Integer, // a key reference: an integer column, written and compared as text
    Text,
    Number,  // double precision
    Date,    // a calendar date, stored without time of day
    Flag,    // a bit; NULL reads as false
    Variant  // a computed query column of no known kind
};

struct ColumnDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int width = 0;          // text columns: the edit boxes' limit in GB2312 bytes
    bool required = false;  // NOT NULL (and, for text, not empty)
    bool unique = false;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    QString keyColumn() const; // empty when the table has no database-assigned key
    int indexOf(const QString &column) const; // case-blind, -1 when absent
};

namespace schema {

const std::vector<TableDef> &tables();
const TableDef *table(const QString &name); // case-blind; nullptr when unknown
// The kind of a column name wherever it occurs in the schema (case-blind);
// used to type the columns of free SQL results. Variant when unknown.
FieldKind kindOfColumn(const QString &column);
int widthOfColumn(const QString &column);

// The statements that create the whole schema in the given dialect.
QStringList createStatements(Dialect dialect);

} // namespace schema
} // namespace vm
