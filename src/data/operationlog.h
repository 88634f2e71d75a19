#pragma once
#include "database.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace vm {

class Database;

// The operation log (table OperationLog): who did what, and when. What it
// promises:
// - every insert, update and delete of a logged table writes one line in the
//   same statement, so in the same transaction: no change commits without
//   its line, no line without its change. Triggers write it, so the stock
//   rules, the windows, the admin tool and any other program that changes
//   the tables all write it alike; an update that changes nothing writes none;
// - a line holds the time to the second (SQLite: this machine's local time;
//   PostgreSQL: the server's clock), the operator's number and name and the
//   host that the connection was given (Database::setOperator()), the table,
//   the record's key, the action, and the values before (OldValues) and after
//   (NewValues) of the columns that changed, as JSON objects (all non-empty
//   columns for an insert or a delete). A password is never written: the
//   column pass shows kHiddenPassword in its place, so only that it changed;
// - sign-in, failed sign-in, backup, restore, repair and upgrade are noted
//   by the code that does them (note());
// - the program never changes or deletes a line: triggers refuse UPDATE and
//   DELETE (and TRUNCATE on PostgreSQL), and on PostgreSQL the program's role
//   gives up those rights on the table.
// All members are called from the user-interface thread only; failures throw
// DataError.
namespace oplog {

// The tables whose every change is logged. The one list: a table added here
// gets its triggers with the next install().
QStringList loggedTables();
// The column that names a table's record in the log (its key; cuser: userID).
QString keyColumnOf(const QString &table);

// The actions, as the log writes them.
inline QString inserted() { return QStringLiteral("新增"); }
inline QString updated() { return QStringLiteral("修改"); }
inline QString deleted() { return QStringLiteral("删除"); }
inline QString signedIn() { return QStringLiteral("登录"); }
inline QString signInFailed() { return QStringLiteral("登录失败"); }
inline QString backedUp() { return QStringLiteral("备份"); }
inline QString restored() { return QStringLiteral("恢复"); }
inline QString repaired() { return QStringLiteral("修复"); }
inline QString upgraded() { return QStringLiteral("升级"); }

// What the log shows for a password, before and after.
inline constexpr char kHiddenPassword[] = "******";

// Creates the table when missing, the triggers that refuse changing it, and
// the triggers of every logged table (present ones are left as they are,
// unless an earlier program wrote them otherwise: those are replaced).
// Whether anything was missing or replaced.
bool install(Database &db);
// Whether the database has the table and all its triggers.
bool installed(Database &db);
// Drops the logged tables' triggers (not the log's own guards), for the bulk
// load of a new database that install() then brings back. Never called on a
// database in use.
void removeTableTriggers(Database &db);

// Writes one line for something that is no change of a logged table (a
// sign-in, a backup...), in the connection's transaction when one is open.
// `table` may be empty (the database as a whole: 数据库), `key` too;
// `details` goes into NewValues.
void note(Database &db, const QString &table, const QString &key, const QString &action, const QJsonObject &details = {});

// "列：旧 → 新；…" from a line's two JSON texts, for people to read.
QString describeChange(const QString &oldValues, const QString &newValues);

// Which lines to read; an empty or invalid field lets every line through.
struct LogFilter {
    QString operatorId;
    QString table; // case-blind
    QString key;
    QDate from; // lines of this day and later
    QDate to;   // lines of this day and earlier
    bool newestFirst = false;
};
// The SELECT of the lines that the filter lets through, every column, oldest
// first (or newest first); `params` gets its parameters by name.
QString linesQuery(const LogFilter &filter, Params *params);
// The key of the newest line, 0 when there is none.
qint64 newestLine(Database &db);
// The operators by number, (number, name): what a filter offers.
std::vector<std::pair<QString, QString>> operatorChoices(Database &db);

} // namespace oplog
} // namespace vm
