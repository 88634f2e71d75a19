#include "fixture.h"
#include "inventorycheck.h"
#include "stocktesting.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <sqlite3.h>

using namespace stocktest;
using stock::Kind;
using stock::Status;

namespace {

// Holds a copy still inside its transaction: once a statement matching
// `after` has been sent, the next one waits until resume() (or 30 s), so
// that another copy can be run against the locks taken so far. Counts the
// transactions begun, so that a retry shows.
struct Pause {
    std::function<bool(const QString &)> after;
    QSemaphore reached, resumed;
    std::atomic<int> begins{0};
    std::atomic<bool> seen{false}, done{false};
    void install(vm::Database &db)
    {
        db.setStatementLog([this](const QString &sql) {
            if (sql.startsWith(QLatin1String("BEGIN")))
                ++begins;
            if (seen && !done) {
                done = true;
                reached.release();
                resumed.tryAcquire(1, 30000);
            }
            if (after(sql))
                seen = true;
        });
    }
    void resume() { resumed.release(); }
};

bool locksInventory(const QString &sql) { return sql.startsWith(QLatin1String("SELECT")) && sql.contains(QLatin1String("FROM Storage")); }

// Aborts the transaction as the server does when it chose it as a deadlock's
// victim.
void failAsDeadlock(vm::Database &db)
{
    if (db.dialect() == vm::Dialect::PostgreSQL)
        db.exec(QStringLiteral("DO $$ BEGIN RAISE EXCEPTION 'deadlock detected' USING ERRCODE = '40P01'; END $$"));
    else
        throw vm::DataError(QStringLiteral("deadlock detected"), vm::DataError::Reason::Retry);
}

} // namespace

class tst_StockRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void rules_data();
    void rules();
    void priceAndAmountInRange();
    void nameCopies();
    void refusedRowWritesNothing();
    void referenceDeletion();
    void deletionAndPostingExcludeEachOther();
    void stalledCopyMeansBusy();
    void abortedWriteIsRetried_data();
    void abortedWriteIsRetried();
    void editWaitsForDeletionOfItsRecord();
    void oppositeEditsDoNotDeadlock();
    void concurrentReceiptAndSales();
    void preparedAhead_data();
    void preparedAhead();
};

