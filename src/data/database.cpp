#include "database.h"
#include "dataerror.h"
#include "filecheck.h"
#include "pgclient.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace vm {

struct Database::Session {
    QString number, name, host;
};

struct Database::Kept {
    QString sql;
    QSqlQuery query;
    bool reading = false; // a caller's query reads it
    bool dropped = false; // the connection let it go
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

// A server that does not answer is given up after this many seconds (libpq
// counts them for each address the host name has).
constexpr int kConnectSeconds = 3;

} // namespace

Database::~Database() { close(); }

QString Database::errorText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    const QString drv = e.driverText().trimmed();
    if (db.isEmpty())
        return drv.isEmpty() ? QStringLiteral("未知的数据库错误") : drv;
    if (drv.isEmpty() || db.contains(drv))
        return db;
    return drv + QLatin1Char('\n') + db;
}

void Database::open(const ConnectionSetting &setting, const QString &connectionName)
{
    close();
    m_setting = setting;
    m_dialect = setting.provider;
    m_name = connectionName.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : connectionName;
    m_writer = QString::number(QRandomGenerator::system()->generate64(), 16);
    m_session = std::make_shared<Session>(programOperator());
    const bool pg = m_dialect == Dialect::PostgreSQL;
    m_db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
    if (!m_db.isValid())
        throw DataError(QStringLiteral("数据库驱动 %1 不可用").arg(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE")));
    if (pg) {
        m_db.setHostName(setting.dataSource);
        m_db.setDatabaseName(setting.initialCatalog);
        m_db.setUserName(setting.userId);
        if (setting.port)
            m_db.setPort(setting.port);
        // Without a password here libpq takes PGPASSWORD or the password file.
        if (!setting.password.isEmpty())
            m_db.setPassword(setting.password);
        // The session names its writes for the change log's triggers.
        m_db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=%2;options='-c velmora.writer=%3'")
                                   .arg(kConnectSeconds)
                                   .arg(applicationName(), m_writer));
    } else {
        if (!QFileInfo::exists(setting.dataSource))
            throw DataError(QStringLiteral("数据库文件不存在：%1").arg(setting.dataSource));
        // A pipe or a device would hold the lock's open() below for ever.
        if (!QFileInfo(setting.dataSource).isFile())
            throw DataError(QStringLiteral("%1 不是文件，不能作为数据库使用。").arg(setting.dataSource));
        if (damageMarked(setting.dataSource))
            throw DataError(damageText(setting.dataSource), DataError::Reason::Damaged);
        // A shared lock for as long as the connection lives: restoring a
        // backup and upgrading the schema take it exclusively and so see
        // that a copy has the file open.
        m_lockFd = ::open(QFile::encodeName(setting.dataSource).constData(), O_RDONLY | O_CLOEXEC);
        if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(m_lockFd);
            m_lockFd = -1;
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            m_name.clear();
            throw DataError(QStringLiteral("数据库文件正在从备份恢复或正在升级：%1\n请稍后再试。").arg(setting.dataSource));
        }
        m_db.setDatabaseName(setting.dataSource);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kWaitLimitMs));
    }
    if (!m_db.open()) {
        QString text = errorText(m_db.lastError());
        if (!pg)
            text = QStringLiteral("无法打开数据库文件 %1：\n%2").arg(setting.dataSource, text);
        else if (text.contains(QLatin1String("timeout expired")))
            text = QStringLiteral("数据库服务器 %1 在 %2 秒内没有回应，无法连接。\n请检查连接设置中的服务器和端口，或稍后再试。\n%3")
                       .arg(setting.describe())
                       .arg(kConnectSeconds)
                       .arg(text);
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        throw DataError(text);
    }
    if (!setting.persistSecurityInfo)
        m_db.setPassword(QString());
    try {
        if (pg) {
            startSession();
        } else {
            // Read the file before anything may write to it, so that something
            // that is not a database fails now.
            exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            exec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
        startLogSession();
    } catch (...) {
        close();
        throw;
    }
}

