/*
 * Exercises the dataset layer on a real database and the in-memory ColumnStore by itself. The
 * dataset tests fetch the global "backend" value, build a TestDatabase and a Tdm from it, drive
 * the Tdm's datasets, and compare what these show with what direct SQL through db.exec and
 * db.scalar finds. That second path also plays the part of another program copy changing rows
 * behind an open dataset. The ColumnStore tests open no database: they apply each change to the
 * store and to a plain list beside it, then compare the two row by row. Tests share no rows, so
 * none depends on another having run.
 */
#include "fixture.h"
#include "datatest.h"
#include "perbackend.h"

#include "dataerror.h"
#include "datam.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>

using namespace vm;

// Qt Test runs the private slots as tests, finding them by name, and a slot ending in _data fills
// the table for the slot of the same name without that ending. A new test therefore has to be
// declared here, and its data slot must keep the matching name.
class tst_Dataset : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this hook once before the tests and repeats each of them for every row of the
    // global table it fills. The column has to exist before the rows are added, and QFETCH_GLOBAL
    // in the tests reads it as a QString named backend.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void uniqueTextsKeptWhole();
    void uniqueTextsCompareAsDecoded_data();
    void uniqueTextsCompareAsDecoded();
    void rowsAddedAfterReading_data();
    void rowsAddedAfterReading();
    void integersPastThirtyTwoBits();
    void numbersGivenBackExactly_data();
    void numbersGivenBackExactly();
    void integersGivenBackExactly_data();
    void integersGivenBackExactly();
    void appendPostReadsKeyBack();
    void refusedPostKeepsTypedValues();
    void editConflictIsRefused();
    void queryParamsAreBound();

    void openOnOpenDatasetKeepsRows();
    void closeDropsRowsAndPendingChange();
    void walkRows();
    void locateMatchesWholeValues();
    void lookupAndSort();
    void cancelDropsInsertAndRestoresEdit();
    void deleteMovesToNeighbour();
    void fieldAccess();
    void appendRecordFillsColumnsByPosition();
    void refusedEditKeepsTypedValues();
    void datesHaveNoTimeOfDay();
    void writesOnDeletedRowAreRefused();
    void rolledBackTransactionLeavesRowsAlone();
    void queryParamsFollowTheText();
};

namespace {

// Writes a stock row straight into the database, past any dataset, so a dataset already open does
// not show it until it is closed and opened again. The values stand in the order of the question
// marks. The warehouse name is derived from the number, so depot 12 gets 仓库12.
void addStorage(fx::TestDatabase &db, int depot, int product, const QString &name, double quantity)
{
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (?, ?, ?, ?, ?)"),
            {{QString(), depot}, {QString(), QStringLiteral("仓库%1").arg(depot)}, {QString(), product}, {QString(), name}, {QString(), quantity}});
}

// Sets the company name alone and leaves the other columns to the database. Like addStorage it
// goes past the datasets.
void addCustomer(fx::TestDatabase &db, const QString &name)
{
    db.exec(QStringLiteral("INSERT INTO Customer (CompanyName) VALUES (?)"), {{QString(), name}});
}

// Collects one column's text from the first row to the last in the dataset's current order. It
// moves the current row: afterwards Eof is set and the last row is current, so a caller that needs
// another row must call First or Locate again.
QStringList walk(Dataset *ds, const QString &field)
{
    QStringList out;
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldByName(field).AsString();
    return out;
}

} // namespace

// A posted insert must pick up the key the database generated. The key field is empty while the
// row is pending and filled after Post, and it is then used to look the row up by direct SQL, so a
// key that belongs to another row would fail as well.
void tst_Dataset::appendPostReadsKeyBack()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_product;
    VERIFY_DATA(ds->Open());
    QCOMPARE(ds->RecordCount(), 0);
    VERIFY_DATA(ds->Append());
    // The quotes, the percent sign and the Chinese text must reach the table unchanged, which
    // holds when the value is bound rather than pasted into the statement. The field name is in
    // lower case on purpose: names match in any case.
    ds->FieldByName(QStringLiteral("productname")).SetAsString(QStringLiteral("圆珠笔 'x' %"));
    ds->FieldByName(QStringLiteral("Min_s")).SetAsString(QStringLiteral("5"));
    QVERIFY(ds->FieldByName(QStringLiteral("ProductID")).AsString().isEmpty());
    VERIFY_DATA(ds->Post());
    QCOMPARE(ds->state(), Dataset::dsBrowse);
    QCOMPARE(ds->RecordCount(), 1);
    const QString key = ds->FieldByName(QStringLiteral("ProductID")).AsString();
    QVERIFY(!key.isEmpty());
    QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Product WHERE ProductID = ?"), {{QString(), key.toLongLong()}}).toString(),
             QStringLiteral("圆珠笔 'x' %"));
    // The text "5" typed into a number column reads back as the number 5, while Max_s, which was
    // not touched, stays NULL and does not become zero.
    QCOMPARE(ds->FieldByName(QStringLiteral("Min_s")).AsFloat(), 5.0);
    QVERIFY(ds->FieldByName(QStringLiteral("Max_s")).IsNull());
}

// A Post that the database refuses must leave the user where they were: still in insert state,
// with the typed values readable and nothing written. Here the second row repeats userID 01, so
// the table keeps its single row.
void tst_Dataset::refusedPostKeepsTypedValues()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    d->ADO_user->Open();
    d->ADO_user->AppendRecord({QStringLiteral("01"), QStringLiteral("admin")});
    d->ADO_user->Append();
    d->ADO_user->FieldByName(QStringLiteral("userID")).SetAsString(QStringLiteral("01"));
    d->ADO_user->FieldByName(QStringLiteral("username")).SetAsString(QStringLiteral("other"));
    QVERIFY_THROWS_EXCEPTION(DataError, d->ADO_user->Post());
    QCOMPARE(d->ADO_user->state(), Dataset::dsInsert);
    QCOMPARE(d->ADO_user->FieldByName(QStringLiteral("username")).AsString(), QStringLiteral("other"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 1);
    // A row without a userID is refused too. The dataset is still in insert state from the failed
    // Post at this point, and the count shows that neither attempt reached the table.
    QVERIFY_THROWS_EXCEPTION(DataError, d->ADO_user->AppendRecord({QString(), QStringLiteral("x")}));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 1);
}

// Post compares the values it is about to overwrite with those the dataset read. The dataset read
// 'A', the table now holds 'B', so writing 'C' must fail instead of silently losing 'B'.
void tst_Dataset::editConflictIsRefused()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Customer (CompanyName, Tel) VALUES ('A', '1')"));
    Tdm *d = db.createDm();
    d->ADO_customer->Open();
    // Goes past the dataset, which goes on holding 'A' and so has an outdated value to compare
    // with.
    db.exec(QStringLiteral("UPDATE Customer SET CompanyName = 'B'"));
    d->ADO_customer->Edit();
    d->ADO_customer->FieldByName(QStringLiteral("CompanyName")).SetAsString(QStringLiteral("C"));
    QVERIFY_THROWS_EXCEPTION(DataError, d->ADO_customer->Post());
    QCOMPARE(d->ADO_customer->state(), Dataset::dsEdit);
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), QStringLiteral("B"));
    // A change of another column goes through: only what this edit overwrites is compared.
    d->ADO_customer->Cancel();
    // CompanyName still differs between memory ('A') and table ('B') here, and no fresh read has
    // taken place. The Post succeeds because this edit touches Tel, whose stored '1' is what was
    // read.
    d->ADO_customer->Edit();
    d->ADO_customer->FieldByName(QStringLiteral("Tel")).SetAsString(QStringLiteral("2"));
    VERIFY_DATA(d->ADO_customer->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT Tel FROM Customer")).toString(), QStringLiteral("2"));

    // A number read back exactly matches its stored value, so its own edit is no conflict.
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Min_s) VALUES ('P', ?)"), {{QString(), 0.1 + 0.2}});
    d->ADO_product->Open();
    d->ADO_product->Edit();
    // Neither 0.1 + 0.2 nor 1.0 / 3.0 has a short decimal form: the first is 0.30000000000000004
    // as a double, though AsString shows 0.3. A comparison through rounded text would not find the
    // stored value and would report a conflict with nobody.
    d->ADO_product->FieldByName(QStringLiteral("Min_s")).SetAsFloat(1.0 / 3.0);
    VERIFY_DATA(d->ADO_product->Post());
    // Starts from the value the previous Post wrote, without reopening, so the dataset must
    // remember exactly what it sent.
    d->ADO_product->Edit();
    d->ADO_product->FieldByName(QStringLiteral("Min_s")).SetAsFloat(2);
    VERIFY_DATA(d->ADO_product->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT Min_s FROM Product")).toDouble(), 2.0);
}

