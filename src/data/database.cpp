#include "database.h"
#include "dataerror.h"
#include "pgclient.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <sqlite3.h>

namespace vm {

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
        m_db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        if (!QFileInfo::exists(setting.dataSource))
            throw DataError(QStringLiteral("数据库文件不存在：%1").arg(setting.dataSource));
        m_db.setDatabaseName(setting.dataSource);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!m_db.open()) {
        const QString text = errorText(m_db.lastError());
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        throw DataError(text);
    }
    if (!setting.persistSecurityInfo)
        m_db.setPassword(QString());
    try {
        if (pg) {
            exec(QStringLiteral("SET client_encoding TO 'UTF8'"));
        } else {
            // Touch the file so that something that is not a database fails now.
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            exec(QStringLiteral("PRAGMA synchronous=FULL"));
            exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        }
    } catch (...) {
        close();
        throw;
    }
}

void Database::close()
{
    if (m_name.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_depth = 0;
    m_sqliteShared = 0;
}

bool Database::isOpen() const { return !m_name.isEmpty() && m_db.isOpen(); }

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

QSqlQuery Database::exec(const QString &sql, const Params &params)
{
    if (m_depth == 0)
        reconnectIfLost();
    return send(sql, params);
}

QSqlQuery Database::send(const QString &sql, const Params &params)
{
    if (!isOpen())
        throw DataError(QStringLiteral("数据库未连接"));
    for (const auto &p : params) {
        if (p.second.typeId() != QMetaType::QString)
            continue;
        if (const int u = unstorable(p.second.toString()); u >= 0)
            throw DataError(QStringLiteral("文字中含有无法保存的字符 U+%1，请删除后重新录入。")
                                .arg(QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
    if (m_log)
        m_log(sql);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    auto failed = [&](const QSqlError &e) {
        m_checkConnection = m_dialect == Dialect::PostgreSQL;
        return DataError(errorText(e));
    };
    if (params.empty()) {
        if (!q.exec(sql))
            throw failed(q.lastError());
        return q;
    }
    if (!q.prepare(sql))
        throw failed(q.lastError());
    int pos = 0;
    for (const auto &[name, value] : params) {
        if (name.isEmpty())
            q.bindValue(pos++, value);
        else
            q.bindValue(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, value);
    }
    if (!q.exec())
        throw failed(q.lastError());
    return q;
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
    m_db.close();
    if (!m_setting.password.isEmpty())
        m_db.setPassword(m_setting.password);
    const bool opened = m_db.open();
    if (!m_setting.persistSecurityInfo)
        m_db.setPassword(QString());
    if (!opened)
        throw DataError(errorText(m_db.lastError()));
    m_checkConnection = false;
    send(QStringLiteral("SET client_encoding TO 'UTF8'"), {});
}

void Database::willSend(const QString &sql)
{
    if (!isOpen())
        throw DataError(QStringLiteral("数据库未连接"));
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
    try {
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
