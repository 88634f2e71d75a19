#include "movementtesting.h"

#include "c_sell.h"
#include "c_stock.h"

#include <QApplication>

// A receipt and a sale made with the keyboard alone: the list's keys open the
// editor, Tab walks its boxes in the window's tab order, Enter in the last
// box confirms.
class tst_Keyboard : public QObject {
    Q_OBJECT
private slots:
    void receiptAndSaleByKeys();
    void tabLeavesTheGrid();
};

namespace {

void activate(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

QWidget *focused() { return QApplication::focusWidget(); }

// Types into the box that has the focus and moves on with Tab; returns the
// names of the boxes typed into.
QStringList typeAlong(const QStringList &texts)
{
    QStringList visited;
    for (const QString &text : texts) {
        QWidget *box = focused();
        if (!box)
            return visited << QStringLiteral("(no focus)");
        visited << box->objectName();
        if (!text.isEmpty())
            QTest::keyClicks(box, text);
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    if (focused())
        visited << focused()->objectName();
    return visited;
}

} // namespace

void tst_Keyboard::receiptAndSaleByKeys()
{
    fx::TestDatabase db;
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;

    QStringList receiptBoxes;
    QPointer<QDialog> editor;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        activate(dlg);
        // supplier, warehouse, quantity, price, date, product; the name boxes are disabled
        receiptBoxes = typeAlong({"2", "1", "10", "2.5", ""});
        QTest::keyClicks(focused(), QStringLiteral("2"));
        QTest::keyClick(focused(), Qt::Key_Return);
        return dlg->result();
    });
    {
        mt::ListWindow<Tcfrm_stock> list(new Tcfrm_stock);
        activate(list.w);
        QVERIFY(fx::child<QToolButton>(list.w, "TButton1")->toolTip().contains(QStringLiteral("Ctrl+N")));
        QTest::keyClick(focused(), Qt::Key_Insert);
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
        QCOMPARE(receiptBoxes, QStringList({"DBComboBox1", "DBComboBox2", "DBEdit6", "DBEdit7", "DateTimePicker1", "DBComboBox3"}));
        QVERIFY(editor && !editor->isVisible());
    }
    QSqlQuery r = db.raw().exec(QStringLiteral("SELECT ProviderID, DepotID, ProductID, Quantity, UnitPrice, Payment FROM Stock"));
    QVERIFY(r.next());
    QCOMPARE(mt::texts(r, 3), QStringList({"2", "1", "2"}));
    QCOMPARE(r.value(3).toDouble(), 10.0);
    QCOMPARE(r.value(5).toDouble(), 25.0);
    r.finish(); // no read left open on the test's connection
    QCOMPARE(mt::inventory(db), QStringLiteral("2/1=10"));

    QStringList saleBoxes;
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        activate(dlg);
        // customer and its name, warehouse and its name, product, name, spec, unit, quantity, price
        saleBoxes = typeAlong({"1", "", "1", "", "2", "", "", "", "4", "6"});
        QTest::keyClick(focused(), Qt::Key_Enter);
        return dlg->result();
    });
    {
        mt::ListWindow<Tcfrm_sell> list(new Tcfrm_sell);
        activate(list.w);
        QTest::keyClick(focused(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(mt::boxTexts(seam)));
        QCOMPARE(saleBoxes, QStringList({"DBComboBox1", "DBEdit1", "DBComboBox2", "DBEdit2", "DBComboBox3", "DBEdit3", "DBEdit4",
                                         "DBEdit5", "DBEdit6", "DBEdit7", "DateTimePicker1"}));
        QVERIFY(editor && !editor->isVisible());
    }
    QSqlQuery s = db.raw().exec(QStringLiteral("SELECT CustomerID, DepotID, ProductID, Quantity, Payment FROM Sell"));
    QVERIFY(s.next());
    QCOMPARE(mt::texts(s, 3), QStringList({"1", "1", "2"}));
    QCOMPARE(s.value(4).toDouble(), 24.0);
    QCOMPARE(mt::inventory(db), QStringLiteral("2/1=6"));
    QVERIFY(d->ADO_sell->state() == vm::Dataset::dsInactive || d->ADO_sell->state() == vm::Dataset::dsBrowse);
}

// In a list the grid takes the focus; Tab goes on to the window's next
// control, Ctrl+Tab moves from cell to cell; F2 edits, Ctrl+W closes.
void tst_Keyboard::tabLeavesTheGrid()
{
    fx::TestDatabase db;
    mt::seedReferences(db);
    db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, Quantity) VALUES (1, '华南电子', 3)"));
    db.createDm();
    fx::ScriptedSeam seam;
    mt::ListWindow<Tcfrm_stock> list(new Tcfrm_stock);
    activate(list.w);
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
    QTest::keyClick(focused(), Qt::Key_F2);
    QVERIFY(editor);
    QVERIFY(list.w->isVisible());
    QTest::keyClick(focused(), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!list.w->isVisible());
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
