/*
 * Shows the two report dialogs over small arranged databases and compares the text of their six
 * list boxes with expected lines. A test writes its Product and Storage rows through arrange,
 * calls createDm, then builds a dialog and reads it with reportLines. The table test runs both
 * dialogs over the same rows, so each case states what either report lists. A seam object is alive
 * while the dialogs are, and it must have recorded no box.
 */
#include "fixture.h"
#include "perbackend.h"

#include "c_overproduct.h"
#include "c_shortproduct.h"
#include "datam.h"

#include <QListWidget>
#include <QPointer>
#include <QtTest>

using vm::dm;

namespace {

QVariant numberOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(text.toDouble());
}

// Products as "id|name|spec|unit|Min_s|Max_s" (an empty mark is NULL) and
// inventory rows as "productId|depotId|quantity" (an empty quantity is NULL).
// The inventory rows carry names of their own, which the reports must not show.
void arrange(fx::TestDatabase &db, const QStringList &products, const QStringList &storage)
{
    // split keeps empty parts, so "1|钢笔|F|支||" still yields six fields, the last two empty. A
    // string with fewer bars would be indexed past its end.
    for (const QString &p : products) {
        const QStringList f = p.split(QLatin1Char('|'));
        db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Spec, Unit, Min_s, Max_s) VALUES (?, ?, ?, ?, ?, ?)"),
                {{QString(), f[0].toInt()},
                 {QString(), f[1]},
                 {QString(), f[2]},
                 {QString(), f[3]},
                 {QString(), numberOrNull(f[4])},
                 {QString(), numberOrNull(f[5])}});
    }
    for (const QString &s : storage) {
        const QStringList f = s.split(QLatin1Char('|'));
        // Bound as depot, product, quantity, though the text has the product first. The product
        // need not exist in Product: the case with groups 98 and 99 counts on that.
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                               "VALUES (?, '库', ?, '入库时的名称', '旧', '旧', ?)"),
                {{QString(), f[1].toInt()}, {QString(), f[0].toInt()}, {QString(), numberOrNull(f[2])}});
    }
}

// The report as "key|name|spec|unit|mark|total" lines, read across the six lists.
QStringList reportLines(QDialog *w)
{
    QList<QListWidget *> lists;
    for (const char *n : {"ListBox6", "ListBox1", "ListBox2", "ListBox3", "ListBox4", "ListBox5"})
        lists << fx::child<QListWidget>(w, n);
    QStringList lines;
    // The key list sets the number of lines, so a shorter list shows up as <missing>. A longer one
    // would go unseen here, which is why the counts are compared afterwards.
    for (int i = 0; i < lists.first()->count(); ++i) {
        QStringList cells;
        for (QListWidget *l : lists)
            cells << (i < l->count() ? l->item(i)->text() : QStringLiteral("<missing>"));
        lines << cells.join(QLatin1Char('|'));
    }
    for (QListWidget *l : lists)
        if (l->count() != lists.first()->count())
            lines << QStringLiteral("<%1 has %2 lines>").arg(l->objectName()).arg(l->count());
    return lines;
}

} // namespace

class tst_StockReports : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void listsProductsOutsideTheirMarks_data();
    void listsProductsOutsideTheirMarks();
    void fillsOnceWhenFirstShown();
};

