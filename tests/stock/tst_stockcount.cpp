/*
 * Runs the count-sheet functions against a seeded database, once per backend row, and reads the
 * results back as short strings. The usual path is: receive() puts stock in, opened() takes a
 * sheet with the book figures, saveCounted() fills in quantities, and postCount() turns the
 * differences into Adjustment rows. Afterwards lines(), adjustments() and inventory() flatten
 * sheet, adjustments and stock for one comparison each. The order matters: receipts made before a
 * sheet is opened are its book figures, while later ones count as movement. A test's connections
 * share only the database, so a second one plays another copy of the program.
 */
#include "fixture.h"
#include "inventorycheck.h"
#include "stockcard.h"
#include "stockcount.h"
#include "stocktesting.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace stocktest;
using stock::Kind;

// Count sheets: opened with the book figures, kept as drafts, posted as one
// adjustment per differing line against the stock on hand at posting time.
class tst_StockCount : public QObject {
    Q_OBJECT
private slots:
    // Global test data: QtTest runs the test functions once for each row added here, and each
    // picks its row up through QFETCH_GLOBAL. The column has to exist before rows can fill it.
    void initTestCase_data()
    {
        fx::addBackendColumn();
        fx::addBackendRows();
    }
    void opensEveryProductWithItsBookFigure();
    void draftSurvivesAReconnection();
    void postsOneAdjustmentPerDifferingLine_data();
    void postsOneAdjustmentPerDifferingLine();
    void longSheetPostsEveryLine();
    void anotherCopysSaleMakesThePostAskAgain();
    void cardShowsGainsAndLosses();
};

namespace {

const QString kDepot = QStringLiteral("1");
const QString kOperator = QStringLiteral("张三");

// Receipts into a warehouse from "P=Q;...".
void receive(vm::Database &db, const QString &list, const QString &depot = kDepot)
{
    // Empty parts are skipped, so an empty list receives nothing. "1=5;2=2.5" makes two separate
    // receipts, 5 of product 1 and 2.5 of product 2.
    for (const QString &item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const stock::Outcome o = post(db, movement(Kind::Receipt, item.section(QLatin1Char('='), 0, 0), depot, item.section(QLatin1Char('='), 1).toDouble()));
        // QVERIFY in a helper would only return from the helper and let the test run on with half
        // its stock; qFatal ends the run at the receipt that failed.
        if (!o.saved())
            qFatal("receipt %s: %s", qPrintable(item), qPrintable(statusName(o.status) + o.reason));
    }
}

// "P=Q;..." of the adjustments, in key order.
QString adjustments(vm::Database &db)
{
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, Quantity FROM Adjustment ORDER BY AdjustID"));
    // Seventeen significant digits tell any two doubles apart, so a rounding difference shows: 0.3
    // less 0.1 prints as 0.19999999999999998. No adjustments give an empty string.
    while (q.next())
        out << QStringLiteral("%1=%2").arg(q.value(0).toString(), QString::number(q.value(1).toDouble(), 'g', 17));
    return out.join(QLatin1Char(';'));
}

// Opens a sheet that the caller needs to exist and returns its key; a refusal ends the run. Tests
// of refusals call stock::openCount() directly.
QString opened(vm::Database &db, const QString &depot = kDepot)
{
    const stock::Outcome o = stock::openCount(db, depot, kOperator);
    if (!o.saved())
        qFatal("open: %s", qPrintable(statusName(o.status) + o.reason));
    return o.key;
}

// "P:book/counted;..." of a sheet, "-" for not counted.
QString lines(const stock::CountSheet &s)
{
    QStringList out;
    // The optional keeps a count of zero apart from no count at all: "2:0/0" was counted and found
    // empty, "3:0/-" was not counted.
    for (const stock::CountLine &l : s.lines)
        out << QStringLiteral("%1:%2/%3").arg(l.productId).arg(l.book).arg(l.counted ? QString::number(*l.counted) : QStringLiteral("-"));
    return out.join(QLatin1Char(';'));
}

} // namespace

