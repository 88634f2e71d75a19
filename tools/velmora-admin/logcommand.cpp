/*
 * Prints the operation log as text, one line per row, and ends with a count. The caller's filter
 * is copied into the one linesQuery takes, and that call supplies both the SQL and its parameters,
 * so it must come before exec.
 */
#include "logcommand.h"

#include "database.h"
#include "operationlog.h"
#include "printable.h"

#include <QSqlQuery>

int logCommand(const vm::ConnectionSetting &setting, const LogFilter &filter, QTextStream &out)
{
    vm::Database db;
    db.open(setting);
    vm::oplog::LogFilter f;
    f.from = filter.since;
    f.table = filter.table;
    f.key = filter.key;
    vm::Params params;
    const QString sql = vm::oplog::linesQuery(f, &params);
    QSqlQuery q = db.exec(sql, params);
    int lines = 0;
    using admin::printable;
    // Columns are read by position, so the numbers below must follow the select order of
    // linesQuery.
    while (q.next()) {
        // Trimming drops the joining space when either part is empty; with both empty, a dash is
        // printed.
        const QString who = (q.value(2).toString() + QLatin1Char(' ') + q.value(3).toString()).trimmed();
        const QString record = (q.value(5).toString() + QLatin1Char(' ') + q.value(6).toString()).trimmed();
        out << q.value(0).toString() << "  " << printable(q.value(1).toString()) << "  " << (who.isEmpty() ? QStringLiteral("-") : printable(who))
            << "  " << (q.value(4).isNull() ? QStringLiteral("-") : printable(q.value(4).toString())) << "  " << printable(record) << "  "
            << printable(q.value(7).toString());
        const QString change = vm::oplog::describeChange(q.value(8).toString(), q.value(9).toString());
        if (!change.isEmpty())
            out << "  " << printable(change);
        out << "\n";
        ++lines;
    }
    out << lines << (lines == 1 ? " line\n" : " lines\n");
    out.flush();
    return 0;
}
