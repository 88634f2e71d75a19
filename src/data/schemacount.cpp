/*
 * Creates the tables, indexes and triggers that stock counting needs, each after a catalogue
 * query, so a second run on the same database changes nothing. Tables come first, then the indexes
 * of Adjustment, then its guard, because indexes and triggers need their table. Both installers
 * report whether they wrote anything. No transaction is opened here, so the caller's transaction
 * is what makes the steps succeed or fail together.
 */
#include "schemacount.h"

#include "database.h"
#include "schema.h"

#include <utility>

namespace vm {
namespace {

// The installed check and the CREATE statements share these names: the first goes with UPDATE, the
// second with DELETE. After a renaming, existing databases would keep the old trigger beside the
// new one.
const char *const kAdjustmentGuards[] = {"velmora_adjustment_keep_upd", "velmora_adjustment_keep_del"};

// Goes between single quotes in the SQL as it stands, so it must hold no single quote. PostgreSQL
// reads it as a RAISE format, where a percent sign would be a placeholder.
QString adjustmentRefusal() { return QStringLiteral("盘点调整记录不能修改或删除，只能由以后的盘点更正。"); }

} // namespace

bool adjustmentGuardInstalled(Database &db)
{
    const QString sql = db.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND lower(tbl_name) = 'adjustment' AND name IN (?, ?)")
        : QStringLiteral("SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE c.relname = 'adjustment' AND n.nspname = current_schema() AND t.tgname IN (?, ?)");
    // Both triggers must be found: with just one the count is 1, the answer false, and
    // installAdjustmentGuard() runs its statements again.
    return db.scalar(sql, {{QString(), QLatin1String(kAdjustmentGuards[0])}, {QString(), QLatin1String(kAdjustmentGuards[1])}}).toInt() == 2;
}

bool installAdjustmentGuard(Database &db)
{
    if (adjustmentGuardInstalled(db))
        return false;
    if (db.dialect() == Dialect::SQLite) {
        // RAISE(ABORT) undoes the refused statement alone and leaves the surrounding transaction
        // open.
        for (const auto &[name, action] : {std::pair{kAdjustmentGuards[0], "UPDATE"}, std::pair{kAdjustmentGuards[1], "DELETE"}})
            db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE %2 ON Adjustment BEGIN SELECT RAISE(ABORT, '%3'); END")
                        .arg(QLatin1String(name), QLatin1String(action), adjustmentRefusal()));
        return true;
    }
    // The function must exist before the triggers that name it. It ends in an exception, so it
    // needs no RETURN.
    db.exec(QStringLiteral("CREATE OR REPLACE FUNCTION velmora_adjustment_keep() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                           "RAISE EXCEPTION '%1'; END $f$")
                .arg(adjustmentRefusal()));
    db.exec(QStringLiteral("CREATE OR REPLACE TRIGGER %1 BEFORE UPDATE ON Adjustment FOR EACH ROW EXECUTE FUNCTION velmora_adjustment_keep()")
                .arg(QLatin1String(kAdjustmentGuards[0])));
    db.exec(QStringLiteral("CREATE OR REPLACE TRIGGER %1 BEFORE DELETE ON Adjustment FOR EACH ROW EXECUTE FUNCTION velmora_adjustment_keep()")
                .arg(QLatin1String(kAdjustmentGuards[1])));
    // Row triggers do not fire on TRUNCATE, so it takes one for the whole statement.
    db.exec(QStringLiteral("CREATE OR REPLACE TRIGGER velmora_adjustment_keep_truncate BEFORE TRUNCATE ON Adjustment "
                           "FOR EACH STATEMENT EXECUTE FUNCTION velmora_adjustment_keep()"));
    return true;
}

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
        // SELECT 1 gives a value only when the table is found; an invalid QVariant means there was
        // no row.
        if (db.scalar(tableThere, {{QString(), name}}).isValid())
            continue;
        // The result of schema::table() is dereferenced at once, so each name in the list above
        // must be one the schema knows.
        db.exec(schema::createTableStatement(*schema::table(name), db.dialect()));
        added = true;
    }
    for (const schema::IndexDef &i : schema::indexes()) {
        if (i.table != QLatin1String("Adjustment") || db.scalar(indexThere, {{QString(), i.name}}).isValid())
            continue;
        db.exec(schema::createIndexStatement(i.name));
        added = true;
    }
    // Runs even when the tables were all there, so a database lacking just the triggers still gets
    // them and reports true.
    if (installAdjustmentGuard(db))
        added = true;
    return added;
}

} // namespace vm