void tst_StockCount::opensEveryProductWithItsBookFigure()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    // Product 1 lies in both warehouses with different quantities, and product 3 only in the
    // second. A sheet that mixed up the warehouses would show 9 or 14 for product 1, or 1 for
    // product 3.
    receive(conn, QStringLiteral("1=5;2=2.5"));
    receive(conn, QStringLiteral("1=9;3=1"), QStringLiteral("2"));

    const QString count = opened(conn);
    std::optional<stock::CountSheet> sheet;
    VERIFY_DATA(sheet = stock::readCount(conn, count));
    // Must come before the dereferences below, since readCount() returns an optional.
    QVERIFY(sheet);
    // Product 3 has no row in this warehouse: on the sheet at zero.
    QCOMPARE(lines(*sheet), QStringLiteral("1:5/-;2:2.5/-;3:0/-"));
    QCOMPARE(sheet->depotName, QStringLiteral("1号仓"));
    QCOMPARE(sheet->openedBy, kOperator);
    QVERIFY(!sheet->posted);
    QCOMPARE(sheet->lines[0].productName, QStringLiteral("商品1"));

    // An unknown warehouse is refused without leaving a sheet behind: the list read next still
    // holds just the one opened above.
    QCOMPARE(statusName(stock::openCount(conn, QStringLiteral("99"), kOperator).status), QStringLiteral("no depot"));
    const std::vector<stock::CountSummary> all = stock::listCounts(conn);
    QCOMPARE(int(all.size()), 1);
    QCOMPARE(all[0].countId, count);
    QCOMPARE(all[0].lines, 3);
    QCOMPARE(all[0].counted, 0);
    // Opening changed no stock.
    QCOMPARE(inventory(conn), QStringLiteral("1/1=5;1/2=9;2/1=2.5;3/2=1"));
}

void tst_StockCount::draftSurvivesAReconnection()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(seedReferences(db.raw()));
    receive(db.raw(), QStringLiteral("1=5"));
    QString count;
    {
        // The block limits the life of the first connection, so it is destroyed before the second
        // one opens and the draft can only come from the database.
        vm::Database first;
        VERIFY_DATA(first.open(db.setting()));
        count = opened(first);
        QVERIFY(stock::saveCounted(first, count, QStringLiteral("1"), 4.0).saved());
        // Zero is a real count. Together with product 1 it makes the two counted lines that
        // listCounts() reports later.
        QVERIFY(stock::saveCounted(first, count, QStringLiteral("2"), 0.0).saved());
        QVERIFY(stock::saveCounted(first, count, QStringLiteral("3"), 2.0).saved());
        // An empty optional takes back the 2 typed just before, so the line returns to "-" rather
        // than to zero.
        QVERIFY(stock::saveCounted(first, count, QStringLiteral("3"), std::nullopt).saved());
        // Refused, changing nothing.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each refusal has its own status: negative is a bad quantity, NaN and 1e12 are out of
        // range, and a product or sheet that is not there counts as overtaken.
        QCOMPARE(statusName(stock::saveCounted(first, count, QStringLiteral("1"), -1.0).status), QStringLiteral("bad quantity"));
        QCOMPARE(statusName(stock::saveCounted(first, count, QStringLiteral("1"), nan).status), QStringLiteral("out of range"));
        QCOMPARE(statusName(stock::saveCounted(first, count, QStringLiteral("1"), 1e12).status), QStringLiteral("out of range"));
        QCOMPARE(statusName(stock::saveCounted(first, count, QStringLiteral("77"), 1.0).status), QStringLiteral("overtaken"));
        QCOMPARE(statusName(stock::saveCounted(first, QStringLiteral("99"), QStringLiteral("1"), 1.0).status), QStringLiteral("overtaken"));
        // A file's quantities: all or none.
        const stock::Outcome bad = stock::saveCounted(first, count, {{QStringLiteral("2"), 6}, {QStringLiteral("77"), 1}});
        // In a list, the unknown product is named by the outcome's key. The valid entry beside it
        // is dropped too: product 2 still reads 0, not 6, when the sheet is read again.
        QCOMPARE(statusName(bad.status), QStringLiteral("no product"));
        QCOMPARE(bad.key, QStringLiteral("77"));
    }
    // Another connection, as after a restart, finds the draft as typed.
    vm::Database second;
    VERIFY_DATA(second.open(db.setting()));
    std::optional<stock::CountSheet> sheet;
    VERIFY_DATA(sheet = stock::readCount(second, count));
    QCOMPARE(lines(*sheet), QStringLiteral("1:5/4;2:0/0;3:0/-"));
    QCOMPARE(stock::listCounts(second).front().counted, 2);
    // A list changes only the lines it names: products 2 and 3 take 6 and 1.5, and product 1 keeps
    // the 4 saved over the first connection.
    QVERIFY(stock::saveCounted(second, count, {{QStringLiteral("2"), 6}, {QStringLiteral("3"), 1.5}}).saved());
    VERIFY_DATA(sheet = stock::readCount(second, count));
    QCOMPARE(lines(*sheet), QStringLiteral("1:5/4;2:0/6;3:0/1.5"));
    // Nothing reached the stock before posting.
    QCOMPARE(inventory(second), QStringLiteral("1/1=5"));
    QCOMPARE(adjustments(second), QString());
}