void tst_StockRules::rules_data()
{
    QTest::addColumn<QString>("start");    // P/W=Q;...
    QTest::addColumn<QString>("ops");      // "in|sell P W Q", "del N", "edit N P W Q" (N: the Nth record posted)
    QTest::addColumn<QString>("expected"); // P/W=Q;... afterwards
    QTest::addColumn<QString>("outcomes");

    struct Case {
        const char *name, *start, *ops, *expected, *outcomes;
    };
    const Case cases[] = {
        {"first receipt creates, next adds", "", "in 1 1 10;in 1 1 5", "1/1=15", "saved,saved"},
        {"sale of the whole stock removes the row", "1/1=15", "sell 1 1 15", "", "saved"},
        {"sale of part lowers the row", "1/1=15", "sell 1 1 4", "1/1=11", "saved"},
        {"sale beyond the stock is refused", "1/1=15", "sell 1 1 16", "1/1=15", "short"},
        {"no row in that warehouse refuses", "1/1=15", "sell 1 2 1", "1/1=15", "short"},
        {"zero row refuses any sale", "1/1=0", "sell 1 1 1", "1/1=0", "short"},
        {"zero and negative quantities are refused", "1/1=5", "in 1 1 0;in 1 1 -2;sell 1 1 0;sell 1 1 -3", "1/1=5",
         "bad quantity,bad quantity,bad quantity,bad quantity"},
        {"deleted receipt goes below zero and stays", "", "in 1 1 10;sell 1 1 6;del 1;sell 1 1 1", "1/1=-6", "saved,saved,saved,short"},
        {"deleted sale restores an emptied row", "", "in 1 1 11;sell 1 1 11;del 2", "1/1=11", "saved,saved,saved"},
        {"deleted receipt without a row makes one", "", "in 1 1 10;sell 1 1 10;del 1", "1/1=-10", "saved,saved,saved"},
        {"a record deleted twice is overtaken", "", "in 1 1 5;del 1;del 1", "1/1=0", "saved,saved,overtaken"},
        {"tiny positive rest keeps the row", "", "in 1 1 0.1;in 1 1 0.2;sell 1 1 0.3", "1/1=5.5511151231257827e-17", "saved,saved,saved"},
        {"tiny negative rest refuses", "1/1=0.3", "sell 1 1 0.1;sell 1 1 0.2", "1/1=0.19999999999999998", "saved,short"},
        {"pairs are separate rows", "1/1=5;2/1=7;1/2=9", "sell 1 1 5;in 2 2 1", "1/2=9;2/1=7;2/2=1", "saved,saved"},
        {"edited receipt takes back its earlier quantity", "", "in 1 1 10;edit 1 1 1 7", "1/1=7", "saved,saved"},
        {"edited receipt moves to another pair", "", "in 1 1 10;edit 1 2 1 10", "1/1=0;2/1=10", "saved,saved"},
        {"edited sale is checked without itself", "", "in 1 1 10;sell 1 1 8;edit 2 1 1 10", "", "saved,saved,saved"},
        {"edited sale beyond the stock changes nothing", "", "in 1 1 10;sell 1 1 8;edit 2 1 1 11", "1/1=2", "saved,saved,short"},
        {"keys that name nothing are refused", "", "in 9 1 5;in 1 9 5;in x 1 5;sell 1 x 1", "", "no product,no depot,no product,no depot"},
        {"infinite and huge quantities are refused", "1/1=5", "in 1 1 inf;sell 1 1 inf;in 1 1 1e12;sell 1 1 1e308;in 1 1 nan",
         "1/1=5", "out of range,out of range,out of range,out of range,bad quantity"},
        {"the quantity on hand stays in range", "", "in 1 1 999999999999;in 1 1 1;in 1 2 6e11;in 1 2 6e11;sell 1 1 999999999999",
         "1/2=600000000000", "saved,out of range,saved,out of range,saved"},
        {"an edit that would take the row out of range changes nothing", "", "in 1 1 9e11;in 2 1 9e11;edit 2 1 1 9e11",
         "1/1=900000000000;2/1=900000000000", "saved,saved,out of range"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.start) << QString::fromLatin1(c.ops) << QString::fromLatin1(c.expected)
                              << QString::fromLatin1(c.outcomes);
}

void tst_StockRules::rules()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, start);
    QFETCH(QString, ops);
    QFETCH(QString, expected);
    QFETCH(QString, outcomes);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    VERIFY_DATA(seedInventory(conn, start));
    QList<std::pair<Kind, QString>> records; // kind and key of each record posted
    QStringList seen;
    for (const QString &op : ops.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = op.split(QLatin1Char(' '));
        stock::Outcome o;
        if (w[0] == QLatin1String("in") || w[0] == QLatin1String("sell")) {
            const Kind kind = w[0] == QLatin1String("in") ? Kind::Receipt : Kind::Sale;
            o = post(conn, movement(kind, w[1], w[2], w[3].toDouble()));
            if (o.saved())
                records.append({kind, o.key});
        } else {
            const auto &r = records.at(w[1].toInt() - 1);
            if (w[0] == QLatin1String("del"))
                o = stock::remove(conn, r.first, r.second);
            else
                o = edit(conn, r.second, movement(r.first, w[2], w[3], w[4].toDouble()));
        }
        QVERIFY2(o.status != Status::Refused, qPrintable(op + QStringLiteral(": ") + o.reason));
        seen << statusName(o.status);
    }
    QCOMPARE(seen.join(QLatin1Char(',')), outcomes);
    QCOMPARE(inventory(conn), expected);
    // Whatever was refused left no record behind: the rows still equal
    // receipts minus sales wherever nothing was seeded.
    if (start.isEmpty()) {
        stock::InventoryCheck check;
        VERIFY_DATA(check = stock::checkInventory(conn));
        QVERIFY(check.clean());
    }
}

