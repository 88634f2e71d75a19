#include "fixture.h"
#include "inventorycheck.h"
#include "stocktesting.h"

#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

using namespace stocktest;
using stock::Kind;
using stock::Side;
using stock::Status;

namespace {

// Holds a copy inside its transaction once it has locked its first
// inventory row, until resume(); counts the transactions begun.
struct Pause {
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
            if (sql.startsWith(QLatin1String("SELECT")) && sql.contains(QLatin1String("FROM Storage")))
                seen = true;
        });
    }
    void resume() { resumed.release(); }
};

QString outcomeName(const stock::Outcome &o)
{
    QString name = statusName(o.status);
    if (o.side == Side::From)
        name += QStringLiteral(" from");
    else if (o.side == Side::To)
        name += QStringLiteral(" to");
    return name;
}

} // namespace

// Transfers between warehouses: both legs move in one transaction, under the
// rules of a sale on the from-warehouse and of a receipt on the
// to-warehouse; opposite transfers on two connections never deadlock.
class tst_Transfers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void rules_data();
    void rules();
    void refusalsNameTheBox();
    void oppositeTransfersDoNotDeadlock();
    void concurrentTransfersAndSales();
};

void tst_Transfers::rules_data()
{
    QTest::addColumn<QString>("ops");      // "in|sell P W Q", "move P FROM TO Q", "del N", "edit N P FROM TO Q", "drop W"
    QTest::addColumn<QString>("expected"); // P/W=Q;... afterwards
    QTest::addColumn<QString>("outcomes");

    struct Case {
        const char *name, *ops, *expected, *outcomes;
    };
    const Case cases[] = {
        {"part moves and the to-row is made", "in 1 1 10;move 1 1 2 4", "1/1=6;1/2=4", "saved,saved"},
        {"the whole stock removes the from-row", "in 1 1 10;in 1 2 3;move 1 1 2 10", "1/2=13", "saved,saved,saved"},
        {"more than the stock is refused", "in 1 1 3;move 1 1 2 4", "1/1=3", "saved,short from"},
        {"no row in the from-warehouse refuses", "in 1 2 3;move 1 1 2 1", "1/2=3", "saved,short from"},
        {"tiny negative rest refuses", "in 1 1 0.3;move 1 1 2 0.1;move 1 1 2 0.2", "1/1=0.19999999999999998;1/2=0.10000000000000001",
         "saved,saved,short from"},
        {"one warehouse on both sides is refused", "in 1 1 5;move 1 1 1 1", "1/1=5", "saved,same depot"},
        {"zero and negative quantities are refused", "in 1 1 5;move 1 1 2 0;move 1 1 2 -1", "1/1=5", "saved,bad quantity,bad quantity"},
        {"keys that name nothing are refused", "in 1 1 5;move 9 1 2 1;move 1 9 2 1;move 1 1 9 1;move 1 1 x 1", "1/1=5",
         "saved,no product,no depot from,no depot to,no depot to"},
        {"a warehouse deleted meanwhile is refused", "in 1 1 5;drop 2;move 1 1 2 1", "1/1=5", "saved,saved,no depot to"},
        {"deleting gives back to the from-row it emptied", "in 1 1 10;move 1 1 2 10;del 2", "1/1=10;1/2=0", "saved,saved,saved"},
        {"deleting after the goods were sold on goes below zero", "in 1 1 10;move 1 1 2 4;sell 1 2 3;del 2", "1/1=10;1/2=-3",
         "saved,saved,saved,saved"},
        {"a transfer deleted twice is overtaken", "in 1 1 10;move 1 1 2 4;del 2;del 2", "1/1=10;1/2=0", "saved,saved,saved,overtaken"},
        {"an edit takes back its earlier quantity", "in 1 1 10;move 1 1 2 4;edit 2 1 1 2 6", "1/1=4;1/2=6", "saved,saved,saved"},
        {"an edit is checked without itself", "in 1 1 10;move 1 1 2 8;edit 2 1 1 2 10", "1/2=10", "saved,saved,saved"},
        {"an edit beyond the stock changes nothing", "in 1 1 10;move 1 1 2 8;edit 2 1 1 2 11", "1/1=2;1/2=8", "saved,saved,short from"},
        {"an edit that turns it round is checked after the take-back", "in 1 1 10;move 1 1 2 4;edit 2 1 2 1 4",
         "1/1=6;1/2=4", "saved,saved,short from"},
        {"an edit to another product", "in 1 1 10;in 2 1 5;move 1 1 2 4;edit 3 2 1 2 5", "1/1=10;1/2=0;2/2=5",
         "saved,saved,saved,saved"},
        {"the to-row stays in range", "in 1 1 9e11;in 1 2 9e11;move 1 1 2 9e11", "1/1=900000000000;1/2=900000000000",
         "saved,saved,out of range"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name)
            << QString::fromLatin1(c.ops) << QString::fromLatin1(c.expected) << QString::fromLatin1(c.outcomes);
}

void tst_Transfers::rules()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, ops);
    QFETCH(QString, expected);
    QFETCH(QString, outcomes);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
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
        } else if (w[0] == QLatin1String("move")) {
            o = post(conn, transfer(w[1], w[2], w[3], w[4].toDouble()));
            if (o.saved())
                records.append({Kind::Transfer, o.key});
        } else if (w[0] == QLatin1String("drop")) {
            o = stock::removeReference(conn, stock::Reference::Depot, w[1]);
        } else {
            const auto &r = records.at(w[1].toInt() - 1);
            if (w[0] == QLatin1String("del"))
                o = stock::remove(conn, r.first, r.second);
            else
                o = edit(conn, r.second, transfer(w[2], w[3], w[4], w[5].toDouble()));
        }
        QVERIFY2(o.status != Status::Refused, qPrintable(op + QStringLiteral(": ") + o.reason));
        seen << outcomeName(o);
    }
    QCOMPARE(seen.join(QLatin1Char(',')), outcomes);
    QCOMPARE(inventory(conn), expected);
    // Refusals left no record behind, and every row holds receipts minus
    // sales plus transfers in minus transfers out.
    stock::InventoryCheck check;
    VERIFY_DATA(check = stock::checkInventory(conn));
    QVERIFY(check.clean());
}

