/*
 * Checks what the tables accept and how values survive the trip through the dataset classes, once
 * per backend. Each test builds its own fx::TestDatabase from the global backend column, so no
 * rows carry over between cases. The operator and number tests send INSERT statements directly;
 * the storage and text tests write through a Tdm's datasets and compare with what db.scalar reads
 * from the tables.
 */
#include "fixture.h"
#include "datatest.h"

#include "dataerror.h"
#include "datam.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace vm;

class tst_Schema : public QObject {
    Q_OBJECT
private slots:
    // Qt Test treats columns added here as global: every test function runs again for each backend
    // row and reads it with QFETCH_GLOBAL. The column has to exist before rows are added.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void operatorNumberAndName_data();
    void operatorNumberAndName();
    void storageRows();
    void textStoredExactly_data();
    void textStoredExactly();
    void numbersInRange_data();
    void numbersInRange();
};

// userID and username: required (the empty text counts as missing), unique,
// and as wide as given.
void tst_Schema::operatorNumberAndName_data()
{
    QTest::addColumn<QVariant>("userID");
    QTest::addColumn<QVariant>("username");
    QTest::addColumn<bool>("accepted");
    // A null that still has the type QString, kept apart from the empty text, which has rows of
    // its own.
    const QVariant null(QMetaType(QMetaType::QString));
    auto row = [&](const char *name, const QVariant &id, const QVariant &user, bool ok) {
        QTest::newRow(name) << id << user << ok;
    };
    row("distinct", QStringLiteral("02"), QStringLiteral("张三丰"), true);
    // Eight characters is the longest username taken; the nine of username-too-long are refused.
    // For userID the edge lies between "02" and "002".
    row("eight-characters", QStringLiteral("02"), QStringLiteral("abcdefgh"), true);
    row("userID-null", null, QStringLiteral("clerk"), false);
    row("userID-empty", QString(QLatin1String("")), QStringLiteral("clerk"), false);
    // Clashes with the '01', 'admin' row the test inserts first, as username-repeated does by its
    // name. Each refused row spoils one column and keeps the other valid.
    row("userID-repeated", QStringLiteral("01"), QStringLiteral("clerk"), false);
    row("userID-too-long", QStringLiteral("002"), QStringLiteral("clerk"), false);
    row("username-null", QStringLiteral("02"), null, false);
    row("username-empty", QStringLiteral("02"), QString(QLatin1String("")), false);
    row("username-repeated", QStringLiteral("02"), QStringLiteral("admin"), false);
    row("username-too-long", QStringLiteral("02"), QStringLiteral("abcdefghi"), false);
}

void tst_Schema::operatorNumberAndName()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QVariant, userID);
    QFETCH(QVariant, username);
    QFETCH(bool, accepted);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('01', 'admin')"));
    // errorOf gives an empty text when nothing was thrown, so emptiness stands for acceptance.
    const QString err = dt::errorOf([&] {
        db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES (?, ?)"), {{QString(), userID}, {QString(), username}});
    });
    QVERIFY2(err.isEmpty() == accepted, qPrintable(err));
    // The row inserted first always counts: 2 after an accepted insert, 1 after a refused one.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), accepted ? 2 : 1);
}

void tst_Schema::storageRows()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    TableDataset *s = d->ADO_storage;
    s->Open();
    // Sends all values as text, as typed input would be; errors come out of the lambda to the
    // caller.
    auto add = [&](const char *product, const char *depot, const char *quantity) {
        s->Append();
        s->FieldByName(QStringLiteral("ProductID")).SetAsString(QString::fromLatin1(product));
        s->FieldByName(QStringLiteral("DepotID")).SetAsString(QString::fromLatin1(depot));
        s->FieldByName(QStringLiteral("Quantity")).SetAsString(QString::fromLatin1(quantity));
        s->Post();
    };
    VERIFY_DATA(add("1", "1", "0"));
    VERIFY_DATA(add("1", "2", "-3.5"));
    VERIFY_DATA(add("2", "1", "4"));
    // One row per product and warehouse.
    QVERIFY_THROWS_EXCEPTION(DataError, add("1", "1", "8"));
    // A failed Post leaves the dataset in insert mode with the row pending, so Cancel must discard
    // it before going on.
    QCOMPARE(s->state(), Dataset::dsInsert);
    s->Cancel();
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toInt(), 3);
    // Rows at zero and below stay and count in the sums.
    QueryDataset *q = d->ADOQ_cx;
    q->SQL_Add(QStringLiteral("select sum(Quantity) as SumQuantity,ProductID from Storage group by ProductID"));
    VERIFY_DATA(q->Open());
    // GROUP BY promises no order, so the product's row is looked up rather than taken as the
    // first.
    QVERIFY(q->Locate(QStringLiteral("ProductID"), QStringLiteral("1")));
    // Product 1 has 0 in depot 1 and -3.5 in depot 2, which sums to -3.5. Had the refused 8 been
    // stored, it would be 4.5. The value is exact in binary, so plain equality holds.
    QCOMPARE(q->FieldByName(QStringLiteral("SumQuantity")).AsFloat(), -3.5);
    QCOMPARE(q->FieldByName(QStringLiteral("SumQuantity")).AsString(), QStringLiteral("-3.5"));
}

