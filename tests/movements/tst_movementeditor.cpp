// The editor that the stock-in and sales windows share: the checks before OK,
// the lookups as boxes change, the keyboard's way through it, and what it says
// when the stock rules or the database refuse a step.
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

const QString noStock = QStringLiteral("对不起，本仓库没有货品库存！");
// The first line of the message when the database refuses a save; the database's own text follows
// it.
const QString kRefused = QStringLiteral("输入数据有误,请重新录入！");

// The editor is shown and active, so that the focus moves as an operator moves it.
void activate(QDialog *dlg)
{
    // Qt moves the keyboard focus only within the active window, so without this the focus changes
    // in the tests would have no effect on the boxes.
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg));
}

// Where a message box would take the focus from the warehouse box.
void focusLeaves(QDialog *dlg) { fx::child<QWidget>(dlg, "DBEdit6")->setFocus(); }

// Types into the box that has the focus and moves on with Tab; returns the
// names of the boxes typed into.
QStringList typeAlong(const QStringList &texts)
{
    // The result has one name more than there are texts, because the box where the last Tab lands
    // is added at the end. Five texts that start in DBComboBox1 therefore give six names.
    QStringList visited;
    for (const QString &text : texts) {
        QWidget *box = focused();
        // Without a focused box the walk stops, and the marker makes the comparison of names fail
        // readably instead of sending keys to a null widget.
        if (!box)
            return visited << QStringLiteral("(no focus)");
        visited << box->objectName();
        // An empty text passes through the box and leaves its content as it is.
        if (!text.isEmpty())
            QTest::keyClicks(box, text);
        // The focus is asked for again, so the Tab goes to the box that holds it after the typing.
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    if (focused())
        visited << focused()->objectName();
    return visited;
}

} // namespace

// The tests share no state: each one builds its own database, message seam and list window. The
// usual order is to seed, create the data module, open the list, queue what to do in the editor,
// and then click the list button that opens it. Queue first, because the click runs the editor.
class tst_MovementEditor : public QObject {
    Q_OBJECT
private slots:
    // Global data, so the backend applies to the whole class. Tests about the database's answers
    // fetch it with QFETCH_GLOBAL; the tests of boxes and focus start with FX_ONCE and use the
    // default database.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void emptyBox_data();
    void emptyBox();
    void notANumber_data();
    void notANumber();
    void failedStepWritesNothing_data();
    void failedStepWritesNothing();
    void closingWithoutOkDropsPendingRecord_data();
    void closingWithoutOkDropsPendingRecord();
    void warehouseWithoutStockTellsOnce_data();
    void warehouseWithoutStockTellsOnce();
    void editKeepsCopiedNames_data();
    void editKeepsCopiedNames();
    void receiptAndSaleByKeys();
    void refusedEntries_data();
    void refusedEntries();
    void refusalSaysWhy();
    void nothingAfterCommitReportsFailure();
};

// The fields of an entry are party, warehouse, product, quantity and price. A row leaves out the
// box it is about, and expects the message for that box and the focus in it.
void tst_MovementEditor::emptyBox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    for (const QString &k : kinds) {
        // With nothing filled in, four other boxes could be complained about as well, so this row
        // fixes that the quantity comes first.
        QTest::newRow(rowName(k, "all empty: quantity first")) << k << Entry{} << QStringLiteral("商品数量不能为空,请重新录入！") << QStringLiteral("DBEdit6");
        QTest::newRow(rowName(k, "unit price")) << k << Entry{"1", "1", "1", "5", ""} << QStringLiteral("商品单价不能为空,请重新录入！") << QStringLiteral("DBEdit7");
        QTest::newRow(rowName(k, "party")) << k << Entry{"", "1", "1", "5", "2"} << mt::kind(k).partyMessage << QStringLiteral("DBComboBox1");
        // The product is empty too, which fixes that the warehouse is asked for before the
        // product.
        QTest::newRow(rowName(k, "warehouse")) << k << Entry{"1", "", "", "5", "2"} << QStringLiteral("仓库编号不能为空,请重新录入！") << QStringLiteral("DBComboBox2");
        QTest::newRow(rowName(k, "product")) << k << Entry{"1", "1", "", "5", "2"} << QStringLiteral("商品编号不能为空,请重新录入！") << QStringLiteral("DBComboBox3");
    }
}

