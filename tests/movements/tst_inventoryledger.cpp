/*
 * Checks the inventory arithmetic directly on database connections, without windows. Most of the
 * rules sit in one table of short operation scripts: each row seeds Storage, runs its operations
 * in their own transactions and compares the resulting rows as text. Separate tests cover the
 * copied names, a new row that cannot be written, the refresh of the open inventory dataset, and
 * sellers and a receiver working at once. A sale takes two ledger calls, the stock check and then
 * the write, and both have to run inside one transaction.
 */
#include "fixture.h"

#include "dataerror.h"
#include "datam.h"
#include "inventoryledger.h"

#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

using InventoryLedger::RowNames;

namespace {

// These names reach Storage when a call has to create the row; a row that exists keeps the names
// it has.
const RowNames receiptNames{QStringLiteral("一号仓"), QStringLiteral("圆珠笔"), QStringLiteral("0.5mm"), QStringLiteral("支")};

// "P/W=Q;..." in key order; quantities with every digit, so rounding shows.
QString inventory(vm::Database &db)
{
    QStringList rows;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, DepotID, Quantity FROM Storage ORDER BY ProductID, DepotID"));
    // Seventeen significant digits tell any two different doubles apart, so a rest such as
    // 0.19999999999999998 is not shown as 0.2.
    while (q.next())
        rows << QStringLiteral("%1/%2=%3").arg(q.value(0).toString(), q.value(1).toString(), QString::number(q.value(2).toDouble(), 'g', 17));
    return rows.join(QLatin1Char(';'));
}

// Reads the same "P/W=Q;..." form that inventory() writes: "1/2=9" is product 1 in warehouse 2
// with quantity 9. Empty text inserts nothing. It runs outside an explicit transaction, so call it
// before the operations under test.
void seed(vm::Database &db, const QString &rows)
{
    for (const QString &row : rows.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pair = row.section(QLatin1Char('='), 0, 0);
        db.exec(QStringLiteral("INSERT INTO Storage (ProductID, DepotID, DepotName, ProductName, Spec, Unit, Quantity) "
                               "VALUES (?, ?, 'seeded', 'seeded', 'seeded', 'seeded', ?)"),
                {{QString(), pair.section(QLatin1Char('/'), 0, 0).toLongLong()},
                 {QString(), pair.section(QLatin1Char('/'), 1, 1).toLongLong()},
                 {QString(), row.section(QLatin1Char('='), 1).toDouble()}});
    }
}

// A sale as the sale editor makes it: the stock check under the lock, then
// the sale, in one transaction. Returns false when the stock is too small.
bool sell(vm::Database &db, const QString &product, const QString &depot, double quantity)
{
    vm::Transaction tx(db);
    // The rest is worked out here and handed to ApplySale, so the check and the write use the same
    // number. Zero passes: selling 15 of 15 leaves 0 and is allowed, while 16 gives -1 and is
    // refused before anything is written.
    const double remaining = InventoryLedger::StockForSale(db, product, depot) - quantity;
    if (remaining < 0)
        return false;
    InventoryLedger::ApplySale(db, product, depot, quantity, remaining);
    tx.commit();
    return true;
}

} // namespace

// Apart from the rules, whose rows carry their own backend column, the tests take their rows from
// the shared backend list.
class tst_InventoryLedger : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void nameCopies_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void nameCopies();
    void failedNewRowIsReported_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void failedNewRowIsReported();
    void cachedInventoryIsRefreshed_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void cachedInventoryIsRefreshed();
    void concurrentReceiptAndSales_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void concurrentReceiptAndSales();
};

