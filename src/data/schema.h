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

// The layout of the tables, indexes, triggers and logs that this program
// makes and works on. Each database records the version it was made or last
// upgraded to (schemaversion.h); one made before versions were recorded
// counts as version 1. Raise it with every change of layout, and add the
// step that brings an older database there (schemaupgrade.cpp).
inline constexpr int kSchemaVersion = 4;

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
    int width = 0;          // text columns: the edit boxes' limit in GB2312 bytes; 0: no limit
    bool required = false;  // NOT NULL (and, for text, not empty)
    bool unique = false;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    // The schema version that added the table: a database made by an older
    // program lacks it until it is upgraded, and is no less a Velmora
    // database for that (see missingTables()).
    int since = 1;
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

struct IndexDef {
    QString name;
    QString table;
    QString columns; // as in the statement: "ProductID, DepotID, Quantity"
};
// The indexes of the schema, by their names in both dialects.
const std::vector<IndexDef> &indexes();
// CREATE INDEX for the named index (case-blind); empty when there is none.
QString createIndexStatement(const QString &name);

// The statements that create the whole schema in the given dialect (the
// operation log's triggers come with operationlog.h's install()).
QStringList createStatements(Dialect dialect);
// CREATE TABLE for one table.
QString createTableStatement(const TableDef &table, Dialect dialect);
// CREATE TABLE for the named table of the schema (case-blind); empty when
// there is none. Its indexes are apart (createIndexStatement).
QString createTableStatement(const QString &name, Dialect dialect);

} // namespace schema
} // namespace vm
