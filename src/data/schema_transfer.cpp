// The upgrade step that brings transfers between warehouses to an older database.
#include "schemaupgrade.h"

#include "changelog.h"
#include "database.h"
#include "schema.h"

namespace vm {

bool addTransferTable(Database &db)
{
    const bool sqlite = db.dialect() == Dialect::SQLite;
    const auto exists = [&](const QString &type, const QString &name) {
        return db
            .scalar(sqlite ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND lower(name) = lower(?)")
                           : QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                            "WHERE c.relkind = (CASE ? WHEN 'table' THEN 'r' ELSE 'i' END)::\"char\" "
                                            "AND c.relname = lower(?) AND n.nspname = current_schema()"),
                    {{QString(), type}, {QString(), name}})
            .isValid();
    };
    bool added = false;
    if (!exists(QStringLiteral("table"), QStringLiteral("Transfer"))) {
        db.exec(schema::createTableStatement(QStringLiteral("Transfer"), db.dialect()));
        added = true;
    }
    for (const schema::IndexDef &i : schema::indexes()) {
        if (i.table != QLatin1String("Transfer") || exists(QStringLiteral("index"), i.name))
            continue;
        db.exec(schema::createIndexStatement(i.name));
        added = true;
    }
    // Lists follow transfers as they follow the other records, where the
    // database keeps a change log already (one without it gets it whole
    // after the steps).
    const QString logThere = sqlite ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'velmora_changes'")
                                    : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_name = 'velmora_changes' "
                                                     "AND table_schema = current_schema()");
    if (db.scalar(logThere).isValid() && !changelog::installed(db))
        changelog::install(db);
    return added;
}

} // namespace vm
