#include "database.h"
#include "dataerror.h"
#include "pgclient.h"

#include <QSqlError>
#include <QSysInfo>
#include <sqlite3.h>

// What a connection is told besides its statements: who works on it (for the
// operation log's lines) and, inside an operation, the time left to it.

namespace vm {

struct Database::Session {
    QString number, name, host;
};

namespace {

// The operator that connections opened from now on start with.
Database::Session &programOperator()
{
    static Database::Session s{QString(), QString(), QSysInfo::machineHostName()};
    return s;
}

// velmora_session(n): what the operation log's triggers read on SQLite.
void sessionValue(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto &s = *static_cast<std::shared_ptr<Database::Session> *>(sqlite3_user_data(ctx));
    const int n = sqlite3_value_int(argv[0]);
    const QString &v = n == 0 ? s->number : n == 1 ? s->name : s->host;
    if (v.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray utf8 = v.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

void Database::takeProgramOperator() { m_session = std::make_shared<Session>(programOperator()); }

void Database::setProgramOperator(const QString &number, const QString &name)
{
    programOperator().number = number;
    programOperator().name = name;
}

QString Database::operatorName() const { return m_session ? m_session->name : QString(); }

void Database::setOperator(const QString &number, const QString &name)
{
    if (!m_session)
        m_session = std::make_shared<Session>(programOperator());
    m_session->number = number;
    m_session->name = name;
    if (isOpen() && m_dialect == Dialect::PostgreSQL)
        send(QStringLiteral("SELECT set_config('velmora.operator_id', ?, false), set_config('velmora.operator_name', ?, false)"),
             {{QString(), number}, {QString(), name}});
}

void Database::startLogSession()
{
    if (!m_session)
        m_session = std::make_shared<Session>(programOperator());
    if (m_dialect == Dialect::PostgreSQL) {
        send(QStringLiteral("SELECT set_config('velmora.operator_id', ?, false), set_config('velmora.operator_name', ?, false), "
                            "set_config('velmora.host', ?, false)"),
             {{QString(), m_session->number}, {QString(), m_session->name}, {QString(), m_session->host}});
        return;
    }
    // Innocuous: it only reads what this connection was told, so the
    // schema's triggers may call it whatever trusted_schema says.
    if (sqlite3 *h = sqliteHandle())
        sqlite3_create_function_v2(h, "velmora_session", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, new std::shared_ptr<Session>(m_session),
                                   sessionValue, nullptr, nullptr,
                                   [](void *p) { delete static_cast<std::shared_ptr<Session> *>(p); });
}

void Database::startSession()
{
    send(QStringLiteral("SET client_encoding TO 'UTF8'"), {});
    // A single lock wait outside an operation of the stock rules (a window
    // saving a record another copy holds) ends as busy too.
    send(QStringLiteral("SET lock_timeout = %1").arg(kWaitLimitMs), {});
}

namespace {

// A statement that ends a transaction, or begins one: never cut short.
bool bracket(const QString &sql)
{
    return sql == QLatin1String("BEGIN") || sql == QLatin1String("COMMIT") || sql == QLatin1String("ROLLBACK");
}

// How long the limits given to the server stay good enough: a statement sent
// later than this after them could outlast the deadline by that much.
constexpr qint64 kLimitSlackMs = 20;

} // namespace

void Database::keepDeadline(const QString &sql)
{
    if (m_dialect != Dialect::PostgreSQL || m_depth == 0 || m_deadline.isForever() || bracket(sql))
        return;
    const qint64 left = m_deadline.remainingTime();
    if (left <= 0)
        throw DataError(QStringLiteral("等待其他用户超过 %1 秒，本次操作未完成。").arg(kWaitLimitMs / 1000.0), DataError::Reason::Busy);
    if (m_limitsSet.isValid() && m_limitsSet.elapsed() < kLimitSlackMs)
        return;
    // lock_timeout alone starts again for every lock a statement queues for;
    // statement_timeout bounds the statement as a whole.
    const QString limits = QStringLiteral("SELECT set_config('statement_timeout', '%1', true), set_config('lock_timeout', '%1', true)").arg(left);
    if (m_log)
        m_log(limits);
    QSqlQuery q(m_db);
    if (!q.exec(limits)) {
        m_checkConnection = true;
        throw DataError(errorText(q.lastError()), errorReason(q.lastError()));
    }
    m_limitsSet.start();
}

OperationDeadline::OperationDeadline(Database &db, int ms) : m_db(db), m_outer(db.m_deadline)
{
    const QDeadlineTimer mine(ms);
    if (m_outer.isForever() || mine < m_outer)
        m_db.m_deadline = mine;
}

OperationDeadline::~OperationDeadline() { m_db.m_deadline = m_outer; }

// PostgreSQL, inside an operation: BEGIN and the time left for its
// statements (see keepDeadline) in one round trip. False when it is not
// sent so (SQLite, no deadline, the connection busy with a read).
bool Database::beginWithLimits()
{
    if (m_dialect != Dialect::PostgreSQL || m_deadline.isForever())
        return false;
    const qint64 left = m_deadline.remainingTime();
    const pq::Client *lib = pq::client();
    PGconn *c = left > 0 && lib ? pgHandle() : nullptr;
    if (!c)
        return false;
    const QString sql = QStringLiteral("BEGIN; SET LOCAL statement_timeout = %1; SET LOCAL lock_timeout = %1").arg(left);
    if (m_log)
        m_log(sql);
    QString error, state;
    if (!lib->sendQuery(c, sql.toUtf8().constData()))
        error = QString::fromUtf8(lib->errorMessage(c)).trimmed();
    while (PGresult *r = lib->getResult(c)) {
        if (lib->resultStatus(r) != PGRES_COMMAND_OK && error.isEmpty()) {
            error = QString::fromUtf8(lib->resultErrorMessage(r)).trimmed();
            state = QString::fromLatin1(lib->resultErrorField(r, PG_DIAG_SQLSTATE));
        }
        lib->clear(r);
    }
    if (error.isEmpty()) {
        m_limitsSet.start();
        return true;
    }
    m_checkConnection = true;
    // BEGIN went through and a setting did not: no transaction stays open.
    if (lib->transactionStatus(c) != PQTRANS_IDLE) {
        if (lib->sendQuery(c, "ROLLBACK"))
            while (PGresult *r = lib->getResult(c))
                lib->clear(r);
    }
    const QSqlError e(QString(), error, QSqlError::StatementError, state);
    throw DataError(errorText(e), errorReason(e));
}

} // namespace vm
