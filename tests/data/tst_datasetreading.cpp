// How datasets read results: the values each kind of column takes (SQLite
// values are read straight from the library, PostgreSQL's through Qt's
// driver: both must agree), and the progressive open of the list windows.
#include "datatest.h"
#include "dbgrid.h"
#include "datasource.h"
#include "fixture.h"
#include "perbackend.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using namespace vm;

class tst_DatasetReading : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void resultValues_data();
    void resultValues();
    void boundValues_data();
    void boundValues();
    void failuresAsTheDriverWordsThem();
    void failureAfterTheFirstRows();
    void progressiveOpen();
    void querySlices();
    void slicesBoundedByTheBytesRead();
    void writeWhileReading();
    void gridShowsReadingProgress();
    void textsReadBack_data();
    void textsReadBack();
    void numbersReadBack_data();
    void numbersReadBack();
    void failedReadInTransaction();
};

namespace {

// Storage rows 1..n: product i in warehouse 1, named "商品i", quantity i.
void addRows(fx::TestDatabase &db, int n)
{
    db.raw().begin();
    for (int i = 1; i <= n; ++i)
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, ?, ?, ?, ?)"),
                {{QString(), QStringLiteral("一号库")}, {QString(), i}, {QString(), QStringLiteral("商品%1").arg(i)}, {QString(), double(i)}});
    db.raw().commit();
}

QStringList walk(Dataset *ds, const QString &field)
{
    QStringList out;
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldByName(field).AsString();
    return out;
}

QStringList names(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("商品%1").arg(i);
    return out;
}

} // namespace

void tst_DatasetReading::resultValues_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("null");
    QTest::addColumn<int>("kind");
    struct Case {
        const char *name, *sql, *text;
        bool null;
        FieldKind kind;
    };
    // Rows: (1, "甲", Spec NULL, Unit "", 2.5 on 2024-03-01), (2, "甲", ...)
    const Case cases[] = {
        {"text", "SELECT ProductName FROM Storage WHERE ProductID = 2", "甲", false, FieldKind::Text},
        {"NULL text", "SELECT Spec AS ProductName FROM Storage WHERE ProductID = 1", "", true, FieldKind::Text},
        {"empty text is not NULL", "SELECT Unit AS ProductName FROM Storage WHERE ProductID = 1", "", false, FieldKind::Text},
        {"integer in a text column", "SELECT ProductID AS ProductName FROM Storage WHERE ProductID = 2", "2", false, FieldKind::Text},
        {"number", "SELECT Quantity FROM Storage WHERE ProductID = 1", "2.5", false, FieldKind::Number},
        {"NULL number", "SELECT Min_s FROM Product", "", true, FieldKind::Number},
        {"key as text", "SELECT ProductID FROM Storage WHERE ProductID = 2", "2", false, FieldKind::Integer},
        {"computed sum", "SELECT sum(Quantity) AS total FROM Storage", "6", false, FieldKind::Number},
        {"computed count", "SELECT count(*) AS n FROM Storage", "2", false, FieldKind::Integer},
        {"computed text", "SELECT 'x' || DepotName AS label FROM Storage WHERE ProductID = 1", "x一号库", false, FieldKind::Variant},
        {"date", "SELECT StockDate FROM Stock", "2024/3/1", false, FieldKind::Date},
        // Values of another type than the column's kind take the same rule
        // on every path.
        {"text that is no number", "SELECT 'abc' AS Quantity FROM Storage WHERE ProductID = 1", "0", false, FieldKind::Number},
        {"text holding a number", "SELECT '7.25' AS Quantity FROM Storage WHERE ProductID = 1", "7.25", false, FieldKind::Number},
        {"text holding a key", "SELECT '12' AS ProductID FROM Storage WHERE ProductID = 1", "12", false, FieldKind::Integer},
        {"real in a text column", "SELECT 2.5 AS ProductName FROM Storage WHERE ProductID = 1", "2.5", false, FieldKind::Text},
        {"flag from text", "SELECT 't' AS manager FROM Storage WHERE ProductID = 1", "True", false, FieldKind::Flag},
        {"date from text", "SELECT '2024-03-01' AS StockDate FROM Storage WHERE ProductID = 1", "2024/3/1", false, FieldKind::Date},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.sql) << QString::fromUtf8(c.text) << c.null << int(c.kind);
}