// A price or amount out of range refuses the movement before anything is
// written, naming the figure; one just inside goes through.
void tst_StockRules::priceAndAmountInRange()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double price, payment;
        const char *outcome;
        stock::Figure figure;
    } cases[] = {
        {inf, 5, "out of range", stock::Figure::UnitPrice},
        {std::nan(""), 5, "out of range", stock::Figure::UnitPrice},
        {2, 1e12, "out of range", stock::Figure::Payment},
        {2, -1e13, "out of range", stock::Figure::Payment},
        {999999999999.5, 999999999999.5, "saved", stock::Figure::Quantity},
    };
    int saved = 0;
    for (const auto &c : cases) {
        stock::Movement m = movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 1);
        m.unitPrice = c.price;
        m.payment = c.payment;
        const stock::Outcome o = post(conn, m);
        QCOMPARE(statusName(o.status), QString::fromLatin1(c.outcome));
        if (o.saved())
            ++saved;
        else
            QCOMPARE(int(o.figure), int(c.figure));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), saved);
    }
}

void tst_StockRules::nameCopies()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    auto names = [&](int product) {
        QSqlQuery q = conn.exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage WHERE ProductID = ?"),
                                {{QString(), product}});
        return q.next() ? QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                        : QStringList();
    };
    stock::Movement first = movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 10);
    QVERIFY(post(conn, first).saved());
    const QStringList firstNames{first.names.depotName, first.names.productName, first.names.spec, first.names.unit};
    QCOMPARE(names(1), firstNames);
    // A later receipt under new names (the product was renamed) moves the quantity only.
    stock::Movement renamed = first;
    renamed.quantity = 5;
    renamed.names = {QStringLiteral("新名"), QStringLiteral("新品名"), QStringLiteral("x"), QStringLiteral("y")};
    QVERIFY(post(conn, renamed).saved());
    QCOMPARE(names(1), firstNames);
    QCOMPARE(inventory(conn), QStringLiteral("1/1=15"));
    // A reversal that has to make its row takes the names of the record it takes back.
    stock::Movement sale = movement(Kind::Receipt, QStringLiteral("2"), QStringLiteral("1"), 3);
    sale.names = {QStringLiteral("二号仓"), QStringLiteral("复印纸"), QStringLiteral("A4"), QStringLiteral("包")};
    const stock::Outcome in = post(conn, sale);
    QVERIFY(in.saved());
    conn.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID = 2"));
    QVERIFY(stock::remove(conn, Kind::Receipt, in.key).saved());
    QCOMPARE(names(2), (QStringList{sale.names.depotName, sale.names.productName, sale.names.spec, sale.names.unit}));
}

// A record and its inventory change go together: a new row the database
// refuses leaves neither, and says why.
void tst_StockRules::refusedRowWritesNothing()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    stock::Movement m = movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 10);
    m.names.depotName = QString(60, QLatin1Char('x')); // too long for its column
    const stock::WriteRecord write = insertRecord(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 10));
    const stock::Outcome o = stock::post(conn, m, write);
    QCOMPARE(statusName(o.status), QStringLiteral("refused"));
    QVERIFY(!o.reason.isEmpty());
    QCOMPARE(inventory(conn), QString());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), 0);
    // An existing row does not need the names.
    seedInventory(conn, QStringLiteral("1/1=1"));
    QVERIFY(stock::post(conn, m, write).saved());
    QCOMPARE(inventory(conn), QStringLiteral("1/1=11"));
}

void tst_StockRules::referenceDeletion()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    // Any row blocks, whatever its quantity; records alone do not.
    seedInventory(conn, QStringLiteral("1/1=0;2/2=-3"));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("3"), QStringLiteral("1"), 4)).saved());
    QVERIFY(post(conn, movement(Kind::Sale, QStringLiteral("3"), QStringLiteral("1"), 4)).saved());
    for (const char *key : {"1", "2"}) {
        QVERIFY(stock::held(conn, stock::Reference::Product, QString::fromLatin1(key)));
        QCOMPARE(statusName(stock::removeReference(conn, stock::Reference::Product, QString::fromLatin1(key)).status), QStringLiteral("in stock"));
        QVERIFY(stock::held(conn, stock::Reference::Depot, QString::fromLatin1(key)));
        QCOMPARE(statusName(stock::removeReference(conn, stock::Reference::Depot, QString::fromLatin1(key)).status), QStringLiteral("in stock"));
    }
    QVERIFY(!stock::held(conn, stock::Reference::Product, QStringLiteral("3")));
    QVERIFY(stock::removeReference(conn, stock::Reference::Product, QStringLiteral("3")).saved());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Product")).toInt(), 2);
    QCOMPARE(statusName(stock::removeReference(conn, stock::Reference::Product, QStringLiteral("3")).status), QStringLiteral("overtaken"));
    // A receipt for the product now gone names it and writes nothing.
    const stock::Outcome late = post(conn, movement(Kind::Receipt, QStringLiteral("3"), QStringLiteral("1"), 4));
    QCOMPARE(statusName(late.status), QStringLiteral("no product"));
    QCOMPARE(late.key, QStringLiteral("3"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), 1);
    QVERIFY(!stock::held(conn, stock::Reference::Product, QStringLiteral("3")));
    // Taking back the old records of a product that is gone makes no row for it.
    const QString saleKey = db.scalar(QStringLiteral("SELECT SellID FROM Sell")).toString();
    QVERIFY(stock::remove(conn, Kind::Sale, saleKey).saved());
    QVERIFY(!stock::held(conn, stock::Reference::Product, QStringLiteral("3")));
}