// Values set with SetParam travel apart from the SQL text. The pattern %'% holds a quote that
// would end a literal if it were pasted in; bound, it matches just the row whose name is a'b.
void tst_Dataset::queryParamsAreBound()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, 'W', 2, 'a''b', 3.5)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, 'W', 3, 'zz', 4)"));
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    // The query object keeps its text, so a new statement starts with SQL_Clear, and the lines
    // added after it build up one statement.
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from Storage"));
    q->SQL_Add(QStringLiteral("where (1=1) "));
    q->SQL_Add(QStringLiteral(" And (ProductName like :NO)"));
    q->SetParam(QStringLiteral("NO"), QStringLiteral("%'%"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(q->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("a'b"));
    QCOMPARE(q->FieldByName(QStringLiteral("quantity")).AsFloat(), 3.5);
    // The text of an open query cannot be changed, so Close has to come before the next SQL_Clear
    // and SQL_Add.
    q->Close();
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("select sum(Quantity) as SumQuantity,ProductID from Storage group by ProductID"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 2);
    // The grouped query has no ORDER BY, so the row is found by its key and not by its position.
    // Product 2 has a single stock row of 3.5, which is therefore its sum.
    QVERIFY(q->Locate(QStringLiteral("ProductID"), QStringLiteral("2")));
    QCOMPARE(q->FieldByName(QStringLiteral("SumQuantity")).AsString(), QStringLiteral("3.5"));
}

// Calling Open on a dataset that is already open must not read again or move the current row.
// Close followed by Open does read again. The row counts tell the cases apart: two rows read plus
// one posted make 3, and the other copy's row makes 4 after the fresh read.
void tst_Dataset::openOnOpenDatasetKeepsRows()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addStorage(db, 1, 1, QStringLiteral("圆珠笔"), 5);
    addStorage(db, 1, 2, QStringLiteral("复印纸"), 6);
    Tdm *d = db.createDm();
    TableDataset *s = d->ADO_storage;
    VERIFY_DATA(s->Open());
    // This program's own change through the dataset...
    s->Append();
    s->FieldByName(QStringLiteral("DepotID")).SetAsString(QStringLiteral("2"));
    s->FieldByName(QStringLiteral("ProductID")).SetAsString(QStringLiteral("1"));
    s->FieldByName(QStringLiteral("Quantity")).SetAsString(QStringLiteral("7"));
    VERIFY_DATA(s->Post());
    // ...and another copy's changes, which stay unseen until a fresh read.
    addStorage(db, 3, 3, QStringLiteral("大米"), 1);
    db.exec(QStringLiteral("UPDATE Storage SET Quantity = 99 WHERE DepotID = 1 AND ProductID = 1"));
    // The values stand in the order of the field names, so this asks for product 2 in depot 1,
    // which is the second row. A current row other than the first shows that the second Open does
    // not go back to the start.
    QVERIFY(s->Locate(QStringLiteral("ProductID;DepotID"), {QStringLiteral("2"), QStringLiteral("1")}));
    const int current = s->RecNo();

    VERIFY_DATA(s->Open()); // a second window opens the dataset left open
    QCOMPARE(s->RecordCount(), 3);
    QCOMPARE(s->RecNo(), current);
    QCOMPARE(s->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("复印纸"));
    QVERIFY(s->Locate(QStringLiteral("ProductID;DepotID"), {QStringLiteral("1"), QStringLiteral("1")}));
    // The table already holds 99 for this row; the 5 shows that the rows in memory were left as
    // first read.
    QCOMPARE(s->FieldByName(QStringLiteral("Quantity")).AsFloat(), 5.0);
    QVERIFY(s->Locate(QStringLiteral("ProductID;DepotID"), {QStringLiteral("1"), QStringLiteral("2")}));
    // The dataset's own posted row, by contrast, is part of its rows without a fresh read.
    QCOMPARE(s->FieldByName(QStringLiteral("Quantity")).AsFloat(), 7.0);

    s->Close();
    VERIFY_DATA(s->Open());
    QCOMPARE(s->RecordCount(), 4);
    QVERIFY(s->Locate(QStringLiteral("ProductID;DepotID"), {QStringLiteral("1"), QStringLiteral("1")}));
    QCOMPARE(s->FieldByName(QStringLiteral("Quantity")).AsFloat(), 99.0);
}

// Close throws away the rows together with an unfinished edit or insert, and writes nothing. Code
// that wants to keep a change has to Post before it closes.
void tst_Dataset::closeDropsRowsAndPendingChange()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addCustomer(db, QStringLiteral("阳光便利店"));
    Tdm *d = db.createDm();
    TableDataset *c = d->ADO_customer;
    VERIFY_DATA(c->Open());
    c->Edit();
    c->FieldByName(QStringLiteral("CompanyName")).SetAsString(QStringLiteral("改名"));
    c->Close();
    QCOMPARE(c->state(), Dataset::dsInactive);
    QCOMPARE(c->RecordCount(), 0);
    // A closed dataset has no fields, so asking for one is an error and not an empty value.
    QVERIFY_THROWS_EXCEPTION(DataError, c->FieldByName(QStringLiteral("CompanyName")));
    VERIFY_DATA(c->Close()); // closing a closed dataset does nothing

    c->Open();
    QCOMPARE(c->FieldByName(QStringLiteral("CompanyName")).AsString(), QStringLiteral("阳光便利店"));
    c->Append();
    c->FieldByName(QStringLiteral("CompanyName")).SetAsString(QStringLiteral("未保存"));
    c->Close();
    c->Open();
    QCOMPARE(c->RecordCount(), 1);
    // The count and the name are read by direct SQL, so they show that neither the abandoned edit
    // nor the abandoned insert got to the table.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Customer")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), QStringLiteral("阳光便利店"));
}

// Covers the First, Next and Eof contract that loops such as walk rely on. On an empty table Eof
// is set from the start, First and Next change nothing, and reading a field gives empty text
// instead of an error.
void tst_Dataset::walkRows()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    TableDataset *c = d->ADO_customer;
    VERIFY_DATA(c->Open());
    QVERIFY(c->Eof());
    c->First();
    QVERIFY(c->Eof());
    c->Next();
    QVERIFY(c->Eof());
    QVERIFY(c->FieldByName(QStringLiteral("CompanyName")).AsString().isEmpty());
    c->Close();

    const QStringList names{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    for (const QString &n : names)
        addCustomer(db, n);
    c->Open();
    QVERIFY(!c->Eof());
    QCOMPARE(c->FieldByName(QStringLiteral("CompanyName")).AsString(), names.first());
    QCOMPARE(walk(c, QStringLiteral("CompanyName")), names);
    // Next on the last row sets the end and keeps the last row current.
    QCOMPARE(c->FieldByName(QStringLiteral("CompanyName")).AsString(), names.last());
    // With three rows, First and two calls of Next reach the third row while Eof is still false;
    // the call after that sets it. A loop that tests Eof before its body therefore visits the last
    // row exactly once.
    c->First();
    c->Next();
    c->Next();
    QVERIFY(!c->Eof());
    c->Next();
    QVERIFY(c->Eof());
}

// Locate compares whole values of the named fields. The rows are chosen so that digits overlap:
// depots 1, 12 and 2 and products 1 and 12, where mixing up the two fields or matching part of a
// number would land on another row.
void tst_Dataset::locateMatchesWholeValues()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addStorage(db, 1, 1, QStringLiteral("a"), 1);
    addStorage(db, 12, 1, QStringLiteral("b"), 2);
    addStorage(db, 1, 12, QStringLiteral("c"), 3);
    addStorage(db, 2, 1, QStringLiteral("d"), 4);
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓库')"));
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓')"));
    Tdm *d = db.createDm();
    TableDataset *s = d->ADO_storage;
    s->Open();
    const QString pair = QStringLiteral("ProductID;DepotID");
    // Product 1 in depot 12 is row b, and the swapped pair below, product 12 in depot 1, is row c.
    // Pairing values with the wrong field name would exchange the two answers.
    QVERIFY(s->Locate(pair, {QStringLiteral("1"), QStringLiteral("12")}));
    QCOMPARE(s->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("b"));
    QVERIFY(s->Locate(QStringLiteral("productid;depotid"), {QStringLiteral("12"), QStringLiteral("1")}));
    QCOMPARE(s->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("c"));
    // Row b, with depot 12, stands earlier and contains the digit 2, so a partial match would stop
    // there and not at d.
    QVERIFY(s->Locate(QStringLiteral("DepotID"), QStringLiteral("2")));
    QCOMPARE(s->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("d"));

    // No partial match, no match by number of another form: the current row stays.
    const QStringList misses[] = {{QStringLiteral("2"), QStringLiteral("1")}, {QStringLiteral("12"), QStringLiteral("12")},
                                  {QStringLiteral("1"), QStringLiteral("")}, {QStringLiteral("01"), QStringLiteral("1")},
                                  {QStringLiteral("1 "), QStringLiteral("1")}};
    // The pairs "01", "1" and "1 ", "1" would both find row a if the texts were turned into
    // numbers first. Row d was made current just before, so any move caused by a miss would show.
    for (const QStringList &m : misses) {
        QVERIFY2(!s->Locate(pair, m), qPrintable(m.join(QLatin1Char('/'))));
        QCOMPARE(s->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("d"));
    }
    // A miss returns false, but a call that makes no sense throws: fewer values than field names,
    // or a field the dataset does not have.
    QVERIFY_THROWS_EXCEPTION(DataError, s->Locate(pair, {QStringLiteral("1")}));
    QVERIFY_THROWS_EXCEPTION(DataError, s->Locate(QStringLiteral("NoSuchField"), QStringLiteral("1")));

    TableDataset *dep = d->ADO_depot;
    dep->Open();
    // The longer name 一号仓库 was inserted first and begins with the same characters, so the search
    // must pass over it to reach the equal one.
    QVERIFY(dep->Locate(QStringLiteral("DepotName"), QStringLiteral("一号仓")));
    QCOMPARE(dep->FieldByName(QStringLiteral("DepotName")).AsString(), QStringLiteral("一号仓"));
    QVERIFY(!dep->Locate(QStringLiteral("DepotName"), QStringLiteral("一号")));
    // The percent sign is taken as an ordinary character here, not as the wildcard it is in the
    // LIKE of a query.
    QVERIFY(!dep->Locate(QStringLiteral("DepotName"), QStringLiteral("一号仓%")));
}