void tst_Schema::textStoredExactly_data()
{
    QTest::addColumn<QString>("text");
    auto row = [&](const char *name, const QString &t) { QTest::newRow(name) << t; };
    row("chinese", QStringLiteral("华南电子器材有限公司"));
    row("quotes", QStringLiteral("O'Brien \"五金\""));
    // Both % and _ would match other texts if a lookup used LIKE instead of equality.
    row("like-wildcards", QStringLiteral("100% 纯棉_特价"));
    row("trailing-blanks", QStringLiteral("一号仓库  "));
    row("leading-blank", QStringLiteral(" 二号"));
    // The stored text ends in a backslash and the letter n, not a line break; treating backslashes
    // as escapes would change it.
    row("backslash", QStringLiteral("C:\\货物\\n"));
    row("full-width-punctuation", QStringLiteral("提示：成功！，"));
}

void tst_Schema::textStoredExactly()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, text);
    fx::TestDatabase db(backend);
    // Gives Locate a wrong row to land on, so finding the text means more than being on the only
    // row.
    db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('other')"));
    Tdm *d = db.createDm();
    TableDataset *p = d->ADO_provider;
    p->Open();
    p->Append();
    p->FieldByName(QStringLiteral("CompanyName")).SetAsString(text);
    VERIFY_DATA(p->Post());
    // The key is assigned by the database, so this also needs Post to bring it back into the
    // current row.
    const QString key = p->FieldByName(QStringLiteral("ProviderID")).AsString();
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Provider WHERE ProviderID = ?"), {{QString(), key.toLongLong()}}).toString(), text);
    // Reopening makes the following checks read from the database instead of the row just posted.
    p->Close();
    p->Open();
    QVERIFY(p->Locate(QStringLiteral("CompanyName"), text));
    QCOMPARE(p->FieldByName(QStringLiteral("ProviderID")).AsString(), key);
    QCOMPARE(p->FieldByName(QStringLiteral("CompanyName")).AsString(), text);
    // An edit of the row finds it by this text.
    p->Edit();
    p->FieldByName(QStringLiteral("CompanyName")).SetAsString(text + QStringLiteral("2"));
    VERIFY_DATA(p->Post());
    // Looked up by the key from before the edit, so the change must have reached that same row.
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Provider WHERE ProviderID = ?"), {{QString(), key.toLongLong()}}).toString(),
             text + QStringLiteral("2"));
}

void tst_Schema::numbersInRange_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    for (const char *tc : {"Stock.Quantity", "Stock.UnitPrice", "Sell.Payment", "Storage.Quantity", "Product.Max_s"}) {
        const QString t = QString::fromLatin1(tc);
        // "Stock.Quantity" becomes table "Stock" and column "Quantity"; the whole text names the
        // row.
        QTest::newRow(qPrintable(t)) << t.section(QLatin1Char('.'), 0, 0) << t.section(QLatin1Char('.'), 1);
    }
}

// Every number column holds finite values of magnitude below the limit, and
// nothing else, whatever writes to it.
void tst_Schema::numbersInRange()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, column);
    fx::TestDatabase db(backend);
    const double inf = std::numeric_limits<double>::infinity();
    // The nearest double under the limit, which must pass while the limit itself is refused: the
    // bound is exclusive to the last bit.
    const double below = std::nextafter(kNumberLimit, 0.0);
    QList<std::pair<double, bool>> values{{0, true},       {-3.5, true},          {below, true},  {-below, true}, {kNumberLimit, false},
                                          {-kNumberLimit, false}, {1e308, false}, {inf, false},   {-inf, false}};
    // SQLite keeps a NaN as NULL: there is no NaN to refuse.
    if (backend != QLatin1String("sqlite"))
        values.append({std::nan(""), false});
    int rows = 0;
    for (const auto &[value, accepted] : values) {
        const QString err = dt::errorOf([&] {
            // Table and column names cannot be bound as parameters, so they are put into the text;
            // the value is bound and arrives as a double, infinities included.
            db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column), {{QString(), value}});
        });
        QVERIFY2(err.isEmpty() == accepted, qPrintable(QString::number(value) + QStringLiteral(": ") + err));
        // Adds 1 for an accepted value and 0 for a refused one: the count climbs to 4 over the
        // first four values and must stay there.
        rows += accepted;
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt(), rows);
    }
}

QTEST_GUILESS_MAIN(tst_Schema)
#include "tst_schema.moc"
