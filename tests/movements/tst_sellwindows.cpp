#include "movementtesting.h"

#include "c_sell.h"
#include "c_selledit.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <QLabel>

using mt::Entry;

namespace {

// The list window for one test; closed (FormClose) and freed at the end.
struct SellList {
    QPointer<Tcfrm_sell> w = new Tcfrm_sell();
    ~SellList()
    {
        if (w)
            w->reject();
        mt::deletePosted();
    }
    void click(const char *button) { fx::child<QToolButton>(w, button)->click(); }
};

// One sale of `quantity` units of product 1 from warehouse 1, as entered
// earlier, with the inventory that it left behind.
void seedSale(fx::TestDatabase &db, double quantity, const QString &inventory)
{
    db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                           "Quantity, UnitPrice, Payment, SellDate) VALUES (1, '阳光便利店', 1, '一号仓', 1, '售出品', '售出规格', "
                           "'售出单位', ?, 2, ?, '2024-01-02')"),
            {{QString(), quantity}, {QString(), 2 * quantity}});
    mt::seedInventory(db, inventory);
}

const int questionFlags = ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2;
const QString shortStock = QStringLiteral("对不起，本类货品在此仓库中库存不够出库数量！");

} // namespace

class tst_SellWindows : public QObject {
    Q_OBJECT
private slots:
    void windowTexts();
    void newSale_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void newSale();
    void warehouseChoice_data();
    void warehouseChoice();
    void stockCheck_data();
    void stockCheck();
    void emptyBox_data();
    void emptyBox();
    void notANumber_data();
    void notANumber();
    void failedStepWritesNothing_data();
    void failedStepWritesNothing();
    void editGivesBackEarlierSale_data();
    void editGivesBackEarlierSale();
    void closingWithoutOkDropsPendingRecord_data();
    void closingWithoutOkDropsPendingRecord();
    void deleteSale_data();
    void deleteSale();
    void deleteFromEmptyList();
};

void tst_SellWindows::windowTexts()
{
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QCOMPARE(list.w->windowTitle(), QStringLiteral("商品销售"));
    QCOMPARE(fx::child<QToolButton>(list.w, "TButton1")->text(), QStringLiteral("新出库"));
    QCOMPARE(fx::child<QToolButton>(list.w, "TButton2")->text(), QStringLiteral("编辑出库信息"));
    QCOMPARE(fx::child<QToolButton>(list.w, "TButton3")->text(), QStringLiteral("删除出库信息"));
    auto *grid = fx::child<ui::DBGrid>(list.w, "DBGrid1");
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"编号", "客户编号", "客户名称", "仓库编号", "仓库名称", "商品编号", "商品名称", "商品规格",
                                  "商品计量单位", "商品数量", "商品单价", "总付款", "销售日期"}));
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    auto *editor = new Tcfrm_selledit(list.w);
    QCOMPARE(editor->windowTitle(), QStringLiteral("商品销售"));
    for (QLabel *label : editor->findChildren<QLabel *>())
        QVERIFY2(label->buddy(), qPrintable(label->objectName()));
    for (const char *name : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
        QVERIFY(fx::child<QWidget>(editor, name)->isEnabled());
    QVERIFY(seam.boxes.isEmpty());
    delete editor;
}

