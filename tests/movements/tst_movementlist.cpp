// The list window that the stock-in and sales windows share: its texts,
// deleting a record, the keys in its grid, writing while it still reads, and
// a day's receipts and sales through both lists.
#include "movementkinds.h"
#include "perbackend.h"

using mt::Entry;
using mt::focused;
using mt::Kind;
using mt::List;
using mt::kinds;
using mt::rowName;
using mt::showActive;

namespace {

using SellList = mt::ListWindow<Tcfrm_sell>;

// Compared for equality with the flags the box was opened with, so a missing or extra flag fails
// too. MB_DEFBUTTON2 makes Cancel the default of the OK/Cancel pair: pressing Enter by reflex does
// not delete a record.
const int questionFlags = ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2;

} // namespace

// Each test builds its own database, data module and windows, so none depends on what an earlier
// one left behind. Within a test the order matters: seed the rows, create the data module, then
// the seam that records message boxes, then the window. Locals are destroyed in reverse, so a List
// goes before the database it reads.
class tst_MovementList : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test repeats the test functions for each backend row. Tests that fetch the
    // backend pass it to TestDatabase; those that start with FX_ONCE use the default one.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void windowTexts_data();
    void windowTexts();
    void deleteRecord_data();
    void deleteRecord();
    void deleteFromEmptyList_data();
    void deleteFromEmptyList();
    void tabLeavesTheGrid();
    void writesWhileAListIsLoading();
    void receiptsSalesAndCorrections();
};

void tst_MovementList::windowTexts_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &k : kinds)
        QTest::newRow(qPrintable(k)) << k;
}

void tst_MovementList::windowTexts()
{
    FX_ONCE();
    QFETCH(QString, kind);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QCOMPARE(list.w->windowTitle(), k.caption);
    const char *buttons[] = {"TButton1", "TButton2", "TButton3"};
    // The texts are matched by position, so the kind's button list must follow the order TButton1,
    // TButton2, TButton3.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fx::child<QToolButton>(list.w, buttons[i])->text(), k.buttons.at(i));
    auto *grid = fx::child<ui::DBGrid>(list.w, "DBGrid1");
    QCOMPARE(mt::titles(grid), k.titles);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The editor is built directly with the list as its parent, without a button press, so its
    // initial state is checked before any record is loaded through the list's own commands.
    QDialog *editor = k.editor(list.w);
    QCOMPARE(editor->windowTitle(), k.editorCaption);
    // A label's mnemonic moves the focus only through its buddy. The failure message names the
    // label that lacks one.
    for (QLabel *label : editor->findChildren<QLabel *>())
        QVERIFY2(label->buddy(), qPrintable(label->objectName()));
    // The five name fields are enabled or disabled together, depending on the kind.
    for (const char *name : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
        QCOMPARE(fx::child<QWidget>(editor, name)->isEnabled(), k.namesEnabled);
    QCOMPARE(fx::child<QDateEdit>(editor, "DateTimePicker1")->date(), QDate::currentDate());
    QVERIFY(seam.boxes.isEmpty());
    delete editor;
}

void tst_MovementList::deleteRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("before");
    // Both columns hold inventory as text, the form mt::inventory() returns. An empty "before"
    // stands for no inventory row at all.
    QTest::addColumn<QString>("after");
    // A receipt of 10 is taken back out; the row may go below zero.
    QTest::newRow(rowName("stock", "25 on hand")) << "stock" << 10.0 << int(ui::IDOK) << "1/1=25" << "1/1=15";
    // 4 - 10 = -6: taking back a receipt is not refused when part of the goods has already left.
    QTest::newRow(rowName("stock", "4 on hand")) << "stock" << 10.0 << int(ui::IDOK) << "1/1=4" << "1/1=-6";
    QTest::newRow(rowName("stock", "row gone")) << "stock" << 10.0 << int(ui::IDOK) << "" << "1/1=-10";
    QTest::newRow(rowName("stock", "answered cancel")) << "stock" << 10.0 << int(ui::IDCANCEL) << "1/1=25" << "1/1=25";
    // A sale of 3 is given back.
    QTest::newRow(rowName("sell", "8 on hand")) << "sell" << 3.0 << int(ui::IDOK) << "1/1=8" << "1/1=11";
    // A sale that uses up the stock removes the inventory row, so giving back 3 has to create a
    // row holding 3 rather than update one.
    QTest::newRow(rowName("sell", "row emptied by the sale")) << "sell" << 3.0 << int(ui::IDOK) << "" << "1/1=3";
    QTest::newRow(rowName("sell", "answered cancel")) << "sell" << 3.0 << int(ui::IDCANCEL) << "1/1=8" << "1/1=8";
}