void tst_InventoryLedger::rules_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("start");    // P/W=Q;...
    QTest::addColumn<QString>("ops");      // "in|sell|rin|rsale P W Q;..."
    QTest::addColumn<QString>("expected"); // P/W=Q;... after the operations
    QTest::addColumn<QString>("sales");    // outcome of each sale: ok / refused

    struct Case {
        const char *name, *start, *ops, *expected, *sales;
    };
    // Two cases rest on binary fractions. 0.1 + 0.2 - 0.3 leaves about 5.55e-17, which is above
    // zero, so the row stays. 0.3 - 0.1 gives 0.19999999999999998, so a further sale of 0.2 would
    // end just below zero and is refused. The ledger compares exactly; adding a tolerance would
    // change both results.
    const Case cases[] = {
        {"first receipt creates, next adds", "", "in 1 1 10;in 1 1 5", "1/1=15", ""},
        {"sale of the whole stock removes the row", "1/1=15", "sell 1 1 15", "", "ok"},
        {"sale of part lowers the row", "1/1=15", "sell 1 1 4", "1/1=11", "ok"},
        {"sale beyond the stock is refused", "1/1=15", "sell 1 1 16", "1/1=15", "refused"},
        {"no row in that warehouse refuses", "1/1=15", "sell 1 2 1", "1/1=15", "refused"},
        {"zero sale from a zero row removes it", "1/1=0", "sell 1 1 0", "", "ok"},
        {"zero row refuses any positive sale", "1/1=0", "sell 1 1 1", "1/1=0", "refused"},
        {"negative receipt lowers the row", "1/1=5", "in 1 1 -2", "1/1=3", ""},
        {"receipt reversal goes below zero and stays", "1/1=4", "rin 1 1 10;sell 1 1 1", "1/1=-6", "refused"},
        {"receipt reversal without a row creates it", "", "rin 1 1 10", "1/1=-10", ""},
        {"sale reversal adds back", "1/1=8", "rsale 1 1 3", "1/1=11", ""},
        {"sale reversal restores an emptied row", "1/1=11", "sell 1 1 11;rsale 1 1 11", "1/1=11", "ok"},
        {"negative sale without a row changes nothing", "", "sell 1 1 -3", "", "ok"},
        {"tiny positive rest keeps the row", "", "in 1 1 0.1;in 1 1 0.2;sell 1 1 0.3", "1/1=5.5511151231257827e-17", "ok"},
        {"tiny negative rest refuses", "1/1=0.3", "sell 1 1 0.1;sell 1 1 0.2", "1/1=0.19999999999999998", "ok,refused"},
        {"pairs are separate rows", "1/1=5;2/1=7;1/2=9", "sell 1 1 5;in 2 2 1", "1/2=9;2/1=7;2/2=1", "ok"},
    };
    // Crosses each case with each backend, and puts the backend into the row name so that a
    // failure tells which database it came from.
    for (const QString &backend : fx::backends())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QString::fromUtf8(c.name)))
                << backend << QString::fromLatin1(c.start) << QString::fromLatin1(c.ops) << QString::fromLatin1(c.expected)
                << QString::fromLatin1(c.sales);
}

void tst_InventoryLedger::rules()
{
    QFETCH(QString, backend);
    QFETCH(QString, start);
    QFETCH(QString, ops);
    QFETCH(QString, expected);
    QFETCH(QString, sales);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    seed(conn, start);
    QStringList outcomes;
    for (const QString &op : ops.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The words of an operation are its kind, product, warehouse and quantity: "in 1 1 10"
        // receives 10 of product 1 into warehouse 1.
        const QStringList w = op.split(QLatin1Char(' '));
        const double qty = w[3].toDouble();
        try {
            if (w[0] == QLatin1String("sell")) {
                outcomes << (sell(conn, w[1], w[2], qty) ? QStringLiteral("ok") : QStringLiteral("refused"));
                // sell() opens its own transaction, so the loop moves on before the one below is
                // opened. A refusal is an outcome to record and does not end the script: "rin 1 1
                // 10;sell 1 1 1" from 4 goes to -6 and then refuses.
                continue;
            }
            vm::Transaction tx(conn);
            if (w[0] == QLatin1String("in"))
                QVERIFY(InventoryLedger::ApplyStockIn(conn, w[1], w[2], qty, receiptNames));
            else if (w[0] == QLatin1String("rin"))
                InventoryLedger::ReverseStockIn(conn, w[1], w[2], qty, receiptNames);
            else
                InventoryLedger::ReverseSale(conn, w[1], w[2], qty, receiptNames);
            tx.commit();
        } catch (const vm::DataError &e) {
            // A database error is turned into a test failure that names the operation, instead of
            // an exception escaping from the test function.
            QFAIL(qPrintable(op + QStringLiteral(": ") + e.text()));
        }
    }
    QCOMPARE(inventory(conn), expected);
    // Scripts without a sale leave the list empty, which matches the empty text in their row.
    QCOMPARE(outcomes.join(QLatin1Char(',')), sales);
}

