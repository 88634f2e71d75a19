#include "fixture.h"
#include "inventorycheck.h"
#include "stocktesting.h"

#include <QtTest>
#include <cmath>

using namespace stocktest;
using stock::Kind;

class tst_InventoryCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void checkNamesChangedRowsAndRepairs();
    void checkFindsOrphansAndRepairs();
    void checkAndRepairOfOnePair_data();
    void checkAndRepairOfOnePair();
};

// Receipts of 7 and 5 and a sale of 4 leave 8 on hand.
void tst_InventoryCheck::checkNamesChangedRowsAndRepairs()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const QString p = QStringLiteral("1"), w = QStringLiteral("1");
    QVERIFY(post(conn, movement(Kind::Receipt, p, w, 7)).saved());
    QVERIFY(post(conn, movement(Kind::Receipt, p, w, 5)).saved());
    QVERIFY(post(conn, movement(Kind::Sale, p, w, 4)).saved());
    QVERIFY(stock::checkInventory(conn).clean());

    // One row changed by hand: the check names exactly that pair, the
    // repair mends it, and a second check is clean.
    VERIFY_DATA(seedInventory(conn, QStringLiteral("2/2=3")));
    conn.exec(QStringLiteral("UPDATE Storage SET Quantity = 9.5 WHERE ProductID = 1 AND DepotID = 1"));
    const stock::InventoryCheck check = stock::checkInventory(conn);
    QCOMPARE(int(check.differences.size()), 2);
    const stock::Difference &d = check.differences.front();
    QCOMPARE(d.productId + QLatin1Char('/') + d.depotId, QStringLiteral("1/1"));
    QCOMPARE(d.onHand, 9.5);
    QCOMPARE(d.expected, 8.0);
    QCOMPARE(d.difference(), 1.5);
    QCOMPARE(d.receipts, 2);
    QCOMPARE(d.sales, 1);
    QCOMPARE(d.productName, QStringLiteral("商品1"));
    QCOMPARE(check.differences.back().expected, 0.0);
    std::vector<stock::Difference> changed;
    QVERIFY(stock::repairInventory(conn, &changed).saved());
    QCOMPARE(int(changed.size()), 2);
    QVERIFY(stock::checkInventory(conn).clean());
    QCOMPARE(inventory(conn), QStringLiteral("1/1=8;2/2=0"));
}

void tst_InventoryCheck::checkFindsOrphansAndRepairs()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("2"), QStringLiteral("2"), 6)).saved());
    // Rows an older program may have left: one without any record, one
    // missing for records, one naming a product that is gone.
    conn.exec(QStringLiteral("DELETE FROM Storage"));
    VERIFY_DATA(seedInventory(conn, QStringLiteral("1/1=4;7/1=2")));
    const stock::InventoryCheck check = stock::checkInventory(conn);
    QCOMPARE(int(check.differences.size()), 2);
    QCOMPARE(check.differences[0].productId + QLatin1Char('/') + check.differences[0].depotId, QStringLiteral("1/1"));
    QCOMPARE(check.differences[1].productId + QLatin1Char('/') + check.differences[1].depotId, QStringLiteral("2/2"));
    QVERIFY(!check.differences[1].hasRow);
    QCOMPARE(check.differences[1].expected, 6.0);
    QCOMPARE(int(check.orphans.size()), 1);
    QCOMPARE(check.orphans[0].productId, QStringLiteral("7"));
    QVERIFY(check.orphans[0].productMissing && !check.orphans[0].depotMissing);
    QVERIFY(stock::repairInventory(conn, nullptr).saved());
    const stock::InventoryCheck after = stock::checkInventory(conn);
    QVERIFY(after.differences.empty());
    QCOMPARE(int(after.orphans.size()), 1); // left for the operator
    QCOMPARE(inventory(conn), QStringLiteral("1/1=0;2/2=6;7/1=2"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Storage WHERE ProductID = 2")).toString(), QStringLiteral("商品2"));
}

void tst_InventoryCheck::checkAndRepairOfOnePair_data()
{
    QTest::addColumn<QString>("receipts"); // quantities, ';' between
    QTest::addColumn<QString>("row");      // the pair's quantity on hand; empty: no row
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("repaired"); // the inventory after the repair
    struct Case {
        const char *name, *receipts, *row;
        bool reported;
        const char *repaired;
    };
    const Case cases[] = {
        {"a fraction off", "5", "5.3", true, "1/1=5"},
        {"a fraction short", "5;0.25", "5", true, "1/1=5.25"},
        {"fractions summed in another order", "0.1;0.2", "0.3", false, "1/1=0.29999999999999999"},
        {"no row for what is due", "5", "", true, "1/1=5"},
        {"no row and nothing due", "5;-5", "", false, ""},
        {"infinite row against finite records", "5", "inf", true, "1/1=5"},
        // Nothing to set the row to: left for the operator, still reported.
        {"infinite row against infinite records", "inf", "inf", true, "1/1=inf"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.receipts) << QString::fromLatin1(c.row) << c.reported << QString::fromLatin1(c.repaired);
}

// The check compares a pair's quantity on hand with its receipts to the
// last digit that matters, counts a missing row as zero, and holds no
// infinite figure equal to anything; the repair sets every pair it can,
// those without a row too.
void tst_InventoryCheck::checkAndRepairOfOnePair()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, receipts);
    QFETCH(QString, row);
    QFETCH(bool, reported);
    QFETCH(QString, repaired);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    VERIFY_DATA(allowAnyNumber(conn));
    for (const QString &q : receipts.split(QLatin1Char(';'))) {
        // A negative receipt stands for a sale of as much.
        const double quantity = q.toDouble();
        const stock::Movement m = movement(quantity < 0 ? Kind::Sale : Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), std::fabs(quantity));
        VERIFY_DATA(insertRecord(conn, m)());
    }
    if (!row.isEmpty())
        VERIFY_DATA(seedInventory(conn, QStringLiteral("1/1=") + row));
    const stock::InventoryCheck check = stock::checkInventory(conn);
    QCOMPARE(check.differences.size(), size_t(reported ? 1 : 0));
    if (reported) {
        QCOMPARE(check.differences[0].hasRow, !row.isEmpty());
        QCOMPARE(check.differences[0].onHand, row.isEmpty() ? 0.0 : row.toDouble());
    }
    std::vector<stock::Difference> changed;
    QVERIFY(stock::repairInventory(conn, &changed).saved());
    QCOMPARE(inventory(conn), repaired);
    const bool mended = std::isfinite(check.differences.empty() ? 0.0 : check.differences[0].expected);
    QCOMPARE(changed.size(), size_t(reported && mended ? 1 : 0));
    QCOMPARE(stock::checkInventory(conn).clean(), !reported || mended);
}

QTEST_GUILESS_MAIN(tst_InventoryCheck)
#include "tst_inventorycheck.moc"