void tst_DatasetReading::resultValues()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, sql);
    QFETCH(QString, text);
    QFETCH(bool, null);
    QFETCH(int, kind);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Unit, Quantity) VALUES (1, '一号库', 1, '甲', '', 2.5)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Unit, Quantity) VALUES (1, '一号库', 2, '甲', '件', 3.5)"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductName) VALUES ('乙')"));
    db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, StockDate) VALUES (1, ?)"),
            {{QString(), backend == QLatin1String("sqlite") ? QVariant(QStringLiteral("2024-03-01")) : QVariant(QDate(2024, 3, 1))}});
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    q->SQL_Add(sql);
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 1);
    const Field f = q->FieldByIndex(0);
    QCOMPARE(int(f.kind()), kind);
    QCOMPARE(f.AsString(), text);
    QCOMPARE(f.IsNull(), null);
}

void tst_DatasetReading::boundValues_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("names");
    // Rows: 甲 (quantity 2.5, in 一号库), 乙 (3.5, Spec NULL), 丙 (4.5), all of 2024-03-01.
    QTest::newRow("text pattern") << "SELECT ProductName FROM Storage WHERE ProductName LIKE :NO ORDER BY ProductID"
                                  << QVariantList{QStringLiteral("%乙%")} << "乙";
    QTest::newRow("integer") << "SELECT ProductName FROM Storage WHERE ProductID > :ID ORDER BY ProductID" << QVariantList{qlonglong(1)}
                             << "乙,丙";
    QTest::newRow("a name used twice") << "SELECT ProductName FROM Storage WHERE ProductID = :ID OR ProductID = :ID + 2 ORDER BY ProductID"
                                       << QVariantList{1} << "甲,丙";
    QTest::newRow("NULL matches nothing") << "SELECT ProductName FROM Storage WHERE Spec = :NO OR ProductID = 3" << QVariantList{QVariant()}
                                          << "丙";
    QTest::newRow("empty text is no NULL") << "SELECT ProductName FROM Storage WHERE Unit = :NO" << QVariantList{QString(QLatin1String(""))}
                                           << "甲";
    QTest::newRow("a name in quotes is no name")
        << "SELECT ProductName FROM Storage WHERE ProductName <> ':NO' AND ProductID = :ID" << QVariantList{2} << "乙";
    QTest::newRow("date") << "SELECT ProductName FROM Stock WHERE StockDate >= :DFROM AND StockDate < :DTO ORDER BY StockID"
                          << QVariantList{QDate(2024, 3, 1), QDate(2024, 3, 3)} << "甲,乙";
}

// Statements with values give the same rows on every path, the values bound
// as the operator typed them.
void tst_DatasetReading::boundValues()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, names);
    fx::TestDatabase db(backend);
    const bool sqlite = backend == QLatin1String("sqlite");
    const char *products[] = {"甲", "乙", "丙"};
    for (int i = 1; i <= 3; ++i) {
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) VALUES (1, '一号库', ?, ?, ?, ?, ?)"),
                {{QString(), i}, {QString(), QString::fromUtf8(products[i - 1])}, {QString(), i == 2 ? QVariant() : QVariant(QStringLiteral("规格"))},
                 {QString(), i == 1 ? QStringLiteral("") : QStringLiteral("件")}, {QString(), 1.5 + i}});
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProductName, StockDate) VALUES (1, ?, ?)"),
                {{QString(), QString::fromUtf8(products[i - 1])},
                 {QString(), sqlite ? QVariant(QStringLiteral("2024-03-0%1").arg(i)) : QVariant(QDate(2024, 3, i))}});
    }
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    q->SQL_Add(sql);
    const QStringList params = q->ParamNames();
    QCOMPARE(params.size(), values.size());
    for (int i = 0; i < params.size(); ++i)
        q->SetParam(params[i], values[i]);
    VERIFY_DATA(q->Open());
    QCOMPARE(walk(q, QStringLiteral("ProductName")).join(QLatin1Char(',')), names);
    // The connection goes on as before.
    QCOMPARE(d->ADOConnection1.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toInt(), 3);
}