void tst_InventoryLedger::nameCopies()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    // Reads the four copied names for a product in any warehouse. The test keeps one row per
    // product, so the first result is the right one; no row gives an empty list, which fails the
    // comparison.
    auto names = [&](const char *product) {
        QSqlQuery q = conn.exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage WHERE ProductID = ?"),
                                {{QString(), QString::fromLatin1(product).toLongLong()}});
        return q.next() ? QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                        : QStringList();
    };
    const QStringList first{receiptNames.depotName, receiptNames.productName, receiptNames.spec, receiptNames.unit};
    VERIFY_DATA(QVERIFY(InventoryLedger::ApplyStockIn(conn, QStringLiteral("1"), QStringLiteral("1"), 10, receiptNames)));
    QCOMPARE(names("1"), first);
    // A later receipt under new names (the product was renamed) moves the quantity only.
    VERIFY_DATA(QVERIFY(InventoryLedger::ApplyStockIn(conn, QStringLiteral("1"), QStringLiteral("1"), 5,
                                                      {QStringLiteral("新名"), QStringLiteral("新品名"), QStringLiteral("x"), QStringLiteral("y")})));
    QCOMPARE(names("1"), first);
    QCOMPARE(inventory(conn), QStringLiteral("1/1=15"));
    // A reversal that has to create its row takes the names of the record it takes back.
    const RowNames saleNames{QStringLiteral("二号仓"), QStringLiteral("复印纸"), QStringLiteral("A4"), QStringLiteral("包")};
    // Product 2 has no row yet, so this reversal must insert one, and the names it is given become
    // visible.
    VERIFY_DATA(InventoryLedger::ReverseSale(conn, QStringLiteral("2"), QStringLiteral("1"), 3, saleNames));
    QCOMPARE(names("2"), (QStringList{saleNames.depotName, saleNames.productName, saleNames.spec, saleNames.unit}));
}

void tst_InventoryLedger::failedNewRowIsReported()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    // A name too long for its column: the new row cannot be written.
    const RowNames tooLong{QString(60, QLatin1Char('x')), QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("u")};
    // Starts as true, so the check below passes only if the call really returned false. An
    // ordinary refusal to write the row is reported by that return value.
    bool ok = true;
    VERIFY_DATA(ok = InventoryLedger::ApplyStockIn(conn, QStringLiteral("1"), QStringLiteral("1"), 10, tooLong));
    QVERIFY(!ok);
    QCOMPARE(inventory(conn), QString());
    // An existing row does not need the names.
    seed(conn, QStringLiteral("1/1=1"));
    // The flag is still false from the first call, so this one has to set it to true: 1 + 10 = 11,
    // although the names would not fit.
    VERIFY_DATA(ok = InventoryLedger::ApplyStockIn(conn, QStringLiteral("1"), QStringLiteral("1"), 10, tooLong));
    QVERIFY(ok);
    QCOMPARE(inventory(conn), QStringLiteral("1/1=11"));
}

void tst_InventoryLedger::cachedInventoryIsRefreshed()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    seed(db.raw(), QStringLiteral("1/1=5;2/1=7"));
    vm::Tdm *d = db.createDm();
    d->ADO_storage->Open();
    // Stands on the second row, so that a refresh which falls back to the first row would be
    // noticed.
    QVERIFY(d->ADO_storage->Locate(QStringLiteral("ProductID;DepotID"), {QStringLiteral("2"), QStringLiteral("1")}));
    {
        // These writes go through the ledger and past the open dataset, which is why it needs a
        // refresh. They change the current row and add a third one.
        vm::Transaction tx(d->ADOConnection1);
        QVERIFY(InventoryLedger::ApplyStockIn(d->ADOConnection1, QStringLiteral("2"), QStringLiteral("1"), 3, receiptNames));
        QVERIFY(InventoryLedger::ApplyStockIn(d->ADOConnection1, QStringLiteral("3"), QStringLiteral("1"), 1, receiptNames));
        tx.commit();
    }
    // Called after the commit. The dataset must then show three rows, still stand on product 2,
    // and read 7 + 3 = 10.
    InventoryLedger::RefreshStorage();
    QCOMPARE(d->ADO_storage->RecordCount(), 3);
    QCOMPARE(d->ADO_storage->FieldByName(QStringLiteral("ProductID")).AsString(), QStringLiteral("2"));
    QCOMPARE(d->ADO_storage->FieldByName(QStringLiteral("Quantity")).AsFloat(), 10.0);
}

