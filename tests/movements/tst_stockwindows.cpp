#include "movementtesting.h"

#include "c_stock.h"
#include "c_stockedit.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <QLabel>

using mt::Entry;

namespace {

// The list window for one test; closed (FormClose) and freed at the end.
struct StockList {
    QPointer<Tcfrm_stock> w = new Tcfrm_stock();
    ~StockList()
    {
        if (w)
            w->reject();
        mt::deletePosted();
    }
    void click(const char *button) { fx::child<QToolButton>(w, button)->click(); }
};

// One receipt record of 10 units of product 1 into warehouse 1, as entered
// earlier, with the inventory that it left behind.
void seedReceipt(fx::TestDatabase &db, const QString &inventory)
{
    db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                           "Quantity, UnitPrice, Payment, StockDate) VALUES (1, '华南电子', 1, '一号仓', 1, '圆珠笔', '0.5mm', '支', "
                           "10, 2, 20, '2024-01-02')"));
    mt::seedInventory(db, inventory);
}

const int questionFlags = ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2;

} // namespace

class tst_StockWindows : public QObject {
    Q_OBJECT
private slots:
    void windowTexts();
    void newReceipt_data();
    void newReceipt();
    void emptyBox_data();
    void emptyBox();
    void notANumber_data();
    void notANumber();
    void failedStepWritesNothing_data();
    void failedStepWritesNothing();
    void editTakesBackEarlierEffect_data();
    void editTakesBackEarlierEffect();
    void closingWithoutOkDropsPendingRecord_data();
    void closingWithoutOkDropsPendingRecord();
    void deleteReceipt_data();
    void deleteReceipt();
    void deleteFromEmptyList();
};

void tst_StockWindows::windowTexts()
{
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    QCOMPARE(list.w->windowTitle(), QStringLiteral("商品入库"));
    QCOMPARE(fx::child<QToolButton>(list.w, "TButton1")->text(), QStringLiteral("新入库"));
    QCOMPARE(fx::child<QToolButton>(list.w, "TButton2")->text(), QStringLiteral("编辑入库信息"));
    QCOMPARE(fx::child<QToolButton>(list.w, "TButton3")->text(), QStringLiteral("删除入库信息"));
    auto *grid = fx::child<ui::DBGrid>(list.w, "DBGrid1");
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"编号", "供货商编号", "供货商名称", "仓库编号", "仓库名称", "商品编号", "商品名称", "商品规格",
                                  "商品计量单位", "商品数量", "商品单价", "付款总额", "入库时间"}));
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    auto *editor = new Tcfrm_stockedit(list.w);
    QCOMPARE(editor->windowTitle(), QStringLiteral("入库商品信息管理"));
    for (QLabel *label : editor->findChildren<QLabel *>())
        QVERIFY2(label->buddy(), qPrintable(label->objectName()));
    for (const char *name : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
        QVERIFY(!fx::child<QWidget>(editor, name)->isEnabled());
    QCOMPARE(fx::child<QDateEdit>(editor, "DateTimePicker1")->date(), QDate::currentDate());
    QVERIFY(seam.boxes.isEmpty());
    delete editor;
}

void tst_StockWindows::newReceipt_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("names"); // supplier, warehouse, product, spec, unit as copied
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": known keys"))) << b << QStringLiteral("2")
                                                                     << QStringList{"华南电子", "一号仓", "复印纸", "A4", "包"};
        // A key that no product has leaves the product's names empty, in the
        // record and in the new inventory row.
        QTest::newRow(qPrintable(b + QStringLiteral(": unknown product"))) << b << QStringLiteral("9")
                                                                          << QStringList{"华南电子", "一号仓", "", "", ""};
    }
}

void tst_StockWindows::newReceipt()
{
    QFETCH(QString, backend);
    QFETCH(QString, product);
    QFETCH(QStringList, names);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    QPointer<QDialog> editor;
    QStringList namesShown;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", product, "2.5", "4"});
        for (const char *box : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
            namesShown << mt::shown(fx::child<QWidget>(dlg, box));
        fx::child<QDateEdit>(dlg, "DateTimePicker1")->setDate(QDate(2024, 3, 5));
        mt::clickOk(dlg);
    });
    list.click("TButton1");

    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    QCOMPARE(namesShown, names);
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsBrowse);
    QCOMPARE(d->ADO_stock->RecordCount(), 1);
    QVERIFY(!d->ADO_stock->FieldByName(QStringLiteral("StockID")).AsString().isEmpty());

    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT ProviderName, DepotName, ProductName, Spec, unit, Quantity, UnitPrice, Payment, "
                                               "StockDate, ProductID FROM Stock"));
    QVERIFY(q.next());
    QCOMPARE((QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()}),
             names);
    QCOMPARE(q.value(5).toDouble(), 2.5);
    QCOMPARE(q.value(6).toDouble(), 4.0);
    QCOMPARE(q.value(7).toDouble(), 10.0);
    QCOMPARE(mt::dateText(q.value(8)), QStringLiteral("2024-03-05"));
    QCOMPARE(q.value(9).toString(), product);

    QCOMPARE(mt::inventory(db), product + QStringLiteral("/1=2.5"));
    QSqlQuery s = db.raw().exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage"));
    QVERIFY(s.next());
    QCOMPARE((QStringList{s.value(0).toString(), s.value(1).toString(), s.value(2).toString(), s.value(3).toString()}), names.mid(1));
    // The editor closed its reference datasets and left the products open.
    QVERIFY(!d->ADO_provider->Active());
    QVERIFY(!d->ADO_depot->Active());
    QVERIFY(d->ADO_product->Active());
}