// Lookup reads a column from a matching row without moving the current one, and SetSort reorders
// the rows already in memory. The users are inserted as 02, 03, 01 so that the order read and the
// sorted order differ.
void tst_Dataset::lookupAndSort()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // Read in this order; the login list wants them by number.
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('02', '李四', 'b')"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('03', '王五', NULL)"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('01', '张三', 'a')"));
    Tdm *d = db.createDm();
    TableDataset *u = d->ADO_user;
    u->Open();
    QCOMPARE(walk(u, QStringLiteral("userID")), (QStringList{QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("01")}));

    u->First();
    QCOMPARE(u->Lookup(QStringLiteral("username"), QStringLiteral("张三"), QStringLiteral("pass")).toString(), QStringLiteral("a"));
    const QVariant none = u->Lookup(QStringLiteral("username"), QStringLiteral("nobody"), QStringLiteral("pass"));
    // No matching row gives an invalid QVariant, which a caller can tell from a text that was
    // found. The search for 张 below misses too, because it is just the beginning of 张三.
    QVERIFY(!none.isValid());
    QVERIFY(!u->Lookup(QStringLiteral("username"), QStringLiteral("张"), QStringLiteral("username")).isValid());
    // This user's pass is NULL in the table and comes back as null. Both field names are spelled
    // in another case than the columns.
    QVERIFY(u->Lookup(QStringLiteral("USERNAME"), QStringLiteral("王五"), QStringLiteral("Pass")).isNull());
    QCOMPARE(u->FieldByName(QStringLiteral("userID")).AsString(), QStringLiteral("02")); // the row did not move

    VERIFY_DATA(u->SetSort(QStringLiteral("userID")));
    QCOMPARE(walk(u, QStringLiteral("userID")), (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")}));
    // Whole rows move with the sort: the names follow their numbers. Sorting userID alone would
    // leave the names in the order 李四, 王五, 张三.
    QCOMPARE(walk(u, QStringLiteral("username")), (QStringList{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")}));
    QCOMPARE(u->RecordCount(), 3);
    QVERIFY(u->Locate(QStringLiteral("username"), QStringLiteral("王五")));
    QCOMPARE(u->FieldByName(QStringLiteral("userID")).AsString(), QStringLiteral("03"));
}

// Cancel undoes a pending insert or edit in memory alone. After an insert the row that was current
// before Append is current again, and after an edit the values read earlier are back.
void tst_Dataset::cancelDropsInsertAndRestoresEdit()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Min_s) VALUES ('P1', 1)"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Min_s) VALUES ('P2', 2)"));
    Tdm *d = db.createDm();
    TableDataset *p = d->ADO_product;
    p->Open();
    // Moves to P2, so that returning to the earlier row can be told from jumping to the first one.
    p->Next();
    p->Append();
    QCOMPARE(p->state(), Dataset::dsInsert);
    p->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("新商品"));
    p->Cancel();
    QCOMPARE(p->state(), Dataset::dsBrowse);
    QCOMPARE(p->RecordCount(), 2);
    QCOMPARE(p->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("P2"));
    QVERIFY(!p->Eof());
    QCOMPARE(walk(p, QStringLiteral("ProductName")), (QStringList{QStringLiteral("P1"), QStringLiteral("P2")}));

    p->First();
    p->Edit();
    p->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("改过"));
    // An empty text clears the number field, and Cancel must bring back its 1 along with the name.
    p->FieldByName(QStringLiteral("Min_s")).SetAsString(QString());
    p->Cancel();
    QCOMPARE(p->state(), Dataset::dsBrowse);
    QCOMPARE(p->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("P1"));
    QCOMPARE(p->FieldByName(QStringLiteral("Min_s")).AsFloat(), 1.0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Product")).toInt(), 2);
    // Searches by the old Min_s as well as reading the name, so a write of either edited column
    // would show.
    QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Product WHERE Min_s = 1")).toString(), QStringLiteral("P1"));

    // After a posted insert the new row is current and walking goes on from it.
    p->Append();
    p->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("P3"));
    p->Post();
    QCOMPARE(p->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("P3"));
    QVERIFY(!p->Eof());
}

// Delete removes the row from the table and from memory and then has to choose a new current row:
// the following one, or the previous one when the last row went. When no row remains, Eof is set.
void tst_Dataset::deleteMovesToNeighbour()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    for (const char *n : {"A", "B", "C"})
        addCustomer(db, QString::fromLatin1(n));
    Tdm *d = db.createDm();
    TableDataset *c = d->ADO_customer;
    c->Open();
    c->Next();
    VERIFY_DATA(c->Delete()); // B: the next row becomes current
    QCOMPARE(c->FieldByName(QStringLiteral("CompanyName")).AsString(), QStringLiteral("C"));
    QCOMPARE(c->RecordCount(), 2);
    VERIFY_DATA(c->Delete()); // C was the last: the previous one becomes current
    QCOMPARE(c->FieldByName(QStringLiteral("CompanyName")).AsString(), QStringLiteral("A"));
    QVERIFY(!c->Eof());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Customer")).toInt(), 1);
    VERIFY_DATA(c->Delete());
    QCOMPARE(c->RecordCount(), 0);
    QVERIFY(c->Eof());
    // The message begins with the dataset's name, and the exact text is compared, so changing the
    // wording means changing this line as well.
    QCOMPARE(dt::errorOf([&] { c->Delete(); }), QStringLiteral("ADO_customer: Cannot perform this operation on an empty dataset"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Customer")).toInt(), 0);

    // Delete while inserting drops only the new row.
    addCustomer(db, QStringLiteral("D"));
    // D was inserted past the dataset, so a fresh read is needed before the count below can
    // include it.
    c->Close();
    c->Open();
    c->Append();
    c->FieldByName(QStringLiteral("CompanyName")).SetAsString(QStringLiteral("E"));
    // In insert state Delete acts on the pending row E. D must survive both in memory and in the
    // table, although it was the current row before Append.
    VERIFY_DATA(c->Delete());
    QCOMPARE(c->RecordCount(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Customer")).toInt(), 1);
}

// Pins down what a field accepts and returns: names in any case, how NULL reads, when writing is
// allowed, and which texts and numbers are refused. A refused write must leave both the old value
// and the edit state as they were.
void tst_Dataset::fieldAccess()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Min_s, Max_s) VALUES ('P', 7.5, NULL)"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('01', 'admin')"));
    Tdm *d = db.createDm();
    TableDataset *p = d->ADO_product;
    p->Open();
    QCOMPARE(p->FieldByName(QStringLiteral("MIN_S")).AsString(), QStringLiteral("7.5"));
    QCOMPARE(p->FieldByName(QStringLiteral("min_s")).AsFloat(), 7.5);
    // The field reports the column's own spelling, not the one used to ask for it.
    QCOMPARE(p->FieldByName(QStringLiteral("productname")).FieldName(), QStringLiteral("ProductName"));
    VERIFY_ERROR_CONTAINS(p->FieldByName(QStringLiteral("Price")), QStringLiteral("Price"));

    // NULL reads as the empty text, zero and false.
    QCOMPARE(p->FieldByName(QStringLiteral("Max_s")).AsString(), QString());
    QCOMPARE(p->FieldByName(QStringLiteral("Max_s")).AsFloat(), 0.0);
    QCOMPARE(p->FieldByName(QStringLiteral("Spec")).AsString(), QString());
    // A NULL read as a date gives an invalid QDateTime, so callers can test isValid and need not
    // compare with some special day.
    QVERIFY(!p->FieldByName(QStringLiteral("Spec")).AsDateTime().isValid());
    d->ADO_user->Open();
    QCOMPARE(d->ADO_user->FieldByName(QStringLiteral("manager")).AsBoolean(), false);
    QCOMPARE(d->ADO_user->FieldByName(QStringLiteral("pass")).AsString(), QString());

    // Writing only in edit or insert state; the key never.
    VERIFY_ERROR_CONTAINS(p->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("X")), QStringLiteral("ADO_product"));
    // The dataset is in browse state, so each kind of setter must refuse. The first check also
    // wants the dataset's name in the message.
    QVERIFY_THROWS_EXCEPTION(DataError, p->FieldByName(QStringLiteral("Min_s")).SetAsFloat(1));
    QVERIFY_THROWS_EXCEPTION(DataError, p->FieldByName(QStringLiteral("Min_s")).SetAsDateTime(QDateTime::currentDateTime()));
    QCOMPARE(p->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("P"));
    p->Edit();
    // Edit state does not help here: the key comes from the database and identifies the row when
    // it is written back.
    QVERIFY_THROWS_EXCEPTION(DataError, p->FieldByName(QStringLiteral("ProductID")).SetAsString(QStringLiteral("9")));

    // A text that is no number is refused, naming the text; the field keeps its value.
    VERIFY_ERROR_CONTAINS(p->FieldByName(QStringLiteral("Max_s")).SetAsString(QStringLiteral("abc")),
                          QStringLiteral("'abc' is not a valid floating point value"));
    VERIFY_ERROR_CONTAINS(p->FieldByName(QStringLiteral("Min_s")).SetAsString(QStringLiteral("1,5")),
                          QStringLiteral("'1,5' is not a valid floating point value"));
    // NaN and infinity are refused at the field, though ColumnStore itself can hold both, as
    // numbersGivenBackExactly shows. HUGE_VAL goes through SetValue, so the check has to cover
    // that way in too.
    QVERIFY_THROWS_EXCEPTION(DataError, p->FieldByName(QStringLiteral("Min_s")).SetAsFloat(std::nan("")));
    QVERIFY_THROWS_EXCEPTION(DataError, p->FieldByName(QStringLiteral("Min_s")).SetValue(HUGE_VAL));
    QCOMPARE(p->FieldByName(QStringLiteral("Min_s")).AsFloat(), 7.5);
    QCOMPARE(p->state(), Dataset::dsEdit);
    p->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("abc"));
    // Reading can fail as well: a text column holding abc has no number to give, and the message
    // is the same as for a refused write.
    VERIFY_ERROR_CONTAINS(p->FieldByName(QStringLiteral("ProductName")).AsFloat(), QStringLiteral("'abc' is not a valid floating point value"));
    // Spaces around a number are ignored, so " 2.25 " is stored as 2.25, whereas the comma in
    // "1,5" above was an error.
    p->FieldByName(QStringLiteral("Min_s")).SetAsString(QStringLiteral(" 2.25 "));
    p->FieldByName(QStringLiteral("Max_s")).SetAsFloat(0.1 + 0.2);
    VERIFY_DATA(p->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT Min_s FROM Product")).toDouble(), 2.25);
    // The table gets the full double 0.30000000000000004, while AsString shows 0.3. The text is
    // for display, and comparing or storing has to use the number.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Max_s FROM Product")).toDouble(), 0.1 + 0.2);
    QCOMPARE(p->FieldByName(QStringLiteral("Max_s")).AsString(), QStringLiteral("0.3"));
}