void Database::close()
{
    if (m_check) {
        m_check->halt();
        m_check.reset();
    }
    m_holdingCheckpoints = false;
    dropKept();
    if (!m_name.isEmpty()) {
        if (m_db.isOpen()) {
            // The last connection to close copies the write-ahead log into the
            // file and deletes it: never into a damaged file, whose log is
            // left as it is for whoever tries to recover it.
            if (m_dialect == Dialect::SQLite && damageMarked(m_setting.dataSource)) {
                if (sqlite3 *h = sqliteHandle())
                    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            }
            m_db.close();
        }
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        m_depth = 0;
        m_sqliteShared = 0;
    }
    // After SQLite's own descriptors: closing this one drops every POSIX lock
    // the process holds on the file, and SQLite's close still needs its own.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

bool Database::isOpen() const { return !m_name.isEmpty() && m_db.isOpen(); }

bool Database::lockFileExclusively()
{
    if (m_dialect != Dialect::SQLite)
        return true;
    if (m_lockFd < 0)
        return false;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // A refused conversion may have dropped the shared lock (flock converts
    // by unlocking first): take it again.
    ::flock(m_lockFd, LOCK_SH | LOCK_NB);
    return false;
}

void Database::shareFile()
{
    if (m_dialect == Dialect::SQLite && m_lockFd >= 0)
        ::flock(m_lockFd, LOCK_SH | LOCK_NB);
}

namespace {

// A NUL ends the text early in the server's protocol and half of a surrogate
// pair has no UTF-8 form: the database would keep something else than what was
// typed, without a word. Returns the first such code unit, or -1.
int unstorable(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.unicode() == 0 || c.isSurrogate())
            return c.unicode();
    }
    return -1;
}

} // namespace

DataError::Reason Database::errorReason(const QSqlError &e) const
{
    const QString code = e.nativeErrorCode();
    if (m_dialect == Dialect::PostgreSQL) {
        // SQLSTATE: lock_not_available (lock_timeout), deadlock, serialization.
        // query_canceled: the statement_timeout of an operation's deadline.
        if (code == QLatin1String("55P03") || code == QLatin1String("57014"))
            return DataError::Reason::Busy;
        if (code == QLatin1String("40P01") || code == QLatin1String("40001"))
            return DataError::Reason::Retry;
        return DataError::Reason::Other;
    }
    // SQLite's result code, extended or not: BUSY and LOCKED in the low byte.
    bool ok = false;
    const int rc = code.toInt(&ok);
    if (ok && ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED))
        return DataError::Reason::Busy;
    return DataError::Reason::Other;
}

QSqlQuery Database::exec(const QString &sql, const Params &params)
{
    if (m_depth == 0)
        reconnectIfLost();
    return send(sql, params);
}

namespace {

bool readsOnly(const QString &sql)
{
    const QStringView s = QStringView(sql).trimmed();
    return s.left(6).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("PRAGMA data_version"), Qt::CaseInsensitive) == 0;
}

} // namespace

