// The operation log's table and triggers, per dialect.
//
// Why triggers: a line written by the stock library would leave every other
// path (the reference windows' datasets, the user window, the admin tool, a
// second program on the same database) free to change a record without its
// line. A trigger runs inside the statement that changes the row, so the line
// shares its transaction whoever sends it. What a trigger cannot know, the
// operator and the host, the connection carries: PostgreSQL session settings,
// and on SQLite a function that each of the program's connections registers
// (a trigger of the main schema may call it, but may not read a temporary
// table). A program without that function cannot change a logged table on
// SQLite at all, which keeps "no change without its line" there too.
#include "operationlog.h"

#include "database.h"
#include "dataerror.h"
#include "schema.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSqlQuery>
#include <algorithm>

namespace vm::oplog {
namespace {

// PostgreSQL folds unquoted names to lower case, so writing them that way lets install() find a
// trigger by exact comparison in either database.
QString logName(const QString &table) { return table.toLower(); }

// Stands inside a quoted SQL text and, on PostgreSQL, as the format of RAISE EXCEPTION, so it may
// hold neither a single quote nor a percent sign.
const QString &keepRefusal()
{
    static const QString text = QStringLiteral("操作日志只能添加，不能修改或删除。");
    return text;
}

// The order is a contract: the four values of logSessionValues() fill the first four columns, then
// come table, key, action, old and new values. LogID is not named, so the database has to supply
// it.
QString logColumns() { return QStringLiteral("LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, OldValues, NewValues"); }

// The time, operator number, operator name and host, as SQL.
QString logSessionValues(Dialect d)
{
    // Both dialects write local time as the same sortable text, which linesQuery() compares as
    // text.
    if (d == Dialect::SQLite)
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), velmora_session(0), velmora_session(1), velmora_session(2)");
    // The second argument `true` makes an unset setting null instead of an error, and nullif()
    // turns an empty one into null too. A connection that set nothing still gets its line, without
    // an operator.
    return QStringLiteral("to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'), nullif(current_setting('velmora.operator_id', true), ''), "
                          "nullif(current_setting('velmora.operator_name', true), ''), nullif(current_setting('velmora.host', true), '')");
}

// For this column the log tells that it was set or changed, never its value; each place that
// builds row values has to ask here first.
bool isPasswordColumn(const QString &table, const ColumnDef &c)
{
    return table.compare(QLatin1String("cuser"), Qt::CaseInsensitive) == 0 && c.name.compare(QLatin1String("pass"), Qt::CaseInsensitive) == 0;
}

// Comes with its SQL quotes, ready to stand where a column expression would.
QString hiddenPassword() { return QStringLiteral("'%1'").arg(QLatin1String(kHiddenPassword)); }

// SQLite: a JSON object of the row's columns. SQLite compiles a table's
// triggers into every statement that changes the table, each time the
// statement is prepared, so what a posting fires is kept short: an insert's
// or a deletion's object is one json_object() of every column, from which
// json_patch() leaves out the empty ones (a null in a patch removes its
// member). json_patch() parses what it is given, and JSON holds no infinite
// number (older data may): such a figure goes in as its text. An update's
// object (`changed`) keeps only the columns that differ between old and new,
// their values taken from `row`, one select per column.
QString sqliteRowJson(const TableDef &t, const QString &row, bool changed)
{
    // A whole row, for an insert or a deletion: {"a":1,"b":null} passes through json_patch() as
    // {"a":1}.
    if (!changed) {
        QStringList pairs;
        for (const ColumnDef &c : t.columns) {
            QString value = row + QLatin1Char('.') + c.name;
            // A null password stays null, so that the patch drops it like any other empty column
            // instead of showing one as set.
            if (isPasswordColumn(t.name, c))
                value = QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE %2 END").arg(value, hiddenPassword());
            else if (c.kind == FieldKind::Number)
                value = QStringLiteral("CASE WHEN abs(%1) > 1e308 THEN CAST(%1 AS TEXT) ELSE %1 END").arg(value);
            pairs << QStringLiteral("'%1', %2").arg(c.name, value);
        }
        return QStringLiteral("json_patch('{}', json_object(%1))").arg(pairs.join(QStringLiteral(", ")));
    }
    QStringList parts;
    for (const ColumnDef &c : t.columns) {
        const QString value = isPasswordColumn(t.name, c) ? hiddenPassword() : row + QLatin1Char('.') + c.name;
        // IS NOT treats null as a value, so a change from null to 5 counts, where <> would give
        // null and lose it. The test reads the real columns even for the password, whose shown
        // text is the same on both sides.
        parts << QStringLiteral("SELECT '%1' AS c, %2 AS v WHERE old.%1 IS NOT new.%1").arg(c.name, value);
    }
    // A null value stays in the object as JSON null here, so a column that was emptied still shows
    // on both sides of the change.
    return QStringLiteral("(SELECT json_group_object(c, v) FROM (%1))").arg(parts.join(QStringLiteral(" UNION ALL ")));
}

QStringList sqliteLogTriggers(const QString &table)
{
    // The table has to be in the schema, for the pointer is used unchecked; the names come from
    // loggedTables().
    const TableDef &t = *schema::table(table);
    const QString key = keyColumnOf(table);
    // Filled in two steps: this arg() call takes %1 to %3, and each trigger below fills %4 to %7
    // with key, action, old and new values. The %Y and %m of strftime() pass through, since only a
    // percent sign with a digit is a place marker. The closing END belongs to the trigger's BEGIN.
    const QString insert = QStringLiteral("INSERT INTO OperationLog (%1) VALUES (%2, '%3', CAST(%4 AS TEXT), '%5', %6, %7); END")
                               .arg(logColumns(), logSessionValues(Dialect::SQLite), t.name);
    // One comparison per column, joined with OR as the trigger's WHEN, so an UPDATE that writes
    // the same values again leaves no line.
    QStringList differs;
    for (const ColumnDef &c : t.columns)
        differs << QStringLiteral("old.%1 IS NOT new.%1").arg(c.name);
    // An update is logged under the new key; if the key itself changed, the old one is found among
    // the old values, as for any column. The three names have to agree with logTriggerNames().
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_log_%1_ins AFTER INSERT ON %2 BEGIN ").arg(logName(t.name), t.name)
            + insert.arg(QStringLiteral("new.") + key, inserted(), QStringLiteral("NULL"), sqliteRowJson(t, QStringLiteral("new"), false)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_log_%1_upd AFTER UPDATE ON %2 WHEN %3 BEGIN ")
                .arg(logName(t.name), t.name, differs.join(QStringLiteral(" OR ")))
            + insert.arg(QStringLiteral("new.") + key, updated(), sqliteRowJson(t, QStringLiteral("old"), true), sqliteRowJson(t, QStringLiteral("new"), true)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_log_%1_del AFTER DELETE ON %2 BEGIN ").arg(logName(t.name), t.name)
            + insert.arg(QStringLiteral("old.") + key, deleted(), sqliteRowJson(t, QStringLiteral("old"), false), QStringLiteral("NULL")),
    };
}

QStringList pgLogTriggers(const QString &table)
{
    const TableDef &t = *schema::table(table);
    const QString key = keyColumnOf(table);
    // The first two lists are name and value pairs for whole rows. The third holds one VALUES row
    // per column: name, old value, new value and whether they differ.
    QStringList newPairs, oldPairs, changes;
    for (const ColumnDef &c : t.columns) {
        const bool pass = isPasswordColumn(t.name, c);
        newPairs << QStringLiteral("'%1', %2").arg(c.name, pass ? QStringLiteral("CASE WHEN NEW.%1 IS NULL THEN NULL ELSE %2 END").arg(c.name, hiddenPassword()) : QStringLiteral("NEW.") + c.name);
        oldPairs << QStringLiteral("'%1', %2").arg(c.name, pass ? QStringLiteral("CASE WHEN OLD.%1 IS NULL THEN NULL ELSE %2 END").arg(c.name, hiddenPassword()) : QStringLiteral("OLD.") + c.name);
        changes << (pass ? QStringLiteral("('%1', to_jsonb(%2::text), to_jsonb(%2::text), OLD.%1 IS DISTINCT FROM NEW.%1)").arg(c.name, hiddenPassword())
                         : QStringLiteral("('%1', to_jsonb(OLD.%1), to_jsonb(NEW.%1), OLD.%1 IS DISTINCT FROM NEW.%1)").arg(c.name));
    }
    // The first arg() call fills %1 to %9, the second %10 and %11. In the function, an update that
    // changes no column aggregates no rows, so `o` is null and it returns without a line. An AFTER
    // trigger's result is ignored, hence RETURN NULL. The function comes first in the list,
    // because the trigger names it and currentTriggers() takes its body from there.
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION velmora_log_%1() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
                       "DECLARE o jsonb; n jsonb; k text; a text;\n"
                       "BEGIN\n"
                       "  IF TG_OP = 'INSERT' THEN\n"
                       "    k := NEW.%3::text; a := '%4'; n := jsonb_strip_nulls(jsonb_build_object(%5));\n"
                       "  ELSIF TG_OP = 'DELETE' THEN\n"
                       "    k := OLD.%3::text; a := '%6'; o := jsonb_strip_nulls(jsonb_build_object(%7));\n"
                       "  ELSE\n"
                       "    k := NEW.%3::text; a := '%8';\n"
                       "    SELECT jsonb_object_agg(c, ov), jsonb_object_agg(c, nv) INTO o, n\n"
                       "      FROM (VALUES %9) AS v(c, ov, nv, d) WHERE d;\n"
                       "    IF o IS NULL THEN RETURN NULL; END IF;\n"
                       "  END IF;\n"
                       "  INSERT INTO OperationLog (%10) VALUES (%11, '%2', k, a, o::text, n::text);\n"
                       "  RETURN NULL;\n"
                       "END $f$")
            .arg(logName(t.name), t.name, key, inserted(), newPairs.join(QStringLiteral(", ")), deleted(), oldPairs.join(QStringLiteral(", ")),
                 updated(), changes.join(QStringLiteral(", ")))
            .arg(logColumns(), logSessionValues(Dialect::PostgreSQL)),
        QStringLiteral("CREATE OR REPLACE TRIGGER velmora_log_%1 AFTER INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION velmora_log_%1()")
            .arg(logName(t.name), t.name),
    };
}