// A deletion of a product and a receipt of it, by two copies at once: one
// waits for the other and then sees what it did; no row names a product that
// is gone, and no product with a row is gone.
void tst_StockRules::deletionAndPostingExcludeEachOther()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(seedReferences(db.raw()));
    const vm::ConnectionSetting setting = db.setting();
    for (const bool postingFirst : {true, false}) {
        const QString product = postingFirst ? QStringLiteral("2") : QStringLiteral("3");
        QSemaphore inside;
        stock::Outcome first;
        auto w = startWorker(setting, [&](vm::Database &conn) {
            if (postingFirst) {
                const stock::Movement m = movement(Kind::Receipt, product, QStringLiteral("1"), 5);
                const stock::WriteRecord write = insertRecord(conn, m);
                first = stock::post(conn, m, [&] {
                    inside.release();
                    QThread::msleep(400); // the other copy tries meanwhile
                    return write();
                });
            } else {
                first = stock::removeReference(conn, stock::Reference::Product, product, [&] {
                    inside.release();
                    QThread::msleep(400);
                    conn.exec(QStringLiteral("DELETE FROM Product WHERE ProductID = ?"), {{QString(), product.toLongLong()}});
                });
            }
        });
        QVERIFY(inside.tryAcquire(1, 30000));
        vm::Database conn;
        VERIFY_DATA(conn.open(setting));
        const stock::Outcome second = postingFirst ? stock::removeReference(conn, stock::Reference::Product, product)
                                                   : post(conn, movement(Kind::Receipt, product, QStringLiteral("1"), 5));
        QVERIFY(w->thread->wait(30000));
        QVERIFY2(w->error.isEmpty(), qPrintable(w->error));
        QVERIFY(first.saved());
        QCOMPARE(statusName(second.status), postingFirst ? QStringLiteral("in stock") : QStringLiteral("no product"));
        const int products = db.scalar(QStringLiteral("SELECT count(*) FROM Product WHERE ProductID = ?"), {{QString(), product.toLongLong()}}).toInt();
        const int rows = db.scalar(QStringLiteral("SELECT count(*) FROM Storage WHERE ProductID = ?"), {{QString(), product.toLongLong()}}).toInt();
        QCOMPARE(products, postingFirst ? 1 : 0);
        QCOMPARE(rows, postingFirst ? 1 : 0);
    }
}