void tst_StockWindows::emptyBox_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("all empty: quantity first") << Entry{} << QStringLiteral("商品数量不能为空,请重新录入！") << QStringLiteral("DBEdit6");
    QTest::newRow("unit price") << Entry{"1", "1", "1", "5", ""} << QStringLiteral("商品单价不能为空,请重新录入！") << QStringLiteral("DBEdit7");
    QTest::newRow("supplier") << Entry{"", "1", "1", "5", "2"} << QStringLiteral("供货商编号不能为空,请重新录入！") << QStringLiteral("DBComboBox1");
    QTest::newRow("warehouse") << Entry{"1", "", "", "5", "2"} << QStringLiteral("仓库编号不能为空,请重新录入！") << QStringLiteral("DBComboBox2");
    QTest::newRow("product") << Entry{"1", "1", "", "5", "2"} << QStringLiteral("商品编号不能为空,请重新录入！") << QStringLiteral("DBComboBox3");
}

void tst_StockWindows::emptyBox()
{
    QFETCH(Entry, entry);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    fx::TestDatabase db;
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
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
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, "Stock"), 0);
}

void tst_StockWindows::notANumber_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("error");
    QTest::newRow("price") << "3" << "1e" << "'1e' is not a valid floating point value";
    QTest::newRow("both: the price is read first") << "--" << "1.2.3" << "'1.2.3' is not a valid floating point value";
    QTest::newRow("quantity") << "+" << "2" << "'+' is not a valid floating point value";
}

void tst_StockWindows::notANumber()
{
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, error);
    fx::TestDatabase db;
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", quantity, price});
        mt::clickOk(dlg);
    });
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{error});
    QVERIFY(seam.last().error);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsInsert);
    QCOMPARE(mt::count(db, "Stock"), 0);
    QCOMPARE(mt::inventory(db), QString());
}

void tst_StockWindows::failedStepWritesNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("inventory");
    QTest::addColumn<bool>("errorBox"); // else the editor's own message
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": record refused"))) << b << "Stock" << "INSERT" << "" << false;
        QTest::newRow(qPrintable(b + QStringLiteral(": new inventory row refused"))) << b << "Storage" << "INSERT" << "" << false;
        QTest::newRow(qPrintable(b + QStringLiteral(": inventory change refused"))) << b << "Storage" << "UPDATE" << "1/1=3" << true;
    }
}

// The record and its inventory change commit together: when either is
// refused, neither is written and the editor stays open with the record.
void tst_StockWindows::failedStepWritesNothing()
{
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, inventory);
    QFETCH(bool, errorBox);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, inventory);
    mt::refuse(db, qPrintable(table), qPrintable(event));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    QPointer<QDialog> editor;
    QString focused;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "1", "5", "2"});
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
    QCOMPARE(mt::count(db, "Stock"), 0);
    QCOMPARE(mt::inventory(db), inventory);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsInsert);
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("ProviderName")).AsString(), QStringLiteral("华南电子"));
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit6")), QStringLiteral("5"));

    // Once the database accepts it, the same pending record goes through.
    db.exec(QStringLiteral("DROP TRIGGER refuse_%1_%2%3").arg(table, event, backend == QLatin1String("postgresql") ? QStringLiteral(" ON ") + table : QString()));
    seam.clear();
    mt::clickOk(editor);
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    QCOMPARE(mt::count(db, "Stock"), 1);
    QCOMPARE(mt::inventory(db), inventory.isEmpty() ? QStringLiteral("1/1=5") : QStringLiteral("1/1=8"));
}

void tst_StockWindows::editTakesBackEarlierEffect_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<Entry>("change");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("payment");
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": quantity 10 to 7"))) << b << Entry{"", "", "", "7", ""} << "1/1=10" << "1/1=7" << 14.0;
        QTest::newRow(qPrintable(b + QStringLiteral(": nothing changed"))) << b << Entry{} << "1/1=10" << "1/1=10" << 20.0;
        QTest::newRow(qPrintable(b + QStringLiteral(": other product"))) << b << Entry{"", "", "2", "", ""} << "1/1=10" << "1/1=0;2/1=10" << 20.0;
        QTest::newRow(qPrintable(b + QStringLiteral(": other warehouse and quantity")))
            << b << Entry{"", "2", "", "4", "3"} << "1/1=12" << "1/1=2;1/2=4" << 12.0;
        // Sales had emptied (and removed) the row: taking the receipt back
        // recreates it below zero, so the sum stays right.
        QTest::newRow(qPrintable(b + QStringLiteral(": row emptied by sales"))) << b << Entry{"", "", "", "12", ""} << "" << "1/1=2" << 24.0;
    }
}