void tst_MovementEditor::emptyBox()
{
    FX_ONCE();
    QFETCH(QString, kind);
    QFETCH(Entry, entry);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15")); // else the sales editor finds no stock in the warehouse
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QPointer<QDialog> editor;
    // This local hides the function mt::focused for the rest of the test; it receives the name of
    // the box that has the focus after OK.
    QString focused;
    mt::queueEntry(seam, editor, entry, &focused);
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    QCOMPARE(focused, focus);
    QVERIFY(editor && editor->isVisible());
    // The refused record is still pending in the dataset, so the operator can complete it in the
    // open editor; the table and the inventory are unchanged.
    QCOMPARE((d->*k.records)->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
}

// The texts consist of characters that occur in numbers, but do not form one as a whole. Where
// both boxes are wrong, the message quotes the price: "--" with "1.2.3" reports '1.2.3'.
void tst_MovementEditor::notANumber_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("error");
    QTest::newRow("stock: price") << "stock" << "3" << "1e" << "'1e' is not a valid floating point value";
    QTest::newRow("stock: both: the price is read first") << "stock" << "--" << "1.2.3" << "'1.2.3' is not a valid floating point value";
    QTest::newRow("stock: quantity") << "stock" << "+" << "2" << "'+' is not a valid floating point value";
    QTest::newRow("sell: both: the price is read first") << "sell" << "1e" << "2..5" << "'2..5' is not a valid floating point value";
    QTest::newRow("sell: quantity") << "sell" << "3-" << "2" << "'3-' is not a valid floating point value";
}

void tst_MovementEditor::notANumber()
{
    FX_ONCE();
    QFETCH(QString, kind);
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, error);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, Entry{"1", "1", "1", quantity, price});
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{error});
    // Unlike an empty box, which brings a warning with a caption, an unreadable number arrives in
    // the seam as an error.
    QVERIFY(seam.last().error);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE((d->*k.records)->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
}

// The inventory before the save decides which write the database gets to refuse. With no row a
// receipt inserts one, with 3 in stock it updates the row to 8, and a sale of 15 out of 15 deletes
// it.
void tst_MovementEditor::failedStepWritesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("after");  // once the database accepts it
    QTest::newRow(rowName("stock", "record refused")) << "stock" << "Stock" << "INSERT" << "" << "5" << "1/1=5";
    QTest::newRow(rowName("stock", "new inventory row refused")) << "stock" << "Storage" << "INSERT" << "" << "5" << "1/1=5";
    QTest::newRow(rowName("stock", "inventory change refused")) << "stock" << "Storage" << "UPDATE" << "1/1=3" << "5" << "1/1=8";
    QTest::newRow(rowName("sell", "record refused")) << "sell" << "Sell" << "INSERT" << "1/1=15" << "5" << "1/1=10";
    QTest::newRow(rowName("sell", "inventory change refused")) << "sell" << "Storage" << "UPDATE" << "1/1=15" << "5" << "1/1=10";
    QTest::newRow(rowName("sell", "inventory removal refused")) << "sell" << "Storage" << "DELETE" << "1/1=15" << "15" << "";
}