// A failure in reading is told as the same statement sent through exec()
// tells it: the same first line (preparing, or running) and the same kind.
void tst_DatasetReading::failuresAsTheDriverWordsThem()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRows(db, 3);
    Tdm *d = db.createDm();
    struct Case {
        const char *sql;
        QVariant value;
    };
    const Case cases[] = {
        {"SELECT NoSuchColumn FROM Storage", {}},
        {"SELECT NoSuchColumn FROM Storage WHERE ProductID = :ID", 1},
        {"SELECT ProductID FROM Storage WHERE ProductID = :ID AND DepotID = 1 / (ProductID - 2)", 2},
        {"SELECT ProductID FROM Storage WHERE Quantity = 1 / (ProductID - 2)", {}},
    };
    for (const Case &c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        const Params params = c.value.isValid() ? Params{{QStringLiteral(":ID"), c.value}} : Params{};
        DataError::Reason execReason = DataError::Reason::Other;
        QString execError;
        try {
            QSqlQuery q = d->ADOConnection1.exec(sql, params);
            while (q.next()) {
            }
        } catch (const DataError &e) {
            execError = e.text();
            execReason = e.reason();
        }
        QueryDataset *q = d->ADOQ_cx;
        q->Close();
        q->SQL_Clear();
        q->SQL_Add(sql);
        if (c.value.isValid())
            q->SetParam(QStringLiteral("ID"), c.value);
        QString error;
        DataError::Reason reason = DataError::Reason::Other;
        try {
            q->Open();
        } catch (const DataError &e) {
            error = e.text();
            reason = e.reason();
        }
        if (execError.isEmpty()) // SQLite finds no division by zero
            continue;
        QVERIFY2(!error.isEmpty(), c.sql);
        QCOMPARE(error.section(QLatin1Char('\n'), 0, 0), q->name() + QStringLiteral(": ") + execError.section(QLatin1Char('\n'), 0, 0));
        QCOMPARE(int(reason), int(execReason));
        QVERIFY(!q->Active());
        QCOMPARE(d->ADOConnection1.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toInt(), 3);
    }
}

// A statement that fails after its first rows (here on the fourth) is a
// failed read, not a shorter result, on the driver's path too (a column of
// a type that only the driver converts sends the read there).
void tst_DatasetReading::failureAfterTheFirstRows()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("postgresql"))
        QSKIP("SQLite finds no division by zero");
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    q->SQL_Add(QStringLiteral("SELECT CAST('10:00' AS time) AS T, 1 / (g - 4) AS D FROM generate_series(1, 6) AS g"));
    QString error;
    try {
        q->Open();
    } catch (const DataError &e) {
        error = e.text();
    }
    QVERIFY2(error.contains(QStringLiteral("division by zero")), qPrintable(error));
    QVERIFY(!q->Active());
    QCOMPARE(d->ADOConnection1.scalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

// The first rows at once, the rest in slices by key at the event loop's
// turns; whatever needs every row
// reads the rest first, and nothing is read twice.
void tst_DatasetReading::progressiveOpen()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRows(db, 25);
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_storage;

    VERIFY_DATA(ds->OpenProgressively(10));
    QVERIFY(ds->Fetching());
    QCOMPARE(ds->RecordCount(), 10);
    QCOMPARE(ds->ExpectedRecordCount(), 25);
    QCOMPARE(ds->RecNo(), 0);
    QCOMPARE(ds->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("商品1"));
    QCOMPARE(walk(ds, QStringLiteral("ProductName")), names(1, 25)); // Next reads on past the rows held
    QVERIFY(!ds->Fetching());

    ds->Close();
    VERIFY_DATA(ds->OpenProgressively(10));
    QVERIFY(ds->Locate(QStringLiteral("ProductName"), QStringLiteral("商品25")));
    QCOMPARE(ds->RecNo(), 24);

    // A new row goes after every row read, and the read does not bring it twice.
    ds->Close();
    VERIFY_DATA(ds->OpenProgressively(10));
    VERIFY_DATA(ds->Append());
    ds->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("商品26"));
    ds->FieldByName(QStringLiteral("ProductID")).SetAsString(QStringLiteral("26"));
    ds->FieldByName(QStringLiteral("DepotID")).SetAsString(QStringLiteral("1"));
    VERIFY_DATA(ds->Post());
    QCOMPARE(ds->RecordCount(), 26);
    QCOMPARE(ds->RecNo(), 25);
    QCOMPARE(walk(ds, QStringLiteral("ProductName")), names(1, 26));

    // Left alone, the rest arrives by the event loop, announced as inserted rows.
    ds->Close();
    QSignalSpy inserted(ds, &Dataset::rowsInserted);
    QSignalSpy progress(ds, &Dataset::fetchProgress);
    VERIFY_DATA(ds->OpenProgressively(10));
    QTRY_VERIFY(!ds->Fetching());
    QCOMPARE(ds->RecordCount(), 26);
    QCOMPARE(ds->RecNo(), 0);
    QVERIFY(progress.count() >= 2);
    QCOMPARE(inserted.first().at(0).toInt(), 10);
    QCOMPARE(inserted.last().at(1).toInt(), 25);

    // Closed halfway: nothing more is read, and the connection goes on.
    ds->Close();
    VERIFY_DATA(ds->OpenProgressively(5));
    ds->Close();
    QCOMPARE(ds->RecordCount(), 0);
    VERIFY_DATA(d->ADOConnection1.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID > 20")));
    VERIFY_DATA(ds->Open());
    QCOMPARE(ds->RecordCount(), 20);
}