void tst_SellWindows::newSale()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15;2/1=0;1/2=4"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    QStringList shown, products;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", "3", "2.5"});
        products = mt::items(fx::child<QComboBox>(dlg, "DBComboBox3"));
        for (const char *box : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
            shown << mt::shown(fx::child<QWidget>(dlg, box));
        fx::child<QDateEdit>(dlg, "DateTimePicker1")->setDate(QDate(2024, 3, 5));
        mt::clickOk(dlg);
    });
    list.click("TButton1");

    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    products.sort();
    QCOMPARE(products, (QStringList{"1", "2"})); // the warehouse's rows, the empty one too
    // The product's names come from its inventory row, not from the product table.
    const QStringList names{"阳光便利店", "一号仓", "库存品1/1", "库存规格", "库存单位"};
    QCOMPARE(shown, names);
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
    QCOMPARE(d->ADO_sell->RecordCount(), 1);

    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT CustomerName, DepotName, ProductName, Spec, unit, Quantity, UnitPrice, Payment, "
                                               "SellDate FROM Sell"));
    QVERIFY(q.next());
    QCOMPARE((QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()}),
             names);
    QCOMPARE(q.value(5).toDouble(), 3.0);
    QCOMPARE(q.value(6).toDouble(), 2.5);
    QCOMPARE(q.value(7).toDouble(), 7.5);
    QCOMPARE(mt::dateText(q.value(8)), QStringLiteral("2024-03-05"));
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=12;1/2=4;2/1=0"));
    QVERIFY(!d->ADO_customer->Active());
    QVERIFY(!d->ADO_depot->Active());
    QVERIFY(!d->ADO_storage->Active());
}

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
    QFETCH(QString, depot);
    QFETCH(QString, depotName);
    QFETCH(QStringList, boxes);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    QStringList firstList;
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
        QCOMPARE(d->ADOQ_cx->ParamNames(), QStringList{"DepotID"});
        QVERIFY(!d->ADOQ_cx->SQLText().contains(depot));
    }
    auto *products = fx::child<QComboBox>(editor, "DBComboBox3");
    QCOMPARE(products->count(), 0);
    QCOMPARE(products->currentText(), QStringLiteral("1"));
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit2")), depotName.isEmpty() ? QStringLiteral("一号仓") : depotName);
    editor->close();
}

void tst_SellWindows::stockCheck_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("after"); // empty: refused, nothing changes
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": whole stock removes the row"))) << b << "1" << "15" << "2/1=0";
        QTest::newRow(qPrintable(b + QStringLiteral(": part of the stock"))) << b << "1" << "4" << "1/1=11;2/1=0";
        QTest::newRow(qPrintable(b + QStringLiteral(": beyond the stock"))) << b << "1" << "16" << "";
        QTest::newRow(qPrintable(b + QStringLiteral(": row holding zero"))) << b << "2" << "1" << "";
        QTest::newRow(qPrintable(b + QStringLiteral(": typed product without a row"))) << b << "3" << "1" << "";
    }
}

void tst_SellWindows::stockCheck()
{
    QFETCH(QString, backend);
    QFETCH(QString, product);
    QFETCH(QString, quantity);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    const QString before = QStringLiteral("1/1=15;2/1=0");
    mt::seedInventory(db, before);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    QWidget *focusBefore = nullptr, *focusAfter = nullptr;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", product, quantity, "2"});
        focusBefore = dlg->focusWidget();
        mt::clickOk(dlg);
        focusAfter = dlg->focusWidget();
    });
    list.click("TButton1");
    if (after.isEmpty()) {
        QCOMPARE(seam.texts(), QStringList{shortStock});
        QCOMPARE(seam.last().caption, ui::applicationTitle());
        QCOMPARE(seam.last().flags, int(ui::MB_OK));
        QCOMPARE(focusAfter, focusBefore);
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsInsert);
        QCOMPARE(mt::count(db, "Sell"), 0);
        QCOMPARE(mt::inventory(db), before);
        editor->close();
    } else {
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
        QCOMPARE(mt::count(db, "Sell"), 1);
        QCOMPARE(mt::inventory(db), after);
    }
}

void tst_SellWindows::emptyBox_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("all empty: quantity first") << Entry{} << QStringLiteral("商品数量不能为空,请重新录入！") << QStringLiteral("DBEdit6");
    QTest::newRow("unit price") << Entry{"1", "1", "1", "5", ""} << QStringLiteral("商品单价不能为空,请重新录入！") << QStringLiteral("DBEdit7");
    QTest::newRow("customer") << Entry{"", "1", "1", "5", "2"} << QStringLiteral("客户编号不能为空,请重新录入！") << QStringLiteral("DBComboBox1");
    QTest::newRow("warehouse") << Entry{"1", "", "", "5", "2"} << QStringLiteral("仓库编号不能为空,请重新录入！") << QStringLiteral("DBComboBox2");
    QTest::newRow("product") << Entry{"1", "1", "", "5", "2"} << QStringLiteral("商品编号不能为空,请重新录入！") << QStringLiteral("DBComboBox3");
}