// AppendRecord assigns its values to the columns from the left, so the two values given here land
// in userID and username, and the columns after them are left unset. It posts at once and leaves
// the dataset in browse state on the new row.
void tst_Dataset::appendRecordFillsColumnsByPosition()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // The flag is bound as a bool for PostgreSQL, which does not turn an integer into a boolean by
    // itself, and as 1 for other backends.
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES ('01', 'admin', 'h', ?)"),
            {{QString(), backend == QLatin1String("postgresql") ? QVariant(true) : QVariant(1)}});
    Tdm *d = db.createDm();
    TableDataset *u = d->ADO_user;
    u->Open();
    VERIFY_DATA(u->AppendRecord({QStringLiteral("02"), QStringLiteral("王五")}));
    QCOMPARE(u->state(), Dataset::dsBrowse);
    QCOMPARE(u->RecordCount(), 2);
    QCOMPARE(u->FieldByName(QStringLiteral("username")).AsString(), QStringLiteral("王五"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT username FROM cuser WHERE userID = '02'")).toString(), QStringLiteral("王五"));
    QVERIFY(db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE userID = '02'")).isNull());
    QVERIFY(!u->FieldByName(QStringLiteral("manager")).AsBoolean());
    QCOMPARE(u->FieldByName(QStringLiteral("pass")).AsString(), QString());

    // A refused row adds nothing, neither in the database nor in memory.
    u->First();
    QVERIFY_THROWS_EXCEPTION(DataError, u->AppendRecord({QStringLiteral("02"), QStringLiteral("另一个")}));
    // The three refusals have different causes: a userID already taken, a username already taken,
    // and no username.
    QVERIFY_THROWS_EXCEPTION(DataError, u->AppendRecord({QStringLiteral("03"), QStringLiteral("admin")}));
    QVERIFY_THROWS_EXCEPTION(DataError, u->AppendRecord({QStringLiteral("03"), QString()}));
    // This differs from a refused Post, which stays in insert state with the typed values: a
    // refused AppendRecord drops its row and returns to browse state on the row that was current
    // before.
    QCOMPARE(u->state(), Dataset::dsBrowse);
    QCOMPARE(u->RecordCount(), 2);
    QCOMPARE(u->FieldByName(QStringLiteral("userID")).AsString(), QStringLiteral("01")); // still the row it was on
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 2);
    QCOMPARE(walk(u, QStringLiteral("userID")), (QStringList{QStringLiteral("01"), QStringLiteral("02")}));
}

// Same promise as for a refused insert, but for an edit: the clash with the name admin keeps the
// dataset in edit state with both typed values, while the table still holds clerk.
void tst_Dataset::refusedEditKeepsTypedValues()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('01', 'admin')"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('02', 'clerk')"));
    Tdm *d = db.createDm();
    TableDataset *u = d->ADO_user;
    u->Open();
    QVERIFY(u->Locate(QStringLiteral("userID"), QStringLiteral("02")));
    u->Edit();
    u->FieldByName(QStringLiteral("username")).SetAsString(QStringLiteral("admin"));
    u->FieldByName(QStringLiteral("pass")).SetAsString(QStringLiteral("abc"));
    QVERIFY_THROWS_EXCEPTION(DataError, u->Post());
    QCOMPARE(u->state(), Dataset::dsEdit);
    QCOMPARE(u->FieldByName(QStringLiteral("username")).AsString(), QStringLiteral("admin"));
    QCOMPARE(u->FieldByName(QStringLiteral("pass")).AsString(), QStringLiteral("abc"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT username FROM cuser WHERE userID = '02'")).toString(), QStringLiteral("clerk"));
    // The operator corrects the row and saves again.
    u->FieldByName(QStringLiteral("username")).SetAsString(QStringLiteral("clerk2"));
    // The pass typed before the refusal was not typed again, so finding it in the table shows that
    // the failed Post kept the whole set of pending changes.
    VERIFY_DATA(u->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT username FROM cuser WHERE userID = '02'")).toString(), QStringLiteral("clerk2"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE userID = '02'")).toString(), QStringLiteral("abc"));
}

