// What the stock-in and the sales windows do alike, one row per window: texts,
// OK's checks, a refused step, closing without OK and deletion.
#include "movementtesting.h"

#include "c_sell.h"
#include "c_selledit.h"
#include "c_stock.h"
#include "c_stockedit.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <QLabel>

using mt::Entry;

namespace {

// What the tests need to know of one pair of list and editor.
struct Kind {
    // The tests read the record's table, the prefix of its party field and its expected names from
    // here. names starts with the party's name, followed by warehouse name, product name, spec and
    // unit, which is why names.at(0) and names.mid(1) are used further down.
    mt::Book book;
    // Factories, not windows: a list is built when a test asks for it, which must be after
    // createDm() has set up the data module.
    std::function<QDialog *()> list;
    // Used by windowTexts alone; the other tests reach the editor through the list's buttons.
    std::function<QDialog *(QWidget *parent)> editor;
    // Pointers to members of Tdm, not to datasets. This table outlives a test, while each test
    // gets a new Tdm from createDm() and applies these to it, as in d->*k.records.
    vm::TableDataset *vm::Tdm::*records;
    vm::TableDataset *vm::Tdm::*parties;
    // Prefix of the error text that deleteFromEmptyList expects.
    QString datasetName;
    QString caption;
    QStringList buttons; // TButton1..3
    QStringList titles;  // grid columns
    QString editorCaption;
    bool namesEnabled; // DBEdit1..5
    QString partyMessage;
    QString question; // deletion question before the key
};

// Looks up one window pair. name must be "stock" or "sell", because the entry found is
// dereferenced directly. The reference stays valid until the program ends, so tests can hold it.
const Kind &kind(const QString &name)
{
    // Filled on the first call, from inside a data or test function, and then shared by the rows
    // that follow.
    static const QHash<QString, Kind> all = {
        {QStringLiteral("stock"),
         {mt::receipts(),
          [] { return new Tcfrm_stock(); },
          [](QWidget *parent) { return new Tcfrm_stockedit(parent); },
          &vm::Tdm::ADO_stock,
          &vm::Tdm::ADO_provider,
          QStringLiteral("ADO_stock"),
          QStringLiteral("商品入库"),
          {"新入库", "编辑入库信息", "删除入库信息"},
          {"编号", "供货商编号", "供货商名称", "仓库编号", "仓库名称", "商品编号", "商品名称", "商品规格", "商品计量单位", "商品数量",
           "商品单价", "付款总额", "入库时间"},
          QStringLiteral("入库商品信息管理"),
          false,
          QStringLiteral("供货商编号不能为空,请重新录入！"),
          QStringLiteral("是否要删除入库信息< ")}},
        {QStringLiteral("sell"),
         {mt::sales(),
          [] { return new Tcfrm_sell(); },
          [](QWidget *parent) { return new Tcfrm_selledit(parent); },
          &vm::Tdm::ADO_sell,
          &vm::Tdm::ADO_customer,
          QStringLiteral("ADO_sell"),
          QStringLiteral("商品销售"),
          {"新出库", "编辑出库信息", "删除出库信息"},
          {"编号", "客户编号", "客户名称", "仓库编号", "仓库名称", "商品编号", "商品名称", "商品规格", "商品计量单位", "商品数量",
           "商品单价", "总付款", "销售日期"},
          QStringLiteral("商品销售"),
          true,
          QStringLiteral("客户编号不能为空,请重新录入！"),
          QStringLiteral("是否要删除出库信息< ")}},
    };
    return all.find(name).value();
}

// The names here must be keys of the table in kind(), since emptyBox_data and the tests pass them
// to it.
const QStringList kinds{"stock", "sell"};

// Builds a row name such as "stock: party". The tests that run per backend pass the backend's name
// as the first argument instead. newRow() copies the text, so the temporary byte array may die
// with the statement.
QByteArray rowName(const QString &kind, const QString &name) { return (kind + QStringLiteral(": ") + name).toUtf8(); }

// Wraps either list as a plain QDialog, so that one test body serves both windows; controls are
// then found by object name.
struct List : mt::ListWindow<QDialog> {
    explicit List(const Kind &k) : mt::ListWindow<QDialog>(k.list()) {}
};

// The second button of an OK/Cancel box is Cancel, so MB_DEFBUTTON2 means that pressing Enter at
// once does not delete the record.
const int questionFlags = ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2;

} // namespace