void tst_StockCount::postsOneAdjustmentPerDifferingLine_data()
{
    QTest::addColumn<QString>("received"); // into warehouse 1
    QTest::addColumn<QString>("counted");  // product=quantity; the rest not counted
    QTest::addColumn<QString>("inventory");
    QTest::addColumn<QString>("adjusted");
    // Warehouse 2 holds 9 of product 1 throughout: never touched.
    QTest::newRow("gain-and-loss") << "1=5;2=3" << "1=7;2=1" << "1/1=7;1/2=9;2/1=1" << "1=2;2=-2";
    // A count of 0 against 5 writes an adjustment of -5 and deletes the stock row instead of
    // leaving it at zero. Product 2 is not counted and keeps its 3.
    QTest::newRow("counted-zero-removes-row") << "1=5;2=3" << "1=0" << "1/2=9;2/1=3" << "1=-5";
    QTest::newRow("gain-without-row-makes-one") << "1=5" << "3=4" << "1/1=5;1/2=9;3/1=4" << "3=4";
    // With no row to begin with, a count of zero equals the book figure, so neither a stock row
    // nor an adjustment appears.
    QTest::newRow("zero-without-row-changes-nothing") << "1=5" << "3=0" << "1/1=5;1/2=9" << "";
    QTest::newRow("equal-and-uncounted-change-nothing") << "1=5;2=3" << "1=5" << "1/1=5;1/2=9;2/1=3" << "";
    // The row takes the count itself, not the book figure plus a rounded difference.
    QTest::newRow("fractions-exact") << "1=0.1" << "1=0.3" << "1/1=0.29999999999999999;1/2=9" << "1=0.19999999999999998";
}

void tst_StockCount::postsOneAdjustmentPerDifferingLine()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, received);
    QFETCH(QString, counted);
    // This local hides the helper of the same name, which is why the calls below are written
    // stocktest::inventory().
    QFETCH(QString, inventory);
    QFETCH(QString, adjusted);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    receive(conn, received);
    receive(conn, QStringLiteral("1=9"), QStringLiteral("2"));
    const QString count = opened(conn);
    for (const QString &item : counted.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY(stock::saveCounted(conn, count, item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1).toDouble()).saved());

    std::vector<stock::MovedLine> moved;
    // Starts at a value no posting can report, so the cases that expect 0 also prove that
    // postCount() filled it in.
    int written = -1;
    // Posted under another name than the one that opened the sheet, so that postedBy cannot pass
    // by repeating openedBy.
    const stock::Outcome o = stock::postCount(conn, count, QStringLiteral("李四"), &moved, &written);
    QVERIFY2(o.saved(), qPrintable(statusName(o.status) + o.reason));
    // Nothing changed the stock since the sheet was opened, so no line may be reported as moved.
    QVERIFY(moved.empty());
    QCOMPARE(stocktest::inventory(conn), inventory);
    QCOMPARE(adjustments(conn), adjusted);
    // Skipping empty parts makes the empty expectation count as 0 lines; a plain split would give
    // one empty part. "1=2;2=-2" gives 2.
    QCOMPARE(written, int(adjusted.split(QLatin1Char(';'), Qt::SkipEmptyParts).size()));
    // Receipts, sales and adjustments account for every row.
    stock::InventoryCheck check;
    VERIFY_DATA(check = stock::checkInventory(conn));
    QVERIFY(check.clean());

    std::optional<stock::CountSheet> sheet = stock::readCount(conn, count);
    QVERIFY(sheet->posted);
    QCOMPARE(sheet->postedBy, QStringLiteral("李四"));
    QVERIFY(!sheet->postedAt.isEmpty());
    // A posted sheet stays as it was.
    QCOMPARE(statusName(stock::postCount(conn, count, kOperator).status), QStringLiteral("count posted"));
    QCOMPARE(statusName(stock::saveCounted(conn, count, QStringLiteral("1"), 8.0).status), QStringLiteral("count posted"));
    QCOMPARE(statusName(stock::refreshCount(conn, count).status), QStringLiteral("count posted"));
    // Repeated after the three refused calls, to show that they changed neither adjustments nor
    // stock.
    QCOMPARE(adjustments(conn), adjusted);
    QCOMPARE(stocktest::inventory(conn), inventory);
}

