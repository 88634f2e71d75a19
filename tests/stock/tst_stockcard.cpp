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
    void cardOfADay();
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
void tst_StockCard::cardOfADay()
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
