#include "check.h"

#include "database.h"
#include "databasefile.h"
#include "dataerror.h"
#include "inventorycommand.h"
#include "printable.h"
#include "provisioning.h"
#include "schema.h"
#include "schemaversion.h"

#include <QFileInfo>

namespace admin {
namespace {

int fileIntegrity(CheckContext &c)
{
    if (c.setting.provider == vm::Dialect::PostgreSQL) {
        // The server keeps and checks its own pages; what can be seen from
        // here is that it answers and reads the catalog.
        vm::Database db;
        db.open(c.setting);
        db.scalar(QStringLiteral("SELECT count(*) FROM pg_class"));
        c.out << "  PostgreSQL checks its own pages (data checksums, pg_amcheck on the server);\n"
                 "  here: the server answers and its catalog reads: ok\n";
        return 0;
    }
    c.out << "  SQLite integrity_check of " << printable(c.setting.dataSource) << "\n";
    const QStringList problems = vm::integrityProblems(c.setting.dataSource);
    for (const QString &p : problems)
        c.out << "  fault: " << printable(p) << "\n";
    if (problems.isEmpty())
        c.out << "  ok\n";
    return int(problems.size());
}

int tables(CheckContext &c)
{
    const QStringList missing = vm::missingTables(c.setting);
    for (const QString &t : missing)
        c.out << "  fault: table " << t << " is missing\n";
    if (missing.isEmpty())
        c.out << "  all " << vm::schema::tables().size() << " tables are there\n";
    return int(missing.size());
}

int schemaVersion(CheckContext &c)
{
    // On SQLite read from the file alone: a damaged file is left as it is
    // for the steps after this one to report.
    int found = 0;
    if (c.setting.provider == vm::Dialect::SQLite) {
        found = vm::schemaversion::readFile(c.setting.dataSource);
    } else {
        vm::Database db;
        db.open(c.setting);
        found = vm::schemaversion::read(db);
    }
    c.out << "  schema version " << found << " (this program's: " << vm::kSchemaVersion << ")\n";
    if (found > vm::kSchemaVersion) {
        c.out << "  fault: the database is newer than this program, which does not work on it; use a newer Velmora\n";
        return 1;
    }
    if (found < vm::kSchemaVersion)
        c.out << "  older than this program's: the program upgrades it at its next start, or run 'velmora-admin upgrade'\n";
    return 0;
}

int inventory(CheckContext &c)
{
    // Repairing on a damaged file would spread the damage; the check still
    // reads where the file can still be opened (a file marked damaged cannot).
    if (c.repair && c.faults > 0)
        c.out << "  the database has faults: the inventory is checked but not repaired\n";
    vm::Database db;
    db.open(c.setting);
    return checkInventoryCommand(db, c.repair && c.faults == 0, c.out);
}

} // namespace

std::vector<CheckStep> checkSteps()
{
    return {
        {QStringLiteral("integrity of the database"), fileIntegrity},
        {QStringLiteral("the program's tables"), tables},
        {QStringLiteral("the schema version"), schemaVersion},
        {QStringLiteral("inventory against receipts and sales"), inventory},
    };
}

namespace {

// The SQLite file must be a regular file before anything opens it: opening a
// pipe waits for a writer for ever, and a missing file is one fault, not one
// for each table it lacks.
QString notAFile(const vm::ConnectionSetting &setting)
{
    if (setting.provider != vm::Dialect::SQLite)
        return {};
    const QFileInfo info(setting.dataSource);
    if (!info.exists())
        return QStringLiteral("no such file: ") + printable(setting.dataSource);
    if (!info.isFile())
        return QStringLiteral("not a regular file: ") + printable(setting.dataSource);
    return {};
}

} // namespace

int runCheck(CheckContext &context)
{
    const std::vector<CheckStep> steps = checkSteps();
    context.out << "checking " << printable(context.setting.describe()) << "\n";
    int &faults = context.faults;
    faults = 0;
    if (const QString why = notAFile(context.setting); !why.isEmpty()) {
        context.out << "  fault: " << why << "\ncheck: 1 fault found\n";
        context.out.flush();
        return 1;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        context.out << "[" << i + 1 << "/" << steps.size() << "] " << steps[i].title << "\n";
        context.out.flush();
        try {
            faults += steps[i].run(context);
        } catch (const vm::DataError &e) {
            context.out << "  fault: cannot check: " << printableLines(e.text(), QStringLiteral("    ")) << "\n";
            ++faults;
        }
        context.out.flush();
    }
    if (faults == 0)
        context.out << "check: no faults found\n";
    else
        context.out << "check: " << faults << (faults == 1 ? " fault" : " faults") << " found\n";
    return faults == 0 ? 0 : 1;
}

} // namespace admin
