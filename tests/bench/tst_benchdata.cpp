/*
 * Fills empty test databases with generated shop records through benchdata::fill and checks that
 * the result is consistent, repeatable and refused on a second try. The checks run as SQL on the
 * filled tables, so they judge the stored rows and not the generator's own figures. Whole
 * databases are compared through digest, which reduces each to a few lines of text that can be
 * matched between SQLite and PostgreSQL. The backend is a global data column, so tests that fetch
 * it run once for each backend row.
 */
#include "benchdata.h"
#include "dataerror.h"
#include "fixture.h"
#include "perbackend.h"

#include <QDate>
#include <QtTest>

namespace {

// 400 receipts and 350 sales fall on at most 12 x 3 = 36 product and warehouse pairs, dense enough
// for some pair to sell out. fillsConsistentRows relies on that, so check it again after changing
// a number here or the seed.
const benchdata::Scale kSmall = [] {
    benchdata::Scale s;
    s.products = 12;
    s.depots = 3;
    s.providers = 5;
    s.customers = 7;
    s.stockRecords = 400;
    s.sellRecords = 350;
    return s;
}();

// SQLite has no date type and may hand back text, where PostgreSQL gives a QDate; both end up as
// the same QDate here.
QDate dateOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString(), Qt::ISODate);
}

// What the rows come to, in a form both backends give alike.
QStringList digest(fx::TestDatabase &db)
{
    QStringList d;
    for (const char *t : {"Stock", "Sell"}) {
        const QString table = QLatin1String(t);
        const QString date = table + QStringLiteral("Date");
        // The weights tie the two keys to their columns: product 1 in warehouse 2 adds 13, product
        // 2 in warehouse 1 adds 17, so swapped keys change the sum.
        QSqlQuery q = db.raw().exec(QStringLiteral("SELECT count(*), sum(ProductID * 7 + DepotID * 3), sum(Quantity), sum(UnitPrice * 100), "
                                                   "sum(length(ProductName) + length(DepotName)), min(%1), max(%1) FROM %2")
                                        .arg(date, table));
        // A query stands before its first row; without this step the values below could not be
        // read.
        q.next();
        d << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                 .arg(table)
                 .arg(q.value(0).toLongLong())
                 .arg(q.value(1).toLongLong())
                 .arg(qRound64(q.value(2).toDouble()))
                 .arg(qRound64(q.value(3).toDouble()))
                 .arg(q.value(4).toLongLong())
                 .arg(dateOf(q.value(5)).toString(Qt::ISODate) + QLatin1Char('/') + dateOf(q.value(6)).toString(Qt::ISODate));
    }
    // Multiplying by the product key makes stock booked on the wrong product show even when the
    // total quantity is right. Rounding drops the tail a floating sum may carry on one backend
    // only.
    d << QStringLiteral("Storage %1 %2")
             .arg(db.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toLongLong())
             .arg(qRound64(db.scalar(QStringLiteral("SELECT sum(Quantity * (ProductID + 1)) FROM Storage")).toDouble()));
    d << QStringLiteral("Names %1 %2")
             .arg(db.scalar(QStringLiteral("SELECT sum(length(CompanyName) + length(Tel)) FROM Customer")).toLongLong())
             .arg(db.scalar(QStringLiteral("SELECT sum(length(ProductName) + length(Spec)) + sum(Min_s + Max_s) FROM Product")).toLongLong());
    return d;
}

} // namespace

class tst_benchdata : public QObject {
    Q_OBJECT
private slots:
    // Adds the backend to the whole test object, so the functions below are repeated for each of
    // its rows.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void fillsConsistentRows();
    void refusesFilledDatabase();
    void uniqueTexts();
};

