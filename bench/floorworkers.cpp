// The walk's references: a bare QSqlQuery loop, the C libraries' own loops,
// and PostgreSQL's COPY.
#include "workerkit.h"

#include "database.h"
#include "dataerror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace bench {

// Connecting happens before the clock starts; the figure covers running the query, fetching the
// rows and making a QVariant of every column.
int qsqlWalk()
{
    vm::Database db;
    db.open(vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath()));
    Clock c;
    QSqlQuery q(db.handle());
    // Has to be set before exec; the driver then need not keep rows already passed.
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

namespace {

// Builds a string such as "host=db port=5432 dbname=x". Fields that are not set are left out, so
// libpq falls back on its own defaults. The caller owns the connection and ends it with PQfinish.
PGconn *connectPg(const vm::ConnectionSetting &s)
{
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
    return conn;
}

// libpq in single-row mode: each row handed over as it arrives, as a
// program that shows rows while reading would take them (PQexec would hold
// the whole result first, which is slower than the program itself).
int pqRowsWalk(const vm::ConnectionSetting &s, const QByteArray &sql)
{
    PGconn *conn = connectPg(s);
    qint64 rows = 0, values = 0, sink = 0;
    Clock c;
    // Single-row mode can be chosen only right after sending, before the first PQgetResult.
    if (!PQsendQuery(conn, sql.constData()) || !PQsetSingleRowMode(conn))
        throw vm::DataError(QString::fromUtf8(PQerrorMessage(conn)));
    // Must run until PQgetResult returns null. Each row comes as a SINGLE_TUPLE result of one row;
    // a TUPLES_OK result without rows ends the query, so the inner loop then does nothing.
    while (PGresult *res = PQgetResult(conn)) {
        const ExecStatusType st = PQresultStatus(res);
        if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK)
            throw vm::DataError(QString::fromUtf8(PQresultErrorMessage(res)));
        const int n = PQnfields(res);
        for (int r = 0; r < PQntuples(res); ++r) {
            ++rows;
            for (int i = 0; i < n; ++i) {
                if (PQgetisnull(res, r, i))
                    continue;
                // Adds the first byte and the length, so "100" adds 49 + 3 = 52. Printing sink at
                // the end keeps the compiler from dropping these reads. An empty value adds 0, as
                // libpq ends values with a zero byte.
                sink += *PQgetvalue(res, r, i) + PQgetlength(res, r, i);
                ++values;
            }
        }
        PQclear(res);
    }
    const double ms = c.ms();
    PQfinish(conn);
    report(ms, QStringLiteral("rows=%1 values=%2 sink=%3").arg(rows).arg(values).arg(sink));
    return 0;
}

} // namespace

// The floor of the walk: the database's own C library stepping through the
// same rows and touching every value, from connected to done.
int capiWalk()
{
    // Picks the library by the configured provider: SQLite is walked here, anything else goes to
    // pqRowsWalk. Both start the clock once connected and count rows and non-null values alike.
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
                // The type is asked first so that each value is read in its stored form, without a
                // conversion.
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER:
                    sink += sqlite3_column_int64(st, i);
                    break;
                case SQLITE_FLOAT:
                    sink += qint64(sqlite3_column_double(st, i));
                    break;
                case SQLITE_NULL:
                    // Continues the column loop, not the switch, so a NULL skips ++values.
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
    return pqRowsWalk(s, sql);
}

// COPY of the same rows to this process: the server's cheapest way to send
// them (text lines, no per-value framing); each line's values found by its
// tabs, a NULL being \N.
int pqCopyWalk()
{
    const vm::ConnectionSetting s = vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath());
    if (s.provider != vm::Dialect::PostgreSQL)
        throw vm::DataError(QStringLiteral("COPY is PostgreSQL's"));
    PGconn *conn = connectPg(s);
    const QByteArray sql = "COPY (" + stockTableSql().toUtf8() + ") TO STDOUT";
    qint64 rows = 0, values = 0, sink = 0;
    Clock c;
    // Returns as soon as the server has begun the COPY; the rows are still to be fetched.
    PGresult *res = PQexec(conn, sql.constData());
    if (PQresultStatus(res) != PGRES_COPY_OUT)
        throw vm::DataError(QString::fromUtf8(PQresultErrorMessage(res)));
    PQclear(res);
    char *line = nullptr;
    int length = 0;
    // With 0 as last argument the call waits for a whole line and returns its length; -1 means the
    // end and -2 an error, which is tested after the loop.
    while ((length = PQgetCopyData(conn, &line, 0)) > 0) {
        ++rows;
        const char *end = line + length;
        // The line "7", tab, \N, tab, "ab", newline is 8 bytes long and gives two values: "7" adds
        // 55 + 1, \N is skipped, and "ab" stops before the newline and adds 97 + 2. Then v reaches
        // end. Real text cannot look like \N, because COPY doubles backslashes in data.
        for (const char *v = line; v < end;) {
            const char *tab = static_cast<const char *>(std::memchr(v, '\t', size_t(end - v)));
            const char *stop = tab ? tab : end - 1; // the line ends in \n
            if (!(stop - v == 2 && v[0] == '\\' && v[1] == 'N')) {
                sink += *v + (stop - v);
                ++values;
            }
            v = stop + 1;
        }
        // libpq allocates each line anew, and the caller has to free it.
        PQfreemem(line);
    }
    if (length == -2)
        throw vm::DataError(QString::fromUtf8(PQerrorMessage(conn)));
    // The end of the lines does not yet mean success; the server's verdict on the COPY comes in
    // this last result.
    res = PQgetResult(conn);
    if (PQresultStatus(res) != PGRES_COMMAND_OK)
        throw vm::DataError(QString::fromUtf8(PQresultErrorMessage(res)));
    PQclear(res);
    const double ms = c.ms();
    PQfinish(conn);
    report(ms, QStringLiteral("rows=%1 values=%2 sink=%3").arg(rows).arg(values).arg(sink));
    return 0;
}

} // namespace bench