void tst_MovementList::deleteRecord()
{
    QFETCH(QString, kind);
    QFETCH_GLOBAL(QString, backend);
    QFETCH(double, quantity);
    QFETCH(int, answer);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedRecord(db, k.book, quantity, before);
    // arg() fills both places of %1, so a table named Sell gives "SELECT SellID FROM Sell". The
    // key is read before the deletion because the question must quote it.
    const QString key = db.scalar(QStringLiteral("SELECT %1ID FROM %1").arg(k.book.table)).toString();
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    // Queued before the click, because the question is asked and answered while the click is being
    // handled.
    seam.answers << answer;
    List list(k);
    list.click("TButton3");
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, k.question + key + QStringLiteral(">"));
    QCOMPARE(seam.last().caption, QStringLiteral("等待确认"));
    QCOMPARE(seam.last().flags, questionFlags);
    QCOMPARE(mt::inventory(db), after);
    const int left = answer == ui::IDOK ? 0 : 1;
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), left);
    // The member pointer picks the kind's dataset in the data module. Its count is checked besides
    // the table's, so a list still holding the deleted row fails.
    QCOMPARE((d->*k.records)->RecordCount(), left);
    // Only rows answered OK start without inventory, so a row must exist here for the query to
    // find.
    if (before.isEmpty()) {
        // The row comes back named after the record.
        QSqlQuery q = db.raw().exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage"));
        QVERIFY(q.next());
        // mid(1) drops the first of the record's names, which has no counterpart among the four
        // columns selected.
        QCOMPARE(mt::texts(q, 4), k.book.names.mid(1));
    }
}

void tst_MovementList::deleteFromEmptyList_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &k : kinds)
        QTest::newRow(qPrintable(k)) << k;
}

void tst_MovementList::deleteFromEmptyList()
{
    FX_ONCE();
    QFETCH(QString, kind);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db;
    // Inventory without any record: a deletion that adjusted stock before noticing the empty list
    // would change the 5.
    mt::seedInventory(db, QStringLiteral("1/1=5"));
    db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    list.click("TButton3");
    // With no current record the key is empty, so the question closes right after its opening
    // text. The dataset's error must come second, and as an error box.
    QCOMPARE(seam.texts(),
             (QStringList{k.question + QStringLiteral(">"), k.datasetName + QStringLiteral(": Cannot perform this operation on an empty dataset")}));
    QVERIFY(seam.last().error);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=5"));
}

// In a list the grid takes the focus; Tab goes on to the window's next
// control, Ctrl+Tab moves from cell to cell; F2 edits, Ctrl+W closes.
void tst_MovementList::tabLeavesTheGrid()
{
    FX_ONCE();
    fx::TestDatabase db;
    mt::seedReferences(db);
    db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, Quantity) VALUES (1, '华南电子', 3)"));
    db.createDm();
    fx::ScriptedSeam seam;
    mt::ListWindow<Tcfrm_stock> list(new Tcfrm_stock);
    // Focus is only given within an active window, and the checks below depend on which widget has
    // it.
    showActive(list.w);
    auto *grid = fx::child<QAbstractItemView>(list.w, "DBGrid1");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(grid->currentIndex().column(), 1);
    QCOMPARE(focused(), grid);
    QTest::keyClick(grid, Qt::Key_Tab);
    QVERIFY(focused() != grid);

    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [](QDialog *dlg) { return dlg->result(); });
    // Sent to the widget Tab has just reached, not to the grid, so the shortcut has to work from
    // elsewhere in the window.
    QTest::keyClick(focused(), Qt::Key_F2);
    QVERIFY(editor);
    // Still open after F2, so the closing checked below is due to Ctrl+W.
    QVERIFY(list.w->isVisible());
    QTest::keyClick(focused(), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!list.w->isVisible());
}