void tst_SellWindows::emptyBox()
{
    QFETCH(Entry, entry);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    QString focused;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, entry);
        mt::clickOk(dlg);
        focused = dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString();
    });
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    QCOMPARE(focused, focus);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, "Sell"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
}

void tst_SellWindows::notANumber_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("error");
    QTest::newRow("both: the price is read first") << "1e" << "2..5" << "'2..5' is not a valid floating point value";
    QTest::newRow("quantity") << "3-" << "2" << "'3-' is not a valid floating point value";
}

void tst_SellWindows::notANumber()
{
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, error);
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", quantity, price});
        mt::clickOk(dlg);
    });
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{error});
    QVERIFY(seam.last().error);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, "Sell"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
}

void tst_SellWindows::failedStepWritesNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("errorBox"); // else the editor's own message
    QTest::addColumn<QString>("after");  // once the database accepts it
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": record refused"))) << b << "Sell" << "INSERT" << "5" << false << "1/1=10";
        QTest::newRow(qPrintable(b + QStringLiteral(": inventory change refused"))) << b << "Storage" << "UPDATE" << "5" << true << "1/1=10";
        QTest::newRow(qPrintable(b + QStringLiteral(": inventory removal refused"))) << b << "Storage" << "DELETE" << "15" << true << "";
    }
}

// The stock check, the sale and its inventory change commit together: when
// one is refused, nothing is written and the editor stays open with the sale.
void tst_SellWindows::failedStepWritesNothing()
{
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, quantity);
    QFETCH(bool, errorBox);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=15"));
    mt::refuse(db, qPrintable(table), qPrintable(event));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    QString focused;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", quantity, "2"});
        mt::clickOk(dlg);
        focused = dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString();
    });
    list.click("TButton1");

    QCOMPARE(seam.boxes.size(), 1);
    if (errorBox) {
        QVERIFY(seam.last().error);
        QVERIFY2(seam.last().text.contains(QStringLiteral("refused by test")), qPrintable(seam.last().text));
    } else {
        QCOMPARE(seam.last().text, QStringLiteral("输入数据有误,请重新录入！"));
        QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
        QCOMPARE(focused, QStringLiteral("DBComboBox1"));
    }
    QCOMPARE(mt::count(db, "Sell"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsInsert);
    QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("CustomerName")).AsString(), QStringLiteral("阳光便利店"));

    db.exec(QStringLiteral("DROP TRIGGER refuse_%1_%2%3").arg(table, event, backend == QLatin1String("postgresql") ? QStringLiteral(" ON ") + table : QString()));
    seam.clear();
    mt::clickOk(editor);
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    QCOMPARE(mt::count(db, "Sell"), 1);
    QCOMPARE(mt::inventory(db), after);
}

void tst_SellWindows::editGivesBackEarlierSale_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<Entry>("change");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after"); // empty: refused, nothing changes
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": nothing changed"))) << b << Entry{} << "1/1=11;1/2=5" << "1/1=11;1/2=5";
        QTest::newRow(qPrintable(b + QStringLiteral(": up to the whole stock"))) << b << Entry{"", "", "", "15", ""} << "1/1=11;1/2=5" << "1/2=5";
        QTest::newRow(qPrintable(b + QStringLiteral(": beyond the stock"))) << b << Entry{"", "", "", "16", ""} << "1/1=11;1/2=5" << "";
        QTest::newRow(qPrintable(b + QStringLiteral(": other warehouse"))) << b << Entry{"", "2", "1", "", ""} << "1/1=11;1/2=5" << "1/1=15;1/2=1";
        // The sale had emptied (and removed) its row: giving it back recreates it.
        QTest::newRow(qPrintable(b + QStringLiteral(": row emptied by this sale"))) << b << Entry{"", "", "", "3", ""} << "1/2=5" << "1/1=1;1/2=5";
    }
}

