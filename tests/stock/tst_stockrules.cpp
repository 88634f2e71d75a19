#include "fixture.h"
#include "inventorycheck.h"
#include "stocktesting.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

using namespace stocktest;
using stock::Kind;
using stock::Status;

namespace {

// A thread with a connection of its own; what it throws is kept for the test.
struct Worker {
    std::unique_ptr<QThread> thread;
    QString error;
};

std::unique_ptr<Worker> startWorker(const vm::ConnectionSetting &setting, std::function<void(vm::Database &)> body)
{
    auto w = std::make_unique<Worker>();
    Worker *raw = w.get();
    w->thread.reset(QThread::create([raw, setting, body] {
        try {
            vm::Database conn;
            conn.open(setting);
            body(conn);
        } catch (const vm::DataError &e) {
            raw->error = e.text();
        }
    }));
    w->thread->start();
    return w;
}

} // namespace

class tst_StockRules : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void nameCopies_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void nameCopies();
    void refusedRowWritesNothing_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void refusedRowWritesNothing();
    void referenceDeletion_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void referenceDeletion();
    void deletionAndPostingExcludeEachOther_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void deletionAndPostingExcludeEachOther();
    void stalledCopyMeansBusy_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void stalledCopyMeansBusy();
    void oppositeEditsDoNotDeadlock_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void oppositeEditsDoNotDeadlock();
    void concurrentReceiptAndSales_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void concurrentReceiptAndSales();
};

void tst_StockRules::rules_data()
{
    QTest::addColumn<QString>("backend");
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
    };
    for (const QString &backend : fx::backends())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QString::fromUtf8(c.name)))
                << backend << QString::fromLatin1(c.start) << QString::fromLatin1(c.ops) << QString::fromLatin1(c.expected)
                << QString::fromLatin1(c.outcomes);
}

void tst_StockRules::rules()
{
    QFETCH(QString, backend);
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

void tst_StockRules::nameCopies()
{
    QFETCH(QString, backend);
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
    QFETCH(QString, backend);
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
    QFETCH(QString, backend);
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
    QFETCH(QString, backend);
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

// A copy that stalls inside its transaction holding the stock: another
// copy's sale ends within a few seconds as busy, writing nothing, and goes
// through once the stall is over.
void tst_StockRules::stalledCopyMeansBusy()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &stalled = db.raw();
    VERIFY_DATA(seedReferences(stalled));
    VERIFY_DATA(seedInventory(stalled, QStringLiteral("1/1=10")));
    vm::Database conn;
    VERIFY_DATA(conn.open(db.setting()));
    if (backend == QLatin1String("sqlite"))
        conn.exec(QStringLiteral("PRAGMA busy_timeout = 1000")); // the same answer, sooner
    {
        vm::Transaction tx(stalled);
        stalled.exec(QStringLiteral("UPDATE Storage SET Quantity = Quantity WHERE ProductID = 1 AND DepotID = 1"));
        QElapsedTimer t;
        t.start();
        const stock::Outcome o = post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 3));
        QCOMPARE(statusName(o.status), QStringLiteral("busy"));
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        tx.commit();
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Sell")).toInt(), 0);
    QCOMPARE(inventory(stalled), QStringLiteral("1/1=10"));
    QVERIFY(post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 3)).saved());
    QCOMPARE(inventory(stalled), QStringLiteral("1/1=7"));
}

// Two copies editing sales in opposite directions (X to Y and Y to X) at the
// same time: the rows are locked in one order, so neither waits on the other
// in a circle, and every edit is saved.
void tst_StockRules::oppositeEditsDoNotDeadlock()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 1000)).saved());
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("2"), QStringLiteral("1"), 1000)).saved());
    const stock::Outcome a = post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 1));
    const stock::Outcome b = post(conn, movement(Kind::Sale, QStringLiteral("2"), QStringLiteral("1"), 1));
    QVERIFY(a.saved() && b.saved());
    QMutex lock;
    QStringList failures;
    auto editor = [&](const QString &key, const QString &from, const QString &to) {
        return [&, key, from, to](vm::Database &c) {
            for (int i = 0; i < 25; ++i) {
                const QString target = i % 2 ? from : to;
                const stock::Outcome o = edit(c, key, movement(Kind::Sale, target, QStringLiteral("1"), 1));
                if (!o.saved()) {
                    QMutexLocker l(&lock);
                    failures << statusName(o.status) + QStringLiteral(": ") + o.reason;
                }
            }
        };
    };
    auto w1 = startWorker(db.setting(), editor(a.key, QStringLiteral("1"), QStringLiteral("2")));
    auto w2 = startWorker(db.setting(), editor(b.key, QStringLiteral("2"), QStringLiteral("1")));
    QVERIFY(w1->thread->wait(120000));
    QVERIFY(w2->thread->wait(120000));
    QVERIFY2(w1->error.isEmpty() && w2->error.isEmpty(), qPrintable(w1->error + w2->error));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(inventory(conn), QStringLiteral("1/1=999;2/1=999"));
    QVERIFY(stock::checkInventory(conn).clean());
}

// Two sellers and one receiver on their own connections, at once: every unit
// received and every unit sold is counted exactly once, and no sale takes
// more than the stock.
void tst_StockRules::concurrentReceiptAndSales()
{
    QFETCH(QString, backend);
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

QTEST_GUILESS_MAIN(tst_StockRules)
#include "tst_stockrules.moc"
