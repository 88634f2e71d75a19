/*
 * Builds the SQL that the two sides of the benchmark share and runs one named case per process.
 * runWorker creates the application object, matches the name against the known cases and passes
 * the case's own return value on as the process status. The SQL builders only compose text and
 * open no connection. The query text is derived from the same condition list as the parameter
 * form, so the two cannot drift apart.
 */
#include "workers.h"
#include "workerkit.h"

#include "child.h"
#include "datam.h"
#include "dataerror.h"
#include "recordqueries.h"
#include "recordquery.h"
#include "schema.h"
#include "stockreport.h"

#include <QApplication>
#include <cstdio>

namespace bench {

QString stockTableSql()
{
    // Naming the columns from the schema, rather than writing *, keeps the list and its order tied
    // to the table definition.
    QStringList cols;
    for (const vm::ColumnDef &c : vm::schema::table(QStringLiteral("Stock"))->columns)
        cols << c.name;
    return QStringLiteral("SELECT %1 FROM Stock ORDER BY StockID").arg(cols.join(QStringLiteral(", ")));
}

QString reportReferenceSql(bool shortStock)
{
    // The report's own query: the server picks the lines it lists.
    return stock::productTotalsSql(shortStock ? stock::StockMark::Low : stock::StockMark::High);
}

// The stock-in query window's product and warehouse boxes.
static QList<stock::RecordCondition> stockQueryConditions(const QString &product, const QString &depot)
{
    return {stock::containsText(QStringLiteral("ProductName"), QStringLiteral("NO"), product),
            stock::containsText(QStringLiteral("DepotName"), QStringLiteral("LNAME"), depot)};
}

static QString literal(const QString &s)
{
    // A quote inside the text is doubled, so O'Neil becomes 'O''Neil' and the literal does not end
    // early.
    QString t = s;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString stockQueryLiteralSql(const QString &product, const QString &depot)
{
    // The lines the query window sends (see Tcfrm_stockquery), patterns as literals.
    const QList<stock::RecordCondition> conditions = stockQueryConditions(product, depot);
    QStringList lines = stock::recordsSql(QStringLiteral("Stock"), conditions);
    // The closing parenthesis is part of the match: a parameter p1 replaces ":p1)" but leaves
    // ":p10)" alone. This relies on each placeholder standing directly before a parenthesis, which
    // is put back after the literal.
    for (const stock::RecordCondition &c : conditions)
        for (QString &l : lines)
            l.replace(QLatin1Char(':') + c.param + QLatin1Char(')'), literal(c.value.toString()) + QLatin1Char(')'));
    return lines.join(QLatin1Char('\n'));
}

QString postPairsSql()
{
    // The fixed order makes the same n pairs come back on each run over the same data; the caller
    // binds :n.
    return QStringLiteral("SELECT ProductID, DepotID, ProductName, Spec, Unit, DepotName FROM Storage "
                          "WHERE Quantity >= 100 ORDER BY StorageID LIMIT :n");
}

int runWorker(int argc, char **argv, const QString &name, const WorkerOptions &o)
{
    quietSizeHintRemarks();
    QApplication app(argc, argv);
    // Status 1 stands for a case that ended in a DataError, 2 for a name that matches no case;
    // other exceptions are not caught here.
    try {
        if (name == QLatin1String("walk"))
            return walk();
        if (name == QLatin1String("qsql-walk"))
            return qsqlWalk();
        if (name == QLatin1String("capi-walk"))
            return capiWalk();
        if (name == QLatin1String("pq-copy-walk"))
            return pqCopyWalk();
        if (name == QLatin1String("query"))
            return query(o);
        if (name == QLatin1String("report-short"))
            return stockReport(true);
        if (name == QLatin1String("report-over"))
            return stockReport(false);
        if (name == QLatin1String("post"))
            return post(o);
        if (name == QLatin1String("first-post"))
            return post(o, true);
        if (name == QLatin1String("stock-card"))
            return stockCards();
        if (name == QLatin1String("inventory-check"))
            return inventoryCheck();
        // export-csv:ROWS, export-xlsx:ROWS, print-pdf:ROWS
        const int rows = name.section(QLatin1Char(':'), 1).toInt();
        // The number after the colon is the row count: "export-csv:500" gives 500, and text that
        // is no number gives 0.
        if (name.startsWith(QLatin1String("export-csv:")))
            return exportList(false, rows);
        if (name.startsWith(QLatin1String("export-xlsx:")))
            return exportList(true, rows);
        if (name.startsWith(QLatin1String("print-pdf:")))
            return printList(rows);
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "worker %s: %s\n", qPrintable(name), qPrintable(e.text()));
        return 1;
    }
    std::fprintf(stderr, "unknown worker %s\n", qPrintable(name));
    return 2;
}

} // namespace bench