// Date columns hold whole days. A time given with the date is cut off when the field is set, not
// first by the database, so the same value is read before and after Post.
void tst_Dataset::datesHaveNoTimeOfDay()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    TableDataset *s = d->ADO_stock;
    s->Open();
    s->Append();
    s->FieldByName(QStringLiteral("StockDate")).SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
    QCOMPARE(s->FieldByName(QStringLiteral("StockDate")).AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    VERIFY_DATA(s->Post());
    s->Append();
    // Text dates may have one-digit months and days: 2025/1/5 is stored as 5 January 2025.
    s->FieldByName(QStringLiteral("StockDate")).SetAsString(QStringLiteral("2025/1/5"));
    VERIFY_DATA(s->Post());
    // The key gives the order, so scalar sees the first posted row, whose late hour of 23:59:59
    // must not have pushed it to 1 March.
    QCOMPARE(db.scalar(QStringLiteral("SELECT StockDate FROM Stock ORDER BY StockID")).toString(), QStringLiteral("2024-02-29"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock WHERE StockDate = ?"), {{QString(), QDate(2025, 1, 5)}}).toInt(), 1);

    s->Close();
    s->Open();
    QCOMPARE(s->FieldByName(QStringLiteral("StockDate")).AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    // The display text uses slashes and no leading zeros, unlike the 2024-02-29 that direct SQL
    // gives above.
    QCOMPARE(s->FieldByName(QStringLiteral("StockDate")).AsString(), QStringLiteral("2024/2/29"));
    s->Next();
    QCOMPARE(s->FieldByName(QStringLiteral("StockDate")).AsDateTime().date(), QDate(2025, 1, 5));
    // An edit of another column finds the row by its date unchanged.
    s->Edit();
    // One second past midnight is cut off as well; otherwise the equality search for 6 January
    // below would find no row.
    s->FieldByName(QStringLiteral("StockDate")).SetAsDateTime(QDateTime(QDate(2025, 1, 6), QTime(0, 0, 1)));
    VERIFY_DATA(s->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock WHERE StockDate = ?"), {{QString(), QDate(2025, 1, 6)}}).toInt(), 1);
    // Post returned the dataset to browse state, so Edit has to come first inside the same
    // expression. Without it the write would be refused for the state and not for the impossible
    // day, 30 February, which the message must name.
    VERIFY_ERROR_CONTAINS((s->Edit(), s->FieldByName(QStringLiteral("StockDate")).SetAsString(QStringLiteral("2025/2/30"))),
                          QStringLiteral("2025/2/30"));
}

// When another copy has deleted the row, both Post and Delete must report it and not pass as a
// success that changed nothing. The message says that another user has changed or deleted the row.
void tst_Dataset::writesOnDeletedRowAreRefused()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addCustomer(db, QStringLiteral("A"));
    addCustomer(db, QStringLiteral("B"));
    Tdm *d = db.createDm();
    TableDataset *c = d->ADO_customer;
    c->Open();
    db.exec(QStringLiteral("DELETE FROM Customer WHERE CompanyName = 'A'")); // another copy
    c->Edit();
    c->FieldByName(QStringLiteral("City")).SetAsString(QStringLiteral("广州"));
    const QString err = dt::errorOf([&] { c->Post(); });
    QVERIFY2(err.contains(QStringLiteral("已被其他用户修改或删除")), qPrintable(err));
    QCOMPARE(c->state(), Dataset::dsEdit);
    QCOMPARE(c->FieldByName(QStringLiteral("City")).AsString(), QStringLiteral("广州"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Customer")).toInt(), 1);
    // Leaves the edit, so that the Delete below is tried from browse state.
    c->Cancel();
    // Deleting it again is refused too, and the row stays listed until a fresh read.
    QVERIFY_THROWS_EXCEPTION(DataError, c->Delete());
    // Memory still lists A and B while the table holds B alone: a refused Delete must not take the
    // row out of the list.
    QCOMPARE(c->RecordCount(), 2);
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), QStringLiteral("B"));
}

// Writing comes in two halves so that several datasets can share a transaction. WritePost and
// WriteDelete send the SQL, and CommitPost and CommitDelete then bring memory up to date. If the
// transaction is rolled back, the second half is not called, and the datasets stand as if nothing
// had been sent.
void tst_Dataset::rolledBackTransactionLeavesRowsAlone()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Product (ProductName) VALUES ('旧名')"));
    addStorage(db, 1, 1, QStringLiteral("旧名"), 5);
    Tdm *d = db.createDm();
    TableDataset *p = d->ADO_product;
    TableDataset *s = d->ADO_storage;
    p->Open();
    s->Open();
    // Both helpers ask the database itself, since the datasets hold their own copy and could not
    // show whether a rollback took effect.
    auto productName = [&] { return db.scalar(QStringLiteral("SELECT ProductName FROM Product")).toString(); };
    auto storageRows = [&] { return db.scalar(QStringLiteral("SELECT count(*) FROM Storage")).toInt(); };

    p->Edit();
    p->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("新名"));
    {
        Transaction tx(d->ADOConnection1);
        const Dataset::PendingWrite w = p->WritePost();
        // The returned record describes the write that was sent. It has to be kept until the
        // commit, because CommitPost takes it.
        QVERIFY(w.valid);
        s->WriteDelete();
        // leaves without commit
    }
    QCOMPARE(productName(), QStringLiteral("旧名"));
    QCOMPARE(storageRows(), 1);
    QCOMPARE(p->state(), Dataset::dsEdit);
    QCOMPARE(p->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("新名"));
    QCOMPARE(s->RecordCount(), 1);
    QCOMPARE(s->FieldByName(QStringLiteral("Quantity")).AsFloat(), 5.0);

    // An inner scope that rolls back spoils the outer commit.
    {
        Transaction outer(d->ADOConnection1);
        // The edit is still pending after the rollback, so the same change can be written again
        // without typing it anew.
        p->WritePost();
        {
            Transaction inner(d->ADOConnection1);
            s->WriteDelete();
        }
        // The inner scope ended without a commit, so the outer commit must throw: saving the
        // product change without the stock deletion would keep half of the work.
        QVERIFY_THROWS_EXCEPTION(DataError, outer.commit());
    }
    QCOMPARE(productName(), QStringLiteral("旧名"));
    QCOMPARE(storageRows(), 1);
    // The failed commit and the end of the scope must leave the connection free, or the next block
    // would start inside an old transaction.
    QVERIFY(!d->ADOConnection1.inTransaction());

    // The same writes, committed, then applied to memory.
    {
        Transaction tx(d->ADOConnection1);
        const Dataset::PendingWrite w = p->WritePost();
        s->WriteDelete();
        tx.commit();
        // Memory is changed after tx.commit has returned. If the commit threw, these two lines
        // would be skipped and both datasets would still match the table.
        p->CommitPost(w);
        s->CommitDelete();
    }
    QCOMPARE(productName(), QStringLiteral("新名"));
    QCOMPARE(storageRows(), 0);
    QCOMPARE(p->state(), Dataset::dsBrowse);
    QCOMPARE(p->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("新名"));
    QCOMPARE(s->RecordCount(), 0);

    // A new row written in a rolled-back transaction stays pending and can be posted later.
    s->Append();
    s->FieldByName(QStringLiteral("DepotID")).SetAsString(QStringLiteral("1"));
    s->FieldByName(QStringLiteral("ProductID")).SetAsString(QStringLiteral("1"));
    {
        Transaction tx(d->ADOConnection1);
        s->WritePost();
    }
    QCOMPARE(storageRows(), 0);
    QCOMPARE(s->state(), Dataset::dsInsert);
    // A pending new row is not counted among the records, neither before nor after the rolled-back
    // write.
    QCOMPARE(s->RecordCount(), 0);
    VERIFY_DATA(s->Post());
    QCOMPARE(storageRows(), 1);
    // The key read back must be that of the row now stored, not one handed out during the attempt
    // that was rolled back.
    QCOMPARE(s->FieldByName(QStringLiteral("StorageID")).AsString(),
             db.scalar(QStringLiteral("SELECT StorageID FROM Storage")).toString());
}

// The parameter list is derived from the SQL text each time it changes. Values already set stay
// with names that are still in the text, and a name that has gone cannot be set any more.
void tst_Dataset::queryParamsFollowTheText()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addStorage(db, 1, 1, QStringLiteral("圆珠笔"), 5);
    addStorage(db, 1, 2, QStringLiteral("复印纸"), 6);
    addStorage(db, 2, 1, QStringLiteral("圆珠笔"), 7);
    db.exec(QStringLiteral("INSERT INTO Stock (ProductName) VALUES ('x')"));
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    QVERIFY(q->ParamNames().isEmpty());

    // Names come from ":NAME" outside quoted text and casts.
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("select ':NOT' as a, b::text, ProductName from Storage where DepotName = :LNAME"));
    // The quoted ':NOT' and the cast b::text each contain a colon before a word, yet LNAME is the
    // one parameter. This text is examined for names and not opened.
    QCOMPARE(q->ParamNames(), QStringList{QStringLiteral("LNAME")});

    // Lines are joined by line breaks: a comment ends with its line.
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from Storage -- the rows of one warehouse"));
    q->SQL_Add(QStringLiteral("where DepotID = :DEP"));
    // If the lines were joined by a space, the where clause would become part of the comment, and
    // the query would return all three rows and have no DEP.
    QCOMPARE(q->SQLText(), QStringLiteral("Select * from Storage -- the rows of one warehouse\nwhere DepotID = :DEP"));
    QCOMPARE(q->ParamNames(), QStringList{QStringLiteral("DEP")});
    q->SetParam(QStringLiteral("DEP"), QStringLiteral("1")); // the key as text
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 2);
    // The text of an open query is locked, since the rows in memory belong to it.
    QVERIFY_THROWS_EXCEPTION(DataError, q->SQL_Add(QStringLiteral("x")));
    q->Close();

    // Adding a line keeps the values already set.
    q->SQL_Add(QStringLiteral(" and ProductName like :NO"));
    QCOMPARE(q->ParamNames(), (QStringList{QStringLiteral("DEP"), QStringLiteral("NO")}));
    QCOMPARE(q->Param(QStringLiteral("DEP")).toString(), QStringLiteral("1"));
    // LNAME belonged to a text that has since been cleared, so setting it is an error; a
    // misspelled name is caught in the same way.
    QVERIFY_THROWS_EXCEPTION(DataError, q->SetParam(QStringLiteral("LNAME"), QStringLiteral("x")));
    // The name matches in any case. The value is bound, so it is merely a pattern that no product
    // name fits: no rows come back, and the row put into Stock earlier is still there.
    q->SetParam(QStringLiteral("no"), QStringLiteral("'; DROP TABLE Stock; --"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 0);
    QVERIFY(q->Eof());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt(), 1);
    q->Close();
    q->SetParam(QStringLiteral("NO"), QStringLiteral("%笔%"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 1);
    // The quantity 5 shows that both conditions hold: 圆珠笔 is also stored in depot 2, with 7, and
    // DEP still limits the rows to depot 1.
    QCOMPARE(q->FieldByName(QStringLiteral("Quantity")).AsFloat(), 5.0);
    q->Close();

    // The same name twice takes the one value.
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from Storage where ProductName like :NO or DepotName like :NO"));
    // One SetParam has to fill both places. The pattern fits one product name and no warehouse
    // name, so a single row comes back.
    q->SetParam(QStringLiteral("NO"), QStringLiteral("复%"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 1);
    q->Close();

    // A text that fails leaves the query closed for the next user.
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from NoSuchTable"));
    QVERIFY_THROWS_EXCEPTION(DataError, q->Open());
    QVERIFY(!q->Active());
    // SQL_Clear would be refused if the failed Open had left the query half open.
    VERIFY_DATA(q->SQL_Clear());
}

namespace {

// A column of texts that are all different, as a table of one-off names is:
// past the first few thousand the store keeps their bytes back to back.
void addUnique(ColumnStore &store, const QByteArray &bytes)
{
    // Hands over the raw bytes together with a function that decodes them when the store wants a
    // QString. The lambda refers to bytes by reference, so it may be called during this call but
    // must not be kept.
    store.appendUtf8(bytes.constData(), size_t(bytes.size()), [&] { return QString::fromUtf8(bytes); });
}

// Fills a column with different texts from 客户0 upwards. It does not call finishLoad, so the caller
// can add its own rows first: after uniqueColumn(5000) they are rows 5000 and 5001.
ColumnStore uniqueColumn(int rows)
{
    ColumnStore store(FieldKind::Text);
    for (int i = 0; i < rows; ++i)
        addUnique(store, QStringLiteral("客户%1").arg(i).toUtf8());
    return store;
}

} // namespace

// A column whose texts are nearly all different keeps them back to back in
// blocks, each led by its length: texts on both sides of a block's end, empty
// ones, lengths at each width of that lead and texts longer than a block all
// come back as given, also after a row is changed (to a text UTF-8 cannot
// carry, too) or removed.
void tst_Dataset::uniqueTextsKeptWhole()
{
    // No database takes part, so the result cannot depend on the backend; the other ColumnStore
    // tests begin the same way.
    FX_ONCE();
    ColumnStore store(FieldKind::Text);
    QStringList texts;
    // Adds the same text to the store and to the list that serves as the expected result; each
    // later change has to be made to both as well.
    auto add = [&](const QString &t) {
        addUnique(store, t.toUtf8());
        texts << t;
    };
    // Rows 7, 1007, 2007 and so on are empty, 60 in all, so that texts without any bytes lie
    // between full ones.
    for (int i = 0; i < 60000; ++i) // some six blocks of text
        add(i % 1000 == 7 ? QString() : QStringLiteral("商品%1 第%1单").arg(i));
    // 127 and 16383 are the largest numbers that 7 and 14 bits hold, and 128 and 16384 need one
    // bit more. 262141 and three further bytes make 262144, which is 2 to the 18th, and 262142
    // goes one past it.
    for (int n : {127, 128, 16383, 16384, 100000, 262141, 262142, 300000})
        add(QString(n, QLatin1Char('a' + n % 26)));
    add(QString());
    // Each of these characters takes three bytes in UTF-8, so this one text is 1,800,000 bytes
    // long.
    add(QString(600000, QChar(0x4E00)));
    add(QStringLiteral("尾"));
    store.finishLoad();
    store.set(3, QStringLiteral("改过的"));
    texts[3] = QStringLiteral("改过的");
    // Half a surrogate pair has no UTF-8 form, and converting it would give a replacement
    // character, so the store has to keep this text in another way than as UTF-8 bytes.
    store.set(4, QString(QChar(0xD800)) + QStringLiteral("半个"));
    texts[4] = QString(QChar(0xD800)) + QStringLiteral("半个");
    // Removing row 5 moves all later rows up by one, so each of them is checked at a new index.
    store.erase(5);
    texts.removeAt(5);
    // Each row is compared in two ways, decoded and through a Probe, because textEquals need not
    // build the QString. The report is cut to 20 characters, as some texts are hundreds of
    // thousands long.
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (store.text(size_t(i)) != texts[i] || !store.textEquals(size_t(i), ColumnStore::Probe(texts[i])))
            QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3").arg(i).arg(store.text(size_t(i)).left(20), texts[i].left(20))));
}

// Texts kept as their bytes still compare as the QStrings they decode to:
// equal when those are equal, in their order when sorted, malformed bytes as
// their replacement characters.
void tst_Dataset::uniqueTextsCompareAsDecoded_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::newRow("prefix") << QByteArray("abc") << QByteArray("abcd");
    QTest::newRow("chinese") << QStringLiteral("商品").toUtf8() << QStringLiteral("商场").toUtf8();
    QTest::newRow("ascii-chinese") << QByteArray("z") << QStringLiteral("一").toUtf8();
    // QString compares UTF-16 units: U+1F600 begins with 0xD83D and sorts before 0xE000. In UTF-8
    // the order is reversed, with lead byte F0 after EE, so comparing plain bytes would sort this
    // pair wrongly.
    QTest::newRow("past-ffff-private-use") << QString::fromUcs4(U"\U0001F600").toUtf8() << QString::fromUcs4(U"\uE000").toUtf8();
    QTest::newRow("past-ffff-fffd") << QString::fromUcs4(U"a\U00020000").toUtf8() << QString::fromUcs4(U"a\uFFFD").toUtf8();
    // Here both orders agree: 0xD840 comes after 0x9FA5 just as F0 comes after E9. A rule that put
    // all characters past U+FFFF first would fail on this row.
    QTest::newRow("past-ffff-cjk") << QString::fromUcs4(U"\U00020000").toUtf8() << QStringLiteral("龥").toUtf8();
    QTest::newRow("equal") << QStringLiteral("同名").toUtf8() << QStringLiteral("同名").toUtf8();
    // The stray byte decodes to U+FFFD, which the other text holds as proper UTF-8. The bytes
    // differ, but the two must count as equal.
    QTest::newRow("invalid-byte") << QByteArray("a\xff") << QByteArray("a\xef\xbf\xbd");
    // C0 AF is an overlong spelling of the slash. Decoders must reject it, so it must not equal a
    // real slash.
    QTest::newRow("invalid-overlong") << QByteArray("\xc0\xaf") << QByteArray("/");
    QTest::newRow("invalid-surrogate") << QByteArray("\xed\xa0\x80x") << QByteArray("x");
    QTest::newRow("invalid-cut-short") << QByteArray("b\xe5\x95") << QByteArray("b");
    // E5 announces three bytes, but an A follows it, and then comes a stray continuation byte
    // before the proper 商. The A must survive as a character of its own.
    QTest::newRow("invalid-second-byte") << QByteArray("\xe5\x41\x95\xe5\x95\x86") << QStringLiteral("商").toUtf8();
    QTest::newRow("invalid-third-byte") << QByteArray("\xef\xbf\x41") << QByteArray("\xef\xbf\xbd");
    // Qt drops a leading byte-order mark when it decodes, so these two are equal. The literal is
    // in two parts because a, b and c are hexadecimal digits and would otherwise be read as part
    // of the last escape.
    QTest::newRow("byte-order-mark") << QByteArray("\xef\xbb\xbf" "abc") << QByteArray("abc");
}

