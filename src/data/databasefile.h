#pragma once
#include "connectionsetting.h"
#include "database.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace vm {

// The SQLite database as a file: what the program checks before any
// connection may write to it, SQLite's integrity check, and backup and
// restore through SQLite's online backup API. No dialogs; failures throw
// DataError with a text that names the file and says what to do.

// Progress of a long copy or check: pages done out of all pages.
using FileProgress = std::function<void(qint64 done, qint64 total)>;

// Refuses, before anything is written, a file that the program cannot work
// on: missing, empty, read-only (the file, its folder or the mount), not a
// database (or damaged past reading), or a database without the program's
// tables. Reads only.
void checkDatabaseFile(const QString &path);
// The same in two steps, for a connection of the program's own that reads
// the file only once: what can be told without reading it as a database
// (before the connection is opened), then, on that connection before it
// writes anything, whether it is a readable database with the program's
// tables.
void checkDatabaseFilePlace(const QString &path);
void refuseUnlessProgramFile(sqlite3 *db, const QString &path);

// SQLite's integrity check (quick: quick_check, which skips the contents of
// indexes and is much faster) of the file, read only: the problems it found,
// empty when none. A file that cannot be read at all is one problem.
QStringList integrityProblems(const QString &path, bool quick = false);
// The program's tables that the file lacks (all of them for a file that is
// not a database).
QStringList missingTables(const QString &path);

// Copies the database into target while copies of the program keep working:
// one read snapshot copied page by page (never a torn copy), then the copy's
// integrity check and tables are checked before it takes target's name. The
// copy is private to the user (0600). Refuses an existing target unless
// replace is set.
void backupDatabaseFile(const QString &database, const QString &target, bool replace, const FileProgress &progress = {});

// The backup of the database that the setting names: backupDatabaseFile()
// on SQLite; on PostgreSQL pg_dump in its custom format with the setting's
// connection (a password of the setting goes to pg_dump's environment only),
// its archive read back by pg_restore before it counts. Says plainly when
// pg_dump is not installed.
void backupDatabase(const ConnectionSetting &setting, const QString &target, bool replace, const FileProgress &progress = {});

// Puts a backup in place of the database after checking it (integrity,
// tables). Refuses while a copy of the program has the database open. The
// database it replaces (with its write-ahead log) is first saved beside it;
// returns that file's path (empty when there was no database).
QString restoreDatabaseFile(const QString &backup, const QString &database, const FileProgress &progress = {});

// The daily backups kept beside the database: "<name>.daily-YYYY-MM-DD.db".
QString dailyBackupPath(const QString &database, const QDate &day);
// Makes the day's backup when it does not exist yet and keeps the newest
// `keep`; returns the new backup's path, empty when there was one already.
// A new backup is noted in the operation log when the line can be written
// at once (the backup counts either way).
// What earlier runs that were killed left behind (part files of any day) is
// removed first. When `stopped` turns true the copy ends early, leaves
// nothing behind and throws DataError.
QString makeDailyBackup(const QString &database, const QDate &day, int keep = 7, const std::function<bool()> &stopped = {});
// The day's backup as the first step of the background file check
// (Database::startFileCheck), when the setting asks for daily backups of an
// SQLite file; empty otherwise.
Database::FileCheckStep dailyBackupStep(const ConnectionSetting &setting);

// Creates the folder and any missing parents private to the user (0700).
void makePrivateFolder(const QString &folder);

} // namespace vm
