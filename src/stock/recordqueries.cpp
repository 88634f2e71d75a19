/*
 * Builds the SQL of the reports and record lists and opens it on a dataset that the caller owns.
 * The text functions only return strings or conditions, while the open functions load them into
 * the dataset: close, clear the old text, add the new, bind values, open. Values that are searched
 * for travel as parameters; table and column names are written into the text.
 */
#include "recordqueries.h"

#include "dataset.h"

#include <QDate>

namespace stock {

QString markColumn(StockMark which) { return which == StockMark::Low ? QStringLiteral("Min_s") : QStringLiteral("Max_s"); }

// The lines follow the ascending product key: the order in which the grouped
// query comes back on SQLite, and a fixed order where the server would hash
// the groups. The server picks the lines: a report reads only what it lists.
QString productTotalsSql(StockMark which)
{
    // Low asks for mark > total, High for total > mark, both strict: a total of 3 is listed
    // against a Min_s of 5, but not against one of 3. A group without a Product row is compared
    // with a mark of 0.
    const QString mark = QStringLiteral("coalesce(p.%1, 0)").arg(markColumn(which));
    const QString total = QStringLiteral("coalesce(s.SumQuantity, 0)");
    return QStringLiteral("select s.ProductID, s.SumQuantity, p.ProductName, p.Spec, p.Unit, p.%1 "
                          "from (select sum(Quantity) as SumQuantity,ProductID from Storage group by ProductID) s "
                          "left join Product p on p.ProductID = s.ProductID "
                          "where %2 > %3 "
                          "order by s.ProductID")
        .arg(markColumn(which), which == StockMark::Low ? mark : total, which == StockMark::Low ? total : mark);
}

void openProductTotals(vm::QueryDataset *query, StockMark which)
{
    query->Close();
    query->SQL_Clear();
    query->SQL_Add(productTotalsSql(which));
    query->Open();
}

void openDepotStorage(vm::QueryDataset *query, const QString &depotId)
{
    query->Close();
    query->SQL_Clear();
    query->SQL_Add(QStringLiteral("Select * from Storage where DepotID = :DepotID"));
    query->SetParam(QStringLiteral("DepotID"), depotId);
    query->Open();
}

RecordCondition containsText(const QString &column, const QString &param, const QString &text)
{
    // Column and parameter name enter the SQL as they are, so they must be fixed names; the
    // parameter is given without its colon.
    return {QStringLiteral(" And (%1 like :%2)").arg(column, param), param, QVariant(QLatin1Char('%') + text + QLatin1Char('%'))};
}

RecordCondition fromDay(const QString &column, const QDate &day)
{
    return {QStringLiteral(" And (%1 >= :DFROM)").arg(column), QStringLiteral("DFROM"), day};
}

RecordCondition beforeDay(const QString &column, const QDate &day)
{
    // The day itself is left out: to cover all of March, pass 1 April here and 1 March to fromDay.
    return {QStringLiteral(" And (%1 < :DTO)").arg(column), QStringLiteral("DTO"), day};
}

QString allRecordsSql(const QString &table) { return QStringLiteral("Select * from ") + table; }

void openAllRecords(vm::QueryDataset *query, const QString &table, const QString &keyTable)
{
    query->Close();
    query->SQL_Clear();
    query->SQL_Add(allRecordsSql(table));
    query->SetKeyTable(keyTable);
    query->OpenProgressively();
}

QStringList recordsSql(const QString &table, const QList<RecordCondition> &conditions)
{
    // The condition that is always true lets each added line start with And, and keeps the query
    // valid when the list is empty.
    QStringList lines{allRecordsSql(table), QStringLiteral("where (1=1) ")};
    for (const RecordCondition &c : conditions)
        lines << c.line;
    return lines;
}

void openRecords(vm::QueryDataset *query, const QString &table, const QList<RecordCondition> &conditions, const QString &keyTable)
{
    query->Close();
    query->SQL_Clear();
    for (const QString &line : recordsSql(table, conditions))
        query->SQL_Add(line);
    // Values are bound by name, so two conditions in one query need different parameter names; two
    // from fromDay would share DFROM.
    for (const RecordCondition &c : conditions)
        query->SetParam(c.param, c.value);
    // Set even when empty, because the shared dataset may still hold an earlier query's key table.
    query->SetKeyTable(keyTable);
    query->OpenProgressively();
}

} // namespace stock