// A copy that stalls inside its transaction holding the stock, and three
// others that come for the same stock a second apart: each of them ends as
// busy within the wait limit (queueing behind another waiter does not
// lengthen it), writing nothing,
// and a sale goes through once the stall is over.
void tst_StockRules::stalledCopyMeansBusy()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &stalled = db.raw();
    VERIFY_DATA(seedReferences(stalled));
    VERIFY_DATA(seedInventory(stalled, QStringLiteral("1/1=10")));
    constexpr int waiters = 3;
    QSemaphore ready;
    std::atomic<bool> go{false};
    stock::Outcome outcomes[waiters];
    qint64 waited[waiters] = {};
    std::vector<std::unique_ptr<Worker>> workers;
    {
        vm::Transaction tx(stalled);
        stalled.exec(QStringLiteral("UPDATE Storage SET Quantity = Quantity WHERE ProductID = 1 AND DepotID = 1"));
        for (int i = 0; i < waiters; ++i)
            workers.push_back(startWorker(db.setting(), [&, i](vm::Database &conn) {
                ready.release();
                while (!go)
                    QThread::msleep(1);
                // One after another, so that each queues behind the one before.
                QThread::msleep(1000 * i);
                QElapsedTimer t;
                t.start();
                outcomes[i] = post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 3));
                waited[i] = t.elapsed();
            }));
        QVERIFY(ready.tryAcquire(waiters, 30000));
        go = true;
        // Waits of its own with a deadline: a copy that waited on and on
        // fails this test instead of hanging it.
        QDeadlineTimer deadline(vm::kWaitLimitMs + 5000);
        bool ended = true;
        for (auto &w : workers)
            ended = w->thread->wait(deadline) && ended;
        tx.commit(); // lets a copy still waiting finish, so that the threads end
        for (auto &w : workers)
            w->thread->wait();
        qInfo("%s: waited %lld, %lld and %lld ms", qPrintable(backend), waited[0], waited[1], waited[2]);
        QVERIFY2(ended, "a copy still waited long after the wait limit");
    }
    for (int i = 0; i < waiters; ++i) {
        QVERIFY2(workers[size_t(i)]->error.isEmpty(), qPrintable(workers[size_t(i)]->error));
        QCOMPARE(statusName(outcomes[i].status), QStringLiteral("busy"));
        // The limit, and what a loaded machine adds to a statement or two.
        QVERIFY2(waited[i] < vm::kWaitLimitMs + 1000, qPrintable(QStringLiteral("waited %1 ms").arg(waited[i])));
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Sell")).toInt(), 0);
    QCOMPARE(inventory(stalled), QStringLiteral("1/1=10"));
    vm::Database conn;
    VERIFY_DATA(conn.open(db.setting()));
    QVERIFY(post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 3)).saved());
    QCOMPARE(inventory(stalled), QStringLiteral("1/1=7"));
}

void tst_StockRules::abortedWriteIsRetried_data()
{
    QTest::addColumn<int>("failures"); // how many attempts the server aborts
    QTest::newRow("once") << 1;
    QTest::newRow("always") << 1000;
}

// A transaction the server aborts as a deadlock's victim is run again: once
// is saved at the second attempt; always ends as busy after exactly the
// bound of attempts, well within the wait limit, with nothing written.
void tst_StockRules::abortedWriteIsRetried()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(int, failures);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const stock::Movement m = movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 5);
    const stock::WriteRecord write = insertRecord(conn, m);
    int calls = 0;
    QElapsedTimer t;
    t.start();
    const stock::Outcome o = stock::post(conn, m, [&] {
        if (++calls <= failures)
            failAsDeadlock(conn);
        return write();
    });
    const qint64 took = t.elapsed();
    if (failures == 1) {
        QCOMPARE(statusName(o.status), QStringLiteral("saved"));
        QCOMPARE(calls, 2);
        QCOMPARE(inventory(conn), QStringLiteral("1/1=5"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), 1);
    } else {
        QCOMPARE(statusName(o.status), QStringLiteral("busy"));
        QCOMPARE(calls, stock::kAttempts);
        QVERIFY(o.reason.contains(QLatin1String("deadlock")));
        QVERIFY2(took < vm::kWaitLimitMs, qPrintable(QString::number(took)));
        QCOMPARE(inventory(conn), QString());
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), 0);
    }
}

