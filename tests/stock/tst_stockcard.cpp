#include "fixture.h"
#include "inventorycheck.h"
#include "stockcard.h"
#include "stocktesting.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

using namespace stocktest;
using stock::Kind;

class tst_StockCard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void balancesMatchIndependentSums();
    void cardAndCheckOfADay();
    void checkFindsOrphansAndRepairs();
    void checkAndRepairOfOnePair_data();
    void checkAndRepairOfOnePair();
    void transfersOnBothCards();
};

namespace {

struct Posted {
    Kind kind;
    qint64 key;
    QString product, depot;
    QDate date;
    double quantity;
};

QString describe(const stock::Card &c)
{
    QStringList parts{QStringLiteral("open %1").arg(c.opening)};
    for (const stock::CardLine &l : c.lines)
        parts << QStringLiteral("%1%2 %3 +%4-%5=%6")
                     .arg(l.kind == Kind::Receipt ? QLatin1Char('R') : l.kind == Kind::Sale ? QLatin1Char('S') : QLatin1Char('T'))
                     .arg(l.recordKey)
                     .arg(l.date.toString(Qt::ISODate))
                     .arg(l.in)
                     .arg(l.out)
                     .arg(l.balance);
    parts << QStringLiteral("in %1 out %2 close %3").arg(c.totalIn).arg(c.totalOut).arg(c.closing);
    return parts.join(QStringLiteral("; "));
}

// The card worked out from the records kept by the test: date order, receipts
// before sales on a date, then by key; the balance over everything before.
stock::Card expectedCard(QList<Posted> all, const stock::CardFilter &f)
{
    std::stable_sort(all.begin(), all.end(), [](const Posted &a, const Posted &b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.kind != b.kind)
            return a.kind == Kind::Receipt;
        return a.key < b.key;
    });
    stock::Card c;
    double balance = 0;
    for (const Posted &p : all) {
        if (p.product != f.productId || (!f.depotId.isEmpty() && p.depot != f.depotId))
            continue;
        if (f.to.isValid() && p.date > f.to)
            continue;
        balance += p.kind == Kind::Receipt ? p.quantity : -p.quantity;
        if (f.from.isValid() && p.date < f.from) {
            c.opening = balance;
            continue;
        }
        stock::CardLine l;
        l.kind = p.kind;
        l.recordKey = p.key;
        l.date = p.date;
        l.in = p.kind == Kind::Receipt ? p.quantity : 0;
        l.out = p.kind == Kind::Sale ? p.quantity : 0;
        l.balance = balance;
        c.totalIn += l.in;
        c.totalOut += l.out;
        c.lines.push_back(l);
    }
    c.closing = c.lines.empty() ? c.opening : c.lines.back().balance;
    return c;
}

} // namespace

// Every combination of product, warehouse and date range against the sums
// worked out here: a filter never changes a balance.
void tst_StockCard::balancesMatchIndependentSums()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    QRandomGenerator rng(7);
    QList<Posted> all;
    const QDate day0(2026, 3, 1);
    for (int i = 0; i < 120; ++i) {
        const QString product = QString::number(1 + rng.bounded(2));
        const QString depot = QString::number(1 + rng.bounded(2));
        const QDate date = day0.addDays(rng.bounded(12));
        // Receipts mostly, so that sales find stock; a sale that does not is
        // refused and not kept.
        const Kind kind = rng.bounded(3) == 0 ? Kind::Sale : Kind::Receipt;
        const double quantity = 1 + rng.bounded(9);
        const stock::Outcome o = post(conn, movement(kind, product, depot, quantity), date);
        QVERIFY2(o.saved() || o.status == stock::Status::ShortStock, qPrintable(statusName(o.status) + o.reason));
        if (o.saved())
            all.append({kind, o.key.toLongLong(), product, depot, date, quantity});
    }
    for (const QString &product : {QStringLiteral("1"), QStringLiteral("2")})
        for (const QString &depot : {QString(), QStringLiteral("1"), QStringLiteral("2")})
            for (const QDate &from : {QDate(), day0.addDays(4)})
                for (const QDate &to : {QDate(), day0.addDays(8), day0.addDays(2)}) {
                    const stock::CardFilter f{product, depot, from, to};
                    stock::Card card;
                    VERIFY_DATA(card = stock::stockCard(conn, f));
                    const QString got = describe(card), want = describe(expectedCard(all, f));
                    QVERIFY2(got == want, qPrintable(QStringLiteral("product %1 depot %2 from %3 to %4:\n got %5\nwant %6")
                                                         .arg(product, depot, from.toString(Qt::ISODate), to.toString(Qt::ISODate), got, want)));
                }
}

