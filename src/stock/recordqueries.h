#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vm {
class QueryDataset;
}

// The queries that the list, query and report windows run on a shared query
// dataset: their SQL texts live here, with the data rules they apply. Each
// function replaces the dataset's text and opens it (left open on the result).
// User-interface thread only; failures raise vm::DataError.
namespace stock {

// The short-stock and over-stock reports: each product's total quantity over
// all warehouses held against one of its marks in Product.
enum class StockMark {
    Low,  // Min_s: listed when the mark is greater than the total
    High, // Max_s: listed when the total is greater than the mark
};

// The Product column that holds the mark.
QString markColumn(StockMark which);
// The products outside the mark: their totals (ProductID, SumQuantity) with
// the product's texts (ProductName, Spec, Unit) and its mark, in ascending
// product key. A group whose product has no row in Product keeps its key and
// gets NULL texts and a NULL mark; an empty mark, and an empty total, compare
// as 0.
QString productTotalsSql(StockMark which);
void openProductTotals(vm::QueryDataset *query, StockMark which);

// The inventory rows of one warehouse.
void openDepotStorage(vm::QueryDataset *query, const QString &depotId);

// One condition of a record query: its line and bound value.
struct RecordCondition {
    QString line;  // " And (StockDate >= :DFROM)"
    QString param; // "DFROM"
    QVariant value;
};
// The column holds the text as typed (bound as "%" + text + "%", so that "%"
// and "_" in it act as pattern characters while the SQL text stays fixed).
RecordCondition containsText(const QString &column, const QString &param, const QString &text);
// The date column is on or after the day / before the day.
RecordCondition fromDay(const QString &column, const QDate &day);
RecordCondition beforeDay(const QString &column, const QDate &day);

// Every record of the table, or those that meet every condition. With
// keyTable (the table the rows come from) the rows are read progressively in
// slices of its key, the window answering meanwhile.
QString allRecordsSql(const QString &table);
// The lines of the query with conditions, each condition's line naming its
// parameter.
QStringList recordsSql(const QString &table, const QList<RecordCondition> &conditions);
void openAllRecords(vm::QueryDataset *query, const QString &table, const QString &keyTable = {});
void openRecords(vm::QueryDataset *query, const QString &table, const QList<RecordCondition> &conditions,
                 const QString &keyTable = {});

} // namespace stock