// Two sellers and one receiver on their own connections, at the same time:
// every unit received and every unit sold is counted exactly once, and no
// sale takes more than the stock.
void tst_InventoryLedger::concurrentReceiptAndSales()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    seed(db.raw(), QStringLiteral("1/1=5"));
    const int receipts = 40, attemptsPerSeller = 40;
    // Both sellers write these counters at the same time, so they are atomic; the error list is
    // guarded by its mutex.
    std::atomic<int> sold{0};
    std::atomic<bool> wentNegative{false};
    QMutex errorLock;
    QStringList errors;
    // The threads share the settings and not a connection, because a Qt SQL connection belongs to
    // the thread that created it.
    const vm::ConnectionSetting setting = db.setting();

    // Builds a thread that opens its own connection and runs the body. The body is captured by
    // value because the parameter is gone once this lambda returns; the other captures are
    // references to locals of the test, so the threads must end before it does. Database errors
    // are collected, since an exception may not leave the thread.
    auto worker = [&](std::function<void(vm::Database &)> body) {
        return QThread::create([&, body] {
            try {
                vm::Database conn;
                conn.open(setting);
                body(conn);
            } catch (const vm::DataError &e) {
                QMutexLocker l(&errorLock);
                errors << e.text();
            }
        });
    };
    std::unique_ptr<QThread> receiver(worker([&](vm::Database &conn) {
        for (int i = 0; i < receipts; ++i) {
            vm::Transaction tx(conn);
            if (!InventoryLedger::ApplyStockIn(conn, QStringLiteral("1"), QStringLiteral("1"), 1, receiptNames))
                throw vm::DataError(QStringLiteral("receipt refused"));
            tx.commit();
            QThread::usleep(300);
        }
    }));
    auto seller = [&](vm::Database &conn) {
        for (int i = 0; i < attemptsPerSeller; ++i) {
            vm::Transaction tx(conn);
            // The check must hold the row until the commit. Otherwise both sellers could read 1,
            // both work out a rest of 0 and sell the same unit twice.
            const double remaining = InventoryLedger::StockForSale(conn, QStringLiteral("1"), QStringLiteral("1")) - 1;
            // An attempt that finds no stock is used up and not repeated, so the number of sales
            // depends on timing.
            if (remaining < 0)
                continue;
            QThread::usleep(200); // widen the gap between check and write
            InventoryLedger::ApplySale(conn, QStringLiteral("1"), QStringLiteral("1"), 1, remaining);
            // Read before the commit, in the seller's own transaction. The value is invalid when
            // this sale took the last unit and the row was removed.
            const QVariant left = conn.scalar(QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = 1 AND DepotID = 1"));
            if (left.isValid() && left.toDouble() < 0)
                wentNegative = true;
            tx.commit();
            // Counted after the commit, so a sale that failed on the way is not included in the
            // balance at the end.
            ++sold;
        }
    };
    std::unique_ptr<QThread> seller1(worker(seller));
    std::unique_ptr<QThread> seller2(worker(seller));
    receiver->start();
    seller1->start();
    seller2->start();
    QVERIFY(receiver->wait(120000));
    QVERIFY(seller1->wait(120000));
    QVERIFY(seller2->wait(120000));

    // All three threads have ended here, so the list can be read without the lock.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY(!wentNegative);
    QVERIFY(sold > 0);
    // At most 5 + 40 = 45 units exist, although the sellers make 80 attempts.
    QVERIFY(sold <= 5 + receipts);
    const QVariant left = db.scalar(QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = 1 AND DepotID = 1"));
    // The exact number sold varies, but the balance must not: 30 sold leaves 15, and 45 sold
    // leaves no row, which counts as 0.
    QCOMPARE(left.isValid() ? left.toDouble() : 0.0, double(5 + receipts - sold));
}

QTEST_GUILESS_MAIN(tst_InventoryLedger)
#include "tst_inventoryledger.moc"