// The record and its inventory change (for a sale, the stock check too)
// commit together: when one is refused, nothing is written and the editor
// stays open with the record, which goes through once the database accepts it.
void tst_MovementEditor::failedStepWritesNothing()
{
    QFETCH(QString, kind);
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, before);
    QFETCH(QString, quantity);
    QFETCH(QString, after);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, before);
    // The refusal is set up after the seeding, so that it meets the writes of the editor and not
    // those of the test.
    mt::refuse(db, qPrintable(table), qPrintable(event));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QPointer<QDialog> editor;
    QString focused;
    // Everything in the entry is valid and the stock is large enough, so the refused statement is
    // the one thing that can stop the save.
    mt::queueEntry(seam, editor, Entry{"1", "1", "1", quantity, "2"}, &focused);
    list.click("TButton1");

    // Whichever step the database refused, one message: the editor's own
    // first line and the database's words.
    QCOMPARE(seam.boxes.size(), 1);
    // It is the editor's own warning and not an error that slipped through to the general
    // handler's kind of box.
    QVERIFY(!seam.last().error);
    QCOMPARE(seam.last().text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("输入数据有误,请重新录入！"));
    QVERIFY2(seam.last().text.contains(QStringLiteral("refused by test")), qPrintable(seam.last().text));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    QCOMPARE(focused, QStringLiteral("DBComboBox1"));
    const QByteArray records = k.book.table.toLatin1();
    // The record may have been accepted before its inventory change was refused, so a count of 0
    // shows that it was taken back with it.
    QCOMPARE(mt::count(db, records.constData()), 0);
    QCOMPARE(mt::inventory(db), before);
    QVERIFY(editor && editor->isVisible());
    vm::TableDataset *ds = d->*k.records;
    QCOMPARE(ds->state(), vm::Dataset::dsInsert);
    // The name is still in the pending record, so a second OK can save it without anything being
    // typed again.
    QCOMPARE(ds->FieldByName(k.book.party + QStringLiteral("Name")).AsString(), k.book.names.at(0));
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit6")), quantity);

    mt::allow(db, table, event);
    // Forgets the first message, so that the check below sees messages from the second attempt
    // alone.
    seam.clear();
    mt::clickOk(editor);
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    // Exactly one record: the first attempt left nothing behind that the second could duplicate.
    QCOMPARE(mt::count(db, records.constData()), 1);
    QCOMPARE(mt::inventory(db), after);
}

void tst_MovementEditor::closingWithoutOkDropsPendingRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("quantity"); // of the record in the list
    QTest::addColumn<QString>("inventory");
    QTest::addColumn<Entry>("typed");     // in the editor before it closes
    QTest::addColumn<QString>("button");  // list button that opens the editor
    QTest::addColumn<bool>("titleBar");   // closed by the title bar, else by 取消
    // The typed values differ from the stored record, so any that survived the closing would show.
    // The sale stays with warehouse 1 and product 1, because that pair is the one with stock and
    // another warehouse would bring up a message.
    const struct {
        const char *kind;
        double quantity;
        const char *inventory;
        Entry typed;
    } cases[] = {{"stock", 10, "1/1=10", Entry{"2", "2", "2", "99", "9"}}, {"sell", 4, "1/1=11", Entry{"2", "1", "1", "9", "9"}}};
    for (const auto &k : cases) {
        const QString name = QString::fromLatin1(k.kind);
        QTest::newRow(rowName(name, "new, title bar")) << name << k.quantity << k.inventory << k.typed << "TButton1" << true;
        QTest::newRow(rowName(name, "edit, title bar")) << name << k.quantity << k.inventory << k.typed << "TButton2" << true;
        QTest::newRow(rowName(name, "new, cancel")) << name << k.quantity << k.inventory << k.typed << "TButton1" << false;
        QTest::newRow(rowName(name, "edit, cancel")) << name << k.quantity << k.inventory << k.typed << "TButton2" << false;
    }
}

