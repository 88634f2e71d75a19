// Statements kept prepared on a connection (vm::KeepStatements, and those
// prepared ahead by Database::prepareKept()) serve only
// that connection as it is now: not after it was opened again, not after a
// table changed under them, not another database; and a kept statement
// holds nothing once its query is let go.
#include "fixture.h"
#include "perbackend.h"

#include "database.h"

#include <QSqlRecord>
#include <QtTest>

namespace {

const QString kRead = QStringLiteral("SELECT * FROM Kept WHERE k = ?");

void makeTable(vm::Database &db, const QString &text)
{
    db.exec(QStringLiteral("CREATE TABLE Kept (k INTEGER PRIMARY KEY, v VARCHAR(20))"));
    db.exec(QStringLiteral("INSERT INTO Kept (k, v) VALUES (1, ?), (2, ?)"), {{QString(), text}, {QString(), text + QLatin1Char('2')}});
}

// The columns after the key of the row read by key k, as "v|more...", or
// the error.
QString readKept(vm::Database &db, int k = 1)
{
    try {
        QSqlQuery q = db.exec(kRead, {{QString(), k}});
        if (!q.next())
            return QStringLiteral("(no row)");
        QStringList cells;
        for (int c = 1; c < q.record().count(); ++c)
            cells << q.value(c).toString();
        return cells.join(QLatin1Char('|'));
    } catch (const vm::DataError &e) {
        return QStringLiteral("error: ") + e.text();
    }
}

} // namespace

// Whether the statement was first kept by running it or prepared ahead
// (Database::prepareKept()) without running.
void aheadRows()
{
    QTest::addColumn<bool>("ahead");
    QTest::newRow("kept when run") << false;
    QTest::newRow("prepared ahead") << true;
}

// Keeps the statement that readKept() sends, as the case asks.
QString keepRead(vm::Database &db)
{
    QFETCH(bool, ahead);
    if (!ahead)
        return readKept(db);
    db.prepareKept({kRead});
    return QStringLiteral("x");
}

class tst_KeptStatements : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void onlyTheirDatabase();
    void openedAgain_data() { aheadRows(); }
    void openedAgain();
    void tableChangedUnderThem_data() { aheadRows(); }
    void tableChangedUnderThem();
    void letGoHoldsNothing();
};

// Two connections to two databases, and one connection closed and opened on
// the other database: each reads its own rows with the same text.
void tst_KeptStatements::onlyTheirDatabase()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase one(backend), two(backend);
    VERIFY_DATA(makeTable(one.raw(), QStringLiteral("one")));
    VERIFY_DATA(makeTable(two.raw(), QStringLiteral("two")));
    vm::Database a, b;
    VERIFY_DATA(a.open(one.setting()));
    VERIFY_DATA(b.open(two.setting()));
    vm::KeepStatements keepA(a), keepB(b);
    QCOMPARE(readKept(a), QStringLiteral("one"));
    QCOMPARE(readKept(b), QStringLiteral("two"));
    QCOMPARE(readKept(a), QStringLiteral("one"));
    VERIFY_DATA(a.open(two.setting()));
    QCOMPARE(readKept(a), QStringLiteral("two"));
}

// The connection opened again, by close() and open() and, on PostgreSQL, by
// the server dropping it: the statements prepared on the old one are gone
// with it, inside a transaction too, where a failure could not be mended.
void tst_KeptStatements::openedAgain()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(makeTable(db.raw(), QStringLiteral("x")));
    vm::Database c;
    VERIFY_DATA(c.open(db.setting()));
    vm::KeepStatements keep(c);
    QCOMPARE(keepRead(c), QStringLiteral("x"));
    c.close();
    VERIFY_DATA(c.open(db.setting()));
    QCOMPARE(readKept(c, 2), QStringLiteral("x2"));
    if (c.dialect() != vm::Dialect::PostgreSQL)
        return;
    const QString pid = c.scalar(QStringLiteral("SELECT pg_backend_pid()")).toString();
    VERIFY_DATA(db.exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {{QString(), pid.toInt()}}));
    QVERIFY(readKept(c).startsWith(QLatin1String("error: "))); // how the program learns of it
    QString read;
    VERIFY_DATA({
        vm::Transaction tx(c);
        read = readKept(c);
        tx.commit();
    });
    QCOMPARE(read, QStringLiteral("x"));
    QVERIFY(c.scalar(QStringLiteral("SELECT pg_backend_pid()")).toString() != pid);
}

// Another connection adds a column to the table a kept statement reads with
// "*": the next read has it.
void tst_KeptStatements::tableChangedUnderThem()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(makeTable(db.raw(), QStringLiteral("x")));
    vm::Database c;
    VERIFY_DATA(c.open(db.setting()));
    vm::KeepStatements keep(c);
    QCOMPARE(keepRead(c), QStringLiteral("x"));
    VERIFY_DATA(db.exec(QStringLiteral("ALTER TABLE Kept ADD COLUMN w VARCHAR(20) DEFAULT 'new'")));
    VERIFY_DATA(c.exec(QStringLiteral("SELECT count(*) FROM Kept"))); // the connection has seen the change
    QCOMPARE(readKept(c), QStringLiteral("x|new"));
}

// A query still read is not handed out again, and one let go holds no read
// transaction: another connection's checkpoint gets through the whole log.
void tst_KeptStatements::letGoHoldsNothing()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("SQLite's: Qt's PostgreSQL driver reads one query at a time on a connection");
    fx::TestDatabase db(backend);
    VERIFY_DATA(makeTable(db.raw(), QStringLiteral("x")));
    vm::Database c;
    VERIFY_DATA(c.open(db.setting()));
    vm::KeepStatements keep(c);
    const QString all = QStringLiteral("SELECT v FROM Kept WHERE k >= ? ORDER BY k");
    {
        QSqlQuery first = c.exec(all, {{QString(), 1}});
        QVERIFY(first.next());
        QSqlQuery second = c.exec(all, {{QString(), 2}});
        QVERIFY(second.next());
        QCOMPARE(second.value(0).toString(), QStringLiteral("x2"));
        QVERIFY(first.next());
        QCOMPARE(first.value(0).toString(), QStringLiteral("x2"));
    }
    {
        QSqlQuery q = c.exec(all, {{QString(), 1}});
        QVERIFY(q.next()); // one row of two read, then let go
    }
    VERIFY_DATA(db.exec(QStringLiteral("INSERT INTO Kept (k, v) VALUES (3, 'y')")));
    QSqlQuery cp = db.raw().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    QVERIFY(cp.next());
    QCOMPARE(cp.value(0).toInt(), 0); // not kept busy by a reader
}

QTEST_GUILESS_MAIN(tst_KeptStatements)
#include "tst_keptstatements.moc"