void tst_Dataset::uniqueTextsCompareAsDecoded()
{
    FX_ONCE();
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    // 5000 different texts come first, so that the column has already gone over to keeping bytes
    // when the two texts under test arrive.
    ColumnStore store = uniqueColumn(5000);
    addUnique(store, a);
    addUnique(store, b);
    store.finishLoad();
    // Qt's own decoding and comparison give the expected results, so the store is held to QString
    // behaviour and not to a separate set of rules.
    const QString ta = QString::fromUtf8(a), tb = QString::fromUtf8(b);
    QCOMPARE(store.text(5000), ta);
    QCOMPARE(store.text(5001), tb);
    QCOMPARE(store.textEquals(5000, ColumnStore::Probe(tb)), ta == tb);
    QCOMPARE(store.textEquals(5001, ColumnStore::Probe(ta)), ta == tb);
    // Asking in both directions also covers equal texts, for which neither may be less than the
    // other.
    QCOMPARE(store.textLess(5000, 5001), ta < tb);
    QCOMPARE(store.textLess(5001, 5000), tb < ta);
    // Against a text read before the column was found to hold one-off texts.
    QCOMPARE(store.textLess(0, 5000), store.text(0) < ta);
    QCOMPARE(store.textLess(5001, 0), tb < store.text(0));
}

// Rows added by value after a column was read (a posting, a live list's new
// rows) and rows read after them (the rest of a list read in slices): each
// holds its own text, whether it is among the texts read or new, on a column
// of shared texts and on one of one-off texts, and compares and sorts as its
// QString with every other row. Malformed bytes read hold the text they
// decode to; texts that UTF-8 cannot carry as they are (half a surrogate
// pair, a leading byte-order mark) are not taken for the texts their bytes
// decode to.
void tst_Dataset::rowsAddedAfterReading_data()
{
    // Each added text is tried on a column of 100 repeating texts and on one of different texts,
    // since the store may hold the two in different ways.
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("added");
    for (const bool shared : {true, false}) {
        const char *column = shared ? "shared" : "one-off";
        // 商品7 is read in both kinds of column: at rows 7, 107, 207 and so on in the shared one,
        // and at row 7 alone in the other.
        QTest::addRow("%s, a text read", column) << shared << QStringLiteral("商品7");
        QTest::addRow("%s, a new text", column) << shared << QStringLiteral("新商品");
        QTest::addRow("%s, as malformed bytes read decode", column) << shared << QStringLiteral("坏\uFFFD");
        QTest::addRow("%s, as bytes read led by a byte-order mark decode", column) << shared << QStringLiteral("带标记");
        // Its UTF-8 bytes are the same as those read at row 12, yet that row decodes to the text
        // without the mark. A lookup by bytes alone would wrongly take the two for the same text.
        QTest::addRow("%s, led by a byte-order mark", column) << shared << QString(QChar(0xFEFF)) + QStringLiteral("带标记");
        QTest::addRow("%s, half a surrogate pair", column) << shared << QString(QChar(0xD800)) + QStringLiteral("半");
        QTest::addRow("%s, empty", column) << shared << QStringLiteral("");
    }
}