// An editor that closes without OK must cancel the pending insert or edit, whichever way it is
// closed. Otherwise the dataset would stay in its editing state and the list would show values
// that were not saved.
void tst_MovementEditor::closingWithoutOkDropsPendingRecord()
{
    FX_ONCE();
    QFETCH(QString, kind);
    QFETCH(double, quantity);
    QFETCH(QString, inventory);
    QFETCH(Entry, typed);
    QFETCH(QString, button);
    QFETCH(bool, titleBar);
    const Kind &k = mt::kind(kind);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedRecord(db, k.book, quantity, inventory);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, typed);
        // Both ways out are tried, because the title bar does not go through the cancel button's
        // click.
        if (titleBar)
            dlg->close();
        else
            fx::child<QPushButton>(dlg, "BitBtn2")->click();
    });
    list.click(qPrintable(button));
    QVERIFY(editor && !editor->isVisible());
    vm::TableDataset *ds = d->*k.records;
    // Back in browse state with one record and its old values: a new record has disappeared, and
    // an edited one has its quantity again, 10 for the receipt or 4 for the sale.
    QCOMPARE(ds->state(), vm::Dataset::dsBrowse);
    QCOMPARE(ds->RecordCount(), 1);
    QCOMPARE(ds->FieldByName(QStringLiteral("Quantity")).AsFloat(), quantity);
    QCOMPARE(ds->FieldByName(k.book.party + QStringLiteral("Name")).AsString(), k.book.names.at(0));
    QCOMPARE(fx::child<ui::DBGrid>(list.w, "DBGrid1")->model()->rowCount(), 1);
    // The lookup tables opened for the editor are closed with it, so the next editor reads them
    // afresh.
    QVERIFY(!(d->*k.parties)->Active());
    QVERIFY(!d->ADO_depot->Active());
    QVERIFY(!d->ADO_storage->Active());
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), 1);
    QCOMPARE(mt::inventory(db), inventory);
    // Typed values are dropped without a question.
    QVERIFY(seam.boxes.isEmpty());
}

void tst_MovementEditor::warehouseWithoutStockTellsOnce_data()
{
    QTest::addColumn<bool>("picked"); // from the drop-down list, else typed
    QTest::newRow("typed") << false;
    QTest::newRow("picked") << true;
}

// Stock exists in warehouse 1 alone, so choosing warehouse 2 must bring the message. The focus
// then leaves the box, returns and leaves again without a change of text, and the message must not
// come a second time.
void tst_MovementEditor::warehouseWithoutStockTellsOnce()
{
    FX_ONCE();
    QFETCH(bool, picked);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    db.createDm();
    fx::ScriptedSeam seam;
    mt::ListWindow<Tcfrm_sell> list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        activate(dlg);
        auto *depot = fx::child<QComboBox>(dlg, "DBComboBox2");
        if (picked) {
            depot->lineEdit()->setFocus();
            depot->showPopup();
            QAbstractItemView *v = depot->view();
            QTRY_VERIFY(v->isVisible());
            // Rows count from zero, so row 1 is the second warehouse. The click goes to the
            // viewport, which is the widget in an item view that receives the mouse.
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(1, 0)).center());
            // Waits until the list has closed, so that the focus changes below act on the editor
            // and not on an open popup.
            QTRY_VERIFY(!v->isVisible());
        } else {
            mt::typeInto(depot, QStringLiteral("2"));
        }
        focusLeaves(dlg);
        depot->lineEdit()->setFocus();
        focusLeaves(dlg);
    });
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{noStock});
    // The message does not undo the choice: the number stays in its box and the name belonging to
    // it has been filled in.
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBComboBox2")), QStringLiteral("2"));
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit2")), QStringLiteral("二号仓"));
    // The editor is still open after the list's click has returned, so the test closes it.
    editor->close();
}

void tst_MovementEditor::editKeepsCopiedNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("stock") << "stock";
    QTest::newRow("sell") << "sell";
}

