// The change log's table and triggers, per dialect.
#include "changelog.h"

#include "database.h"
#include "schema.h"

namespace vm::changelog {
namespace {

// Trigger and function names carry the table in lower case.
QString lower(const QString &table) { return table.toLower(); }

// Every statement tolerates what already exists, so a partly installed log can be completed. These
// triggers leave origin NULL; the temporary trigger of markOwnWrites() fills it in.
QStringList sqliteStatements()
{
    QStringList out;
    // An INTEGER PRIMARY KEY is numbered one above the highest present. Trimming removes only the
    // low end, so numbers keep rising.
    out << QStringLiteral("CREATE TABLE IF NOT EXISTS velmora_changes (seq INTEGER PRIMARY KEY, tbl TEXT NOT NULL, k INTEGER, origin TEXT)");
    for (const QString &t : watchedTables()) {
        // The result of table() is used unchecked: every watched name must be in the schema.
        const QString key = schema::table(t)->keyColumn();
        const QString value = key.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("new.") + key;
        const QString oldValue = key.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("old.") + key;
        // A SQLite trigger serves a single event, hence three per table, for example
        // velmora_changes_stock_ins. A deleted row has only old values, so DELETE takes its key
        // from there.
        const struct {
            const char *op, *suffix;
            QString v;
        } ops[] = {{"INSERT", "ins", value}, {"UPDATE", "upd", value}, {"DELETE", "del", oldValue}};
        for (const auto &o : ops)
            out << QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_changes_%1_%2 AFTER %3 ON %4 BEGIN "
                                  "INSERT INTO velmora_changes (tbl, k) VALUES ('%4', %5); END")
                       .arg(lower(t), QLatin1String(o.suffix), QLatin1String(o.op), t, o.v);
    }
    // Every thousandth entry drops what lies further back than the entries kept.
    out << QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_changes_trim AFTER INSERT ON velmora_changes "
                          "WHEN new.seq % 1000 = 0 BEGIN DELETE FROM velmora_changes WHERE seq <= new.seq - %1; END")
               .arg(kKept);
    return out;
}

QStringList pgStatements()
{
    QStringList out;
    // A bigserial number is drawn at the insert, not at the commit, so entries can become visible
    // out of order. The feed's gap handling relies on this being expected.
    out << QStringLiteral("CREATE TABLE IF NOT EXISTS velmora_changes (seq bigserial PRIMARY KEY, tbl text NOT NULL, k bigint, origin text)");
    for (const QString &t : watchedTables()) {
        const QString key = schema::table(t)->keyColumn();
        const QString newKey = key.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("NEW.") + key;
        const QString oldKey = key.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("OLD.") + key;
        // current_setting() with true yields NULL when the writer is not set, and coalesce keeps
        // the payload from becoming NULL as a whole. The first arg() fills %1 to %4 in one pass,
        // the second %5. The space in "% 1000" is needed, or arg() would see a place marker. At
        // entry 21000 the trim deletes up to 1000 and leaves 20000 numbers.
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION velmora_note_%1() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
                   "DECLARE key bigint; s bigint; o text := current_setting('velmora.writer', true);\n"
                   "BEGIN\n"
                   "  IF TG_OP = 'DELETE' THEN key := %3; ELSE key := %2; END IF;\n"
                   "  INSERT INTO velmora_changes (tbl, k, origin) VALUES ('%4', key, o) RETURNING seq INTO s;\n"
                   "  PERFORM pg_notify('velmora_changes', '%4 ' || coalesce(key::text, '') || ' ' || coalesce(o, ''));\n"
                   "  IF s % 1000 = 0 THEN DELETE FROM velmora_changes WHERE seq <= s - %5; END IF;\n"
                   "  RETURN NULL;\n"
                   "END $f$")
                   .arg(lower(t), newKey, oldKey, t)
                   .arg(kKept);
        // Comes after the function it names, which must exist by then. One trigger covers all
        // three events, as the function tells them apart by TG_OP.
        out << QStringLiteral("CREATE OR REPLACE TRIGGER velmora_changes_%1 AFTER INSERT OR UPDATE OR DELETE ON %2 "
                              "FOR EACH ROW EXECUTE FUNCTION velmora_note_%1()")
                   .arg(lower(t), t);
    }
    return out;
}