void tst_Dataset::rowsAddedAfterReading()
{
    FX_ONCE();
    QFETCH(bool, shared);
    QFETCH(QString, added);
    ColumnStore store(FieldKind::Text);
    QStringList texts;
    // Plays the part of a row coming from the database: bytes go into the store and their decoded
    // text into the expected list.
    auto read = [&](const QByteArray &bytes) {
        addUnique(store, bytes);
        texts << QString::fromUtf8(bytes);
    };
    const QByteArray malformed = QStringLiteral("坏").toUtf8() + "\xff";
    const QByteArray marked = QByteArray("\xef\xbb\xbf") + QStringLiteral("带标记").toUtf8();
    for (int i = 0; i < 6000; ++i) // past the rows on which the column is judged
        read(i == 11 ? malformed : i == 12 ? marked : QStringLiteral("商品%1").arg(shared ? i % 100 : i).toUtf8());
    store.finishLoad();
    // Adds by value after the read has ended, which makes row 6000; the set below puts the same
    // text over row 1, which was read.
    store.append(added);
    texts << added;
    store.set(1, added);
    texts[1] = added;
    // What the database gives back for it, and the other texts again.
    for (const QByteArray &bytes : {added.toUtf8(), QByteArray("商品7"), malformed, marked, QStringLiteral("新商品").toUtf8()})
        read(bytes);
    // The same text once more after further reading, so that it stands before, among and after the
    // rows read later.
    store.append(added);
    texts << added;
    QCOMPARE(store.text(1), added);
    for (qsizetype r = 0; r < texts.size(); ++r) {
        const size_t row = size_t(r);
        if (store.text(row) != texts[r] || store.get(row).toString() != texts[r] || !store.textEquals(row, ColumnStore::Probe(texts[r])))
            QFAIL(qPrintable(QStringLiteral("row %1 holds %2 instead of %3").arg(r).arg(store.text(row), texts[r])));
        // These are the three rows that received the text by value: the changed one, the one added
        // first and the one added last. Each is compared with every row in both directions,
        // against the answers QString gives.
        for (const qsizetype a : {qsizetype(1), qsizetype(6000), texts.size() - 1}) {
            const size_t other = size_t(a);
            if (store.textEquals(row, ColumnStore::Probe(texts[a])) != (texts[r] == texts[a])
                || store.textLess(row, other) != (texts[r] < texts[a]) || store.textLess(other, row) != (texts[a] < texts[r]))
                QFAIL(qPrintable(QStringLiteral("rows %1 and %2 compare wrongly").arg(r).arg(a)));
        }
    }
}

// Integer columns keep values past 32 bits, however many fitting ones came
// before, through changes, removals and sorting.
void tst_Dataset::integersPastThirtyTwoBits()
{
    // The first five values fit 32 bits, including both limits, and the value 1099511627776
    // follows after them. So the store has to widen numbers it already holds, and these must come
    // through unchanged.
    FX_ONCE();
    ColumnStore store(FieldKind::Integer);
    // The lowest 32-bit number is written as a subtraction because 2147483648 does not fit an int
    // literal.
    QList<qint64> values{1, -1, 2147483647, -2147483647 - 1, 7};
    store.reserve(100);
    for (qint64 v : values)
        store.appendInt(v);
    store.appendNull();
    store.appendInt(qint64(1) << 40);
    // The list holds 0 for the NULL row, which is also what intAt must return for it.
    values << 0 << (qint64(1) << 40);
    store.set(0, qint64(-3) << 33);
    values[0] = qint64(-3) << 33;
    // Removes the -1, which leaves six rows, one for each of the six indexes that permute is given
    // below.
    store.erase(1);
    values.removeAt(1);
    store.permute({5, 4, 3, 2, 1, 0});
    std::reverse(values.begin(), values.end());
    for (qsizetype i = 0; i < values.size(); ++i)
        QCOMPARE(store.intAt(size_t(i)), values[i]);
    // After the reversal the order is 2 to the 40th, NULL, 7, the lowest, the highest and the
    // changed value, so the NULL is at row 1.
    QVERIFY(store.isNull(1));
    QCOMPARE(store.get(0).toLongLong(), qint64(1) << 40);
}

namespace {

quint64 bitsOf(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Puts the store's rows in the reverse order, and the values and NULLs
// expected of them with them.
template <class T>
void reverseRows(ColumnStore &store, std::vector<T> &expected, std::vector<bool> &nulls)
{
    // Reversal undoes itself, so the outcome is the same whether an entry of the order names the
    // row to take or the place to put it.
    std::vector<int> order;
    for (int r = int(expected.size()) - 1; r >= 0; --r)
        order.push_back(r);
    store.permute(order);
    std::reverse(expected.begin(), expected.end());
    std::reverse(nulls.begin(), nulls.end());
}

} // namespace

// Numbers come back as the very doubles stored (bit for bit: -0 and NaN too),
// whether the column holds them as hundredths or had to turn to doubles: at a
// value read, a row changed or a row added after the read; and a column of
// hundredths takes less room than doubles would.
void tst_Dataset::numbersGivenBackExactly_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("hundredths"); // whether the column may stay in hundredths
    QTest::newRow("cents") << 19.99 << true;
    QTest::newRow("negative") << -1234.56 << true;
    QTest::newRow("whole") << 42.0 << true;
    // This is 2147483647 hundredths, the largest signed 32-bit number, and the row after it is the
    // smallest. The two "past" rows go one hundredth further and so cannot stay in that form.
    QTest::newRow("largest hundredths") << 21474836.47 << true;
    QTest::newRow("smallest hundredths") << -21474836.48 << true;
    QTest::newRow("past the largest") << 21474836.48 << false;
    QTest::newRow("past the smallest") << -21474836.49 << false;
    // It has two decimals like the prices, but 99999999999999 hundredths are far beyond 32 bits.
    QTest::newRow("near the limit") << 999999999999.99 << false;
    // 0.125 is 12.5 hundredths, so rounding it to a whole number would change the value.
    QTest::newRow("three decimals") << 0.125 << false;
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << false;
    QTest::newRow("tiny") << 5e-324 << false;
    // As a whole number of hundredths this would be plain 0 and lose its sign, so the column has
    // to turn to doubles for it.
    QTest::newRow("minus zero") << -0.0 << false;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << false;
}

void tst_Dataset::numbersGivenBackExactly()
{
    FX_ONCE();
    QFETCH(double, value);
    QFETCH(bool, hundredths);
    const int n = 3000;
    std::vector<double> plain;
    // Every value is a whole number divided by 100, for example -12.5 at i = 0 and 987.87 at i =
    // 1, so the column can hold all of them as hundredths until the value under test arrives.
    for (int i = 0; i < n; ++i)
        plain.push_back(double(i * 37 - 1250 + (i % 7) * 100000) / 100.0); // as decimal text of two places reads
    // For a NULL row just the NULL itself is checked, as the number in the expected list is a
    // filler. Other rows are compared by their bits.
    auto check = [](const ColumnStore &store, const std::vector<double> &expected, const std::vector<bool> &nulls) {
        for (size_t r = 0; r < expected.size(); ++r) {
            QCOMPARE(store.isNull(r), bool(nulls[r]));
            if (!nulls[r] && bitsOf(store.get(r).toDouble()) != bitsOf(expected[r]))
                QFAIL(qPrintable(QStringLiteral("row %1: bits %2 instead of %3").arg(r).arg(bitsOf(store.get(r).toDouble()), 0, 16).arg(bitsOf(expected[r]), 0, 16)));
        }
    };

    // The value read halfway, with rows and a NULL after it; then a row
    // changed, one removed and the rows reordered.
    {
        ColumnStore store(FieldKind::Number);
        store.reserve(size_t(n) + 8);
        std::vector<double> expected;
        std::vector<bool> nulls;
        for (int i = 0; i < n; ++i) {
            // The value lands at row 1500 and the NULL at row 1511, after the value has taken a
            // place of its own. With half the rows before it, a switch to doubles has to convert
            // 1500 values already stored.
            if (i == n / 2) {
                store.appendNumber(value);
                expected.push_back(value);
                nulls.push_back(false);
            }
            if (i == n / 2 + 10) {
                store.appendNull();
                expected.push_back(0);
                nulls.push_back(true);
            }
            store.appendNumber(plain[size_t(i)]);
            expected.push_back(plain[size_t(i)]);
            nulls.push_back(false);
        }
        check(store, expected, nulls);
        store.set(3, QVariant(-7.25));
        expected[3] = -7.25;
        // The row changed just before, number 3, moves to 2, so the change and the removal are
        // checked together after the reversal.
        store.erase(0);
        expected.erase(expected.begin());
        nulls.erase(nulls.begin());
        reverseRows(store, expected, nulls);
        check(store, expected, nulls);
    }

    // Read as hundredths throughout; the value comes with a row changed after
    // the read, then with a row added.
    for (const bool added : {false, true}) {
        ColumnStore store(FieldKind::Number);
        std::vector<double> expected = plain;
        for (double v : plain)
            store.appendNumber(v);
        store.finishLoad();
        // For 3000 rows the limit is 18000 bytes. Hundredths in 32 bits need 12000 and doubles
        // 24000, which leaves room on either side for bookkeeping.
        const size_t compact = size_t(n) * sizeof(double) * 3 / 4; // above what hundredths take, below doubles
        QVERIFY2(store.memoryBytes() < compact, "exact hundredths held as doubles");
        if (added) {
            store.append(QVariant(value));
            expected.push_back(value);
        } else {
            store.set(size_t(n - 1), QVariant(value));
            expected.back() = value;
        }
        // A further row after the value shows that the column goes on taking numbers in whichever
        // form it now has.
        store.append(QVariant(0.5));
        expected.push_back(0.5);
        check(store, expected, std::vector<bool>(expected.size(), false));
        // Checks both ways: a value that fits must not make the column grow, and one that does not
        // fit must have turned it to doubles.
        QCOMPARE(store.memoryBytes() < compact, hundredths);
    }
}

