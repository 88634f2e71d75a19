#include "database.h"

#include "databasefile.h"
#include "dataerror.h"
#include "filecheck.h"
#include "pgclient.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace vm {

namespace {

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

void Database::open(const ConnectionSetting &setting, const QString &connectionName, OpenCheck check)
{
    close();
    m_setting = setting;
    m_dialect = setting.provider;
    m_name = connectionName.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : connectionName;
    m_writer = QString::number(QRandomGenerator::system()->generate64(), 16);
    takeProgramOperator();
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
            if (check == OpenCheck::ProgramTables) {
                if (sqlite3 *h = sqliteHandle())
                    refuseUnlessProgramFile(h, setting.dataSource);
                else // Qt's own copy of SQLite: a connection of our library
                    checkDatabaseFile(setting.dataSource);
            }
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

void refuseUnstorable(const Params &params)
{
    for (const auto &p : params) {
        if (p.second.typeId() != QMetaType::QString)
            continue;
        if (const int u = unstorable(p.second.toString()); u >= 0)
            throw DataError(QStringLiteral("文字中含有无法保存的字符 U+%1，请删除后重新录入。")
                                .arg(QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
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
    refuseUnstorable(params);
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

void Database::willSend(const QString &sql, const Params &params)
{
    if (!isOpen())
        throw DataError(QStringLiteral("数据库未连接"));
    if (m_dialect == Dialect::SQLite && isDamaged(m_setting.dataSource))
        throw DataError(damageText(m_setting.dataSource), DataError::Reason::Damaged);
    refuseUnstorable(params);
    keepDeadline(sql);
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