// Counts as asked; inventory = receipts - sales for every pair, never
// negative, no row for a pair sold out; records carry the names of what
// their keys name; the same seed gives the same rows on either backend.
void tst_benchdata::fillsConsistentRows()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    VERIFY_DATA(benchdata::fill(db.setting(), kSmall, 7));

    const struct {
        const char *table;
        int rows;
    } counts[] = {{"Product", 12}, {"Depot", 3}, {"Provider", 5}, {"Customer", 7}, {"Stock", 400}, {"Sell", 350}};
    for (const auto &c : counts)
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(c.table))).toInt(), c.rows);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 0); // the operators are not touched

    // UNION ALL is needed, as a plain UNION would fold equal rows into one. Receipts of 5 and 5
    // and a sale of 4 make 6; folded, they would make 1.
    const QString net = QStringLiteral("SELECT ProductID, DepotID, sum(q) AS net FROM ("
                                       "SELECT ProductID, DepotID, Quantity AS q FROM Stock "
                                       "UNION ALL SELECT ProductID, DepotID, -Quantity FROM Sell) m GROUP BY ProductID, DepotID");
    // The left join keeps pairs that have no inventory row and counts them as 0. A sold-out pair
    // then agrees with its net of 0, while a pair with goods left but no row is reported.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM (%1) n LEFT JOIN Storage s ON s.ProductID = n.ProductID AND s.DepotID = n.DepotID "
                                      "WHERE coalesce(s.Quantity, 0) <> n.net").arg(net)).toInt(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM (%1) n WHERE n.net < 0").arg(net)).toInt(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Storage WHERE Quantity <= 0")).toInt(), 0);
    // Covers the other direction: an inventory row for a pair without any record is not seen by
    // the join above, but makes this count too high.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toInt(),
             db.scalar(QStringLiteral("SELECT count(*) FROM (%1) n WHERE n.net > 0").arg(net)).toInt());
    // Some pairs sold out, or the data would not exercise the removal of a row.
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM (%1) n WHERE n.net = 0").arg(net)).toInt() > 0);

    // Each query counts only the records whose check holds, so a single wrong name, key or payment
    // leaves the count below the full number.
    const char *joins[] = {
        "SELECT count(*) FROM Stock s JOIN Provider p ON p.ProviderID = s.ProviderID AND p.CompanyName = s.ProviderName",
        "SELECT count(*) FROM Sell s JOIN Customer c ON c.CustomerID = s.CustomerID AND c.CompanyName = s.CustomerName",
        "SELECT count(*) FROM Stock s JOIN Product p ON p.ProductID = s.ProductID AND p.ProductName = s.ProductName AND p.Spec = s.Spec AND p.Unit = s.unit",
        "SELECT count(*) FROM Sell s JOIN Depot d ON d.DepotID = s.DepotID AND d.DepotName = s.DepotName",
        "SELECT count(*) FROM Stock WHERE Payment = UnitPrice * Quantity",
        "SELECT count(*) FROM Sell WHERE Payment = UnitPrice * Quantity",
    };
    // In the order of the queries above: 400 where Stock is counted, 350 where Sell is. The two
    // arrays must be changed together.
    const int expected[] = {400, 350, 400, 350, 400, 350};
    for (size_t i = 0; i < std::size(joins); ++i)
        QVERIFY2(db.scalar(QLatin1String(joins[i])).toInt() == expected[i], joins[i]);

    // Kept on SQLite whatever the backend of this run, so the PostgreSQL run compares across
    // backends and the SQLite run compares two separate fills.
    fx::TestDatabase again(QStringLiteral("sqlite"));
    VERIFY_DATA(benchdata::fill(again.setting(), kSmall, 7));
    QCOMPARE(digest(db), digest(again));
    // Only the seed differs here. Without this, a digest blind to the data or a fill that ignores
    // its seed would pass the comparison above.
    fx::TestDatabase other(QStringLiteral("sqlite"));
    VERIFY_DATA(benchdata::fill(other.setting(), kSmall, 8));
    QVERIFY(digest(other) != digest(again));
}

// Filling twice would double every record and break the inventory rows.
void tst_benchdata::refusesFilledDatabase()
{
    FX_ONCE();
    fx::TestDatabase db;
    VERIFY_DATA(benchdata::fill(db.setting(), kSmall, 1));
    QVERIFY_THROWS_EXCEPTION(vm::DataError, benchdata::fill(db.setting(), kSmall, 1));
    // Still 400 and not 800, so the second call gave up before adding receipts.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), 400);
}

// Every text of every record its own; the same keys, quantities and
// inventory as without the option.
void tst_benchdata::uniqueTexts()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    benchdata::Scale scale = kSmall;
    scale.uniqueTexts = true;
    VERIFY_DATA(benchdata::fill(db.setting(), scale, 7));
    for (const char *t : {"Stock", "Sell"}) {
        // The other party's name has its own column in each table: the supplier for receipts, the
        // customer for sales.
        const QString party = QLatin1String(t) == QLatin1String("Stock") ? QStringLiteral("ProviderName") : QStringLiteral("CustomerName");
        // As many distinct values as rows means no text occurs twice. A distinct count skips
        // nulls, so a missing text fails as well.
        for (const QString &column : {party, QStringLiteral("DepotName"), QStringLiteral("ProductName"), QStringLiteral("Spec"), QStringLiteral("unit")})
            QVERIFY2(db.scalar(QStringLiteral("SELECT count(DISTINCT %1) FROM %2").arg(column, QLatin1String(t))).toInt()
                         == db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))).toInt(),
                     qPrintable(column));
    }
    // Filled with the same seed but without the option; the sums below agree only if making the
    // texts unique leaves the choice of keys and quantities alone.
    fx::TestDatabase plain(backend);
    VERIFY_DATA(benchdata::fill(plain.setting(), kSmall, 7));
    for (const char *sql : {"SELECT sum(ProductID * 7 + DepotID * 3 + Quantity) FROM Stock", "SELECT sum(Quantity * (ProductID + 1)) FROM Storage"})
        QCOMPARE(db.scalar(QLatin1String(sql)).toDouble(), plain.scalar(QLatin1String(sql)).toDouble());
}

QTEST_MAIN(tst_benchdata)
#include "tst_benchdata.moc"