QSqlQuery Database::send(const QString &sql, const Params &params)
{
    if (!isOpen())
        throw DataError(QStringLiteral("数据库未连接"));
    if (m_check && !m_holdingCheckpoints && !readsOnly(sql))
        waitForFileCheck();
    // Taking back an open transaction writes nothing and is still allowed.
    // Before anything that may write (a transaction's start and its commit
    // among them), the marker that another copy leaves when it finds damage.
    if (m_dialect == Dialect::SQLite && sql != QLatin1String("ROLLBACK")
        && (isDamaged(m_setting.dataSource) || (!readsOnly(sql) && damageMarked(m_setting.dataSource))))
        throw DataError(damageText(m_setting.dataSource), DataError::Reason::Damaged);
    for (const auto &p : params) {
        if (p.second.typeId() != QMetaType::QString)
            continue;
        if (const int u = unstorable(p.second.toString()); u >= 0)
            throw DataError(QStringLiteral("文字中含有无法保存的字符 U+%1，请删除后重新录入。")
                                .arg(QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
    keepDeadline(sql);
    if (m_log)
        m_log(sql);
    if (params.empty()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(sql))
            throw failure(q.lastError());
        return q;
    }
    return m_keeping > 0 ? sendKept(sql, params) : sendPrepared(sql, params);
}

DataError Database::failure(const QSqlError &e)
{
    m_checkConnection = m_dialect == Dialect::PostgreSQL;
    if (m_dialect == Dialect::SQLite && isDamageError(e)) {
        reportDamage(m_setting.dataSource, e.databaseText());
        return DataError(damageText(m_setting.dataSource), DataError::Reason::Damaged);
    }
    return DataError(errorText(e), errorReason(e));
}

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

QSqlQuery Database::sendKept(const QString &sql, const Params &params, bool again)
{
    if (m_dialect == Dialect::SQLite) {
        // SQLite prepares a statement again by itself when a table changed,
        // but Qt's driver keeps the columns it read at the first run: a
        // changed schema lets every kept statement go.
        const int version = schemaVersion(sqliteHandle());
        if (version < 0)
            return sendPrepared(sql, params);
        if (version != m_keptSchema) {
            dropKept();
            m_keptSchema = version;
        }
    }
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
        for (auto it = m_kept.begin(); m_kept.size() >= kKeptStatements && it != m_kept.end();) {
            if ((*it)->reading) {
                ++it;
                continue;
            }
            (*it)->dropped = true;
            (*it)->query = QSqlQuery();
            it = m_kept.erase(it);
        }
    }
    m_kept.push_back(k);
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

void Database::reconnectIfLost()
{
    if (!m_checkConnection || m_name.isEmpty())
        return;
    if (m_db.isOpen()) {
        const QString probe = QStringLiteral("SELECT 1");
        if (m_log)
            m_log(probe);
        QSqlQuery q(m_db);
        if (q.exec(probe)) {
            m_checkConnection = false;
            return;
        }
    }
    // The server has dropped the connection (it restarted, the network broke).
    // No transaction is open here, so nothing half-done is lost by opening a
    // new one; inside a transaction the failure stands until it ends.
    // The server's prepared statements went with the connection.
    dropKept();
    m_db.close();
    if (!m_setting.password.isEmpty())
        m_db.setPassword(m_setting.password);
    const bool opened = m_db.open();
    if (!m_setting.persistSecurityInfo)
        m_db.setPassword(QString());
    if (!opened)
        throw DataError(errorText(m_db.lastError()));
    m_checkConnection = false;
    startSession();
    startLogSession();
}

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

void Database::willSend(const QString &sql)
{
    if (!isOpen())
        throw DataError(QStringLiteral("数据库未连接"));
    if (m_dialect == Dialect::SQLite && isDamaged(m_setting.dataSource))
        throw DataError(damageText(m_setting.dataSource), DataError::Reason::Damaged);
    if (m_log)
        m_log(sql);
}

sqlite3 *Database::sqliteHandle()
{
    if (m_dialect != Dialect::SQLite || !isOpen() || m_sqliteShared < 0)
        return nullptr;
    const QVariant h = m_db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) {
        m_sqliteShared = -1;
        return nullptr;
    }
    if (m_sqliteShared == 0) {
        // A Qt built with its own copy of SQLite hands out a connection of that
        // copy, which our library must not touch. The same version on both
        // sides means the one system library.
        QSqlQuery q(m_db);
        const bool same = q.exec(QStringLiteral("SELECT sqlite_version(), sqlite_source_id()")) && q.next()
            && q.value(0).toString() == QLatin1String(sqlite3_libversion())
            && q.value(1).toString() == QLatin1String(sqlite3_sourceid());
        m_sqliteShared = same ? 1 : -1;
        if (!same)
            return nullptr;
    }
    return *static_cast<sqlite3 *const *>(h.constData());
}

pg_conn *Database::pgHandle()
{
    if (m_dialect != Dialect::PostgreSQL || !isOpen())
        return nullptr;
    if (m_depth == 0)
        reconnectIfLost();
    const QVariant h = m_db.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    const pq::Client *lib = pq::client();
    PGconn *c = *static_cast<PGconn *const *>(h.constData());
    if (!lib || !c || lib->status(c) != CONNECTION_OK || lib->transactionStatus(c) == PQTRANS_ACTIVE || lib->isBusy(c))
        return nullptr;
    return c;
}

void Database::readFailed() { m_checkConnection = m_dialect == Dialect::PostgreSQL; }

QVariant Database::scalar(const QString &sql, const Params &params)
{
    QSqlQuery q = exec(sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

void Database::begin()
{
    if (m_depth == 0)
        reconnectIfLost();
    if (m_depth++ > 0)
        return;
    m_failed = false;
    m_limitsSet.invalidate();
    try {
        if (!beginWithLimits())
            send(m_dialect == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), {});
    } catch (...) {
        m_depth = 0;
        throw;
    }
}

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

void Database::commit()
{
    if (m_depth <= 0)
        return;
    if (--m_depth > 0)
        return;
    if (m_failed) {
        send(QStringLiteral("ROLLBACK"), {});
        throw DataError(QStringLiteral("事务已回滚"));
    }
    try {
        send(QStringLiteral("COMMIT"), {});
    } catch (...) {
        try {
            send(QStringLiteral("ROLLBACK"), {});
        } catch (...) {
        }
        throw;
    }
}

void Database::rollback()
{
    if (m_depth <= 0)
        return;
    if (--m_depth > 0) {
        m_failed = true; // the outer scope must not commit half of it
        return;
    }
    try {
        send(QStringLiteral("ROLLBACK"), {});
    } catch (...) {
        // A lost connection has rolled back already.
    }
}

Transaction::Transaction(Database &db) : m_db(db) { m_db.begin(); }

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_done = true;
    m_db.commit();
}

} // namespace vm
