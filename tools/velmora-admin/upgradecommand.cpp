/*
 * Upgrades the database that a setting points to and reports the outcome on the given stream. An
 * SQLite file is checked before upgradeDatabase() runs, and its result decides between a "nothing
 * to upgrade" line and a list of what was added. Both outcomes return 0; failures leave as
 * exceptions.
 */
#include "upgradecommand.h"

#include "databasefile.h"
#include "printable.h"
#include "schema.h"
#include "schemaupgrade.h"

int upgradeCommand(const vm::ConnectionSetting &setting, QTextStream &out)
{
    // Read-only, empty, foreign or damaged files are refused before anything
    // is written, as the program refuses them.
    if (setting.provider == vm::Dialect::SQLite)
        vm::checkDatabaseFile(setting.dataSource);
    const vm::SchemaUpgrade u = vm::upgradeDatabase(setting);
    if (!u.upgraded()) {
        out << admin::printable(setting.describe()) << " has schema version " << u.to << ", this program's: nothing to upgrade\n";
        return 0;
    }
    out << "upgraded " << admin::printable(setting.describe()) << " from schema version " << u.from << " to " << u.to << "\n";
    for (const QString &what : u.added)
        out << "  added: " << admin::printable(what) << "\n";
    if (!u.backup.isEmpty())
        out << "the database as it was is backed up to " << admin::printable(u.backup) << " (integrity check passed)\n";
    return 0;
}