// The supplier (customer), warehouse and product have other names today than
// when the record was entered; an edit that only changes the quantity keeps
// the names that the record holds, although the focus passed every key box.
void tst_MovementEditor::editKeepsCopiedNames()
{
    FX_ONCE();
    QFETCH(QString, kind);
    const bool sell = kind == QLatin1String("sell");
    const mt::Book book = sell ? mt::sales() : mt::receipts();
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedRecord(db, book, 4, QStringLiteral("1/1=11"));
    // The renames come after the record is seeded, so the record holds the old names and the
    // reference tables the new ones. Storage carries copies of the warehouse and product names as
    // well, and a sale's editor takes product names from there, so it is renamed too.
    db.exec(QStringLiteral("UPDATE %1 SET CompanyName = '改名公司' WHERE %1ID = 1").arg(book.party));
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '改名仓' WHERE DepotID = 1"));
    db.exec(QStringLiteral("UPDATE Product SET ProductName = '改名品', Spec = '改规格', Unit = '改单位' WHERE ProductID = 1"));
    db.exec(QStringLiteral("UPDATE Storage SET DepotName = '改名仓', ProductName = '改名品', Spec = '改规格', Unit = '改单位'"));
    db.createDm();
    fx::ScriptedSeam seam;
    // Both windows are held as plain dialogs, so one set of steps serves receipts and sales.
    std::unique_ptr<mt::ListWindow<QDialog>> list;
    if (sell)
        list = std::make_unique<mt::ListWindow<QDialog>>(new Tcfrm_sell);
    else
        list = std::make_unique<mt::ListWindow<QDialog>>(new Tcfrm_stock);
    QPointer<QDialog> editor;
    QStringList shown;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        activate(dlg);
        // Passes the focus through the three key boxes without changing their text. A lookup that
        // ran on focus instead of on a change would fetch the new names here.
        for (const char *box : {"DBComboBox1", "DBComboBox2", "DBComboBox3"})
            fx::child<QComboBox>(dlg, box)->lineEdit()->setFocus();
        // The quantity goes from 4 to 5 and nothing else is entered.
        mt::fill(dlg, Entry{"", "", "", "5", ""});
        // Taken before OK, so that the names on the screen are checked apart from those that reach
        // the table.
        shown = mt::namesShown(dlg);
        mt::clickOk(dlg);
    });
    list->click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(shown, book.names);
    // The party's column name is put together from the book: the table for sales has the
    // customer's name where the one for receipts has the supplier's.
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT %1Name, DepotName, ProductName, Spec, unit, Quantity FROM %2")
                                    .arg(book.party, book.table));
    QVERIFY(q.next());
    // The first five columns are the names, which must be the old ones; the sixth is the quantity,
    // which must be the new one.
    QCOMPARE(mt::texts(q, 5), book.names);
    QCOMPARE(q.value(5).toDouble(), 5.0);
}

