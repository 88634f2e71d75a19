// The walk's references: a bare QSqlQuery loop and the C libraries' own.
#include "workerkit.h"

#include "database.h"
#include "dataerror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace bench {

int qsqlWalk()
{
    vm::Database db;
    db.open(vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath()));
    Clock c;
    QSqlQuery q(db.handle());
    q.setForwardOnly(true);
    if (!q.exec(stockTableSql()))
        throw vm::DataError(vm::Database::errorText(q.lastError()));
    const int n = q.record().count();
    qint64 rows = 0, values = 0;
    while (q.next()) {
        ++rows;
        for (int i = 0; i < n; ++i)
            values += q.value(i).isNull() ? 0 : 1;
    }
    const double ms = c.ms();
    report(ms, QStringLiteral("rows=%1 values=%2").arg(rows).arg(values));
    return 0;
}

// The floor of the walk: the database's own C library stepping through the
// same rows and touching every value, from connected to done.
int capiWalk()
{
    const vm::ConnectionSetting s = vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath());
    const QByteArray sql = stockTableSql().toUtf8();
    qint64 rows = 0, values = 0, sink = 0;
    if (s.provider == vm::Dialect::SQLite) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(s.dataSource.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw vm::DataError(QString::fromUtf8(sqlite3_errmsg(db)));
        Clock c;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw vm::DataError(QString::fromUtf8(sqlite3_errmsg(db)));
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER:
                    sink += sqlite3_column_int64(st, i);
                    break;
                case SQLITE_FLOAT:
                    sink += qint64(sqlite3_column_double(st, i));
                    break;
                case SQLITE_NULL:
                    continue;
                default:
                    sink += *sqlite3_column_text(st, i) + sqlite3_column_bytes(st, i);
                    break;
                }
                ++values;
            }
        }
        sqlite3_finalize(st);
        const double ms = c.ms();
        sqlite3_close(db);
        report(ms, QStringLiteral("rows=%1 values=%2 sink=%3").arg(rows).arg(values).arg(sink));
        return 0;
    }
    QStringList info;
    if (!s.dataSource.isEmpty())
        info << QStringLiteral("host=") + s.dataSource;
    if (s.port)
        info << QStringLiteral("port=%1").arg(s.port);
    if (!s.userId.isEmpty())
        info << QStringLiteral("user=") + s.userId;
    info << QStringLiteral("dbname=") + s.initialCatalog;
    PGconn *conn = PQconnectdb(info.join(QLatin1Char(' ')).toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        throw vm::DataError(QString::fromUtf8(PQerrorMessage(conn)));
    Clock c;
    PGresult *res = PQexec(conn, sql.constData());
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        throw vm::DataError(QString::fromUtf8(PQresultErrorMessage(res)));
    const int n = PQnfields(res);
    rows = PQntuples(res);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(res, r, i))
                continue;
            sink += *PQgetvalue(res, r, i) + PQgetlength(res, r, i);
            ++values;
        }
    PQclear(res);
    const double ms = c.ms();
    PQfinish(conn);
    report(ms, QStringLiteral("rows=%1 values=%2 sink=%3").arg(rows).arg(values).arg(sink));
    return 0;
}

} // namespace bench