// These make the log append-only: inserting stays possible, while changing or deleting a line
// raises keepRefusal().
QStringList logGuardStatements(Dialect d)
{
    // ABORT undoes the whole refused statement, not just the row at which it fired.
    if (d == Dialect::SQLite)
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_log_keep_upd BEFORE UPDATE ON OperationLog BEGIN SELECT RAISE(ABORT, '%1'); END")
                    .arg(keepRefusal()),
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS velmora_log_keep_del BEFORE DELETE ON OperationLog BEGIN SELECT RAISE(ABORT, '%1'); END")
                    .arg(keepRefusal())};
    // TRUNCATE fires no row triggers on PostgreSQL, so it needs a statement trigger of its own;
    // both call the same function.
    return {QStringLiteral("CREATE OR REPLACE FUNCTION velmora_log_keep() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                           "RAISE EXCEPTION '%1'; END $f$")
                .arg(keepRefusal()),
            QStringLiteral("CREATE OR REPLACE TRIGGER velmora_log_keep BEFORE UPDATE OR DELETE ON OperationLog FOR EACH ROW "
                           "EXECUTE FUNCTION velmora_log_keep()"),
            QStringLiteral("CREATE OR REPLACE TRIGGER velmora_log_keep_all BEFORE TRUNCATE ON OperationLog FOR EACH STATEMENT "
                           "EXECUTE FUNCTION velmora_log_keep()"),
            // The owner may take them back, but the program never does.
            QStringLiteral("REVOKE UPDATE, DELETE, TRUNCATE ON OperationLog FROM PUBLIC, CURRENT_USER")};
}

