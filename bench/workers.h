#pragma once
#include <QString>
#include <QStringList>

namespace bench {

// What the measured side of a case needs; the connection setting comes from
// VELMORA_CONFIG, as for the program itself.
struct WorkerOptions {
    int posts = 200;          // sales posted by the post case
    QString productFilter;    // the query case's product box text
    QString depotFilter;      // the query case's warehouse box text
};

// The statements both sides of the query and report cases run.
QString stockTableSql();                 // what ADO_stock reads
QString reportReferenceSql(bool shortStock); // the report's own
// The query window's SQL with the two filters, and the same with the patterns
// written in as literals for the command-line clients.
QString stockQueryLiteralSql(const QString &product, const QString &depot);
// The sales that the post case makes: one unit from each of these pairs.
QString postPairsSql();

// Runs one measured case in this process and prints one line of key=value
// pairs (ms= the measured time). Returns the process status.
int runWorker(int argc, char **argv, const QString &name, const WorkerOptions &o);

} // namespace bench