// A receipt and a sale made with the keyboard alone: the list's keys open the
// editor, Tab walks its boxes in the window's tab order, Enter in the last
// box confirms.
void tst_MovementEditor::receiptAndSaleByKeys()
{
    FX_ONCE();
    fx::TestDatabase db;
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;

    QStringList receiptBoxes;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        showActive(dlg);
        // supplier, warehouse, quantity, price, date, product; the name boxes are disabled
        receiptBoxes = typeAlong({"2", "1", "10", "2.5", ""});
        // The last box is filled outside typeAlong(), because that ends each text with Tab and
        // here Return has to be pressed in the box itself.
        QTest::keyClicks(focused(), QStringLiteral("2"));
        QTest::keyClick(focused(), Qt::Key_Return);
        return dlg->result();
    });
    {
        // The block ends the receipts list before the sales list is opened, so the two windows do
        // not compete for the focus.
        mt::ListWindow<Tcfrm_stock> list(new Tcfrm_stock);
        showActive(list.w);
        QVERIFY(fx::child<QToolButton>(list.w, "TButton1")->toolTip().contains(QStringLiteral("Ctrl+N")));
        // The receipt is opened with Insert and the sale further down with Ctrl+N, so both keys
        // for a new record are covered.
        QTest::keyClick(focused(), Qt::Key_Insert);
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
        // The date box got an empty text and keeps its date; the sixth name is the product box,
        // where the last Tab ended.
        QCOMPARE(receiptBoxes, QStringList({"DBComboBox1", "DBComboBox2", "DBEdit6", "DBEdit7", "DateTimePicker1", "DBComboBox3"}));
        QVERIFY(editor && !editor->isVisible());
    }
    QSqlQuery r = db.raw().exec(QStringLiteral("SELECT ProviderID, DepotID, ProductID, Quantity, UnitPrice, Payment FROM Stock"));
    QVERIFY(r.next());
    QCOMPARE(mt::texts(r, 3), QStringList({"2", "1", "2"}));
    QCOMPARE(r.value(3).toDouble(), 10.0);
    // The payment is not typed anywhere; it is worked out as 10 * 2.5 = 25.
    QCOMPARE(r.value(5).toDouble(), 25.0);
    r.finish(); // no read left open on the test's connection
    QCOMPARE(mt::inventory(db), QStringLiteral("2/1=10"));

    QStringList saleBoxes;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        showActive(dlg);
        // customer and its name, warehouse and its name, product, name, spec, unit, quantity, price
        saleBoxes = typeAlong({"1", "", "1", "", "2", "", "", "", "4", "6"});
        // Key_Enter is the key on the number pad, while the receipt was confirmed with the main
        // Return key.
        QTest::keyClick(focused(), Qt::Key_Enter);
        return dlg->result();
    });
    {
        mt::ListWindow<Tcfrm_sell> list(new Tcfrm_sell);
        showActive(list.w);
        QTest::keyClick(focused(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
        // In the sales editor the name boxes take part in the tab order, so ten texts lead through
        // ten boxes and on to the date.
        QCOMPARE(saleBoxes, QStringList({"DBComboBox1", "DBEdit1", "DBComboBox2", "DBEdit2", "DBComboBox3", "DBEdit3", "DBEdit4",
                                         "DBEdit5", "DBEdit6", "DBEdit7", "DateTimePicker1"}));
        QVERIFY(editor && !editor->isVisible());
    }
    QSqlQuery s = db.raw().exec(QStringLiteral("SELECT CustomerID, DepotID, ProductID, Quantity, Payment FROM Sell"));
    QVERIFY(s.next());
    QCOMPARE(mt::texts(s, 3), QStringList({"1", "1", "2"}));
    // 4 * 6 = 24 for the payment, and 10 - 4 = 6 left in the warehouse.
    QCOMPARE(s.value(4).toDouble(), 24.0);
    QCOMPARE(mt::inventory(db), QStringLiteral("2/1=6"));
    // Either state means that no insert or edit is still pending.
    QVERIFY(d->ADO_sell->state() == vm::Dataset::dsInactive || d->ADO_sell->state() == vm::Dataset::dsBrowse);
}

// These entries are complete and readable as numbers, so they get past the checks for empty boxes.
// What is wrong is the amount, or a key that has no record.
void tst_MovementEditor::refusedEntries_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<bool>("dropProduct"); // another copy deletes product 2 once the editor is filled
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString notAbove = QStringLiteral("商品数量必须大于零,请重新录入！");
    QTest::newRow("receipt of zero") << false << Entry{"1", "1", "1", "0", "2"} << false << notAbove << "DBEdit6";
    QTest::newRow("receipt below zero") << false << Entry{"1", "1", "1", "-2", "2"} << false << notAbove << "DBEdit6";
    QTest::newRow("sale of zero") << true << Entry{"1", "1", "1", "0", "2"} << false << notAbove << "DBEdit6";
    QTest::newRow("sale below zero") << true << Entry{"1", "1", "1", "-1", "2"} << false << notAbove << "DBEdit6";
    QTest::newRow("typed product that does not exist") << false << Entry{"1", "1", "9", "5", "2"} << false
                                                       << QStringLiteral("商品编号 9 的商品不存在,请重新录入！") << "DBComboBox3";
    QTest::newRow("typed product of a sale that does not exist") << true << Entry{"1", "1", "9", "1", "2"} << false
                                                                << QStringLiteral("商品编号 9 的商品不存在,请重新录入！") << "DBComboBox3";
    QTest::newRow("typed warehouse that does not exist") << false << Entry{"1", "7", "1", "5", "2"} << false
                                                         << QStringLiteral("仓库编号 7 的仓库不存在,请重新录入！") << "DBComboBox2";
    // Product 2 exists while the boxes are filled and is gone when OK is clicked, so a check made
    // at lookup time would let it through.
    QTest::newRow("product deleted by another copy") << false << Entry{"1", "1", "2", "5", "2"} << true
                                                     << QStringLiteral("商品编号 2 的商品不存在,请重新录入！") << "DBComboBox3";
}

