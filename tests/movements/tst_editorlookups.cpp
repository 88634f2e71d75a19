// The editors' lookups run when the operator changes a box's text, once per
// change: not when the focus passes through a box, and not twice when the
// lookup's own message takes the focus away.
#include "movementtesting.h"

#include "c_sell.h"
#include "c_stock.h"
#include "msgseam.h"

using mt::Entry;

namespace {

const QString noStock = QStringLiteral("对不起，本仓库没有货品库存！");

// The editor is shown and active, so that the focus moves as an operator moves it.
void activate(QDialog *dlg)
{
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg));
}

// Where a message box would take the focus from the warehouse box.
void focusLeaves(QDialog *dlg) { fx::child<QWidget>(dlg, "DBEdit6")->setFocus(); }

} // namespace

class tst_EditorLookups : public QObject {
    Q_OBJECT
private slots:
    void warehouseWithoutStockTellsOnce_data();
    void warehouseWithoutStockTellsOnce();
    void editKeepsCopiedNames_data();
    void editKeepsCopiedNames();
};

void tst_EditorLookups::warehouseWithoutStockTellsOnce_data()
{
    QTest::addColumn<bool>("picked"); // from the drop-down list, else typed
    QTest::newRow("typed") << false;
    QTest::newRow("picked") << true;
}

void tst_EditorLookups::warehouseWithoutStockTellsOnce()
{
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
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(1, 0)).center());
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
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBComboBox2")), QStringLiteral("2"));
    QCOMPARE(mt::shown(fx::child<QWidget>(editor, "DBEdit2")), QStringLiteral("二号仓"));
    editor->close();
}

void tst_EditorLookups::editKeepsCopiedNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("stock") << "stock";
    QTest::newRow("sell") << "sell";
}

// The supplier (customer), warehouse and product have other names today than
// when the record was entered; an edit that only changes the quantity keeps
// the names that the record holds, although the focus passed every key box.
void tst_EditorLookups::editKeepsCopiedNames()
{
    QFETCH(QString, kind);
    const bool sell = kind == QLatin1String("sell");
    const mt::Book book = sell ? mt::sales() : mt::receipts();
    fx::TestDatabase db;
    mt::seedReferences(db);
    mt::seedRecord(db, book, 4, QStringLiteral("1/1=11"));
    db.exec(QStringLiteral("UPDATE %1 SET CompanyName = '改名公司' WHERE %1ID = 1").arg(book.party));
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '改名仓' WHERE DepotID = 1"));
    db.exec(QStringLiteral("UPDATE Product SET ProductName = '改名品', Spec = '改规格', Unit = '改单位' WHERE ProductID = 1"));
    db.exec(QStringLiteral("UPDATE Storage SET DepotName = '改名仓', ProductName = '改名品', Spec = '改规格', Unit = '改单位'"));
    db.createDm();
    fx::ScriptedSeam seam;
    std::unique_ptr<mt::ListWindow<QDialog>> list;
    if (sell)
        list = std::make_unique<mt::ListWindow<QDialog>>(new Tcfrm_sell);
    else
        list = std::make_unique<mt::ListWindow<QDialog>>(new Tcfrm_stock);
    QPointer<QDialog> editor;
    QStringList shown;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        activate(dlg);
        for (const char *box : {"DBComboBox1", "DBComboBox2", "DBComboBox3"})
            fx::child<QComboBox>(dlg, box)->lineEdit()->setFocus();
        mt::fill(dlg, Entry{"", "", "", "5", ""});
        shown = mt::namesShown(dlg);
        mt::clickOk(dlg);
    });
    list->click("TButton2");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
    QCOMPARE(shown, book.names);
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT %1Name, DepotName, ProductName, Spec, unit, Quantity FROM %2")
                                    .arg(book.party, book.table));
    QVERIFY(q.next());
    QCOMPARE(mt::texts(q, 5), book.names);
    QCOMPARE(q.value(5).toDouble(), 5.0);
}

QTEST_MAIN(tst_EditorLookups)
#include "tst_editorlookups.moc"