// Also false when the table itself is missing, since both queries then count 0 rather than fail.
bool hasOrigin(Database &db)
{
    const QString sql = db.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT count(*) FROM pragma_table_info('velmora_changes') WHERE name = 'origin'")
        : QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_name = 'velmora_changes' "
                         "AND column_name = 'origin' AND table_schema = current_schema()");
    return db.scalar(sql).toInt() > 0;
}

// With nine tables this is 9 * 3 + 1 = 28 on SQLite, the extra one being the trim trigger, and 9
// on PostgreSQL.
int expectedTriggers(Dialect d) { return int(watchedTables().size()) * (d == Dialect::SQLite ? 3 : 1) + (d == Dialect::SQLite ? 1 : 0); }

} // namespace

// These spellings are written into the log's tbl column. A name added here raises the expected
// trigger count, so install() runs again on databases that lack its triggers.
QStringList watchedTables()
{
    return {QStringLiteral("Provider"), QStringLiteral("Customer"), QStringLiteral("Product"), QStringLiteral("Depot"),
            QStringLiteral("Stock"),    QStringLiteral("Sell"),     QStringLiteral("Storage"), QStringLiteral("cuser"),
            QStringLiteral("Transfer")};
}

// Triggers are counted by name prefix, not compared in content. SQLite lists temporary triggers
// elsewhere, so the one from markOwnWrites() does not add to the count.
bool installed(Database &db)
{
    const QString sql = db.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'velmora_changes_%'")
        : QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname LIKE 'velmora_changes_%' AND NOT tgisinternal");
    return db.scalar(sql).toInt() >= expectedTriggers(db.dialect()) && hasOrigin(db);
}

void install(Database &db)
{
    // Leaves before a transaction is opened, so a complete log costs only reads.
    if (installed(db))
        return;
    Transaction tx(db);
    const bool sqlite = db.dialect() == Dialect::SQLite;
    // A log made before entries named their writer gains the column; its
    // triggers (PostgreSQL) are replaced below.
    if (db.scalar(sqlite ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'velmora_changes'")
                         : QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_name = 'velmora_changes' "
                                          "AND table_schema = current_schema()"))
            .toInt()
            > 0
        && !hasOrigin(db))
        db.exec(QStringLiteral("ALTER TABLE velmora_changes ADD COLUMN origin %1").arg(sqlite ? QStringLiteral("TEXT") : QStringLiteral("text")));
    // The table comes first in either list, as the triggers refer to it.
    for (const QString &stmt : sqlite ? sqliteStatements() : pgStatements())
        db.exec(stmt);
    tx.commit();
}

// Can be repeated on a connection: the earlier trigger is dropped and made anew with the current
// id.
void markOwnWrites(Database &db)
{
    if (db.dialect() != Dialect::SQLite)
        return; // the connection names itself (velmora.writer), the triggers read it
    // A temporary trigger exists on this connection alone, so it sees only
    // this connection's entries. The id is our own hexadecimal text.
    db.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.velmora_changes_own"));
    // Fires for log entries that the other triggers insert. SQLite allows no database name before
    // the table inside a trigger body, so only the ON clause says main.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER velmora_changes_own AFTER INSERT ON main.velmora_changes BEGIN "
                           "UPDATE velmora_changes SET origin = '%1' WHERE seq = new.seq; END")
                .arg(db.writerId()));
}

void remove(Database &db)
{
    Transaction tx(db);
    const bool pg = db.dialect() == Dialect::PostgreSQL;
    // No trigger may stay on a watched table once the log is gone: its insert would fail and take
    // the write to that table with it.
    for (const QString &t : watchedTables()) {
        if (pg) {
            // The trigger goes before its function, because PostgreSQL refuses to drop a function
            // that a trigger still uses.
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS velmora_changes_%1 ON %2").arg(lower(t), t));
            db.exec(QStringLiteral("DROP FUNCTION IF EXISTS velmora_note_%1()").arg(lower(t)));
        } else {
            // The suffixes must match those in sqliteStatements(); with IF EXISTS, a mismatch
            // would pass unnoticed.
            for (const char *suffix : {"ins", "upd", "del"})
                db.exec(QStringLiteral("DROP TRIGGER IF EXISTS velmora_changes_%1_%2").arg(lower(t), QLatin1String(suffix)));
        }
    }
    if (!pg)
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS velmora_changes_trim"));
    db.exec(QStringLiteral("DROP TABLE IF EXISTS velmora_changes"));
    tx.commit();
}

} // namespace vm::changelog