// Each test takes a "kind" column from its _data function and gets the window pair through
// ::kind(). A further window of the same sort therefore needs an entry in that table and rows
// here, not a new test body.
class tst_MovementWindows : public QObject {
    Q_OBJECT
private slots:
    void windowTexts_data();
    void windowTexts();
    void emptyBox_data();
    void emptyBox();
    void notANumber_data();
    void notANumber();
    void failedStepWritesNothing_data();
    void failedStepWritesNothing();
    void closingWithoutOkDropsPendingRecord_data();
    void closingWithoutOkDropsPendingRecord();
    void deleteRecord_data();
    void deleteRecord();
    void deleteFromEmptyList_data();
    void deleteFromEmptyList();
};

void tst_MovementWindows::windowTexts_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &k : kinds)
        QTest::newRow(qPrintable(k)) << k;
}

void tst_MovementWindows::windowTexts()
{
    QFETCH(QString, kind);
    // The :: is needed: QFETCH has just declared a local variable kind, which hides the function.
    const Kind &k = ::kind(kind);
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QCOMPARE(list.w->windowTitle(), k.caption);
    const char *buttons[] = {"TButton1", "TButton2", "TButton3"};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fx::child<QToolButton>(list.w, buttons[i])->text(), k.buttons.at(i));
    auto *grid = fx::child<ui::DBGrid>(list.w, "DBGrid1");
    QCOMPARE(mt::titles(grid), k.titles);
    // No key or click may start editing in a cell; records are changed through the editor.
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    QDialog *editor = k.editor(list.w);
    QCOMPARE(editor->windowTitle(), k.editorCaption);
    // The search goes through nested widgets too, so any label added to the editor needs a buddy.
    // The label's object name is the failure message, as a bare false would not tell which one
    // lacks it.
    for (QLabel *label : editor->findChildren<QLabel *>())
        QVERIFY2(label->buddy(), qPrintable(label->objectName()));
    // These five boxes show the names looked up for the chosen numbers. They are disabled in the
    // stock-in editor and enabled in the sales editor.
    for (const char *name : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
        QCOMPARE(fx::child<QWidget>(editor, name)->isEnabled(), k.namesEnabled);
    QCOMPARE(fx::child<QDateEdit>(editor, "DateTimePicker1")->date(), QDate::currentDate());
    QVERIFY(seam.boxes.isEmpty());
    delete editor;
}

// An Entry lists party, warehouse, product, quantity and price. The rows also pin the order of the
// checks where more than one box is empty: quantity comes before all others, and warehouse comes
// before product.
void tst_MovementWindows::emptyBox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    for (const QString &k : kinds) {
        QTest::newRow(rowName(k, "all empty: quantity first")) << k << Entry{} << QStringLiteral("商品数量不能为空,请重新录入！") << QStringLiteral("DBEdit6");
        QTest::newRow(rowName(k, "unit price")) << k << Entry{"1", "1", "1", "5", ""} << QStringLiteral("商品单价不能为空,请重新录入！") << QStringLiteral("DBEdit7");
        QTest::newRow(rowName(k, "party")) << k << Entry{"", "1", "1", "5", "2"} << kind(k).partyMessage << QStringLiteral("DBComboBox1");
        // The product is empty as well, so this row fails if the product is checked first.
        QTest::newRow(rowName(k, "warehouse")) << k << Entry{"1", "", "", "5", "2"} << QStringLiteral("仓库编号不能为空,请重新录入！") << QStringLiteral("DBComboBox2");
        QTest::newRow(rowName(k, "product")) << k << Entry{"1", "1", "", "5", "2"} << QStringLiteral("商品编号不能为空,请重新录入！") << QStringLiteral("DBComboBox3");
    }
}

