#include "forms.h"
#include "reliability.h"

#include "dataerror.h"
#include "datam.h"
#include "passwordhash.h"
#include "schema.h"
#include "textrules.h"

#include <QLineEdit>
#include <QSqlRecord>

// Every edit and combo box of every window receives text that has broken
// programs before: overlong text, control characters, halves of surrogate
// pairs, SQL, LIKE wildcards, numbers out of range or not numbers at all,
// full-width digits; pasted, and some typed key by key too. Each time the program goes on, and either says clearly why it did
// not save, or saves exactly what the boxes showed and nothing else.
class tst_HostileInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void everyBoxOfEveryWindow();
    void cleanupTestCase() { rel::report(QStringLiteral("hostile input"), m_tally); }

private:
    rel::Tally m_tally;
};

namespace {

struct Hostile {
    const char *name;
    QString text;
    bool typed; // typed key by key as well as pasted
};

QList<Hostile> hostileTexts()
{
    return {
        {"overlong text", QString(5000, u'长'), false},
        {"overlong digits", QString(5000, u'9'), false},
        {"control characters", QStringLiteral("\x01\x02\t\n\r\x1b\x7f") + QStringLiteral("尾"), false},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {"lone high surrogate", QStringLiteral("x") + QChar(0xD800), false},
        {"lone low surrogate", QChar(0xDC00) + QStringLiteral("x"), false},
        // Typed as well: a narrow box takes its first characters only.
        {"SQL", QStringLiteral("'); DROP TABLE Stock;--"), true},
        {"SQL quote", QStringLiteral("' OR '1'='1"), false},
        {"percent", QStringLiteral("%"), false},
        {"underscore", QStringLiteral("_"), false},
        // Typed as well: a number box judges each key.
        {"1e309", QStringLiteral("1e309"), true},
        {"nan", QStringLiteral("nan"), true},
        {"-0", QStringLiteral("-0"), false},
        {"full-width digits", QStringLiteral("１２"), false},
    };
}

// Every table's rows, to tell what an attempt changed.
struct Table {
    QStringList columns;
    QStringList rows; // one text per row, values told apart by type
    QList<QVariantList> values;
};
using Snapshot = QMap<QString, Table>;

Snapshot snapshot(vm::Database &db)
{
    Snapshot s;
    for (const vm::TableDef &t : vm::schema::tables()) {
        Table &table = s[t.name];
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(t.name));
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            table.columns << r.fieldName(i);
        while (q.next()) {
            QVariantList values;
            QStringList text;
            for (int i = 0; i < r.count(); ++i) {
                values << q.value(i);
                text << QString::fromLatin1(q.value(i).typeName()) + QLatin1Char(':') + q.value(i).toString();
            }
            table.values << values;
            table.rows << text.join(QChar(0x1f));
        }
    }
    return s;
}

// Whether the stored value is what the box showed.
bool storedAsShown(vm::FieldKind kind, const QVariant &stored, const QString &shown)
{
    switch (kind) {
    case vm::FieldKind::Text:
        return (stored.isNull() ? QString() : stored.toString()) == shown;
    case vm::FieldKind::Number: {
        double v = 0;
        return shown.isEmpty() ? stored.isNull() : (vm::parseNumber(shown, &v) && !stored.isNull() && stored.toDouble() == v);
    }
    case vm::FieldKind::Integer: {
        bool ok = false;
        const qlonglong v = shown.trimmed().toLongLong(&ok);
        return shown.trimmed().isEmpty() ? stored.isNull() : (ok && !stored.isNull() && stored.toLongLong() == v);
    }
    default:
        return true;
    }
}

// A password is kept as the hash of its UTF-8 form: the typed text must
// survive that form, or another text would sign in as well.
bool hashedAsTyped(const QString &stored, const QString &typed)
{
    return vm::isPasswordHash(stored) && vm::verifyPassword(typed, stored) && QString::fromUtf8(typed.toUtf8()) == typed;
}

// "" when the attempt held: nothing changed and the operator was told why,
// or exactly the row that the boxes showed was written.
QString judge(vm::Database &db, const rel::Forms::Attempt &a, const QString &window, const Snapshot &before, const Snapshot &after)
{
    const bool movement = window == QLatin1String("stockedit") || window == QLatin1String("selledit");
    QStringList changed;
    // The operation log gains a line with every change (and every failed
    // sign-in): what it holds is tested on its own.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.key() != QLatin1String("OperationLog") && it.value().rows != after.value(it.key()).rows)
            changed << it.key();
    for (const QString &t : std::as_const(changed))
        if (t != a.table && !(movement && t == QLatin1String("Storage")))
            return QStringLiteral("changed %1 as well").arg(t);
    if (changed.isEmpty()) {
        if (a.accepted && !a.table.isEmpty())
            return QStringLiteral("reported as saved, but nothing was written");
        if (!a.accepted && !window.endsWith(QLatin1String("query")) && a.messages.isEmpty())
            return QStringLiteral("not saved, and nothing said");
        return {};
    }
    if (!a.accepted)
        return QStringLiteral("written, though not reported as saved: ") + a.messages.join(QLatin1Char('|'));
    if (!changed.contains(a.table))
        return QStringLiteral("the inventory moved without a record");
    const Table &was = before.value(a.table), &is = after.value(a.table);
    QList<int> added;
    for (int i = 0; i < is.rows.size(); ++i)
        if (!was.rows.contains(is.rows[i]))
            added << i;
    int removed = 0;
    for (const QString &r : was.rows)
        removed += is.rows.contains(r) ? 0 : 1;

    if (window == QLatin1String("changepass")) {
        if (added.size() != 1 || removed != 1)
            return QStringLiteral("changed %1 operators").arg(removed);
        const QVariantList row = is.values[added[0]];
        const int pass = int(is.columns.indexOf(QStringLiteral("pass"), 0));
        const QString stored = row.value(pass >= 0 ? pass : 2).toString();
        return hashedAsTyped(stored, a.shown.value(QStringLiteral("e_newpass"))) ? QString()
                                                                                 : QStringLiteral("the new password is not kept as typed");
    }
    if (added.size() != 1 || removed != 0)
        return QStringLiteral("%1 rows added and %2 removed, one added expected").arg(added.size()).arg(removed);
    const vm::TableDef *def = vm::schema::table(a.table);
    const QVariantList row = is.values[added[0]];
    for (int c = 0; c < is.columns.size(); ++c) {
        const int d = def->indexOf(is.columns[c]);
        for (auto it = a.shown.cbegin(); it != a.shown.cend(); ++it) {
            if (it.key().compare(is.columns[c], Qt::CaseInsensitive) != 0 || d < 0)
                continue;
            if (!storedAsShown(def->columns[size_t(d)].kind, row[c], it.value()))
                return QStringLiteral("%1 stored as \"%2\", the box showed \"%3\"").arg(is.columns[c], row[c].toString(), it.value());
        }
    }
    if (movement) {
        const QStringList off = rel::unbalancedPairs(db);
        if (!off.isEmpty())
            return QStringLiteral("inventory off: ") + off.join(QLatin1Char(';'));
    }
    return {};
}

