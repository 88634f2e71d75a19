/*
 * Sells goods through the real list and editor and checks what that does to the inventory. A sale
 * takes its quantity out of the row for its product and warehouse, is refused when the row holds
 * less, and removes the row when nothing is left; editing a sale first gives the earlier quantity
 * back. The tests seed the database, create the data module, queue what is to happen in the editor
 * and then click a list button, in that order, because the editor's work is done during the click.
 * Afterwards they compare the tables, the datasets and the boxes that the seam recorded.
 */
#include "movementtesting.h"
#include "perbackend.h"

#include "c_sell.h"
#include "c_selledit.h"
#include "msgseam.h"

using mt::Entry;

namespace {

using SellList = mt::ListWindow<Tcfrm_sell>;

// The same refusal is expected for a new sale and for an edited one.
const QString shortStock = QStringLiteral("对不起，本类货品在此仓库中库存不够出库数量！");

} // namespace

// What only the sales windows do; what they share with the stock-in windows
// is in tst_movementlist and tst_movementeditor.
class tst_SellWindows : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test repeats the tests for each backend row and combines it with a test's
    // own rows. QFETCH_GLOBAL reads the current one.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void newSale();
    void warehouseChoice_data();
    void warehouseChoice();
    void stockCheck_data();
    void stockCheck();
    void editGivesBackEarlierSale_data();
    void editGivesBackEarlierSale();
};

void tst_SellWindows::newSale()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    // Product 2 has a row of zero in warehouse 1, to see whether it is still offered. Product 1
    // also lies in warehouse 2, and that row must not change.
    mt::seedInventory(db, QStringLiteral("1/1=15;2/1=0;1/2=4"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    QStringList shown, products;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", "3", "2.5"});
        products = mt::items(fx::child<QComboBox>(dlg, "DBComboBox3"));
        shown = mt::namesShown(dlg);
        // A fixed date instead of the preset current day, so that the stored SellDate can be
        // compared.
        fx::child<QDateEdit>(dlg, "DateTimePicker1")->setDate(QDate(2024, 3, 5));
        mt::clickOk(dlg);
    });
    list.click("TButton1");

    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    // The order of the items in the box is not under test.
    products.sort();
    QCOMPARE(products, (QStringList{"1", "2"})); // the warehouse's rows, the empty one too
    // The product's names come from its inventory row, not from the product table.
    const QStringList names{"阳光便利店", "一号仓", "库存品1/1", "库存规格", "库存单位"};
    QCOMPARE(shown, names);
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
    QCOMPARE(d->ADO_sell->RecordCount(), 1);

    // The first five columns stand in the order of names, so one list serves for the boxes on
    // screen and for the stored row.
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT CustomerName, DepotName, ProductName, Spec, unit, Quantity, UnitPrice, Payment, "
                                               "SellDate FROM Sell"));
    QVERIFY(q.next());
    QCOMPARE(mt::texts(q, 5), names);
    QCOMPARE(q.value(5).toDouble(), 3.0);
    QCOMPARE(q.value(6).toDouble(), 2.5);
    // Nobody types the payment; it is computed as 3 x 2.5 = 7.5.
    QCOMPARE(q.value(7).toDouble(), 7.5);
    QCOMPARE(mt::dateText(q.value(8)), QStringLiteral("2024-03-05"));
    // 15 - 3 = 12. The text is ordered by product and then warehouse, not as seeded, so expected
    // strings have to follow that order.
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=12;1/2=4;2/1=0"));
    QVERIFY(!d->ADO_customer->Active());
    QVERIFY(!d->ADO_depot->Active());
    QVERIFY(!d->ADO_storage->Active());
}

// Warehouse 2 exists but has no inventory row, so looking it up brings the box. 9 is no warehouse:
// there is no lookup, hence no box and no new name.
void tst_SellWindows::warehouseChoice_data()
{
    QTest::addColumn<QString>("depot");
    QTest::addColumn<QString>("depotName");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("warehouse without inventory") << "2" << "二号仓" << QStringList{"对不起，本仓库没有货品库存！"};
    QTest::newRow("not a warehouse") << "9" << "" << QStringList{};
}

// Choosing another warehouse empties the product list and keeps the product
// box's text; only a warehouse of the table is looked up.
void tst_SellWindows::warehouseChoice()
{
    FX_ONCE();
    QFETCH(QString, depot);
    QFETCH(QString, depotName);
    QFETCH(QStringList, boxes);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    QStringList firstList;
    // Warehouse 1 and product 1 are chosen first, so that there is a filled product list and a
    // product text to observe when the warehouse changes.
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"", "1", "1", "", ""});
        firstList = mt::items(fx::child<QComboBox>(dlg, "DBComboBox3"));
        mt::typeInto(fx::child<QWidget>(dlg, "DBComboBox2"), depot);
    });
    list.click("TButton1");
    QCOMPARE(firstList, QStringList{"1"});
    QCOMPARE(seam.texts(), boxes);
    if (!boxes.isEmpty()) {
        QCOMPARE(seam.last().caption, ui::applicationTitle());
        QCOMPARE(seam.last().flags, int(ui::MB_OK));
        // The number travels as the bound parameter DepotID and must not appear in the SQL text.
        // This is checked just for the row in which the lookup takes place.
        QCOMPARE(d->ADOQ_cx->ParamNames(), QStringList{"DepotID"});
        QVERIFY(!d->ADOQ_cx->SQLText().contains(depot));
    }
    auto *products = fx::child<QComboBox>(editor, "DBComboBox3");
    QCOMPARE(products->count(), 0);
    QCOMPARE(products->currentText(), QStringLiteral("1"));
    // For an unknown number the name of warehouse 1 stays in the box.
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit2")), depotName.isEmpty() ? QStringLiteral("一号仓") : depotName);
    // The editor is still open with its new record pending; closing it drops that record before
    // the list and the database go.
    editor->close();
}