void tst_MovementWindows::emptyBox()
{
    QFETCH(QString, kind);
    QFETCH(Entry, entry);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const Kind &k = ::kind(kind);
    fx::TestDatabase db;
    mt::seedReferences(db);
    // Inventory is written as product/warehouse=quantity with rows joined by semicolons, so 1/1=15
    // is 15 of product 1 in warehouse 1.
    mt::seedInventory(db, QStringLiteral("1/1=15")); // else the sales editor finds no stock in the warehouse
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    // A QPointer turns null when its window is deleted, so the check below fails cleanly instead
    // of reading a dead editor.
    QPointer<QDialog> editor;
    QString focused;
    // Has to be queued before the click: the editor is opened, filled in and confirmed while
    // list.click() runs, and editor and focused are set by the time it returns.
    mt::queueEntry(seam, editor, entry, &focused);
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    QCOMPARE(focused, focus);
    QVERIFY(editor && editor->isVisible());
    // The refused record stays pending in the dataset, so the user can fill the empty box and
    // press OK again; the table and the inventory are untouched.
    QCOMPARE((d->*k.records)->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
}

// The rows named "both" hold two bad numbers and expect the price in the message, so the price is
// converted first. That is the reverse of the empty-box checks, where quantity leads. The quantity
// rows give a valid price of 2 to let the conversion get as far as the quantity.
void tst_MovementWindows::notANumber_data()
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

void tst_MovementWindows::notANumber()
{
    QFETCH(QString, kind);
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, error);
    const Kind &k = ::kind(kind);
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
    // A bad number arrives as an error, unlike the warnings for an empty box or a refused step.
    QVERIFY(seam.last().error);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE((d->*k.records)->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
}

// table and event name the statement that the database will refuse; before is chosen so that the
// entry really causes that statement. The row names start with the backend, because the same cases
// run on each.
void tst_MovementWindows::failedStepWritesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("after");  // once the database accepts it
    for (const QString &b : fx::backends()) {
        QTest::newRow(rowName(b, "stock: record refused")) << "stock" << b << "Stock" << "INSERT" << "" << "5" << "1/1=5";
        // Without an inventory row for the product, the receipt has to insert one, so this reaches
        // the INSERT on Storage.
        QTest::newRow(rowName(b, "stock: new inventory row refused")) << "stock" << b << "Storage" << "INSERT" << "" << "5" << "1/1=5";
        // A row of 3 exists, so the receipt updates it: 3 + 5 = 8.
        QTest::newRow(rowName(b, "stock: inventory change refused")) << "stock" << b << "Storage" << "UPDATE" << "1/1=3" << "5" << "1/1=8";
        QTest::newRow(rowName(b, "sell: record refused")) << "sell" << b << "Sell" << "INSERT" << "1/1=15" << "5" << "1/1=10";
        QTest::newRow(rowName(b, "sell: inventory change refused")) << "sell" << b << "Storage" << "UPDATE" << "1/1=15" << "5" << "1/1=10";
        // Selling all 15 of 15 removes the row instead of leaving a zero, which is what reaches
        // the DELETE.
        QTest::newRow(rowName(b, "sell: inventory removal refused")) << "sell" << b << "Storage" << "DELETE" << "1/1=15" << "15" << "";
    }
}

