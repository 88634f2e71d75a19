/*
 * Drives the stock-in and sales list windows through one continuous run per backend, with one
 * product in one warehouse. Each step starts from the inventory that the step before it left: 10,
 * 15, 11, no row, 11, 8. A changed quantity or order therefore shifts the expected values after
 * it.
 */
#include "movementtesting.h"

#include "c_sell.h"
#include "c_stock.h"
#include "msgseam.h"

using mt::Entry;

// A new operator's first day: receipts, sales, a refused sale, a deleted sale
// and a corrected receipt, through the windows, ending at receipts minus
// sales for the product in that warehouse.
class tst_GoodsWalk : public QObject {
    Q_OBJECT
private slots:
    void receiptsSalesAndCorrections_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void receiptsSalesAndCorrections();
};

void tst_GoodsWalk::receiptsSalesAndCorrections()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    mt::seedReferences(db);
    vm::Tdm *d = db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> editor;

    // The editor's steps are queued before the click, because the click is what opens the editor.
    // The entry is captured by value, so the queued step does not depend on the caller's
    // temporary.
    auto enter = [&](QDialog *list, const char *button, const Entry &e) {
        mt::queueEditor(seam, editor, [e](QDialog *dlg) {
            mt::fill(dlg, e);
            mt::clickOk(dlg);
        });
        fx::child<QToolButton>(list, button)->click();
    };
    auto noBoxes = [&] { return seam.boxes.isEmpty() ? QString() : seam.texts().join(QLatin1Char('\n')); };

    QPointer<Tcfrm_stock> stock = new Tcfrm_stock();
    enter(stock, "TButton1", Entry{"1", "1", "1", "10", "2"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=10"));
    enter(stock, "TButton1", Entry{"1", "1", "1", "5", "2"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=15"));
    stock->reject();
    mt::deletePosted();

    QPointer<Tcfrm_sell> sell = new Tcfrm_sell();
    enter(sell, "TButton1", Entry{"1", "1", "1", "4", "3"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));

    // 12 is one more than the 11 in stock, so the sale is refused and the editor stays open until
    // the test closes it.
    enter(sell, "TButton1", Entry{"1", "1", "1", "12", "3"});
    QCOMPARE(seam.texts(), QStringList{"对不起，本类货品在此仓库中库存不够出库数量！"});
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));
    QVERIFY(editor && editor->isVisible());
    editor->close();
    seam.clear();

    // 11 - 11 = 0 removes the inventory row, so the expected text is empty, not "1/1=0".
    enter(sell, "TButton1", Entry{"1", "1", "1", "11", "3"});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QString());
    QCOMPARE(d->ADO_sell->FieldByName(QStringLiteral("Quantity")).AsFloat(), 11.0);

    // Deletes the sale of 11, which is the current record; the sale of 4 stays, hence a count of
    // 1.
    fx::child<QToolButton>(sell, "TButton3")->click();
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().text.startsWith(QStringLiteral("是否要删除出库信息< ")));
    seam.clear();
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=11"));
    QCOMPARE(mt::count(db, "Sell"), 1);
    sell->reject();
    mt::deletePosted();

    stock = new Tcfrm_stock();
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("Quantity")).AsFloat(), 10.0);
    // The receipt of 10 becomes 7: 11 - 10 + 7 = 8, which equals 7 + 5 received less 4 sold.
    enter(stock, "TButton2", Entry{"", "", "", "7", ""});
    QCOMPARE(noBoxes(), QString());
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=8"));
    stock->reject();
    mt::deletePosted();
}

QTEST_MAIN(tst_GoodsWalk)
#include "tst_goodswalk.moc"