void tst_SellWindows::editGivesBackEarlierSale()
{
    QFETCH(QString, backend);
    QFETCH(Entry, change);
    QFETCH(QString, before);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    seedSale(db, 4, before);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, change);
        mt::clickOk(dlg);
    });
    list.click("TButton2");
    if (after.isEmpty()) {
        QCOMPARE(seam.texts(), QStringList{shortStock});
        QCOMPARE(mt::inventory(db), before);
        QCOMPARE(db.scalar(QStringLiteral("SELECT Quantity FROM Sell")).toDouble(), 4.0);
        QVERIFY(editor && editor->isVisible());
        editor->close();
        QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("Quantity")).AsFloat(), 4.0);
        return;
    }
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    QCOMPARE(mt::inventory(db), after);
    QCOMPARE(mt::count(db, "Sell"), 1);
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
    if (before == QLatin1String("1/2=5"))
        QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Storage WHERE DepotID = 1")).toString(), QStringLiteral("售出品"));
}

void tst_SellWindows::closingWithoutOkDropsPendingRecord_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("titleBar");
    QTest::newRow("new, title bar") << "TButton1" << true;
    QTest::newRow("edit, title bar") << "TButton2" << true;
    QTest::newRow("edit, cancel") << "TButton2" << false;
}

void tst_SellWindows::closingWithoutOkDropsPendingRecord()
{
    QFETCH(QString, button);
    QFETCH(bool, titleBar);
    fx::TestDatabase db;
    mt::seedReferences(db);
    seedSale(db, 4, QStringLiteral("1/1=11"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"2", "1", "1", "9", "9"});
        if (titleBar)
            dlg->close();
        else
            fx::child<QPushButton>(dlg, "BitBtn2")->click();
    });
    list.click(qPrintable(button));
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
    QCOMPARE(d->ADO_sell->RecordCount(), 1);
    QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("Quantity")).AsFloat(), 4.0);
    QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("CustomerName")).AsString(), QStringLiteral("阳光便利店"));
    QVERIFY(!d->ADO_customer->Active());
    QVERIFY(!d->ADO_storage->Active());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));
    QVERIFY(seam.boxes.isEmpty());
}

void tst_SellWindows::deleteSale_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": 8 on hand"))) << b << int(ui::IDOK) << "1/1=8" << "1/1=11";
        QTest::newRow(qPrintable(b + QStringLiteral(": row emptied by the sale"))) << b << int(ui::IDOK) << "" << "1/1=3";
        QTest::newRow(qPrintable(b + QStringLiteral(": answered cancel"))) << b << int(ui::IDCANCEL) << "1/1=8" << "1/1=8";
    }
}

void tst_SellWindows::deleteSale()
{
    QFETCH(QString, backend);
    QFETCH(int, answer);
    QFETCH(QString, before);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    seedSale(db, 3, before);
    const QString key = db.scalar(QStringLiteral("SELECT SellID FROM Sell")).toString();
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    seam.answers << answer;
    SellList list;
    list.click("TButton3");
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, QStringLiteral("是否要删除出库信息< %1>").arg(key));
    QCOMPARE(seam.last().caption, QStringLiteral("等待确认"));
    QCOMPARE(seam.last().flags, questionFlags);
    QCOMPARE(mt::inventory(db), after);
    const int left = answer == ui::IDOK ? 0 : 1;
    QCOMPARE(mt::count(db, "Sell"), left);
    QCOMPARE(d->ADO_sell->RecordCount(), left);
    if (before.isEmpty()) {
        QSqlQuery q = db.raw().exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage"));
        QVERIFY(q.next());
        QCOMPARE((QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}),
                 (QStringList{"一号仓", "售出品", "售出规格", "售出单位"}));
    }
}

void tst_SellWindows::deleteFromEmptyList()
{
    fx::TestDatabase db;
    mt::seedInventory(db, QStringLiteral("1/1=5"));
    db.createDm();
    fx::ScriptedSeam seam;
    SellList list;
    list.click("TButton3");
    QCOMPARE(seam.texts(), (QStringList{"是否要删除出库信息< >", "ADO_sell: Cannot perform this operation on an empty dataset"}));
    QVERIFY(seam.last().error);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=5"));
}

QTEST_MAIN(tst_SellWindows)
#include "tst_sellwindows.moc"
