#include "fixture.h"

#include "dataerror.h"
#include "datam.h"

#include <QtTest>

using namespace vm;

class tst_Dataset : public QObject {
    Q_OBJECT
private slots:
    void appendPostReadsKeyBack_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void appendPostReadsKeyBack();
    void refusedPostKeepsTypedValues_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void refusedPostKeepsTypedValues();
    void editConflictIsRefused_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void editConflictIsRefused();
    void queryParamsAreBound_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void queryParamsAreBound();
};

void tst_Dataset::appendPostReadsKeyBack()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_product;
    VERIFY_DATA(ds->Open());
    QCOMPARE(ds->RecordCount(), 0);
    VERIFY_DATA(ds->Append());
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
    QCOMPARE(ds->FieldByName(QStringLiteral("Min_s")).AsFloat(), 5.0);
    QVERIFY(ds->FieldByName(QStringLiteral("Max_s")).IsNull());
}

void tst_Dataset::refusedPostKeepsTypedValues()
{
    QFETCH(QString, backend);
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
    QVERIFY_THROWS_EXCEPTION(DataError, d->ADO_user->AppendRecord({QString(), QStringLiteral("x")}));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 1);
}

void tst_Dataset::editConflictIsRefused()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Customer (CompanyName, Tel) VALUES ('A', '1')"));
    Tdm *d = db.createDm();
    d->ADO_customer->Open();
    db.exec(QStringLiteral("UPDATE Customer SET CompanyName = 'B'"));
    d->ADO_customer->Edit();
    d->ADO_customer->FieldByName(QStringLiteral("CompanyName")).SetAsString(QStringLiteral("C"));
    QVERIFY_THROWS_EXCEPTION(DataError, d->ADO_customer->Post());
    QCOMPARE(d->ADO_customer->state(), Dataset::dsEdit);
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), QStringLiteral("B"));
    // A change of another column goes through: only what this edit overwrites is compared.
    d->ADO_customer->Cancel();
    d->ADO_customer->Edit();
    d->ADO_customer->FieldByName(QStringLiteral("Tel")).SetAsString(QStringLiteral("2"));
    VERIFY_DATA(d->ADO_customer->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT Tel FROM Customer")).toString(), QStringLiteral("2"));

    // A number read back exactly matches its stored value, so its own edit is no conflict.
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Min_s) VALUES ('P', ?)"), {{QString(), 0.1 + 0.2}});
    d->ADO_product->Open();
    d->ADO_product->Edit();
    d->ADO_product->FieldByName(QStringLiteral("Min_s")).SetAsFloat(1.0 / 3.0);
    VERIFY_DATA(d->ADO_product->Post());
    d->ADO_product->Edit();
    d->ADO_product->FieldByName(QStringLiteral("Min_s")).SetAsFloat(2);
    VERIFY_DATA(d->ADO_product->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT Min_s FROM Product")).toDouble(), 2.0);
}

void tst_Dataset::queryParamsAreBound()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, 'W', 2, 'a''b', 3.5)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, 'W', 3, 'zz', 4)"));
    Tdm *d = db.createDm();
    QueryDataset *q = d->ADOQ_cx;
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from Storage"));
    q->SQL_Add(QStringLiteral("where (1=1) "));
    q->SQL_Add(QStringLiteral(" And (ProductName like :NO)"));
    q->SetParam(QStringLiteral("NO"), QStringLiteral("%'%"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(q->FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("a'b"));
    QCOMPARE(q->FieldByName(QStringLiteral("quantity")).AsFloat(), 3.5);
    q->Close();
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("select sum(Quantity) as SumQuantity,ProductID from Storage group by ProductID"));
    VERIFY_DATA(q->Open());
    QCOMPARE(q->RecordCount(), 2);
    QVERIFY(q->Locate(QStringLiteral("ProductID"), QStringLiteral("2")));
    QCOMPARE(q->FieldByName(QStringLiteral("SumQuantity")).AsString(), QStringLiteral("3.5"));
}

QTEST_GUILESS_MAIN(tst_Dataset)
#include "tst_dataset.moc"
