#include "movementtesting.h"

#include "c_sell.h"
#include "c_stock.h"
#include "msgseam.h"

using mt::Entry;

namespace {

using SellList = mt::ListWindow<Tcfrm_sell>;

const QString kRefused = QStringLiteral("输入数据有误,请重新录入！");

} // namespace

// How the movement windows answer what the stock rules refuse, and saves
// that meet another copy's work.
class tst_StockFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void writesWhileAListIsLoading();
    void refusedEntries_data();
    void refusedEntries();
    void refusalSaysWhy();
    void nothingAfterCommitReportsFailure();
};

// A list still reading its rows must not keep the connection's read open
// across a write: once another copy has committed anything, a deletion and
// a sale made meanwhile still go through.
void tst_StockFaults::writesWhileAListIsLoading()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    // More sales than the list shows at once, so that the rest is still to read.
    db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, Payment) "
                           "VALUES (1, '阳光便利店', 1, '一号仓', 1, '圆珠笔', 1, 2, 2)"));
    for (int i = 0; i < 12; ++i)
        db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, Payment) "
                               "SELECT CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, Payment FROM Sell"));
    const int sales = mt::count(db, "Sell"); // 4096
    mt::seedInventory(db, QStringLiteral("1/1=100"));
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QVERIFY(d->ADO_sell->Fetching());
    db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('另一台电脑')")); // another copy commits

    list.click("TButton3"); // deletes the first sale: its unit goes back
    QVERIFY2(seam.texts().size() == 1, qPrintable(mt::boxTexts(seam))); // the question only
    QCOMPARE(mt::count(db, "Sell"), sales - 1);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=101"));

    db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('又一次')"));
    d->ADO_sell->Close();
    d->ADO_sell->OpenProgressively();
    QVERIFY(d->ADO_sell->Fetching());
    seam.clear();
    // The first sale left, from 1 to 3 units, while the list still reads.
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, Entry{"", "", "", "3", ""});
    list.click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(mt::count(db, "Sell"), sales - 1);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=99"));
}

void tst_StockFaults::refusedEntries_data()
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
    QTest::newRow("product deleted by another copy") << false << Entry{"1", "1", "2", "5", "2"} << true
                                                     << QStringLiteral("商品编号 2 的商品不存在,请重新录入！") << "DBComboBox3";
}

// Refused before anything is written, with a message that names the box or
// the key; the record stays pending in the open editor.
void tst_StockFaults::refusedEntries()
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
        if (dropProduct)
            db.exec(QStringLiteral("DELETE FROM Product WHERE ProductID = 2"));
        mt::clickOk(dlg);
        focused = mt::focusName(dlg);
    });
    mt::ListWindow<QDialog> list(sale ? static_cast<QDialog *>(new Tcfrm_sell) : static_cast<QDialog *>(new Tcfrm_stock));
    list.click("TButton1");
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_OK | ui::MB_ICONWARNING));
    QCOMPARE(focused, focus);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(mt::count(db, "Stock") + mt::count(db, "Sell"), 0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    editor->close();
}

// A save the database refuses keeps the first line the operator knows and
// adds the database's own words: a full disk or a read-only file is not
// mended by typing the record again.
void tst_StockFaults::refusalSaysWhy()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=10"));
    mt::refuse(db, "Sell", "INSERT");
    db.createDm();
    fx::ScriptedSeam seam;
    SellList list(new Tcfrm_sell);
    QPointer<QDialog> editor;
    mt::queueEntry(seam, editor, Entry{"1", "1", "1", "3", "2"});
    list.click("TButton1");
    QCOMPARE(seam.boxes.size(), 1);
    const QStringList lines = seam.last().text.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), kRefused);
    QVERIFY2(seam.last().text.contains(QStringLiteral("refused by test")), qPrintable(seam.last().text));
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    editor->close();
}

// Once the sale has committed, a failing re-read of the cached inventory is
// no reason to tell the operator that the sale failed.
void tst_StockFaults::nothingAfterCommitReportsFailure()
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
        QVERIFY(d->ADO_storage->Active()); // the product's names came from it
        bool committed = false;
        d->ADOConnection1.setStatementLog([&committed](const QString &sql) {
            if (sql.startsWith(QLatin1String("COMMIT")))
                committed = true;
            else if (committed && sql.contains(QLatin1String("FROM Storage")))
                throw vm::DataError(QStringLiteral("read failed by test"));
        });
        mt::clickOk(dlg);
        d->ADOConnection1.setStatementLog({});
    });
    list.click("TButton1");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QVERIFY(editor.isNull() || !editor->isVisible());
    QCOMPARE(mt::count(db, "Sell"), 1);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=7"));
    QCOMPARE(d->ADO_sell->state(), vm::Dataset::dsBrowse);
}

QTEST_MAIN(tst_StockFaults)
#include "tst_stockfaults.moc"