void tst_StockWindows::editTakesBackEarlierEffect()
{
    QFETCH(QString, backend);
    QFETCH(Entry, change);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(double, payment);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    seedReceipt(db, before);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, change);
        mt::clickOk(dlg);
    });
    list.click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    QCOMPARE(mt::inventory(db), after);
    QCOMPARE(db.scalar(QStringLiteral("SELECT Payment FROM Stock")).toDouble(), payment);
    // The picker starts at today, and OK writes its date in edit mode too.
    QCOMPARE(mt::dateText(db.scalar(QStringLiteral("SELECT StockDate FROM Stock"))), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(d->ADO_stock->RecordCount(), 1);
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsBrowse);
}

void tst_StockWindows::closingWithoutOkDropsPendingRecord_data()
{
    QTest::addColumn<QString>("button"); // list button that opens the editor
    QTest::addColumn<bool>("titleBar");  // closed by the title bar, else by 取消
    QTest::newRow("new, title bar") << "TButton1" << true;
    QTest::newRow("edit, title bar") << "TButton2" << true;
    QTest::newRow("new, cancel") << "TButton1" << false;
    QTest::newRow("edit, cancel") << "TButton2" << false;
}

void tst_StockWindows::closingWithoutOkDropsPendingRecord()
{
    QFETCH(QString, button);
    QFETCH(bool, titleBar);
    fx::TestDatabase db;
    mt::seedReferences(db);
    seedReceipt(db, QStringLiteral("1/1=10"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"2", "2", "2", "99", "9"});
        if (titleBar)
            dlg->close();
        else
            fx::child<QPushButton>(dlg, "BitBtn2")->click();
    });
    list.click(qPrintable(button));
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_stock->state(), vm::Dataset::dsBrowse);
    QCOMPARE(d->ADO_stock->RecordCount(), 1);
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("Quantity")).AsFloat(), 10.0);
    QCOMPARE(fx::child<ui::DBGrid>(list.w, "DBGrid1")->model()->rowCount(), 1);
    QVERIFY(!d->ADO_provider->Active());
    QVERIFY(!d->ADO_depot->Active());
    QCOMPARE(mt::count(db, "Stock"), 1);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    QVERIFY(seam.boxes.isEmpty());
}

void tst_StockWindows::deleteReceipt_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    for (const QString &b : fx::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(": 25 on hand"))) << b << int(ui::IDOK) << "1/1=25" << "1/1=15";
        QTest::newRow(qPrintable(b + QStringLiteral(": 4 on hand"))) << b << int(ui::IDOK) << "1/1=4" << "1/1=-6";
        QTest::newRow(qPrintable(b + QStringLiteral(": row gone"))) << b << int(ui::IDOK) << "" << "1/1=-10";
        QTest::newRow(qPrintable(b + QStringLiteral(": answered cancel"))) << b << int(ui::IDCANCEL) << "1/1=25" << "1/1=25";
    }
}

void tst_StockWindows::deleteReceipt()
{
    QFETCH(QString, backend);
    QFETCH(int, answer);
    QFETCH(QString, before);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    seedReceipt(db, before);
    const QString key = db.scalar(QStringLiteral("SELECT StockID FROM Stock")).toString();
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    seam.answers << answer;
    StockList list;
    list.click("TButton3");
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, QStringLiteral("是否要删除入库信息< %1>").arg(key));
    QCOMPARE(seam.last().caption, QStringLiteral("等待确认"));
    QCOMPARE(seam.last().flags, questionFlags);
    QCOMPARE(mt::inventory(db), after);
    const int left = answer == ui::IDOK ? 0 : 1;
    QCOMPARE(mt::count(db, "Stock"), left);
    QCOMPARE(d->ADO_stock->RecordCount(), left);
    if (before.isEmpty())
        QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Storage")).toString(), QStringLiteral("圆珠笔"));
}

void tst_StockWindows::deleteFromEmptyList()
{
    fx::TestDatabase db;
    mt::seedInventory(db, QStringLiteral("1/1=5"));
    db.createDm();
    fx::ScriptedSeam seam;
    StockList list;
    list.click("TButton3");
    QCOMPARE(seam.texts(), (QStringList{"是否要删除入库信息< >", "ADO_stock: Cannot perform this operation on an empty dataset"}));
    QVERIFY(seam.last().error);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=5"));
}

QTEST_MAIN(tst_StockWindows)
#include "tst_stockwindows.moc"