// Keys, numbers, days and flags come back as stored whether the column holds
// them in 16 bits above its first value, in 32 or in 64: a value read among
// the others, a row changed after the read, a row added; NULLs before the
// first value and among them; and a column of small numbers takes less room
// than 32 bits would.
void tst_Dataset::integersGivenBackExactly_data()
{
    QTest::addColumn<int>("kind"); // FieldKind
    QTest::addColumn<qint64>("first"); // the column's first value, after a NULL
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("narrow"); // whether the column may stay in 16 bits
    const int key = int(FieldKind::Key), date = int(FieldKind::Date), flag = int(FieldKind::Flag);
    QTest::newRow("product number") << key << qint64(1) << qint64(1999) << true;
    // The first value is 1, so 32768 lies 32767 above it, the most a signed 16-bit offset holds;
    // 32769 is one too many. Downwards the limit is 32768 below, which is -32767.
    QTest::newRow("highest above the base") << key << qint64(1) << qint64(32768) << true;
    QTest::newRow("one past it") << key << qint64(1) << qint64(32769) << false;
    QTest::newRow("lowest below the base") << key << qint64(1) << qint64(-32767) << true;
    QTest::newRow("one below it") << key << qint64(1) << qint64(-32768) << false;
    QTest::newRow("past 32 bits") << key << qint64(1) << qint64(5000000000) << false;
    QTest::newRow("lowest number") << key << qint64(1) << std::numeric_limits<qint64>::min() << false;
    // Nothing lies below the lowest 64-bit number, so the whole range of 65536 values must lie
    // above it. A range centred on the first value would not reach 65535 up.
    QTest::newRow("first value the lowest") << key << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::min() + 65535 << true;
    // The distance between these two does not fit 64 bits, and a subtraction that wraps around
    // gives 1, as if they were neighbours. The fit has to be judged without relying on such a
    // difference.
    QTest::newRow("first value the highest") << key << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::min() << false;
    QTest::newRow("days") << date << qint64(2461000) << qint64(2461400) << true;
    // Day number 0 is a valid Julian day, millions of days from the others, and must not be
    // confused with NULL.
    QTest::newRow("a day far off") << date << qint64(2461000) << qint64(0) << false;
    QTest::newRow("flags") << flag << qint64(1) << qint64(0) << true;
}

void tst_Dataset::integersGivenBackExactly()
{
    FX_ONCE();
    QFETCH(int, kind);
    QFETCH(qint64, first);
    QFETCH(qint64, value);
    QFETCH(bool, narrow);
    const auto k = FieldKind(kind);
    const int n = 3000;
    // Values near the first one, as ids and days read in order are.
    std::vector<qint64> plain;
    // The values spread over 300 numbers from the first one, downwards when it is positive and
    // otherwise upwards. That keeps the highest and the lowest 64-bit number from overflowing, and
    // keeps the values close enough for 16 bits.
    for (int i = 0; i < n; ++i)
        plain.push_back(k == FieldKind::Flag ? qint64(i % 2) : first + qint64((i * 7) % 300) * (first > 0 ? -1 : 1));
    // Turns the QVariant of get back into the stored number: a date by its Julian day, a flag as 0
    // or 1. The check compares it with intAt too, so both ways of reading must agree.
    auto given = [&](const ColumnStore &store, size_t r) -> qint64 {
        const QVariant v = store.get(r);
        return k == FieldKind::Date ? v.toDate().toJulianDay() : k == FieldKind::Flag ? qint64(v.toBool()) : v.toLongLong();
    };
    auto check = [&](const ColumnStore &store, const std::vector<qint64> &expected, const std::vector<bool> &nulls) {
        for (size_t r = 0; r < expected.size(); ++r) {
            QCOMPARE(store.isNull(r), bool(nulls[r]));
            if (!nulls[r] && (given(store, r) != expected[r] || store.intAt(r) != expected[r]))
                QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3").arg(r).arg(store.intAt(r)).arg(expected[r])));
        }
    };
    // Dates are given as QDate, which holds every day that a Julian day
    // number of this range names.
    auto variant = [&](qint64 v) { return k == FieldKind::Date ? QVariant(QDate::fromJulianDay(v)) : k == FieldKind::Flag ? QVariant(v != 0) : QVariant(v); };
    if (k == FieldKind::Flag)
        value = 1;

    // A NULL first, the value read halfway, a NULL after it; then a row
    // changed, one removed, the rows reordered and some dropped.
    {
        ColumnStore store(k);
        store.reserve(size_t(n) + 8);
        // Row 0 is NULL, so the first number the column sees is at row 1, and a NULL must not be
        // what the 16-bit range is built around.
        std::vector<qint64> expected{0};
        std::vector<bool> nulls{true};
        store.appendNull();
        for (int i = 0; i < n; ++i) {
            if (i == n / 2) {
                store.appendInt(value);
                expected.push_back(value);
                nulls.push_back(false);
            }
            if (i == n / 2 + 10) {
                store.append(QVariant());
                expected.push_back(0);
                nulls.push_back(true);
            }
            // For flags the plain list begins with 0 while first is 1, so the first row is set
            // separately; for the other kinds the two are the same.
            store.appendInt(i == 0 ? first : plain[size_t(i)]);
            expected.push_back(i == 0 ? first : plain[size_t(i)]);
            nulls.push_back(false);
        }
        check(store, expected, nulls);
        store.set(3, variant(expected[5]));
        expected[3] = expected[5];
        // An empty QVariant makes the row NULL, as it did for the row appended above.
        store.set(4, QVariant());
        nulls[4] = true;
        // Row 1 holds the column's first value, around which the others may be stored. They must
        // keep their meaning after it has gone, and rows 3 and 4, just changed, become 2 and 3.
        store.erase(1);
        expected.erase(expected.begin() + 1);
        nulls.erase(nulls.begin() + 1);
        reverseRows(store, expected, nulls);
        // One mark for each row: of the 3002 rows left, each third one from row 0 goes, 1001 in
        // all, and 2001 stay in their order.
        std::vector<bool> drop(expected.size(), false);
        for (size_t r = 0; r < drop.size(); r += 3)
            drop[r] = true;
        store.eraseRows(drop);
        std::vector<qint64> keptValues;
        std::vector<bool> keptNulls;
        // Builds the expected rows by copying those that are kept, which does not depend on how
        // eraseRows moves its data.
        for (size_t r = 0; r < drop.size(); ++r)
            if (!drop[r]) {
                keptValues.push_back(expected[r]);
                keptNulls.push_back(nulls[r]);
            }
        check(store, keptValues, keptNulls);
    }

    // Read in 16 bits throughout; the value comes with a row changed after
    // the read, then with a row added.
    for (const bool added : {false, true}) {
        ColumnStore store(k);
        std::vector<qint64> expected = plain;
        expected.front() = first;
        for (qint64 v : expected)
            store.appendInt(v);
        store.finishLoad();
        // For 3000 rows this is 9000 bytes, between the 6000 that 16-bit values take and the 12000
        // of 32-bit ones.
        const size_t compact = size_t(n) * sizeof(qint32) * 3 / 4; // above what 16 bits take, below 32
        QVERIFY2(store.memoryBytes() < compact, "small numbers held in 32 bits");
        if (added) {
            store.append(variant(value));
            expected.push_back(value);
        } else {
            store.set(size_t(n - 1), variant(value));
            expected.back() = value;
        }
        // Adds the first value once more, so a column that has just been widened must still take
        // and return a small number.
        store.append(variant(expected.front()));
        expected.push_back(expected.front());
        check(store, expected, std::vector<bool>(expected.size(), false));
        // A value within reach must leave the column in 16 bits, and one outside must have widened
        // it, by one row changed or added after the read.
        QCOMPARE(store.memoryBytes() < compact, narrow);
    }
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_Dataset)
#include "tst_dataset.moc"