// A sheet of more lines than one statement of the posting takes: every kind
// of line (row set to the count, row removed at zero, row made by a gain,
// counted as booked) on either side of each slice's border.
void tst_StockCount::longSheetPostsEveryLine()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const int products = 450;
    {
        vm::Transaction tx(conn);
        // Starts at 4 because the references already hold products 1 to 3. The rest of the test
        // uses p as the product key, so the generated keys have to run on from there without a
        // gap.
        for (int p = 4; p <= products; ++p)
            VERIFY_DATA(conn.exec(QStringLiteral("INSERT INTO Product (ProductName) VALUES (?)"), {{QString(), QStringLiteral("商品%1").arg(p)}}));
        tx.commit();
    }
    QStringList received;
    // Only odd products get stock, starting 1=2;3=4;5=6;7=1. Even ones have no row, so a count
    // above zero has to make one.
    for (int p = 1; p <= products; p += 2)
        received << QStringLiteral("%1=%2").arg(p).arg(p % 7 + 1);
    receive(conn, received.join(QLatin1Char(';')));
    const QString count = opened(conn);
    std::vector<stock::CountEntry> entries;
    QStringList expected;
    int differing = 0;
    for (int p = 1; p <= products; ++p) {
        // The same formula as the receipts above; the two must change together, or the expected
        // figures no longer match the stock.
        const double book = p % 2 ? p % 7 + 1 : 0;
        // Mixes the kinds of line by remainder. Product 1 has 2 and is counted 0, so its row goes;
        // 2 has none and is counted 3, so a row is made; 3 is counted as its book figure 4; 5 goes
        // from 6 to 7 and 9 from 3 to 2. The extra 2 for an empty book figure keeps even products
        // above zero.
        const double counted = p % 10 == 1 ? 0 : p % 4 == 3 ? book : book + (p % 3) - 1 + (book == 0 ? 2 : 0);
        entries.push_back({QString::number(p), counted});
        differing += counted != book;
        // A product counted as zero has no row after posting, so it is left out. Going up by p
        // gives the order in which inventory() lists the rows.
        if (counted != 0)
            expected << QStringLiteral("%1/1=%2").arg(p).arg(counted);
    }
    QVERIFY(stock::saveCounted(conn, count, entries).saved());
    // Taken before posting, so that only the log lines the posting itself adds are compared with
    // the number of differing lines.
    const qint64 logged = db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE TableName = 'Adjustment'")).toLongLong();
    int written = -1;
    const stock::Outcome o = stock::postCount(conn, count, kOperator, nullptr, &written);
    QVERIFY2(o.saved(), qPrintable(statusName(o.status) + o.reason));
    QCOMPARE(written, differing);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Adjustment")).toInt(), differing);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE TableName = 'Adjustment'")).toLongLong() - logged, qint64(differing));
    QCOMPARE(stocktest::inventory(conn), expected.join(QLatin1Char(';')));
    stock::InventoryCheck check;
    VERIFY_DATA(check = stock::checkInventory(conn));
    QVERIFY(check.clean());
}

// A second copy sells between the opening of the sheet and its posting: the
// posting writes nothing, brings the sheet's figures up to date and says so;
// posted again, the adjustment is worked out against the stock after the sale.
void tst_StockCount::anotherCopysSaleMakesThePostAskAgain()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    receive(conn, QStringLiteral("1=10;2=4"));
    const QString count = opened(conn);
    // Product 1 is counted below its book figure, product 2 exactly at it, and product 3 is left
    // uncounted; the three behave differently when the stock moves.
    QVERIFY(stock::saveCounted(conn, count, QStringLiteral("1"), 5.0).saved());
    QVERIFY(stock::saveCounted(conn, count, QStringLiteral("2"), 4.0).saved());

    vm::Database other;
    VERIFY_DATA(other.open(db.setting()));
    QVERIFY(post(other, movement(Kind::Sale, QStringLiteral("1"), kDepot, 3)).saved());
    // Stock of a product not counted may move: it is not compared.
    receive(other, QStringLiteral("3=2"));

    std::vector<stock::MovedLine> moved;
    const stock::Outcome o = stock::postCount(conn, count, kOperator, &moved);
    QCOMPARE(statusName(o.status), QStringLiteral("stock moved"));
    // Only lines whose stock changed are listed: product 1 went from 10 to 7 and product 3 from 0
    // to 2. Product 2 stayed at 4 and is missing.
    QCOMPARE(int(moved.size()), 2);
    QCOMPARE(moved[0].productId, QStringLiteral("1"));
    QCOMPARE(moved[0].before, 10.0);
    QCOMPARE(moved[0].now, 7.0);
    QCOMPARE(moved[0].counted, std::optional<double>(5.0));
    QCOMPARE(moved[1].productId, QStringLiteral("3"));
    QVERIFY(!moved[1].counted);
    QCOMPARE(adjustments(conn), QString());
    QCOMPARE(inventory(conn), QStringLiteral("1/1=7;2/1=4;3/1=2"));
    std::optional<stock::CountSheet> sheet = stock::readCount(conn, count);
    QVERIFY(!sheet->posted);
    // The book figures are now 7, 4 and 2, while the quantities typed in are kept, so nobody has
    // to count again.
    QCOMPARE(lines(*sheet), QStringLiteral("1:7/5;2:4/4;3:2/-"));

    // Moves the uncounted product once more after the sheet was refreshed. The second posting must
    // still go through, although the sheet says 2 and the stock is 3.
    receive(other, QStringLiteral("3=1"));
    int written = 0;
    QVERIFY(stock::postCount(conn, count, kOperator, &moved, &written).saved());
    QCOMPARE(written, 1);
    // 5 counted less 7 on hand gives -2. Worked out from the first book figure of 10 it would be
    // -5, and the sale of 3 would be taken off twice.
    QCOMPARE(adjustments(conn), QStringLiteral("1=-2"));
    QCOMPARE(inventory(conn), QStringLiteral("1/1=5;2/1=4;3/1=3"));
    QVERIFY(stock::checkInventory(conn).clean());
}