// The record and its inventory change (for a sale, the stock check too)
// commit together: when one is refused, nothing is written and the editor
// stays open with the record, which goes through once the database accepts it.
void tst_MovementWindows::failedStepWritesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, before);
    QFETCH(QString, quantity);
    QFETCH(QString, after);
    const Kind &k = ::kind(kind);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, before);
    mt::refuse(db, qPrintable(table), qPrintable(event));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QPointer<QDialog> editor;
    QString focused;
    mt::queueEntry(seam, editor, Entry{"1", "1", "1", quantity, "2"}, &focused);
    list.click("TButton1");

    // Whichever step the database refused, one message: the editor's own
    // first line and the database's words.
    QCOMPARE(seam.boxes.size(), 1);
    // The refusal is shown as a warning box, not as an error like a bad number.
    QVERIFY(!seam.last().error);
    // The first line is the editor's fixed text. What follows comes from the database and differs
    // between backends, so the next check looks just for the phrase it must contain.
    QCOMPARE(seam.last().text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("输入数据有误,请重新录入！"));
    QVERIFY2(seam.last().text.contains(QStringLiteral("refused by test")), qPrintable(seam.last().text));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    // Focus goes to the party box whichever step was refused.
    QCOMPARE(focused, QStringLiteral("DBComboBox1"));
    // Kept in a variable because constData() is used in later statements; the buffer behind
    // qPrintable() lasts for one statement.
    const QByteArray records = k.book.table.toLatin1();
    QCOMPARE(mt::count(db, records.constData()), 0);
    QCOMPARE(mt::inventory(db), before);
    QVERIFY(editor && editor->isVisible());
    vm::TableDataset *ds = d->*k.records;
    // The pending record keeps the looked-up party name and the typed quantity, so nothing has to
    // be entered again.
    QCOMPARE(ds->state(), vm::Dataset::dsInsert);
    QCOMPARE(ds->FieldByName(k.book.party + QStringLiteral("Name")).AsString(), k.book.names.at(0));
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit6")), quantity);

    // The second OK is pressed without retyping. The inventory must then show the change once: 3
    // on hand becomes 8, not 13, which would mean that the first try had left its 5 behind.
    mt::allow(db, table, event);
    // Drops the box of the first try, so that the check below speaks of the second one alone.
    seam.clear();
    mt::clickOk(editor);
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(mt::count(db, records.constData()), 1);
    QCOMPARE(mt::inventory(db), after);
}

// Four rows per kind: a new record and an edited one, each left by the title bar and by the cancel
// button.
void tst_MovementWindows::closingWithoutOkDropsPendingRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("quantity"); // of the record in the list
    QTest::addColumn<QString>("inventory");
    QTest::addColumn<Entry>("typed");     // in the editor before it closes
    QTest::addColumn<QString>("button");  // list button that opens the editor
    QTest::addColumn<bool>("titleBar");   // closed by the title bar, else by 取消
    // The typed quantity differs from the stored one (99 against 10, 9 against 4), so a value that
    // leaks out of the editor shows up. The sales entry keeps to product 1 in warehouse 1, the one
    // row its inventory has; a warehouse without stock would bring up a box, and the test expects
    // none.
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

void tst_MovementWindows::closingWithoutOkDropsPendingRecord()
{
    QFETCH(QString, kind);
    QFETCH(double, quantity);
    QFETCH(QString, inventory);
    QFETCH(Entry, typed);
    QFETCH(QString, button);
    QFETCH(bool, titleBar);
    const Kind &k = ::kind(kind);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedRecord(db, k.book, quantity, inventory);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    QPointer<QDialog> editor;
    // The lambda runs inside list.click(), so capturing the locals by reference is fine: they are
    // all still alive then.
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, typed);
        if (titleBar)
            dlg->close();
        else
            fx::child<QPushButton>(dlg, "BitBtn2")->click();
    });
    list.click(qPrintable(button));
    // Closing hides the editor but does not delete it at once, hence the pointer must still be
    // set.
    QVERIFY(editor && !editor->isVisible());
    vm::TableDataset *ds = d->*k.records;
    // Back in browse state with one record means that the pending insert or edit was cancelled. An
    // abandoned new record would make the count 2, and an abandoned edit would show the typed
    // quantity.
    QCOMPARE(ds->state(), vm::Dataset::dsBrowse);
    QCOMPARE(ds->RecordCount(), 1);
    QCOMPARE(ds->FieldByName(QStringLiteral("Quantity")).AsFloat(), quantity);
    QCOMPARE(ds->FieldByName(k.book.party + QStringLiteral("Name")).AsString(), k.book.names.at(0));
    QCOMPARE(fx::child<ui::DBGrid>(list.w, "DBGrid1")->model()->rowCount(), 1);
    // Closing the editor also has to close the lookup datasets: party, warehouse and inventory.
    QVERIFY(!(d->*k.parties)->Active());
    QVERIFY(!d->ADO_depot->Active());
    QVERIFY(!d->ADO_storage->Active());
    QCOMPARE(mt::count(db, qPrintable(k.book.table)), 1);
    QCOMPARE(mt::inventory(db), inventory);
    QVERIFY(seam.boxes.isEmpty());
}