// Starts from 15 of product 1 and a zero row of product 2. Selling 15 removes the first row, while
// the zero row that was there before stays; selling 4 leaves 15 - 4 = 11. 16 is more than 15, and
// 1 is more than 0, so both are refused.
void tst_SellWindows::stockCheck_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("after"); // empty: refused, nothing changes
    QTest::newRow("whole stock removes the row") << "1" << "15" << "2/1=0";
    QTest::newRow("part of the stock") << "1" << "4" << "1/1=11;2/1=0";
    QTest::newRow("beyond the stock") << "1" << "16" << "";
    QTest::newRow("row holding zero") << "2" << "1" << "";
}

void tst_SellWindows::stockCheck()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, product);
    QFETCH(QString, quantity);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    const QString before = QStringLiteral("1/1=15;2/1=0");
    mt::seedInventory(db, before);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    QWidget *focusBefore = nullptr, *focusAfter = nullptr;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", product, quantity, "2"});
        // Focus is noted on both sides of OK, inside the queued step, while the editor is in use.
        focusBefore = dlg->focusWidget();
        mt::clickOk(dlg);
        focusAfter = dlg->focusWidget();
    });
    list.click("TButton1");
    // An empty after can stand for a refusal because an accepted sale still leaves at least the
    // row 2/1=0.
    if (after.isEmpty()) {
        QCOMPARE(seam.texts(), QStringList{shortStock});
        QCOMPARE(seam.last().caption, ui::applicationTitle());
        QCOMPARE(seam.last().flags, int(ui::MB_OK));
        // The shortage box leaves the focus where it was, unlike the checks for empty boxes, which
        // move it.
        QCOMPARE(focusAfter, focusBefore);
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsInsert);
        QCOMPARE(mt::count(db, "Sell"), 0);
        QCOMPARE(mt::inventory(db), before);
        editor->close();
    } else {
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
        QCOMPARE(mt::count(db, "Sell"), 1);
        QCOMPARE(mt::inventory(db), after);
    }
}

// The stored sale is 4 of product 1 from warehouse 1, already missing from before, so 11 + 4 = 15
// can be sold. 15 empties the row and 16 is refused. Moving the sale to warehouse 2 gives 11 + 4 =
// 15 and 5 - 4 = 1. With the row gone, 0 + 4 - 3 = 1. An empty text in change leaves that box
// alone.
void tst_SellWindows::editGivesBackEarlierSale_data()
{
    QTest::addColumn<Entry>("change");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after"); // empty: refused, nothing changes
    QTest::newRow("nothing changed") << Entry{} << "1/1=11;1/2=5" << "1/1=11;1/2=5";
    QTest::newRow("up to the whole stock") << Entry{"", "", "", "15", ""} << "1/1=11;1/2=5" << "1/2=5";
    QTest::newRow("beyond the stock") << Entry{"", "", "", "16", ""} << "1/1=11;1/2=5" << "";
    QTest::newRow("other warehouse") << Entry{"", "2", "1", "", ""} << "1/1=11;1/2=5" << "1/1=15;1/2=1";
    // The sale had emptied (and removed) its row: giving it back recreates it.
    QTest::newRow("row emptied by this sale") << Entry{"", "", "", "3", ""} << "1/2=5" << "1/1=1;1/2=5";
}

void tst_SellWindows::editGivesBackEarlierSale()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(Entry, change);
    QFETCH(QString, before);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedRecord(db, mt::sales(), 4, before);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, change);
    list.click("TButton2");
    if (after.isEmpty()) {
        QCOMPARE(seam.texts(), QStringList{shortStock});
        // The give-back must not survive the refusal: the row still reads 11, not 15.
        QCOMPARE(mt::inventory(db), before);
        QCOMPARE(db.scalar(QStringLiteral("SELECT Quantity FROM Sell")).toDouble(), 4.0);
        QVERIFY(editor && editor->isVisible());
        editor->close();
        // Closing cancels the edit, so the dataset shows the stored 4 again and not the typed 16.
        QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("Quantity")).AsFloat(), 4.0);
        return;
    }
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(mt::inventory(db), after);
    QCOMPARE(mt::count(db, "Sell"), 1);
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
    // Picks out the case in which the row was recreated. Its product name must come from the sale,
    // as there was no inventory row left to take it from.
    if (before == QLatin1String("1/2=5"))
        QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Storage WHERE DepotID = 1")).toString(), QStringLiteral("售出品"));
}

QTEST_MAIN(tst_SellWindows)
#include "tst_sellwindows.moc"