// What the window shows of a refusal names the box: which warehouse is
// missing, and how much the from-warehouse holds.
void tst_Transfers::refusalsNameTheBox()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 2.5)).saved());
    const stock::Outcome shortStock = post(conn, transfer(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), 3));
    QCOMPARE(shortStock.status, Status::ShortStock);
    QCOMPARE(shortStock.onHand, 2.5);
    QCOMPARE(stock::outcomeText(shortStock), QStringLiteral("对不起，调出仓库中本类货品的库存只有 2.5，不够调拨数量！"));
    QCOMPARE(stock::outcomeText(post(conn, transfer(QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("2"), 1))),
             QStringLiteral("调出仓库编号 7 的仓库不存在,请重新录入！"));
    QCOMPARE(stock::outcomeText(post(conn, transfer(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("8"), 1))),
             QStringLiteral("调入仓库编号 8 的仓库不存在,请重新录入！"));
    // A sale's refusals read as before.
    QCOMPARE(stock::outcomeText(post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("9"), 1))),
             QStringLiteral("仓库编号 9 的仓库不存在,请重新录入！"));
    QCOMPARE(stock::outcomeText(post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("1"), 3))),
             QStringLiteral("对不起，本类货品在此仓库中库存不够出库数量！"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Transfer")).toInt(), 0);
}

// Two copies moving one product in opposite directions, the second starting
// while the first holds the first inventory row it locked: rows are locked
// in one order whichever side they are on, so the second waits for that
// same row; no deadlock, no retry, both saved.
void tst_Transfers::oppositeTransfersDoNotDeadlock()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 100)).saved());
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("2"), 100)).saved());
    Pause first, second;
    stock::Outcome a, b;
    auto w1 = startWorker(db.setting(), [&](vm::Database &c) {
        first.install(c);
        a = post(c, transfer(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"), 30));
    });
    QVERIFY(first.reached.tryAcquire(1, 30000));
    auto w2 = startWorker(db.setting(), [&](vm::Database &c) {
        second.install(c);
        b = post(c, transfer(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), 20));
    });
    // Locked in one order, the second copy waits on its first row and never
    // gets here; otherwise it now holds the row the first one needs next.
    second.reached.tryAcquire(1, 1500);
    second.resume();
    first.resume();
    QVERIFY(w1->thread->wait(30000));
    QVERIFY(w2->thread->wait(30000));
    QVERIFY2(w1->error.isEmpty() && w2->error.isEmpty(), qPrintable(w1->error + w2->error));
    QCOMPARE(outcomeName(a) + QLatin1Char(',') + outcomeName(b), QStringLiteral("saved,saved"));
    QCOMPARE(first.begins.load() + second.begins.load(), 2);
    QCOMPARE(inventory(conn), QStringLiteral("1/1=110;1/2=90"));
    QVERIFY(stock::checkInventory(conn).clean());
}

// Two copies moving the same stock back and forth while a third sells from
// both warehouses: every unit is counted once, nothing is oversold, and no
// copy is told the stock was busy.
void tst_Transfers::concurrentTransfersAndSales()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(seedReferences(db.raw()));
    QVERIFY(post(db.raw(), movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 30)).saved());
    QVERIFY(post(db.raw(), movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("2"), 30)).saved());
    const int rounds = 40;
    std::atomic<int> sold{0}, moved{0}, refusedOther{0};
    auto mover = [&](const QString &from, const QString &to) {
        return [&, from, to](vm::Database &c) {
            for (int i = 0; i < rounds; ++i) {
                const stock::Outcome o = post(c, transfer(QStringLiteral("1"), from, to, 3));
                if (o.saved())
                    ++moved;
                else if (o.status != Status::ShortStock)
                    ++refusedOther;
            }
        };
    };
    auto seller = startWorker(db.setting(), [&](vm::Database &c) {
        for (int i = 0; i < rounds; ++i) {
            const stock::Outcome o = post(c, movement(Kind::Sale, QStringLiteral("1"), QString::number(1 + i % 2), 1));
            if (o.saved())
                ++sold;
            else if (o.status != Status::ShortStock)
                ++refusedOther;
        }
    });
    auto m1 = startWorker(db.setting(), mover(QStringLiteral("1"), QStringLiteral("2")));
    auto m2 = startWorker(db.setting(), mover(QStringLiteral("2"), QStringLiteral("1")));
    for (auto *w : {seller.get(), m1.get(), m2.get()}) {
        QVERIFY(w->thread->wait(120000));
        QVERIFY2(w->error.isEmpty(), qPrintable(w->error));
    }
    QCOMPARE(refusedOther.load(), 0);
    QVERIFY(moved > 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Transfer")).toInt(), moved.load());
    QCOMPARE(db.scalar(QStringLiteral("SELECT sum(Quantity) FROM Storage")).toDouble(), double(60 - sold));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Storage WHERE Quantity < 0")).toInt(), 0);
    QVERIFY(stock::checkInventory(db.raw()).clean());
}

QTEST_GUILESS_MAIN(tst_Transfers)
#include "tst_transfers.moc"