// Refused before anything is written, with a message that names the box or
// the key; the record stays pending in the open editor.
void tst_MovementEditor::refusedEntries()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, sale);
    QFETCH(Entry, entry);
    QFETCH(bool, dropProduct);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=10"));
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> editor;
    QString focused;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, entry);
        // The deletion has to sit between filling and OK: earlier, the lookup would already miss
        // the product; later, the save would be over.
        if (dropProduct)
            db.exec(QStringLiteral("DELETE FROM Product WHERE ProductID = 2"));
        mt::clickOk(dlg);
        // Read inside the queued step, right after OK, while the editor still has the focus where
        // the refusal put it.
        focused = mt::focusName(dlg);
    });
    // The two window classes are unrelated pointers to the conditional operator, so both are cast
    // to their common base.
    mt::ListWindow<QDialog> list(sale ? static_cast<QDialog *>(new Tcfrm_sell) : static_cast<QDialog *>(new Tcfrm_stock));
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    QCOMPARE(focused, focus);
    QVERIFY(editor && editor->isVisible());
    // Counts both tables together, so the check holds for receipts and sales alike and would also
    // catch a record in the wrong table.
    QCOMPARE(mt::count(db, "Stock") + mt::count(db, "Sell"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    editor->close();
}

// A save the database refuses keeps the first line the operator knows and
// adds the database's own words: a full disk or a read-only file is not
// mended by typing the record again.
void tst_MovementEditor::refusalSaysWhy()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=10"));
    // 3 of 10 passes the stock check, so the save gets as far as inserting the sale, and it is the
    // database that refuses.
    mt::refuse(db, "Sell", "INSERT");
    db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, Entry{"1", "1", "1", "3", "2"});
    list.click("TButton1");
    QCOMPARE(seam.boxes.size(), 1);
    const QStringList lines = seam.last().text.split(QLatin1Char('\n'));
    // The known sentence must be a line of its own, with the database's text after it.
    QCOMPARE(lines.first(), kRefused);
    QVERIFY2(seam.last().text.contains(QStringLiteral("refused by test")), qPrintable(seam.last().text));
    QVERIFY(editor && editor->isVisible());
    // The stock is still 10 and not 7, so the sale's inventory change did not stay without its
    // record.
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    editor->close();
}

// Once the sale has committed, a failing re-read of the cached inventory is
// no reason to tell the operator that the sale failed.
void tst_MovementEditor::nothingAfterCommitReportsFailure()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=10"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", "3", "2"});
        // An open dataset is needed here, because a closed one would give the refresh nothing to
        // read again.
        QVERIFY(d->ADO_storage->Active()); // the product's names came from it
        bool committed = false;
        // The log sees the connection's statements and is used to make one fail. Reads of Storage
        // before the commit, such as the stock check, pass; from the commit on they throw, as a
        // lost connection would.
        d->ADOConnection1.setStatementLog([&committed](const QString &sql) {
            if (sql.startsWith(QLatin1String("COMMIT")))
                committed = true;
            else if (committed && sql.contains(QLatin1String("FROM Storage")))
                throw vm::DataError(QStringLiteral("read failed by test"));
        });
        mt::clickOk(dlg);
        // Removed before this step returns, because the callback refers to the local flag, which
        // ends with it.
        d->ADOConnection1.setStatementLog({});
    });
    list.click("TButton1");
    // No message may appear: an operator who is told of a failure would enter the sale again and
    // take the goods out twice.
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QVERIFY(editor.isNull() || !editor->isVisible());
    QCOMPARE(mt::count(db, "Sell"), 1);
    // 10 - 3 = 7 is read from the database itself, so the sale is checked independently of the
    // cached inventory whose refresh failed.
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=7"));
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
}

QTEST_MAIN(tst_MovementEditor)
#include "tst_movementeditor.moc"
