/*
 * Reads and records the schema version of a database, a missing or zero version being read as
 * kUnrecorded. read() and write() use an open connection and choose by dialect, while readFile()
 * goes to the SQLite library by path and needs no Database.
 */
#include "schemaversion.h"

#include "database.h"
#include "dataerror.h"

#include <QFile>
#include <sqlite3.h>

namespace vm::schemaversion {
namespace {

// What databases made before versions were recorded count as.
constexpr int kUnrecorded = 1;

// to_regclass gives NULL for a missing table instead of an error, which would abort a PostgreSQL
// transaction already open.
bool pgTableExists(Database &db)
{
    return db.scalar(QStringLiteral("SELECT to_regclass('velmora_schema') IS NOT NULL")).toBool();
}

} // namespace

int read(Database &db)
{
    if (db.dialect() == Dialect::SQLite) {
        const int v = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
        return v > 0 ? v : kUnrecorded;
    }
    if (!pgTableExists(db))
        return kUnrecorded;
    const QVariant v = db.scalar(QStringLiteral("SELECT version FROM velmora_schema"));
    return v.isValid() && v.toInt() > 0 ? v.toInt() : kUnrecorded;
}

int readFile(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    const QByteArray p = QFile::encodeName(path);
    // Stays -1 when the open, the prepare or the step fails, so one test after the cleanup covers
    // all three.
    int version = -1;
    if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Whatever the file holds, nothing is written back when this closes.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
    }
    // Copied before the close, because the message belongs to the connection. The handle is null
    // only when SQLite could not allocate it.
    const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    // The statement goes first: sqlite3_close refuses a connection that still has one. Both calls
    // accept null.
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (version < 0)
        throw DataError(QStringLiteral("无法读取数据库文件 %1 的结构版本：%2").arg(path, why));
    return version > 0 ? version : kUnrecorded;
}

void write(Database &db, int version)
{
    // Zero would read back as unrecorded, so it is refused before anything is written.
    if (version <= 0)
        throw DataError(QStringLiteral("无效的数据库结构版本 %1").arg(version));
    // upgradeDatabase() calls this with a Transaction already open on the same connection, so the
    // two must nest.
    Transaction tx(db);
    if (db.dialect() == Dialect::SQLite) {
        // A pragma takes no parameter; the number is ours.
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    } else {
        // One row at most: its key can only be true.
        if (!pgTableExists(db))
            db.exec(QStringLiteral("CREATE TABLE velmora_schema ("
                                   "only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row), "
                                   "version integer NOT NULL CHECK (version > 0))"));
        // The first call inserts the row; later ones meet the key true and overwrite its version.
        db.exec(QStringLiteral("INSERT INTO velmora_schema (only_row, version) VALUES (true, ?) "
                               "ON CONFLICT (only_row) DO UPDATE SET version = excluded.version"),
                {{QString(), version}});
    }
    tx.commit();
}

} // namespace vm::schemaversion