// A deletion that has read its record, and an edit of the same record from
// another copy meanwhile: the edit waits until the deletion has ended and
// then finds the record gone; the inventory takes back what the record held.
// Were the record read without a lock, the edit would go through in between
// and the deletion would take back the quantity it read before.
void tst_StockRules::editWaitsForDeletionOfItsRecord()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 10)).saved());
    const stock::Outcome in = post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 5));
    QVERIFY(in.saved());
    Pause pause;
    pause.after = [](const QString &sql) { return sql.startsWith(QLatin1String("SELECT")) && sql.contains(QLatin1String("FROM Stock ")); };
    stock::Outcome deleted, edited;
    auto deleter = startWorker(db.setting(), [&](vm::Database &c) {
        pause.install(c);
        deleted = stock::remove(c, Kind::Receipt, in.key);
    });
    QVERIFY(pause.reached.tryAcquire(1, 30000));
    auto editor = startWorker(db.setting(), [&](vm::Database &c) {
        edited = edit(c, in.key, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 7));
    });
    editor->thread->wait(1500); // done now only if nothing held it
    pause.resume();
    QVERIFY(deleter->thread->wait(30000));
    QVERIFY(editor->thread->wait(30000));
    QVERIFY2(deleter->error.isEmpty() && editor->error.isEmpty(), qPrintable(deleter->error + editor->error));
    QCOMPARE(statusName(deleted.status), QStringLiteral("saved"));
    QCOMPARE(statusName(edited.status), QStringLiteral("overtaken"));
    QCOMPARE(inventory(conn), QStringLiteral("1/1=10"));
    QVERIFY(stock::checkInventory(conn).clean());
}

// Two copies editing sales in opposite directions (X to Y and Y to X), the
// second starting while the first holds the first inventory row it locked:
// the rows are locked in one order, so the second waits for that same row
// and never holds the other; no deadlock, no retry, both saved.
void tst_StockRules::oppositeEditsDoNotDeadlock()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 1000)).saved());
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("2"), QStringLiteral("1"), 1000)).saved());
    const stock::Outcome a = post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 1));
    const stock::Outcome b = post(conn, movement(Kind::Sale, QStringLiteral("2"), QStringLiteral("1"), 1));
    QVERIFY(a.saved() && b.saved());
    Pause first, second;
    first.after = locksInventory;
    second.after = locksInventory; // the second holds one row and is about to lock the next
    stock::Outcome ea, eb;
    auto w1 = startWorker(db.setting(), [&](vm::Database &c) {
        first.install(c);
        ea = edit(c, a.key, movement(Kind::Sale, QStringLiteral("2"), QStringLiteral("1"), 1));
    });
    QVERIFY(first.reached.tryAcquire(1, 30000));
    auto w2 = startWorker(db.setting(), [&](vm::Database &c) {
        second.install(c);
        eb = edit(c, b.key, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 1));
    });
    // Locked in one order, the second copy waits on its first row and never
    // gets here; otherwise it now holds the row the first one needs next.
    second.reached.tryAcquire(1, 1500);
    second.resume();
    first.resume();
    QVERIFY(w1->thread->wait(30000));
    QVERIFY(w2->thread->wait(30000));
    QVERIFY2(w1->error.isEmpty() && w2->error.isEmpty(), qPrintable(w1->error + w2->error));
    QCOMPARE(statusName(ea.status) + QLatin1Char(',') + statusName(eb.status), QStringLiteral("saved,saved"));
    QCOMPARE(first.begins.load() + second.begins.load(), 2);
    QCOMPARE(inventory(conn), QStringLiteral("1/1=999;2/1=999"));
    QVERIFY(stock::checkInventory(conn).clean());
}

// Two sellers and one receiver on their own connections, at once: every unit
// received and every unit sold is counted exactly once, and no sale takes
// more than the stock.
void tst_StockRules::concurrentReceiptAndSales()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(seedReferences(db.raw()));
    QVERIFY(post(db.raw(), movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 5)).saved());
    const int receipts = 40, attempts = 40;
    std::atomic<int> sold{0}, refusedOther{0};
    auto receiver = startWorker(db.setting(), [&](vm::Database &c) {
        for (int i = 0; i < receipts; ++i) {
            if (!post(c, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 1)).saved())
                ++refusedOther;
            QThread::usleep(300);
        }
    });
    auto seller = [&](vm::Database &c) {
        for (int i = 0; i < attempts; ++i) {
            const stock::Outcome o = post(c, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 1));
            if (o.saved())
                ++sold;
            else if (o.status != Status::ShortStock)
                ++refusedOther;
        }
    };
    auto s1 = startWorker(db.setting(), seller);
    auto s2 = startWorker(db.setting(), seller);
    for (auto *w : {receiver.get(), s1.get(), s2.get()}) {
        QVERIFY(w->thread->wait(120000));
        QVERIFY2(w->error.isEmpty(), qPrintable(w->error));
    }
    QCOMPARE(refusedOther.load(), 0);
    QVERIFY(sold > 0);
    const QVariant left = db.scalar(QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = 1 AND DepotID = 1"));
    QCOMPARE(left.isValid() ? left.toDouble() : 0.0, double(5 + receipts - sold));
    QVERIFY(stock::checkInventory(db.raw()).clean());
}