// Deleting reverses the movement: a receipt's 10 is subtracted and a sale's 3 is added. Cancel
// leaves both the record and the inventory as they were.
void tst_MovementWindows::deleteRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    for (const QString &b : fx::backends()) {
        // A receipt of 10 is taken back out; the row may go below zero.
        QTest::newRow(rowName(b, "stock: 25 on hand")) << "stock" << b << 10.0 << int(ui::IDOK) << "1/1=25" << "1/1=15";
        // 4 - 10 = -6: too little stock does not stop the deletion of a receipt.
        QTest::newRow(rowName(b, "stock: 4 on hand")) << "stock" << b << 10.0 << int(ui::IDOK) << "1/1=4" << "1/1=-6";
        // A missing row counts as zero and is created to hold the result, 0 - 10 = -10.
        QTest::newRow(rowName(b, "stock: row gone")) << "stock" << b << 10.0 << int(ui::IDOK) << "" << "1/1=-10";
        QTest::newRow(rowName(b, "stock: answered cancel")) << "stock" << b << 10.0 << int(ui::IDCANCEL) << "1/1=25" << "1/1=25";
        // A sale of 3 is given back.
        QTest::newRow(rowName(b, "sell: 8 on hand")) << "sell" << b << 3.0 << int(ui::IDOK) << "1/1=8" << "1/1=11";
        // Here too the row is created anew: 0 + 3 = 3.
        QTest::newRow(rowName(b, "sell: row emptied by the sale")) << "sell" << b << 3.0 << int(ui::IDOK) << "" << "1/1=3";
        QTest::newRow(rowName(b, "sell: answered cancel")) << "sell" << b << 3.0 << int(ui::IDCANCEL) << "1/1=8" << "1/1=8";
    }
}

void tst_MovementWindows::deleteRecord()
{
    QFETCH(QString, kind);
    QFETCH(QString, backend);
    QFETCH(double, quantity);
    QFETCH(int, answer);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const Kind &k = ::kind(kind);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedRecord(db, k.book, quantity, before);
    // arg() replaces both %1, so the table Sell gives SELECT SellID FROM Sell. The key is read
    // back because the question must quote the number the database holds.
    const QString key = db.scalar(QStringLiteral("SELECT %1ID FROM %1").arg(k.book.table)).toString();
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    // The answer must be in place before the click, which shows the box and acts on the reply
    // before it returns.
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
    // The list's dataset has to agree with the table, so that a deleted record also leaves the
    // screen.
    QCOMPARE((d->*k.records)->RecordCount(), left);
    // Both rows with an empty before are answered with OK, so Storage then holds exactly the
    // recreated row.
    if (before.isEmpty()) {
        // The row comes back named after the record.
        QSqlQuery q = db.raw().exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage"));
        QVERIFY(q.next());
        // mid(1) leaves out the party's name, which an inventory row does not have.
        QCOMPARE(mt::texts(q, 4), k.book.names.mid(1));
    }
}

void tst_MovementWindows::deleteFromEmptyList_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &k : kinds)
        QTest::newRow(qPrintable(k)) << k;
}

void tst_MovementWindows::deleteFromEmptyList()
{
    QFETCH(QString, kind);
    const Kind &k = ::kind(kind);
    fx::TestDatabase db;
    // Gives the test stock that a deletion without a record could wrongly change.
    mt::seedInventory(db, QStringLiteral("1/1=5"));
    db.createDm();
    fx::ScriptedSeam seam;
    List list(k);
    list.click("TButton3");
    // The question comes first, with no key before the closing bracket because there is no record
    // to take it from. The dataset's error follows.
    QCOMPARE(seam.texts(),
             (QStringList{k.question + QStringLiteral(">"), k.datasetName + QStringLiteral(": Cannot perform this operation on an empty dataset")}));
    QVERIFY(seam.last().error);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=5"));
}

// The test class is declared in this .cpp, so the moc output has to be included after it;
// QTEST_MAIN supplies the application object that the widgets need.
QTEST_MAIN(tst_MovementWindows)
#include "tst_movementwindows.moc"