void tst_StockReports::listsProductsOutsideTheirMarks_data()
{
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QStringList>("storage");
    QTest::addColumn<QStringList>("shortLines");
    QTest::addColumn<QStringList>("overLines");
    struct Case {
        const char *name;
        QStringList products, storage, shortLines, overLines;
    };
    // A total strictly below Min_s is short and one strictly above Max_s is over, with an empty
    // mark taken as 0. In "fractional total" 3.5 + 4 = 7.5 lies below 10 and above 7.25, so both
    // reports list it. A product without inventory rows is left out: at a total of 0 the marks 100
    // and -5 would put the eraser in both.
    const QList<Case> cases = {
        {"total over two warehouses", {"1|圆珠笔|0.5mm|支|8|20"}, {"1|1|3", "1|2|4"}, {"1|圆珠笔|0.5mm|支|8|7"}, {}},
        {"total equal to both marks", {"1|铅笔|HB|支|7|7"}, {"1|1|3", "1|2|4"}, {}, {}},
        {"empty marks, positive total", {"1|钢笔|F|支||"}, {"1|1|5"}, {}, {"1|钢笔|F|支||5"}},
        {"empty marks, negative total", {"1|钢笔|F|支||"}, {"1|1|-2"}, {"1|钢笔|F|支||-2"}, {}},
        {"empty marks, zero total", {"1|钢笔|F|支||"}, {"1|1|0"}, {}, {}},
        {"fractional total", {"1|胶水|50ml|瓶|10|7.25"}, {"1|1|3.5", "1|2|4"}, {"1|胶水|50ml|瓶|10|7.5"}, {"1|胶水|50ml|瓶|7.25|7.5"}},
        {"product without inventory rows", {"1|橡皮|大|块|100|-5", "2|尺子|30cm|把|10|"}, {"2|1|5"}, {"2|尺子|30cm|把|10|5"}, {"2|尺子|30cm|把||5"}},
        {"group without a product", {"1|圆珠笔|0.5mm|支|1|100"}, {"1|1|50", "99|1|5", "98|1|-1"}, {"98|||||-1"}, {"99|||||5"}},
        {"lines follow the product key", {"3|丙|||10|", "1|甲|||10|", "2|乙|||10|"}, {"2|1|1", "3|1|1", "1|1|1"},
         {"1|甲|||10|1", "2|乙|||10|1", "3|丙|||10|1"}, {"1|甲||||1", "2|乙||||1", "3|丙||||1"}},
        {"inventory without quantities", {"1|钢笔|F|支|3|-1"}, {"1|1|", "1|2|"}, {"1|钢笔|F|支|3|0"}, {"1|钢笔|F|支|-1|0"}},
        {"empty inventory", {"1|圆珠笔|0.5mm|支|8|0"}, {}, {}, {}},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.products << c.storage << c.shortLines << c.overLines;
}

void tst_StockReports::listsProductsOutsideTheirMarks()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QStringList, products);
    QFETCH(QStringList, storage);
    QFETCH(QStringList, shortLines);
    QFETCH(QStringList, overLines);
    fx::TestDatabase db(backend);
    arrange(db, products, storage);
    db.createDm();
    fx::ScriptedSeam seam;

    for (bool shortReport : {true, false}) {
        QPointer<QDialog> w = shortReport ? static_cast<QDialog *>(new Tcfrm_shortproduct) : new Tcfrm_overproduct;
        w->show();
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.last().text));
        QCOMPARE(reportLines(w), shortReport ? shortLines : overLines);
        // Opened here so that reject has something to close; otherwise the check after it could
        // pass on a data set that was never open.
        dm->ADO_product->Open();
        w->reject();
        QVERIFY(!dm->ADO_product->Active());
    }
}

void tst_StockReports::fillsOnceWhenFirstShown()
{
    FX_ONCE();
    fx::TestDatabase db;
    arrange(db, {QStringLiteral("1|圆珠笔|0.5mm|支|8|")}, {QStringLiteral("1|1|3")});
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> w = new Tcfrm_shortproduct;
    QVERIFY(reportLines(w).isEmpty());
    // Nothing is listed before the first show. If the second show appended another fill, the line
    // would come twice.
    w->show();
    w->hide();
    w->show();
    QCOMPARE(reportLines(w), QStringList{QStringLiteral("1|圆珠笔|0.5mm|支|8|3")});
    QVERIFY(seam.boxes.isEmpty());
    w->reject();
}

QTEST_MAIN(tst_StockReports)
#include "tst_stockreports.moc"