bool hasLogTable(Database &db)
{
    // SQLite keeps the name as it was written, PostgreSQL folded to lower case, so each comparison
    // is spelled its own way.
    const QString sql = db.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'OperationLog'")
        : QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_name = 'operationlog' AND table_schema = current_schema()");
    return db.scalar(sql).toInt() > 0;
}

// The names of the triggers that install() makes.
QStringList logTriggerNames(Dialect d)
{
    // Must follow the names used in the statements above, or installed() would not become true.
    // For nine tables that makes 3 × 9 + 2 = 29 names on SQLite and 9 + 2 = 11 on PostgreSQL.
    QStringList names;
    for (const QString &t : loggedTables()) {
        if (d == Dialect::SQLite)
            for (const char *suffix : {"ins", "upd", "del"})
                names << QStringLiteral("velmora_log_%1_%2").arg(logName(t), QLatin1String(suffix));
        else
            names << QStringLiteral("velmora_log_%1").arg(logName(t));
    }
    if (d == Dialect::SQLite)
        names << QStringLiteral("velmora_log_keep_upd") << QStringLiteral("velmora_log_keep_del");
    else
        names << QStringLiteral("velmora_log_keep") << QStringLiteral("velmora_log_keep_all");
    return names;
}

QStringList presentLogTriggers(Database &db)
{
    QStringList names;
    // The underscore in LIKE matches any single character, so the list may hold other names;
    // callers look for exact names or prefixes in it. Triggers that PostgreSQL makes for itself
    // are left out.
    QSqlQuery q = db.exec(db.dialect() == Dialect::SQLite
                              ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'velmora_log_%'")
                              : QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgname LIKE 'velmora_log_%' AND NOT tgisinternal"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// On PostgreSQL the trigger has to go before the function it depends on. IF EXISTS lets a table
// with no triggers, or only some of them, pass without an error.
void dropTableTriggers(Database &db, const QString &t)
{
    if (db.dialect() == Dialect::PostgreSQL) {
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS velmora_log_%1 ON %2").arg(logName(t), t));
        db.exec(QStringLiteral("DROP FUNCTION IF EXISTS velmora_log_%1()").arg(logName(t)));
    } else {
        for (const char *suffix : {"ins", "upd", "del"})
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS velmora_log_%1_%2").arg(logName(t), QLatin1String(suffix)));
    }
}

// Whether the table's triggers are stored as this program writes them (the
// text SQLite keeps, the function body PostgreSQL keeps).
bool currentTriggers(Database &db, const QString &t)
{
    if (db.dialect() == Dialect::SQLite) {
        for (QString stmt : sqliteLogTriggers(t)) {
            // SQLite stores the text without IF NOT EXISTS, so the words are taken out before
            // comparing. That also makes the trigger's name the third word, which section() picks
            // next.
            stmt.replace(QStringLiteral("CREATE TRIGGER IF NOT EXISTS "), QStringLiteral("CREATE TRIGGER "));
            const QString name = stmt.section(QLatin1Char(' '), 2, 2);
            // A missing trigger gives empty text, which equals no statement, so it counts as not
            // current.
            if (db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"), {{QString(), name}}).toString() != stmt)
                return false;
        }
        return true;
    }
    // The part between the two $f$ marks is the function body, which PostgreSQL keeps character
    // for character. Only the body is compared, not the CREATE TRIGGER statement, so a change to
    // that alone would not be noticed here.
    const QString body = pgLogTriggers(t).first().section(QStringLiteral("$f$"), 1, 1);
    return db.scalar(QStringLiteral("SELECT prosrc FROM pg_proc WHERE proname = ? AND pronamespace = current_schema()::regnamespace"),
                     {{QString(), QStringLiteral("velmora_log_%1").arg(logName(t))}})
               .toString()
        == body;
}

QString shownValue(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("（空）");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case QJsonValue::Double:
        // Fifteen significant digits hide the binary remainder: a stored 0.30000000000000004 shows
        // as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::String:
        return v.toString();
    default:
        // Arrays and objects are shown as compact JSON.
        return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
    }
}

} // namespace

// Creating, checking and removing triggers all go by this list. A table added here has to be in
// the schema and needs a column that keyColumnOf() can find, since its name goes straight into the
// trigger's SQL.
QStringList loggedTables()
{
    return {QStringLiteral("Stock"),   QStringLiteral("Sell"),     QStringLiteral("Provider"), QStringLiteral("Customer"),
            QStringLiteral("Product"), QStringLiteral("Depot"),    QStringLiteral("cuser"),    QStringLiteral("Transfer"), QStringLiteral("Adjustment")};
}

QString keyColumnOf(const QString &table)
{
    const TableDef *t = schema::table(table);
    if (!t)
        return {};
    const QString key = t->keyColumn();
    if (!key.isEmpty())
        return key;
    // Without a key column the first unique one identifies the record. The result is empty if the
    // table is unknown or has neither.
    for (const ColumnDef &c : t->columns)
        if (c.unique)
            return c.name;
    return {};
}

// Compares names only, so triggers with an outdated text still count; install() checks the text as
// well.
bool installed(Database &db)
{
    if (!hasLogTable(db))
        return false;
    const QStringList present = presentLogTriggers(db);
    for (const QString &name : logTriggerNames(db.dialect()))
        if (!present.contains(name, Qt::CaseInsensitive))
            return false;
    return true;
}

// Brings the log up to date and may be called again at any time: it returns false if nothing had
// to be done and true once changes are committed.
bool install(Database &db)
{
    const QStringList tables = loggedTables();
    // Checked before the transaction begins, so an up-to-date database is only read.
    if (installed(db) && std::all_of(tables.begin(), tables.end(), [&](const QString &t) { return currentTriggers(db, t); }))
        return false;
    Transaction tx(db);
    const Dialect d = db.dialect();
    if (!hasLogTable(db))
        db.exec(schema::createTableStatement(*schema::table(QStringLiteral("OperationLog")), d));
    // Read once, before any statement below creates or drops a trigger, so it describes the
    // database as it was found.
    const QStringList present = presentLogTriggers(db);
    // Run even if the guards are there: IF NOT EXISTS and OR REPLACE let them be repeated.
    for (const QString &stmt : logGuardStatements(d))
        db.exec(stmt);
    for (const QString &t : tables) {
        // SQLite needs all three triggers of a table, PostgreSQL its single one.
        const bool there = d == Dialect::SQLite ? present.contains(QStringLiteral("velmora_log_%1_ins").arg(logName(t)))
                                                  && present.contains(QStringLiteral("velmora_log_%1_upd").arg(logName(t)))
                                                  && present.contains(QStringLiteral("velmora_log_%1_del").arg(logName(t)))
                                                : present.contains(QStringLiteral("velmora_log_%1").arg(logName(t)));
        if (there && currentTriggers(db, t))
            continue;
        // Triggers of an earlier program make way for this one's (PostgreSQL
        // replaces them as it creates them).
        if (d == Dialect::SQLite && std::any_of(present.begin(), present.end(), [&](const QString &name) {
                // One trigger found is enough to drop the table's whole set: CREATE TRIGGER IF NOT
                // EXISTS would silently keep an old text under the same name.
                return name.startsWith(QStringLiteral("velmora_log_%1_").arg(logName(t)));
            }))
            dropTableTriggers(db, t);
        for (const QString &stmt : d == Dialect::SQLite ? sqliteLogTriggers(t) : pgLogTriggers(t))
            db.exec(stmt);
    }
    tx.commit();
    return true;
}

// Takes away the triggers on the logged tables only. The log, its lines and its guard triggers
// stay, and installed() is false until install() runs again.
void removeTableTriggers(Database &db)
{
    Transaction tx(db);
    for (const QString &t : loggedTables())
        dropTableTriggers(db, t);
    tx.commit();
}

// Adds a line for something no trigger reports, with operator, host and time from the same session
// values. The details go into the new values, and the old values stay null.
void note(Database &db, const QString &table, const QString &key, const QString &action, const QJsonObject &details)
{
    // Empty details become a null text rather than "{}", in line with the nulls that the triggers
    // write.
    const QVariant text = details.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                            : QVariant(QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
    // The parameters have no names and are bound by position: table, key, action, details.
    db.exec(QStringLiteral("INSERT INTO OperationLog (%1) VALUES (%2, ?, ?, ?, NULL, ?)").arg(logColumns(), logSessionValues(db.dialect())),
            {{QString(), table.isEmpty() ? QStringLiteral("数据库") : table},
             {QString(), key.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(key)},
             {QString(), action},
             {QString(), text}});
}

// Missing or unreadable JSON parses to an empty object, so an insert's line, with no old values,
// simply lists the new ones.
QString describeChange(const QString &oldValues, const QString &newValues)
{
    const QJsonObject before = QJsonDocument::fromJson(oldValues.toUtf8()).object();
    const QJsonObject after = QJsonDocument::fromJson(newValues.toUtf8()).object();
    // QJsonObject returns its keys in sorted order; those found only in the new values follow
    // after.
    QStringList keys = before.keys();
    for (const QString &k : after.keys())
        if (!keys.contains(k))
            keys << k;
    QStringList parts;
    for (const QString &k : keys) {
        // On both sides it is a change: {"Price":5} and {"Price":6} give "Price：5 → 6". On one
        // side only, the value stands alone, as for an inserted or deleted row.
        if (before.contains(k) && after.contains(k))
            parts << QStringLiteral("%1：%2 → %3").arg(k, shownValue(before.value(k)), shownValue(after.value(k)));
        else if (before.contains(k))
            parts << QStringLiteral("%1：%2").arg(k, shownValue(before.value(k)));
        else
            parts << QStringLiteral("%1：%2").arg(k, shownValue(after.value(k)));
    }
    return parts.join(QStringLiteral("；"));
}

QString linesQuery(const LogFilter &f, Params *params)
{
    // The condition that is always true lets each filter begin with AND, whichever of them are
    // set.
    QString sql = QStringLiteral("SELECT LogID, LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, OldValues, NewValues "
                                 "FROM OperationLog WHERE 1 = 1");
    // Adds a condition together with its parameter, so the two cannot get out of step. Only
    // constant text enters the SQL; the filter's values are bound. Parameters are appended to what
    // the caller's list already holds.
    auto add = [&](const char *condition, const QString &name, const QVariant &value) {
        sql += QLatin1String(condition);
        params->push_back({name, value});
    };
    if (!f.operatorId.isEmpty())
        add(" AND OperatorID = :OPERATOR", QStringLiteral("OPERATOR"), f.operatorId);
    if (!f.table.isEmpty())
        add(" AND lower(TableName) = lower(:TABLENAME)", QStringLiteral("TABLENAME"), f.table);
    if (!f.key.isEmpty())
        add(" AND RecordKey = :RECORDKEY", QStringLiteral("RECORDKEY"), f.key);
    // The time is "yyyy-MM-dd HH:mm:ss" text: a day's lines lie between the
    // day and the next.
    if (f.from.isValid())
        add(" AND LogTime >= :FROMDAY", QStringLiteral("FROMDAY"), f.from.toString(Qt::ISODate));
    // The bound is the start of the following day: for 31 January it is the text of 1 February, so
    // a line at 23:59:59 on the 31st is still included.
    if (f.to.isValid())
        add(" AND LogTime < :TODAY", QStringLiteral("TODAY"), f.to.addDays(1).toString(Qt::ISODate));
    // Ordered by LogID rather than by time, since several lines can share one second.
    return sql + (f.newestFirst ? QStringLiteral(" ORDER BY LogID DESC") : QStringLiteral(" ORDER BY LogID"));
}

// An empty log gives a null maximum, which becomes 0.
qint64 newestLine(Database &db) { return db.scalar(QStringLiteral("SELECT max(LogID) FROM OperationLog")).toLongLong(); }

std::vector<std::pair<QString, QString>> operatorChoices(Database &db)
{
    std::vector<std::pair<QString, QString>> out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT userID, username FROM cuser ORDER BY userID"));
    while (q.next())
        out.emplace_back(q.value(0).toString(), q.value(1).toString());
    return out;
}

} // namespace vm::oplog
