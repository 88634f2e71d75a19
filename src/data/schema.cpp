#include "schema.h"

#include <QHash>
#include <cmath>

namespace vm {

bool inNumberRange(double value) { return std::isfinite(value) && std::fabs(value) < kNumberLimit; }

QString TableDef::keyColumn() const
{
    for (const ColumnDef &c : columns)
        if (c.kind == FieldKind::Key)
            return c.name;
    return {};
}

int TableDef::indexOf(const QString &column) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

namespace schema {
namespace {

ColumnDef key(const char *n) { return {QString::fromLatin1(n), FieldKind::Key, 0, true, true}; }
ColumnDef ref(const char *n) { return {QString::fromLatin1(n), FieldKind::Integer, 0, false, false}; }
ColumnDef text(const char *n, int w, bool required = false) { return {QString::fromLatin1(n), FieldKind::Text, w, required, false}; }
ColumnDef num(const char *n) { return {QString::fromLatin1(n), FieldKind::Number, 0, false, false}; }
ColumnDef date(const char *n) { return {QString::fromLatin1(n), FieldKind::Date, 0, false, false}; }
ColumnDef flag(const char *n) { return {QString::fromLatin1(n), FieldKind::Flag, 0, false, false}; }

std::vector<ColumnDef> partyColumns(const char *keyName)
{
    return {key(keyName),          text("CompanyName", 50), text("City", 20),   text("Region", 20),
            text("LinkMan", 20),   text("Tel", 20),         text("Address", 100), text("Zipcode", 10),
            text("Fax", 20),       text("Homepage", 100)};
}

std::vector<TableDef> build()
{
    std::vector<TableDef> t;
    t.push_back({QStringLiteral("Provider"), partyColumns("ProviderID")});
    t.push_back({QStringLiteral("Customer"), partyColumns("CustomerID")});
    t.push_back({QStringLiteral("Product"),
                 {key("ProductID"), text("ProductName", 50), text("Spec", 50), text("Unit", 10), num("Min_s"), num("Max_s")}});
    t.push_back({QStringLiteral("Depot"),
                 {key("DepotID"), text("DepotName", 50), text("Address", 100), text("Manager", 20)}});
    t.push_back({QStringLiteral("Stock"),
                 {key("StockID"), ref("ProviderID"), text("ProviderName", 50), ref("DepotID"), text("DepotName", 50),
                  ref("ProductID"), text("ProductName", 50), text("Spec", 50), text("unit", 10), num("Quantity"),
                  num("UnitPrice"), num("Payment"), date("StockDate")}});
    t.push_back({QStringLiteral("Sell"),
                 {key("SellID"), ref("CustomerID"), text("CustomerName", 50), ref("DepotID"), text("DepotName", 50),
                  ref("ProductID"), text("ProductName", 50), text("Spec", 50), text("unit", 10), num("Quantity"),
                  num("UnitPrice"), num("Payment"), date("SellDate")}});
    // One record moves a quantity of a product from one warehouse to another;
    // the names are copies, as in receipts and sales.
    t.push_back({QStringLiteral("Transfer"),
                 {key("TransferID"), ref("ProductID"), text("ProductName", 50), text("Spec", 50), text("unit", 10),
                  ref("FromDepotID"), text("FromDepotName", 50), ref("ToDepotID"), text("ToDepotName", 50), num("Quantity"),
                  date("TransferDate"), text("Note", 100), text("Operator", 20)},
                 3});
    t.push_back({QStringLiteral("Storage"),
                 {key("StorageID"), ref("DepotID"), text("DepotName", 50), ref("ProductID"), text("ProductName", 50),
                  text("Spec", 50), text("Unit", 10), num("Quantity")}});
    // userID must stay the first column and username the second: new operators
    // are added by position.
    ColumnDef uid = text("userID", 2, true);
    uid.unique = true;
    ColumnDef uname = text("username", 8, true);
    uname.unique = true;
    t.push_back({QStringLiteral("cuser"),
                 {uid, uname, text("pass", 128), {QStringLiteral("manager"), FieldKind::Flag, 0, false, false}}});
    // Who did what: written by triggers and by the program's own notes
    // (operationlog.h), never changed. The time is text to the second,
    // "yyyy-MM-dd HH:mm:ss", so that it sorts and compares alike on both
    // backends; the values are JSON objects of the columns that changed.
    // Texts that the program does not bound take no limit: a long host name
    // must never refuse the change that its line goes with.
    t.push_back({QStringLiteral("OperationLog"),
                 {key("LogID"), text("LogTime", 19, true), text("OperatorID", 0), text("OperatorName", 0), text("Host", 0),
                  text("TableName", 20, true), text("RecordKey", 0), text("Action", 10, true), text("OldValues", 0),
                  text("NewValues", 0)},
                 3});
    // Stock counts: a sheet per warehouse, a draft until posted (times as
    // 'yyyy-MM-dd HH:mm:ss'); one line per product with the quantity on hand
    // the sheet shows and the quantity counted (NULL: not counted); and the
    // adjustments that posting wrote, one per differing line, Quantity signed
    // (greater than zero a gain, below zero a loss), never changed afterwards.
    t.push_back({QStringLiteral("StockCount"),
                 {key("CountID"), ref("DepotID"), text("DepotName", 50), text("OpenedAt", 19), text("Operator", 20),
                  flag("Posted"), text("PostedAt", 19), text("PostedBy", 20)},
                 3});
    t.push_back({QStringLiteral("CountLine"),
                 {key("CountLineID"), ref("CountID"), ref("ProductID"), text("ProductName", 50), text("Spec", 50),
                  text("unit", 10), num("BookQuantity"), num("Counted")},
                 3});
    t.push_back({QStringLiteral("Adjustment"),
                 {key("AdjustID"), ref("CountID"), ref("DepotID"), text("DepotName", 50), ref("ProductID"),
                  text("ProductName", 50), text("Spec", 50), text("unit", 10), num("BookQuantity"), num("Counted"),
                  num("Quantity"), date("AdjustDate"), text("Operator", 20)},
                 3});
    return t;
}

QString sqlType(const ColumnDef &c, Dialect d)
{
    const bool pg = d == Dialect::PostgreSQL;
    switch (c.kind) {
    case FieldKind::Key:
        return pg ? QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                  : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case FieldKind::Integer:
        return pg ? QStringLiteral("integer") : QStringLiteral("INTEGER");
    case FieldKind::Text:
        return pg ? (c.width > 0 ? QStringLiteral("varchar(%1)").arg(c.width) : QStringLiteral("text")) : QStringLiteral("TEXT");
    case FieldKind::Number:
        return pg ? QStringLiteral("double precision") : QStringLiteral("REAL");
    case FieldKind::Date:
        // SQLite keeps ISO text 'yyyy-MM-dd'; the check keeps anything else out.
        return pg ? QStringLiteral("date") : QStringLiteral("TEXT");
    case FieldKind::Flag:
        return pg ? QStringLiteral("boolean") : QStringLiteral("INTEGER");
    case FieldKind::Variant:
        break;
    }
    return QStringLiteral("TEXT");
}

// Names stay unquoted: PostgreSQL folds them to lower case, and the free SQL
// texts of the query windows name them unquoted too.
const QString &q(const QString &name) { return name; }

} // namespace

const std::vector<TableDef> &tables()
{
    static const std::vector<TableDef> all = build();
    return all;
}

const TableDef *table(const QString &name)
{
    for (const TableDef &t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

FieldKind kindOfColumn(const QString &column)
{
    static const QHash<QString, FieldKind> kinds = [] {
        QHash<QString, FieldKind> h;
        for (const TableDef &t : tables())
            for (const ColumnDef &c : t.columns)
                h.insert(c.name.toLower(), c.kind == FieldKind::Key ? FieldKind::Integer : c.kind);
        return h;
    }();
    return kinds.value(column.toLower(), FieldKind::Variant);
}

int widthOfColumn(const QString &column)
{
    for (const TableDef &t : tables())
        for (const ColumnDef &c : t.columns)
            if (c.name.compare(column, Qt::CaseInsensitive) == 0 && c.width > 0)
                return c.width;
    return 0;
}

QString createTableStatement(const TableDef &t, Dialect d)
{
    const bool pg = d == Dialect::PostgreSQL;
    QStringList cols;
    for (const ColumnDef &c : t.columns) {
        QString line = q(c.name) + QLatin1Char(' ') + sqlType(c, d);
        if (c.kind != FieldKind::Key) {
            if (c.required)
                line += QStringLiteral(" NOT NULL");
            if (c.unique)
                line += QStringLiteral(" UNIQUE");
            if (c.kind == FieldKind::Text && c.required)
                line += QStringLiteral(" CHECK (%1 <> '')").arg(q(c.name));
            if (c.kind == FieldKind::Text && !pg && c.width > 0)
                line += QStringLiteral(" CHECK (length(%1) <= %2)").arg(q(c.name)).arg(c.width);
            if (c.kind == FieldKind::Date && !pg)
                line += QStringLiteral(" CHECK (%1 IS NULL OR %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]')").arg(q(c.name));
            // Keeps out infinities too, and PostgreSQL's NaN, which is
            // greater than any number there.
            if (c.kind == FieldKind::Number)
                line += QStringLiteral(" CHECK (%1 > -%2 AND %1 < %2)").arg(q(c.name), QString::number(kNumberLimit, 'f', 0));
        }
        cols << line;
    }
    if (t.name == QLatin1String("Storage"))
        cols << QStringLiteral("UNIQUE (ProductID, DepotID)");
    if (t.name == QLatin1String("CountLine"))
        cols << QStringLiteral("UNIQUE (CountID, ProductID)");
    // A transfer that moves nothing, or nowhere, would stand in the
    // records without a meaning.
    if (t.name == QLatin1String("Transfer"))
        cols << QStringLiteral("CHECK (Quantity > 0)") << QStringLiteral("CHECK (FromDepotID <> ToDepotID)");
    QString stmt = QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(q(t.name), cols.join(QStringLiteral(",\n  ")));
    if (!pg)
        stmt += QStringLiteral(" STRICT");
    return stmt;
}

QString createTableStatement(const QString &name, Dialect d)
{
    const TableDef *t = table(name);
    return t ? createTableStatement(*t, d) : QString();
}

QStringList createStatements(Dialect d)
{
    QStringList out;
    for (const TableDef &t : tables())
        out << createTableStatement(t, d);
    for (const IndexDef &i : indexes())
        out << createIndexStatement(i.name);
    return out;
}

const std::vector<IndexDef> &indexes()
{
    static const std::vector<IndexDef> all{
        // Lookups that the windows make on every receipt, sale and deletion.
        {QStringLiteral("Storage_DepotID"), QStringLiteral("Storage"), QStringLiteral("DepotID")},
        // A product's stock card, and the inventory check's sums per pair,
        // read from these alone.
        {QStringLiteral("Stock_Pair"), QStringLiteral("Stock"), QStringLiteral("ProductID, DepotID, Quantity")},
        {QStringLiteral("Sell_Pair"), QStringLiteral("Sell"), QStringLiteral("ProductID, DepotID, Quantity")},
        {QStringLiteral("Adjustment_Pair"), QStringLiteral("Adjustment"), QStringLiteral("ProductID, DepotID, Quantity")},
        // Both warehouses of a transfer, for the same card and sums.
        {QStringLiteral("Transfer_From"), QStringLiteral("Transfer"), QStringLiteral("ProductID, FromDepotID, Quantity")},
        {QStringLiteral("Transfer_To"), QStringLiteral("Transfer"), QStringLiteral("ProductID, ToDepotID, Quantity")},
    };
    return all;
}

QString createIndexStatement(const QString &name)
{
    for (const IndexDef &i : indexes())
        if (i.name.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(i.name, i.table, i.columns);
    return {};
}

} // namespace schema
} // namespace vm
