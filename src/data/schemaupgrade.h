#pragma once
#include "connectionsetting.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vm {

class Database;

// Bringing a database made by an older program to this program's schema
// version (kSchemaVersion, schema.h). What every upgrade promises:
// - one transaction: the steps from the version found up to the program's,
//   the change log as this program keeps it, then the new version; a failure
//   or a killed process leaves the old version and everything it held;
// - never while another copy works on the database: SQLite, the file's lock
//   that every copy holds shared is taken exclusively without waiting;
//   PostgreSQL, an advisory lock, and no other session of the program
//   (application_name, see Database::applicationName(), or none: copies
//   from before it was set) connected to the same database. Refused with
//   DataError (Busy) saying so;
// - SQLite: first a checked backup beside the file, made as the daily backup
//   is (backupDatabaseFile); when it fails, nothing is upgraded;
// - a database newer than the program is refused, naming both versions.
// Never opens a dialog: the caller tells the operator (upgradeNotice()).

// One version's step, run inside the upgrade's transaction. A new version
// of the schema adds one.
struct UpgradeStep {
    int version;  // the version the step brings the database to
    QString what; // what comes with it, for the operator
    std::function<bool(Database &)> run; // false when the database had it all already
};
const std::vector<UpgradeStep> &upgradeSteps();
// The steps' bodies that live beside their tables.
bool addTransferTable(Database &db);

struct SchemaUpgrade {
    int from = 0;       // the version found
    int to = 0;         // the version the database has now
    QString backup;     // SQLite: the copy made before the upgrade
    QStringList added;  // what the steps added (their what)
    bool upgraded() const { return to > from; }
};

// Opens a connection of its own, upgrades when the database is older and
// closes it again. Throws DataError.
SchemaUpgrade upgradeDatabase(const ConnectionSetting &setting);
// The same on an open connection, which no transaction may be using.
SchemaUpgrade upgradeDatabase(Database &db);

// The refusal of a database newer than the program.
QString newerSchemaText(const QString &database, int found);
// What the operator is told once after an upgrade.
QString upgradeNotice(const SchemaUpgrade &upgrade);
// Where the copy made before an upgrade goes: beside the file,
// "<name>.before-upgrade-v<from>-<yyyyMMdd-HHmmss>.db".
QString upgradeBackupPath(const QString &database, int from, const QDateTime &when);

} // namespace vm