namespace {

// How many statements the connection holds prepared.
int preparedCount(vm::Database &db)
{
    if (db.dialect() == vm::Dialect::PostgreSQL)
        return db.scalar(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")).toInt();
    int n = 0;
    for (sqlite3_stmt *s = sqlite3_next_stmt(db.sqliteHandle(), nullptr); s; s = sqlite3_next_stmt(db.sqliteHandle(), s))
        ++n;
    return n;
}

} // namespace

void tst_StockRules::preparedAhead_data()
{
    QTest::addColumn<QString>("between");
    QTest::newRow("nothing") << QString();
    QTest::newRow("another copy posts and checkpoints") << QStringLiteral("other copy");
    QTest::newRow("the connection opened again") << QStringLiteral("reopened");
    QTest::newRow("the tables changed") << QStringLiteral("tables changed");
}

// A posting whose statements were prepared ahead, as an editor prepares
// them when it opens, writes what any posting writes and compiles none of
// its own; the statements prepared hold nothing meanwhile (another copy posts
// and, on SQLite, checkpoints the whole log), and neither a connection opened
// again nor tables changed under them trip the posting.
void tst_StockRules::preparedAhead()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, between);
    fx::TestDatabase db(backend);
    vm::Database &other = db.raw();
    VERIFY_DATA(seedReferences(other));
    VERIFY_DATA(seedInventory(other, QStringLiteral("1/1=10;2/1=10")));
    vm::Database conn;
    VERIFY_DATA(conn.open(db.setting()));
    VERIFY_DATA(stock::prepare(conn, Kind::Sale, insertRecordText(Kind::Sale)));
    int prepared = 0;
    VERIFY_DATA(prepared = preparedCount(conn));
    QVERIFY(prepared >= 4);
    if (between == QLatin1String("other copy")) {
        // A lock held by the statements prepared would keep this copy
        // waiting until it gives up as busy.
        const stock::Outcome o = post(other, movement(Kind::Sale, QStringLiteral("2"), QStringLiteral("1"), 3));
        QVERIFY2(o.saved(), qPrintable(o.reason));
        if (backend == QLatin1String("sqlite")) {
            QSqlQuery cp;
            VERIFY_DATA(cp = other.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            QVERIFY(cp.next());
            QCOMPARE(cp.value(0).toInt(), 0); // not kept busy by a reader
        }
    } else if (between == QLatin1String("reopened")) {
        conn.close();
        VERIFY_DATA(conn.open(db.setting()));
    } else if (between == QLatin1String("tables changed")) {
        for (const char *table : {"Sell", "Storage", "Product"})
            VERIFY_DATA(other.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN Note TEXT DEFAULT 'new'").arg(QLatin1String(table))));
        VERIFY_DATA(conn.exec(QStringLiteral("SELECT count(*) FROM Sell"))); // the connection has seen the change
    }
    const stock::Outcome o = post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 4));
    QVERIFY2(o.saved(), qPrintable(o.reason));
    if (between.isEmpty() || between == QLatin1String("other copy"))
        QCOMPARE(preparedCount(conn), prepared);
    QCOMPARE(inventory(other), between == QLatin1String("other copy") ? QStringLiteral("1/1=6;2/1=7") : QStringLiteral("1/1=6;2/1=10"));
    QSqlQuery q;
    VERIFY_DATA(q = other.exec(QStringLiteral("SELECT ProductID, DepotID, Quantity, ProductName, DepotName FROM Sell WHERE SellID = ?"),
                               {{QString(), o.key.toLongLong()}}));
    QVERIFY(q.next());
    QStringList row;
    for (int c = 0; c < 5; ++c)
        row << q.value(c).toString();
    QCOMPARE(row.join(QLatin1Char('|')), QStringLiteral("1|1|4|圆珠笔|一号仓"));
}
QTEST_GUILESS_MAIN(tst_StockRules)
#include "tst_stockrules.moc"