// Receive 10, sell 4, count 5 (a loss of 1), count 8 (a gain of 3): the card
// shows each step with its balance, the check agrees.
void tst_StockCount::cardShowsGainsAndLosses()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    receive(conn, QStringLiteral("1=10"));
    receive(conn, QStringLiteral("1=2"), QStringLiteral("2"));
    QVERIFY(post(conn, movement(Kind::Sale, QStringLiteral("1"), kDepot, 4)).saved());
    QStringList counts;
    // Each sheet is opened after the one before was posted, so the second starts from a book
    // figure of 5 and its count of 8 is a gain of 3.
    for (double n : {5.0, 8.0}) {
        counts << opened(conn);
        QVERIFY(stock::saveCounted(conn, counts.last(), QStringLiteral("1"), n).saved());
        QVERIFY(stock::postCount(conn, counts.last(), kOperator).saved());
    }

    stock::Card card;
    // Null dates set no limit at either end, so the card returns all four steps.
    VERIFY_DATA(card = stock::stockCard(conn, {QStringLiteral("1"), kDepot, QDate(), QDate()}));
    QStringList steps;
    // An adjustment carries its sheet's key and appears as an ordinary movement: a gain has the
    // receipt kind and fills the in column, a loss fills the out column.
    for (const stock::CardLine &l : card.lines)
        steps << QStringLiteral("%1%2+%3-%4=%5")
                     .arg(l.adjustment ? QStringLiteral("count%1:").arg(l.countKey) : QString())
                     .arg(l.kind == Kind::Receipt ? QStringLiteral("in") : QStringLiteral("out"))
                     .arg(l.in)
                     .arg(l.out)
                     .arg(l.balance);
    QCOMPARE(steps.join(QLatin1Char(',')),
             QStringLiteral("in+10-0=10,out+0-4=6,count%1:out+0-1=5,count%2:in+3-0=8").arg(counts[0], counts[1]));
    QCOMPARE(card.lines[2].date, QDate::currentDate());
    // Adjustments count in the totals: 10 received and 3 gained make 13 in, 4 sold and 1 lost make
    // 5 out. The difference is the last balance, 8.
    QCOMPARE(card.totalIn, 13.0);
    QCOMPARE(card.totalOut, 5.0);
    // The other warehouse's card has no adjustment.
    VERIFY_DATA(card = stock::stockCard(conn, {QStringLiteral("1"), QStringLiteral("2"), QDate(), QDate()}));
    // Just the receipt of 2; the counts of the first warehouse must not show up here.
    QCOMPARE(int(card.lines.size()), 1);
    // The sign of the difference picks the word: loss for -1, gain for 3.
    QCOMPARE(stock::adjustmentKind(-1), QStringLiteral("盘亏"));
    QCOMPARE(stock::adjustmentKind(3), QStringLiteral("盘盈"));

    const stock::InventoryCheck check = stock::checkInventory(conn);
    QVERIFY(check.clean());
}

// The guiless main needs no display. The generated moc source follows because the Q_OBJECT class
// is defined in this source file and must be complete before it.
QTEST_GUILESS_MAIN(tst_StockCount)
#include "tst_stockcount.moc"