// A list still reading its rows must not keep the connection's read open
// across a write: once another copy has committed anything, a deletion and
// a sale made meanwhile still go through.
void tst_MovementList::writesWhileAListIsLoading()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    // More sales than the list shows at once, so that the rest is still to read.
    db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, Payment) "
                           "VALUES (1, '阳光便利店', 1, '一号仓', 1, '圆珠笔', 1, 2, 2)"));
    // Each pass doubles the table: 1 row becomes 2, then 4, and after 12 passes 4096.
    for (int i = 0; i < 12; ++i)
        db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, Payment) "
                               "SELECT CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, Payment FROM Sell"));
    const int sales = mt::count(db, "Sell"); // 4096
    mt::seedInventory(db, QStringLiteral("1/1=100"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    // A precondition: had all rows been read already, the test would pass without trying a write
    // during a read.
    QVERIFY(d->ADO_sell->Fetching());
    db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('另一台电脑')")); // another copy commits

    list.click("TButton3"); // deletes the first sale: its unit goes back
    QVERIFY2(seam.texts().size() == 1, qPrintable(mt::boxTexts(seam))); // the question only
    QCOMPARE(mt::count(db, "Sell"), sales - 1);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=101"));

    db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('又一次')"));
    d->ADO_sell->Close();
    // Reopened so that the edit, like the deletion, starts with rows still unread.
    d->ADO_sell->OpenProgressively();
    QVERIFY(d->ADO_sell->Fetching());
    // Drops the deletion's question, since the edit is expected to raise no box at all.
    seam.clear();
    // The first sale left, from 1 to 3 units, while the list still reads.
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, Entry{"", "", "", "3", ""});
    list.click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(mt::count(db, "Sell"), sales - 1);
    // Only the difference is booked: going from 1 to 3 units takes 2 more, 101 - 2 = 99.
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=99"));
}

// A new operator's first day: receipts, sales, a refused sale, a deleted sale
// and a corrected receipt, through the windows, ending at receipts minus
// sales for the product in that warehouse.
void tst_MovementList::receiptsSalesAndCorrections()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> editor;

    auto enter = [&](QDialog *list, const char *button, const Entry &e) {
        // The action is queued before the click that opens the editor, and holds its own copy of
        // the entry because it runs later.
        mt::queueEditor(seam, editor, [e](QDialog *dlg) {
            mt::fill(dlg, e);
            mt::clickOk(dlg);
        });
        fx::child<QToolButton>(list, button)->click();
    };
    // Returns the box texts rather than a bool, so a failed comparison prints what was shown.
    auto noBoxes = [&] { return seam.boxes.isEmpty() ? QString() : seam.texts().join(QLatin1Char('\n')); };

    QPointer<Tcfrm_stock> stock = new Tcfrm_stock();
    enter(stock, "TButton1", Entry{"1", "1", "1", "10", "2"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    enter(stock, "TButton1", Entry{"1", "1", "1", "5", "2"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
    stock->reject();
    // No event loop runs between these steps, so posted deletions are carried out here, before the
    // next window opens.
    mt::deletePosted();

    QPointer<Tcfrm_sell> sell = new Tcfrm_sell();
    enter(sell, "TButton1", Entry{"1", "1", "1", "4", "3"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));

    // 12 is more than the 11 on hand. The refusal leaves stock as it was and the editor open for
    // correction, so the test closes it itself.
    enter(sell, "TButton1", Entry{"1", "1", "1", "12", "3"});
    QCOMPARE(seam.texts(), QStringList{"对不起，本类货品在此仓库中库存不够出库数量！"});
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));
    QVERIFY(editor && editor->isVisible());
    editor->close();
    seam.clear();

    // Exactly the 11 on hand is allowed. Stock reaches zero and the inventory row disappears.
    enter(sell, "TButton1", Entry{"1", "1", "1", "11", "3"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QString());
    // The list must stand on the sale just entered, because the delete button acts on the current
    // record.
    QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("Quantity")).AsFloat(), 11.0);

    fx::child<QToolButton>(sell, "TButton3")->click();
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().text.startsWith(QStringLiteral("是否要删除出库信息< ")));
    seam.clear();
    // The deleted sale's 11 units return to an inventory without a row; the earlier sale of 4
    // stays.
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));
    QCOMPARE(mt::count(db, "Sell"), 1);
    sell->reject();
    mt::deletePosted();

    stock = new Tcfrm_stock();
    // The reopened list stands on the first receipt, of 10, which is the one corrected next.
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("Quantity")).AsFloat(), 10.0);
    enter(stock, "TButton2", Entry{"", "", "", "7", ""});
    QCOMPARE(noBoxes(), QString());
    // Correcting 10 to 7 removes 3: 11 - 3 = 8. This agrees with the records left: receipts 7 + 5,
    // less the sale of 4.
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=8"));
    stock->reject();
    mt::deletePosted();
}

QTEST_MAIN(tst_MovementList)
#include "tst_movementlist.moc"
