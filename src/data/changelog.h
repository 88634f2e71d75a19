#pragma once
#include <QString>
#include <QStringList>

namespace vm {

class Database;

// The change log: a small table that triggers on the records, the inventory
// and the reference tables fill with the table and the key of every row
// inserted, updated or deleted, numbered in the order written. A copy that
// shows lists asks it what changed since the number it read last; old entries
// are trimmed by the triggers themselves. Each entry names the connection
// that wrote it (origin: Database::writerId(), empty for other programs), so
// that a copy can tell its own changes from another's. On PostgreSQL the same
// triggers raise a notification (channel velmora_changes, payload
// "<table> <key> <origin>"), sent when the transaction commits.
namespace changelog {

// The tables watched; a table without a database-assigned key (cuser) logs
// no key, which means "read it all again".
QStringList watchedTables();

// How many entries are kept: a copy further behind than that reads its
// lists afresh.
constexpr int kKept = 20000;

// Creates the table and the triggers where they are missing; does nothing on
// a database that has them. Throws DataError (no right to create them, a
// read-only file, busy).
void install(Database &db);
// Whether the database has them all, in the present layout.
bool installed(Database &db);
// Makes the entries that this connection writes carry its writerId() (on
// PostgreSQL every connection does so by itself). After install().
void markOwnWrites(Database &db);
// Drops the triggers and the table (for bulk loads that would only fill it).
void remove(Database &db);

// The notification channel on PostgreSQL.
inline QString channel() { return QStringLiteral("velmora_changes"); }

} // namespace changelog
} // namespace vm
