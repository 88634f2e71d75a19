#include "fixture.h"
#include "inventorycheck.h"
#include "stockcard.h"
#include "stockcount.h"
#include "stocktesting.h"

#include <QtTest>

using namespace stocktest;
using stock::Kind;

// The whole cycle on one database, as a shop runs it: a receipt into one
// warehouse, a transfer to another, a sale from there, and a count of the
// first, with a second copy selling while the count is open. The cards, the
// check and the operation log must agree on every step.
class tst_StockCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        fx::addBackendColumn();
        fx::addBackendRows();
    }
    void receiveTransferSellAndCount();
};

namespace {

const QString kA = QStringLiteral("1");
const QString kB = QStringLiteral("2");
const QString kPen = QStringLiteral("1");

// The running balances of the pen's card in one warehouse.
QList<double> balances(vm::Database &db, const QString &depot)
{
    stock::CardFilter f;
    f.productId = kPen;
    f.depotId = depot;
    QList<double> out;
    for (const stock::CardLine &l : stock::stockCard(db, f).lines)
        out << l.balance;
    return out;
}

// "table action operator" of the log's lines for the moving records.
QStringList logged(vm::Database &db)
{
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT TableName, Action, OperatorName FROM OperationLog "
                                         "WHERE TableName IN ('Stock', 'Sell', 'Transfer', 'Adjustment') ORDER BY LogID"));
    while (q.next())
        out << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return out;
}

} // namespace

void tst_StockCycle::receiveTransferSellAndCount()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase t(backend);
    vm::Database &db = t.raw();
    VERIFY_DATA(seedReferences(db));
    VERIFY_DATA(db.setOperator(QStringLiteral("02"), QStringLiteral("张三")));

    QVERIFY(post(db, movement(Kind::Receipt, kPen, kA, 10), QDate(2026, 3, 1)).saved());
    QVERIFY(post(db, transfer(kPen, kA, kB, 4), QDate(2026, 3, 2)).saved());
    QVERIFY(post(db, movement(Kind::Sale, kPen, kB, 3), QDate(2026, 3, 3)).saved());

    // Count A as 5 where the books say 6: one loss of 1.
    stock::Outcome o = stock::openCount(db, kA, QStringLiteral("张三"));
    QVERIFY(o.saved());
    const QString count = o.key;
    QVERIFY(stock::saveCounted(db, count, kPen, 5.0).saved());
    int written = 0;
    o = stock::postCount(db, count, QStringLiteral("张三"), nullptr, &written);
    QVERIFY2(o.saved(), qPrintable(stock::outcomeText(o)));
    QCOMPARE(written, 1);
    QCOMPARE(inventory(db), QStringLiteral("1/1=5;1/2=1"));
    QCOMPARE(balances(db, kA), (QList<double>{10, 6, 5}));
    QCOMPARE(balances(db, kB), (QList<double>{4, 1}));
    stock::InventoryCheck check;
    VERIFY_DATA(check = stock::checkInventory(db));
    QVERIFY(check.clean());
    QCOMPARE(logged(db), (QStringList{QStringLiteral("Stock 新增 张三"), QStringLiteral("Transfer 新增 张三"),
                                      QStringLiteral("Sell 新增 张三"), QStringLiteral("Adjustment 新增 张三")}));

    // A second count of A; another copy sells one from A before it posts:
    // nothing is written, the sheet shows the new figure and asks again.
    o = stock::openCount(db, kA, QStringLiteral("张三"));
    QVERIFY(o.saved());
    const QString recount = o.key;
    QVERIFY(stock::saveCounted(db, recount, kPen, 5.0).saved());
    {
        vm::Database other;
        VERIFY_DATA(other.open(t.setting()));
        VERIFY_DATA(other.setOperator(QStringLiteral("03"), QStringLiteral("李四")));
        QVERIFY(post(other, movement(Kind::Sale, kPen, kA, 1), QDate(2026, 3, 4)).saved());
    }
    std::vector<stock::MovedLine> moved;
    o = stock::postCount(db, recount, QStringLiteral("张三"), &moved);
    QCOMPARE(o.status, stock::Status::StockMoved);
    QCOMPARE(moved.size(), size_t(1));
    QCOMPARE(moved.front().before, 5.0);
    QCOMPARE(moved.front().now, 4.0);
    QCOMPARE(inventory(db), QStringLiteral("1/1=4;1/2=1"));
    // Asked again, the operator posts: a gain of 1 against the new figure.
    o = stock::postCount(db, recount, QStringLiteral("张三"));
    QVERIFY2(o.saved(), qPrintable(stock::outcomeText(o)));
    QCOMPARE(inventory(db), QStringLiteral("1/1=5;1/2=1"));
    QCOMPARE(balances(db, kA), (QList<double>{10, 6, 5, 4, 5}));
    VERIFY_DATA(check = stock::checkInventory(db));
    QVERIFY(check.clean());
    QCOMPARE(logged(db).mid(4), (QStringList{QStringLiteral("Sell 新增 李四"), QStringLiteral("Adjustment 新增 张三")}));
}

QTEST_GUILESS_MAIN(tst_StockCycle)
#include "tst_stockcycle.moc"