// The first administrator as the first-start window made it.
QString judgeFirstRun(const rel::Forms::Attempt &a)
{
    if (!a.accepted)
        return QFile::exists(a.file) ? QStringLiteral("a database was left behind")
            : a.messages.isEmpty()   ? QStringLiteral("not made, and nothing said")
                                     : QString();
    vm::ConnectionSetting s;
    s.dataSource = a.file;
    vm::Database db;
    db.open(s);
    QSqlQuery q = db.exec(QStringLiteral("SELECT userID, username, pass FROM cuser"));
    if (!q.next())
        return QStringLiteral("no administrator");
    if (q.value(0).toString() != a.shown.value(QStringLiteral("userID")) || q.value(1).toString() != a.shown.value(QStringLiteral("username")))
        return QStringLiteral("administrator stored as \"%1\"/\"%2\"").arg(q.value(0).toString(), q.value(1).toString());
    return hashedAsTyped(q.value(2).toString(), a.shown.value(QStringLiteral("e_pass"))) ? QString()
                                                                                         : QStringLiteral("the password is not kept as typed");
}

QString visible(const QString &s)
{
    QString out;
    for (const QChar c : s.left(40))
        out += c.unicode() < 0x20 || c.isSurrogate() ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c);
    return s.size() > 40 ? out + QStringLiteral("...") : out;
}

} // namespace

void tst_HostileInput::everyBoxOfEveryWindow()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    rel::Forms::seed(db.raw());
    db.createDm();
    fx::ScriptedSeam seam;
    rel::Forms forms(seam, db.setting().provider);

    QStringList faults;
    int tries = 0;
    Snapshot before = snapshot(db.raw());
    for (const QString &window : forms.windows()) {
        const int triesBefore = tries;
        for (const QString &box : rel::Forms::boxesOf(window)) {
            for (const Hostile &h : hostileTexts()) {
                for (const bool typed : {false, true}) {
                    if (typed && !h.typed)
                        continue;
                    // Typing tries the boxes' own rules, the same on either
                    // backend; the password windows hash at every attempt (slow
                    // by design) and a hash is a text like any other to the
                    // database; the login window looks names up in memory.
                    const bool hashing = window == QLatin1String("changepass") || window == QLatin1String("firstrun");
                    const bool sqliteOnly = typed || hashing || window == QLatin1String("login");
                    if ((hashing && typed) || (sqliteOnly && backend != QLatin1String("sqlite")))
                        continue;
                    const rel::Forms::Attempt a = forms.attempt(window, box, [&](QWidget *w) -> bool {
                        const QString was = rel::lineEditOf(w)->text();
                        if (typed)
                            rel::typeText(w, h.text);
                        else
                            rel::pasteText(w, h.text);
                        return rel::lineEditOf(w)->text() != was;
                    });
                    QString fault;
                    try {
                        if (a.refusedByBox) {
                            // The box would not take it (beeping): nothing to submit.
                        } else if (window == QLatin1String("firstrun")) {
                            fault = judgeFirstRun(a);
                        } else {
                            const Snapshot after = snapshot(db.raw());
                            fault = judge(db.raw(), a, window, before, after);
                            before = after;
                        }
                    } catch (const vm::DataError &e) {
                        fault = QStringLiteral("the database could not be read afterwards: ") + e.text();
                    }
                    ++tries;
                    m_tally.count(fault.isEmpty(), a.refusedByBox || !a.messages.isEmpty());
                    if (!fault.isEmpty()) {
                        faults << QStringLiteral("%1 %2 %3 (%4): %5 [shown %6; said %7]")
                                      .arg(window, box, QLatin1String(h.name), typed ? QStringLiteral("typed") : QStringLiteral("pasted"),
                                           fault, visible(a.shown.values().join(QLatin1Char('|'))), a.messages.join(QLatin1Char('|')));
                    }
                }
            }
        }
        qInfo("%s: %d attempts", qPrintable(window), tries - triesBefore);
    }
    qInfo("%s: %d attempts", qPrintable(backend), tries);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 attempts:\n").arg(faults.size()).arg(tries) + faults.mid(0, 40).join(QLatin1Char('\n'))));
}

RELIABILITY_MAIN(tst_HostileInput, [](const QStringList &) { return 2; })
#include "tst_hostileinput.moc"