// Wide rows make small slices: a slice is sized on the bytes the last one
// read, not on a number of rows or a clock, so that a table of long texts does
// not freeze the window between two events.
void tst_DatasetReading::slicesBoundedByTheBytesRead()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    const int n = 3000;
    auto cjk = [](int length, int i) { return QString(length, QChar(char16_t(0x4E00 + i % 500))); };
    db.raw().begin();
    for (int i = 1; i <= n; ++i)
        db.exec(QStringLiteral("INSERT INTO Customer (CompanyName, City, Region, LinkMan, Tel, Address, Zipcode, Fax, Homepage) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {{QString(), cjk(45, i) + QString::number(i).rightJustified(5, QLatin1Char('0'))},
                 {QString(), cjk(20, i)},
                 {QString(), cjk(20, i)},
                 {QString(), cjk(20, i)},
                 {QString(), QString(20, QLatin1Char('1'))},
                 {QString(), cjk(100, i)},
                 {QString(), QString(10, QLatin1Char('2'))},
                 {QString(), QString(20, QLatin1Char('3'))},
                 {QString(), QString(100, QLatin1Char('h'))}});
    db.raw().commit();
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_customer;
    QSignalSpy inserted(ds, &Dataset::rowsInserted);
    VERIFY_DATA(ds->OpenProgressively(10));
    QTRY_VERIFY_WITH_TIMEOUT(!ds->Fetching(), 20000);
    QCOMPARE(ds->RecordCount(), n);
    int next = 10;
    for (const QList<QVariant> &slice : inserted) {
        const int from = slice.at(0).toInt(), to = slice.at(1).toInt();
        QCOMPARE(from, next);
        // Some 0.9 KB a row: a few hundred rows make a slice's budget.
        QVERIFY2(to - from + 1 <= 600, qPrintable(QStringLiteral("%1 rows of 0.9 KB in one slice").arg(to - from + 1)));
        next = to + 1;
    }
    QCOMPARE(next, n);
    ds->Last();
    QVERIFY(ds->FieldByName(QStringLiteral("CompanyName")).AsString().endsWith(QString::number(n)));
}