// Receipts of 10 and 5, a sale of 4, a refused sale of 12, a sale of 11 that
// empties the row, its deletion, and the first receipt edited from 10 to 7.
void tst_StockCard::cardAndCheckOfADay()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const QString p = QStringLiteral("1"), w = QStringLiteral("1");
    const stock::Outcome r10 = post(conn, movement(Kind::Receipt, p, w, 10));
    QVERIFY(r10.saved());
    QVERIFY(post(conn, movement(Kind::Receipt, p, w, 5)).saved());
    QVERIFY(post(conn, movement(Kind::Sale, p, w, 4)).saved());
    const stock::Outcome s12 = post(conn, movement(Kind::Sale, p, w, 12));
    QCOMPARE(statusName(s12.status), QStringLiteral("short"));
    QCOMPARE(s12.onHand, 11.0);
    const stock::Outcome s11 = post(conn, movement(Kind::Sale, p, w, 11));
    QVERIFY(s11.saved());
    QCOMPARE(inventory(conn), QString());
    QVERIFY(stock::remove(conn, Kind::Sale, s11.key).saved());
    QVERIFY(edit(conn, r10.key, movement(Kind::Receipt, p, w, 7)).saved());

    const stock::Card card = stock::stockCard(conn, {p, QString(), QDate(), QDate()});
    QStringList balances;
    for (const stock::CardLine &l : card.lines)
        balances << QStringLiteral("%1%2=%3").arg(l.kind == Kind::Receipt ? QStringLiteral("in") : QStringLiteral("out")).arg(l.in + l.out).arg(l.balance);
    QCOMPARE(balances.join(QLatin1Char(',')), QStringLiteral("in7=7,in5=12,out4=8"));
    QCOMPARE(card.totalIn, 12.0);
    QCOMPARE(card.totalOut, 4.0);
    QCOMPARE(inventory(conn), QStringLiteral("1/1=8"));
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

void tst_StockCard::checkFindsOrphansAndRepairs()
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

void tst_StockCard::checkAndRepairOfOnePair_data()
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
void tst_StockCard::checkAndRepairOfOnePair()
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

// Received into A, part moved to B, part of that sold from B, on one day: A's
// card shows the transfer out, B's the transfer in before the sale, each with
// its running balance and the other warehouse as party; the whole product's
// card nets the two legs; the check agrees with the rows.
void tst_StockCard::transfersOnBothCards()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const QDate day(2026, 3, 2);
    QVERIFY(post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 10), day).saved());
    const stock::Outcome t = post(conn, transfer(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), 4), day);
    QVERIFY(t.saved());
    QVERIFY(post(conn, movement(Kind::Sale, QStringLiteral("1"), QStringLiteral("2"), 3), day).saved());
    QVERIFY(post(conn, transfer(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"), 1), day.addDays(1)).saved());

    stock::Card a, b, all;
    VERIFY_DATA(a = stock::stockCard(conn, {QStringLiteral("1"), QStringLiteral("1"), {}, {}}));
    VERIFY_DATA(b = stock::stockCard(conn, {QStringLiteral("1"), QStringLiteral("2"), {}, {}}));
    VERIFY_DATA(all = stock::stockCard(conn, {QStringLiteral("1"), QString(), {}, {}}));
    QCOMPARE(describe(a), QStringLiteral("open 0; R1 2026-03-02 +10-0=10; T1 2026-03-02 +0-4=6; T2 2026-03-03 +1-0=7; in 11 out 4 close 7"));
    QCOMPARE(describe(b), QStringLiteral("open 0; T1 2026-03-02 +4-0=4; S1 2026-03-02 +0-3=1; T2 2026-03-03 +0-1=0; in 4 out 4 close 0"));
    QCOMPARE(describe(all), QStringLiteral("open 0; R1 2026-03-02 +10-0=10; T1 2026-03-02 +0-4=6; T1 2026-03-02 +4-0=10; "
                                           "S1 2026-03-02 +0-3=7; T2 2026-03-03 +0-1=6; T2 2026-03-03 +1-0=7; in 15 out 8 close 7"));
    QCOMPARE(a.lines[1].party, QStringLiteral("二号仓"));
    QCOMPARE(b.lines[0].party, QStringLiteral("一号仓"));
    QCOMPARE(b.lines[0].depotId, QStringLiteral("2"));
    // A range starts from the balance that the transfers left.
    stock::Card later;
    VERIFY_DATA(later = stock::stockCard(conn, {QStringLiteral("1"), QStringLiteral("2"), day.addDays(1), {}}));
    QCOMPARE(later.opening, 1.0);

    QVERIFY(stock::checkInventory(conn).clean());
    // A transfer written behind the rules' back shows on both warehouses.
    VERIFY_DATA(db.exec(QStringLiteral("UPDATE Transfer SET Quantity = 5 WHERE TransferID = ?"), {{QString(), t.key.toLongLong()}}));
    stock::InventoryCheck check;
    VERIFY_DATA(check = stock::checkInventory(conn));
    QCOMPARE(check.differences.size(), size_t(2));
    QCOMPARE(check.differences[0].expected, 6.0); // 1/1: 10 - 5 + 1
    QCOMPARE(check.differences[1].expected, 1.0); // 1/2: 5 - 3 - 1
    QCOMPARE(check.differences[0].transfers, qint64(2));
}

QTEST_GUILESS_MAIN(tst_StockCard)
#include "tst_stockcard.moc"
