#include "schemacount.h"

#include "database.h"
#include "schema.h"

namespace vm {

bool addStockCountTables(Database &db)
{
    const bool sqlite = db.dialect() == Dialect::SQLite;
    const QString tableThere = sqlite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)")
        : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE lower(table_name) = lower(?) AND table_schema = current_schema()");
    const QString indexThere = sqlite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)")
        : QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = lower(?) AND schemaname = current_schema()");
    bool added = false;
    for (const QString &name : {QStringLiteral("StockCount"), QStringLiteral("CountLine"), QStringLiteral("Adjustment")}) {
        if (db.scalar(tableThere, {{QString(), name}}).isValid())
            continue;
        db.exec(schema::createTableStatement(*schema::table(name), db.dialect()));
        added = true;
    }
    for (const schema::IndexDef &i : schema::indexes()) {
        if (i.table != QLatin1String("Adjustment") || db.scalar(indexThere, {{QString(), i.name}}).isValid())
            continue;
        db.exec(schema::createIndexStatement(i.name));
        added = true;
    }
    return added;
}

} // namespace vm