// A query with a filter, opened progressively over its table's key: slices
// by ranges of keys (gaps in them included), the bound values in each, the
// rows in key order, and rows added meanwhile past the last key read.
void tst_DatasetReading::querySlices()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRows(db, 3000);
    db.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID BETWEEN 1001 AND 2500"));
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    q->SQL_Add(QStringLiteral("Select * from Storage where (1=1) "));
    q->SQL_Add(QStringLiteral(" And (ProductName like :NO)"));
    q->SetParam(QStringLiteral("NO"), QStringLiteral("%商品2%"));
    q->SetKeyTable(QStringLiteral("Storage"));
    QStringList expected;
    for (int i = 1; i <= 3000; ++i)
        if ((i <= 1000 || i > 2500) && QString::number(i).startsWith(QLatin1Char('2')))
            expected << QStringLiteral("商品%1").arg(i);

    VERIFY_DATA(q->OpenProgressively(100));
    QVERIFY(q->Fetching());
    QCOMPARE(q->RecordCount(), 11); // the matches among keys 1..100: 2, 20..29
    QCOMPARE(q->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("商品2"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '一号库', 3001, '商品2新', 1)"));
    expected << QStringLiteral("商品2新");
    QTRY_VERIFY_WITH_TIMEOUT(!q->Fetching(), 20000);
    QCOMPARE(walk(q, QStringLiteral("ProductName")), expected);

    // Whatever needs every row reads the rest at once, each row once.
    q->Close();
    VERIFY_DATA(q->OpenProgressively(100));
    QVERIFY(q->Fetching());
    QVERIFY(q->Locate(QStringLiteral("ProductName"), QStringLiteral("商品2999")));
    QVERIFY(!q->Fetching());
    QCOMPARE(q->RecordCount(), int(expected.size()));

    // Largest key first: the first slice from the top, the same rows in the
    // opposite order.
    q->Close();
    q->SetKeyTable(QStringLiteral("Storage"), Qt::DescendingOrder);
    VERIFY_DATA(q->OpenProgressively(100));
    QVERIFY(q->Fetching());
    QCOMPARE(q->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("商品2新"));
    QTRY_VERIFY_WITH_TIMEOUT(!q->Fetching(), 20000);
    QCOMPARE(walk(q, QStringLiteral("ProductName")), QStringList(expected.rbegin(), expected.rend()));

    // A new text forgets the table: read at once.
    q->Close();
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select ProductName from Storage"));
    VERIFY_DATA(q->OpenProgressively(100));
    QVERIFY(!q->Fetching());
    QCOMPARE(q->RecordCount(), 1501);

    // A query that fails leaves the dataset closed, with the server's reason.
    q->Close();
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from Storage where NoSuchColumn = 1"));
    q->SetKeyTable(QStringLiteral("Storage"));
    const QString error = dt::errorOf([&] { q->OpenProgressively(100); });
    QVERIFY2(error.contains(QLatin1String("nosuchcolumn"), Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!q->Active());
    QCOMPARE(q->FieldCount(), 0);
}

// Between slices no statement stays open: on SQLite an open one holds a read
// snapshot, and once another connection has committed, this connection could
// no longer take the write lock ("database is locked").
void tst_DatasetReading::writeWhileReading()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRows(db, 25);
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_storage;
    VERIFY_DATA(ds->OpenProgressively(10));
    QVERIFY(ds->Fetching());

    db.exec(QStringLiteral("UPDATE Storage SET Quantity = 100 WHERE ProductID = 20")); // another connection commits
    const QString error = dt::errorOf([&] {
        Transaction t(d->ADOConnection1);
        d->ADOConnection1.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID = 25"));
        t.commit();
    });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(ds->Fetching());

    // The slices still to come see both changes.
    QTRY_VERIFY(!ds->Fetching());
    QCOMPARE(walk(ds, QStringLiteral("ProductName")), names(1, 24));
    QVERIFY(ds->Locate(QStringLiteral("ProductID"), QStringLiteral("20")));
    QCOMPARE(ds->FieldByName(QStringLiteral("Quantity")).AsFloat(), 100.0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toInt(), 24);
}

void tst_DatasetReading::gridShowsReadingProgress()
{
    FX_ONCE();
    fx::TestDatabase db;
    addRows(db, 30);
    Tdm *d = db.createDm();
    ui::DataSource source(d->ADO_storage, nullptr);
    ui::DBGrid grid;
    grid.resize(400, 300);
    grid.setDataSource(&source);
    grid.show();
    VERIFY_DATA(d->ADO_storage->OpenProgressively(10));
    auto *bar = grid.findChild<QProgressBar *>(QStringLiteral("LoadProgress"));
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->value(), 10);
    QCOMPARE(bar->maximum(), 30);
    QTRY_VERIFY(!d->ADO_storage->Fetching());
    QVERIFY(!bar->isVisible());
    QCOMPARE(grid.model()->rowCount(), 30);
    d->ADO_storage->Close();
}

void tst_DatasetReading::textsReadBack_data()
{
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("progressively");
    for (const bool unique : {false, true})
        for (const bool progressively : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(unique ? QStringLiteral("unique texts") : QStringLiteral("repeated texts"),
                                                                 progressively ? QStringLiteral("progressive") : QStringLiteral("at once"))))
                << unique << progressively;
}

