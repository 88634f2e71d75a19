#include "movementtesting.h"

#include "inventorycheck.h"
#include "publicvar.h"
#include "transfereditor.h"
#include "transferwindow.h"

using mt::Entry;
using TransferList = mt::ListWindow<movements::TransferWindow>;

// The transfer list and editor: the boxes are product, from-warehouse,
// to-warehouse, quantity and note (Entry's party, depot, product, quantity,
// price in that order).
class tst_TransferWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void newEditDelete();
    void refusalsNameTheBox_data();
    void refusalsNameTheBox();
};

namespace {

// The box that holds the focus: a combo box rather than its line edit.
QString focusedBox(QDialog *dlg)
{
    QWidget *w = dlg->focusWidget();
    if (w && qobject_cast<QComboBox *>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

} // namespace

// A new transfer copies the names and the signed-in operator into the record
// and moves both legs; editing takes back and moves anew; deleting takes
// both back. The books agree with the rows after each step.
void tst_TransferWindows::newEditDelete()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 10)"));
    mt::seedInventory(db, QStringLiteral("1/1=10"));
    vm::Tdm *d = db.createDm();
    CurrentUser = QStringLiteral("王五");
    fx::ScriptedSeam seam;
    TransferList list(new movements::TransferWindow);
    QCOMPARE(mt::titles(fx::child<QAbstractItemView>(list.w, "DBGrid1")).mid(0, 2), (QStringList{"编号", "商品编号"}));

    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, Entry{"1", "1", "2", "4", "restock 2"});
        fx::child<QDateEdit>(dlg, "DateTimePicker1")->setDate(QDate(2024, 3, 5));
        mt::clickOk(dlg);
    });
    list.click("TButton1");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QVERIFY(editor && !editor->isVisible());
    QCOMPARE(d->ADO_transfer->RecordCount(), 1);
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT ProductName, Spec, unit, FromDepotName, ToDepotName, Note, Operator, "
                                               "Quantity, TransferDate FROM Transfer"));
    QVERIFY(q.next());
    QCOMPARE(mt::texts(q, 7), (QStringList{"圆珠笔", "0.5mm", "支", "一号仓", "二号仓", "restock 2", "王五"}));
    QCOMPARE(q.value(7).toDouble(), 4.0);
    QCOMPARE(mt::dateText(q.value(8)), QStringLiteral("2024-03-05"));
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=6;1/2=4"));
    QSqlQuery s = db.raw().exec(QStringLiteral("SELECT DepotName, ProductName, Spec, Unit FROM Storage WHERE DepotID = 2"));
    QVERIFY(s.next());
    QCOMPARE(mt::texts(s, 4), (QStringList{"二号仓", "圆珠笔", "0.5mm", "支"}));
    // Done reading: an open read would keep this connection on the old snapshot.
    q.finish();
    s.finish();
    QVERIFY(stock::checkInventory(db.raw()).clean());

    // Edited by another operator: the quantity moves, the operator who
    // entered it stays.
    CurrentUser = QStringLiteral("赵六");
    mt::queueEntry(seam, editor, Entry{"", "", "", "10", ""});
    list.click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(mt::inventory(db), QStringLiteral("1/2=10"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT Operator FROM Transfer")).toString(), QStringLiteral("王五"));
    QVERIFY(stock::checkInventory(db.raw()).clean());

    list.click("TButton3");
    QVERIFY2(seam.boxes.size() == 1, qPrintable(mt::boxTexts(seam)));
    QCOMPARE(seam.last().text, QStringLiteral("是否要删除调拨信息< 1>"));
    QCOMPARE(mt::count(db, "Transfer"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10;1/2=0"));
    QVERIFY(stock::checkInventory(db.raw()).clean());
}

void tst_TransferWindows::refusalsNameTheBox_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    struct Case {
        const char *name;
        Entry entry;
        const char *message, *focus;
    };
    const Case cases[] = {
        {"no product", {"", "1", "2", "4", ""}, "商品编号不能为空,请重新录入！", "DBComboBox1"},
        {"no to-warehouse", {"1", "1", "", "4", ""}, "调入仓库编号不能为空,请重新录入！", "DBComboBox3"},
        {"no quantity", {"1", "1", "2", "", ""}, "调拨数量不能为空,请重新录入！", "DBEdit6"},
        {"one warehouse both sides", {"1", "1", "1", "4", ""}, "调出仓库和调入仓库不能相同,请重新选择！", "DBComboBox3"},
        {"more than the from-warehouse holds", {"1", "1", "2", "11", ""}, "对不起，调出仓库中本类货品的库存只有 10，不够调拨数量！",
         "DBEdit6"},
        {"zero", {"1", "1", "2", "0", ""}, "调拨数量必须大于零,请重新录入！", "DBEdit6"},
        {"quantity out of range", {"1", "1", "2", "1e300", ""}, "调拨数量超出范围（须小于 1000000000000）,请重新录入！", "DBEdit6"},
        {"from-warehouse that does not exist", {"1", "9", "2", "4", ""}, "调出仓库编号 9 的仓库不存在,请重新录入！", "DBComboBox2"},
        {"to-warehouse that does not exist", {"1", "1", "9", "4", ""}, "调入仓库编号 9 的仓库不存在,请重新录入！", "DBComboBox3"},
        {"product that does not exist", {"7", "1", "2", "4", ""}, "商品编号 7 的商品不存在,请重新录入！", "DBComboBox1"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name)
            << c.entry << QString::fromUtf8(c.message) << QString::fromLatin1(c.focus);
}

// A refused transfer names its box, puts the focus there, writes nothing and
// keeps the editor open with what was typed.
void tst_TransferWindows::refusalsNameTheBox()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(Entry, entry);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=10"));
    db.createDm();
    fx::ScriptedSeam seam;
    TransferList list(new movements::TransferWindow);
    QPointer<QDialog> editor;
    QString focused;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, entry);
        mt::clickOk(dlg);
        focused = focusedBox(dlg);
        QVERIFY(dlg->isVisible());
        QCOMPARE(mt::shown(fx::child<QWidget>(dlg, "DBEdit6")), entry.quantity);
        dlg->reject();
    });
    list.click("TButton1");
    QCOMPARE(mt::boxTexts(seam), message);
    QCOMPARE(focused, focus);
    QCOMPARE(mt::count(db, "Transfer"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
}

QTEST_MAIN(tst_TransferWindows)
#include "tst_transferwindows.moc"
