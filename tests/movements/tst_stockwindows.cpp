/*
 * Drives the stock-in list and its editor with button clicks and checks the receipt row, the
 * inventory and the datasets afterwards. Each test makes its own database for the current backend,
 * seeds it, creates the data module and then opens the list. What the editor is to be filled with
 * is queued before the list button is clicked, because the checks right after the click expect the
 * editor to be done. Inventory is compared as text of the form product/warehouse=quantity, so
 * 2/1=2.5 means 2.5 of product 2 in warehouse 1.
 */
#include "movementtesting.h"

#include "c_stock.h"
#include "c_stockedit.h"
#include "msgseam.h"

using mt::Entry;

using StockList = mt::ListWindow<Tcfrm_stock>;

// What only the stock-in windows do; what they share with the sales windows
// is in tst_movementlist and tst_movementeditor.
class tst_StockWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void newReceipt_data();
    void newReceipt();
    void editTakesBackEarlierEffect_data();
    void editTakesBackEarlierEffect();
};

void tst_StockWindows::newReceipt_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("names"); // supplier, warehouse, product, spec, unit as copied
    QTest::newRow("known keys") << QStringLiteral("2") << QStringList{"华南电子", "一号仓", "复印纸", "A4", "包"};
}

void tst_StockWindows::newReceipt()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, product);
    QFETCH(QStringList, names);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list(new Tcfrm_stock);
    QPointer<QDialog> editor;
    QStringList namesShown;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", product, "2.5", "4"});
        // Read before OK, while the editor is still open: these are the names looked up from the
        // typed keys, to be compared later with what was saved.
        namesShown = mt::namesShown(dlg);
        fx::child<QDateEdit>(dlg, "DateTimePicker1")->setDate(QDate(2024, 3, 5));
        mt::clickOk(dlg);
    });
    list.click("TButton1");

    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(namesShown, names);
    // The dialog object still exists after OK and is only hidden, so the pointer must be set and
    // the dialog not visible.
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsBrowse);
    QCOMPARE(d->ADO_stock->RecordCount(), 1);
    // The key comes from the database, so a value here shows that the saved row was read back into
    // the dataset.
    QVERIFY(!d->ADO_stock->FieldByName(QStringLiteral("StockID")).AsString().isEmpty());

    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT ProviderName, DepotName, ProductName, Spec, unit, Quantity, UnitPrice, Payment, "
                                               "StockDate, ProductID FROM Stock"));
    QVERIFY(q.next());
    QCOMPARE(mt::texts(q, 5), names);
    QCOMPARE(q.value(5).toDouble(), 2.5);
    QCOMPARE(q.value(6).toDouble(), 4.0);
    // Payment is not typed; it is quantity times price, 2.5 * 4 = 10.
    QCOMPARE(q.value(7).toDouble(), 10.0);
    QCOMPARE(mt::dateText(q.value(8)), QStringLiteral("2024-03-05"));
    QCOMPARE(q.value(9).toString(), product);

    QCOMPARE(mt::inventory(db), product + QStringLiteral("/1=2.5"));
    QSqlQuery s = db.raw().exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage"));
    QVERIFY(s.next());
    // Storage has no supplier to compare, so mid(1) drops the first name and leaves warehouse,
    // product, spec and unit.
    QCOMPARE(mt::texts(s, 4), names.mid(1));
    // The editor closed its reference datasets and left the products open.
    QVERIFY(!d->ADO_provider->Active());
    QVERIFY(!d->ADO_depot->Active());
    QVERIFY(d->ADO_product->Active());
}

void tst_StockWindows::editTakesBackEarlierEffect_data()
{
    QTest::addColumn<Entry>("change");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("payment");
    // The receipt of 10 is taken out and 7 put in: 10 - 10 + 7 = 7. The unit price stays 2, so the
    // payment is 14.
    QTest::newRow("quantity 10 to 7") << Entry{"", "", "", "7", ""} << "1/1=10" << "1/1=7" << 14.0;
    QTest::newRow("nothing changed") << Entry{} << "1/1=10" << "1/1=10" << 20.0;
    // Product 1 falls to 0 and its row stays, while product 2 gains a row with the full 10.
    QTest::newRow("other product") << Entry{"", "", "2", "", ""} << "1/1=10" << "1/1=0;2/1=10" << 20.0;
    // Warehouse 1 keeps 12 - 10 = 2 and warehouse 2 receives 4; the payment is 4 * 3 = 12.
    QTest::newRow("other warehouse and quantity")
        << Entry{"", "2", "", "4", "3"} << "1/1=12" << "1/1=2;1/2=4" << 12.0;
    // Sales had emptied (and removed) the row: taking the receipt back
    // recreates it below zero, so the sum stays right.
    QTest::newRow("row emptied by sales") << Entry{"", "", "", "12", ""} << "" << "1/1=2" << 24.0;
}

void tst_StockWindows::editTakesBackEarlierEffect()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(Entry, change);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(double, payment);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    // The receipt is for 10, but the inventory is seeded separately from `before`, so a row can
    // hold more than the receipt brought in, or be absent.
    mt::seedRecord(db, mt::receipts(), 10, before);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list(new Tcfrm_stock);
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, change);
    list.click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(mt::inventory(db), after);
    QCOMPARE(db.scalar(QStringLiteral("SELECT Payment FROM Stock")).toDouble(), payment);
    // The picker starts at today, and OK writes its date in edit mode too.
    QCOMPARE(mt::dateText(db.scalar(QStringLiteral("SELECT StockDate FROM Stock"))), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(d->ADO_stock->RecordCount(), 1);
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsBrowse);
}

QTEST_MAIN(tst_StockWindows)
#include "tst_stockwindows.moc"