// Texts come back as stored whether a column's texts repeat (held once) or
// are nearly all different (held as they come), read at once or in slices;
// a text typed afterwards is kept either way.
void tst_DatasetReading::textsReadBack()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, unique);
    QFETCH(bool, progressively);
    fx::TestDatabase db(backend);
    const int n = 6000; // past the rows on which a column's texts are judged
    auto nameOf = [&](int i) { return unique ? QStringLiteral("商品%1").arg(i) : QStringLiteral("商品%1").arg(i % 7); };
    db.raw().begin();
    for (int i = 1; i <= n; ++i)
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '一号库', ?, ?, 1)"),
                {{QString(), i}, {QString(), nameOf(i)}});
    db.raw().commit();
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_storage;
    VERIFY_DATA(progressively ? ds->OpenProgressively(100) : ds->Open());
    QTRY_VERIFY_WITH_TIMEOUT(!ds->Fetching(), 20000);
    QCOMPARE(ds->RecordCount(), n);
    QStringList expected;
    for (int i = 1; i <= n; ++i)
        expected << nameOf(i);
    QCOMPARE(walk(ds, QStringLiteral("ProductName")), expected);

    QVERIFY(ds->Locate(QStringLiteral("ProductID"), QStringLiteral("5000")));
    VERIFY_DATA(ds->Edit());
    ds->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("商品3"));
    VERIFY_DATA(ds->Post());
    QCOMPARE(ds->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("商品3"));
    QCOMPARE(ds->displayText(4999, ds->FieldIndex(QStringLiteral("ProductName"))), QStringLiteral("商品3"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Storage WHERE ProductID = 5000")).toString(), QStringLiteral("商品3"));
    QVERIFY(ds->Locate(QStringLiteral("ProductName"), nameOf(n)));
    QCOMPARE(ds->RecNo(), unique ? n - 1 : n % 7 - 1);
}

void tst_DatasetReading::numbersReadBack_data()
{
    QTest::addColumn<bool>("progressively");
    QTest::newRow("at once") << false;
    QTest::newRow("progressive") << true;
}

// Quantities come back as the doubles the database holds, those of two
// decimals and, from a row halfway on, those of more or too large for the
// column's compact form; a quantity typed afterwards too.
void tst_DatasetReading::numbersReadBack()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, progressively);
    fx::TestDatabase db(backend);
    const int n = 3000;
    auto quantityOf = [](int i) {
        if (i == 1700)
            return 0.125;
        if (i == 2100)
            return 987654321.5;
        return double(i * 101 - 50000) / 100.0;
    };
    db.raw().begin();
    for (int i = 1; i <= n; ++i)
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '一号库', ?, 'p', ?)"),
                {{QString(), i}, {QString(), quantityOf(i)}});
    db.raw().commit();
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_storage;
    VERIFY_DATA(progressively ? ds->OpenProgressively(100) : ds->Open());
    QTRY_VERIFY_WITH_TIMEOUT(!ds->Fetching(), 20000);
    QCOMPARE(ds->RecordCount(), n);
    const int q = ds->FieldIndex(QStringLiteral("Quantity"));
    for (int i = 1; i <= n; ++i)
        if (ds->value(i - 1, q).toDouble() != quantityOf(i))
            QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i).arg(ds->value(i - 1, q).toDouble(), 0, 'g', 17)));

    QVERIFY(ds->Locate(QStringLiteral("ProductID"), QStringLiteral("10")));
    VERIFY_DATA(ds->Edit());
    ds->FieldByName(QStringLiteral("Quantity")).SetAsFloat(1.0 / 3);
    VERIFY_DATA(ds->Post());
    QCOMPARE(ds->value(9, q).toDouble(), 1.0 / 3);
    QCOMPARE(ds->value(10, q).toDouble(), quantityOf(11));
}

// A read that the server refuses inside a transaction reports the server's
// reason, not a second try's "current transaction is aborted".
void tst_DatasetReading::failedReadInTransaction()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRows(db, 3);
    Tdm *d = db.createDm();
    for (const bool progressively : {false, true}) {
        Transaction t(d->ADOConnection1);
        VERIFY_DATA(d->ADOConnection1.exec(QStringLiteral("ALTER TABLE Storage RENAME COLUMN Spec TO Spec2")));
        const QString error = dt::errorOf([&] { progressively ? d->ADO_storage->OpenProgressively(2) : d->ADO_storage->Open(); });
        QVERIFY2(error.contains(QLatin1String("spec"), Qt::CaseInsensitive) && !error.contains(QLatin1String("aborted")), qPrintable(error));
        QVERIFY(!d->ADO_storage->Active());
        QCOMPARE(d->ADO_storage->RecordCount(), 0);
    }
}

QTEST_MAIN(tst_DatasetReading)
#include "tst_datasetreading.moc"
