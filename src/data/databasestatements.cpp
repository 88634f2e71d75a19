#include "database.h"
#include "dataerror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <sqlite3.h>

// Statements sent with values: prepared for the once, or kept prepared on the
// connection while a KeepStatements lives, and when a kept one goes stale.

namespace vm {

struct Database::Kept {
    QString sql;
    QSqlQuery query;
    bool reading = false; // a caller's query reads it
    bool dropped = false; // the connection let it go
};

namespace {

void bind(QSqlQuery &q, const Params &params)
{
    int pos = 0;
    for (const auto &[name, value] : params) {
        if (name.isEmpty())
            q.bindValue(pos++, value);
        else
            q.bindValue(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, value);
    }
}

// How many statements a connection keeps: those of the stock rules' operations
// with room to spare; the least recently used goes first.
constexpr size_t kKeptStatements = 48;

// PostgreSQL no longer takes a kept statement in its prepared form: the
// server lost it (26000), or a table it reads changed the columns it
// returns (0A000, "cached plan must not change result type").
bool statementStale(const QSqlError &e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("26000") || code == QLatin1String("0A000");
}

// The caller's query over a kept statement: it reads through to the
// statement and, when the caller lets go, finishes it and hands it back.
class KeptResult final : public QSqlResult {
public:
    KeptResult(const QSqlDriver *driver, std::shared_ptr<Database::Kept> kept) : QSqlResult(driver), m_kept(std::move(kept))
    {
        m_kept->reading = true;
        setQuery(m_kept->sql);
        setForwardOnly(true);
        setSelect(m_kept->query.isSelect());
        setActive(m_kept->query.isActive());
        setAt(QSql::BeforeFirstRow);
    }
    ~KeptResult() override { release(); }

protected:
    QVariant data(int i) override { return m_kept ? m_kept->query.value(i) : QVariant(); }
    bool isNull(int i) override { return !m_kept || m_kept->query.isNull(i); }
    bool reset(const QString &) override { return false; }
    bool fetchNext() override
    {
        if (!m_kept || !m_kept->query.next())
            return false;
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }
    bool fetch(int i) override
    {
        while (at() < i)
            if (!fetchNext())
                return false;
        return at() == i;
    }
    bool fetchFirst() override { return at() == QSql::BeforeFirstRow && fetchNext(); }
    bool fetchLast() override { return false; } // forward only
    int size() override { return m_kept ? m_kept->query.size() : -1; }
    int numRowsAffected() override { return m_kept ? m_kept->query.numRowsAffected() : -1; }
    QSqlRecord record() const override { return m_kept ? m_kept->query.record() : QSqlRecord(); }
    QVariant lastInsertId() const override { return m_kept ? m_kept->query.lastInsertId() : QVariant(); }
    void detachFromResultSet() override { release(); }

private:
    void release()
    {
        if (!m_kept)
            return;
        if (!m_kept->dropped)
            m_kept->query.finish();
        m_kept->reading = false;
        m_kept.reset();
    }
    std::shared_ptr<Database::Kept> m_kept;
};

} // namespace

QSqlQuery Database::sendPrepared(const QString &sql, const Params &params)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw failure(q.lastError());
    bind(q, params);
    if (!q.exec())
        throw failure(q.lastError());
    return q;
}

namespace {

// The schema's version number on an SQLite connection, -1 when unknown.
int schemaVersion(sqlite3 *h)
{
    sqlite3_stmt *s = nullptr;
    int v = -1;
    if (h && sqlite3_prepare_v2(h, "PRAGMA schema_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return v;
}

} // namespace

bool Database::keptCurrent()
{
    if (m_dialect != Dialect::SQLite)
        return true;
    // SQLite prepares a statement again by itself when a table changed, but
    // Qt's driver keeps the columns it read at the first run: a changed
    // schema lets every kept statement go.
    const int version = schemaVersion(sqliteHandle());
    if (version < 0)
        return false;
    if (version != m_keptSchema) {
        dropKept();
        m_keptSchema = version;
    }
    return true;
}

void Database::keep(const std::shared_ptr<Kept> &k)
{
    for (auto it = m_kept.begin(); m_kept.size() >= kKeptStatements && it != m_kept.end();) {
        if ((*it)->reading) {
            ++it;
            continue;
        }
        (*it)->dropped = true;
        (*it)->query = QSqlQuery();
        it = m_kept.erase(it);
    }
    m_kept.push_back(k);
}

void Database::prepareKept(const QStringList &sqls)
{
    // Not while a read holds the server's connection: its rows come first.
    if (!isOpen() || m_depth > 0 || (m_dialect == Dialect::PostgreSQL && !pgHandle()) || !keptCurrent())
        return;
    for (const QString &sql : sqls) {
        if (sql.isEmpty() || std::any_of(m_kept.begin(), m_kept.end(), [&](const std::shared_ptr<Kept> &k) { return k->sql == sql; }))
            continue;
        auto k = std::make_shared<Kept>();
        k->sql = sql;
        k->query = QSqlQuery(m_db);
        k->query.setForwardOnly(true);
        if (k->query.prepare(sql))
            keep(k);
    }
}

QSqlQuery Database::sendKept(const QString &sql, const Params &params, bool again)
{
    if (!keptCurrent())
        return sendPrepared(sql, params);
    const auto found = std::find_if(m_kept.begin(), m_kept.end(), [&](const std::shared_ptr<Kept> &k) { return k->sql == sql; });
    std::shared_ptr<Kept> k;
    if (found != m_kept.end()) {
        if ((*found)->reading)
            return sendPrepared(sql, params); // a caller still reads the kept one
        k = *found;
        m_kept.erase(found);
    } else {
        k = std::make_shared<Kept>();
        k->sql = sql;
        k->query = QSqlQuery(m_db);
        k->query.setForwardOnly(true);
        if (!k->query.prepare(sql))
            throw failure(k->query.lastError());
    }
    keep(k);
    bind(k->query, params);
    if (!k->query.exec()) {
        const QSqlError e = k->query.lastError();
        if (m_dialect == Dialect::PostgreSQL && statementStale(e)) {
            m_kept.pop_back();
            k->dropped = true;
            k->query = QSqlQuery();
            // Outside a transaction it is prepared anew at once; inside one
            // the server has given up the transaction, which runs again.
            if (!again && m_depth == 0)
                return sendKept(sql, params, true);
            DataError d = failure(e);
            throw DataError(d.text(), DataError::Reason::Retry);
        }
        k->query.finish();
        throw failure(e);
    }
    return QSqlQuery(new KeptResult(m_db.driver(), k));
}

void Database::dropKept()
{
    // One still being read goes when its reader lets go of it.
    for (const std::shared_ptr<Kept> &k : m_kept) {
        k->dropped = true;
        if (!k->reading)
            k->query = QSqlQuery();
    }
    m_kept.clear();
}

} // namespace vm
