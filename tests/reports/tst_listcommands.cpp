#include "fixture.h"

#include "c_sellquery.h"
#include "c_shortproduct.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "gridexport.h"
#include "reportcommands.h"

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using vm::dm;

// What the query windows and the stock reports gain around their lists:
// totals, a date range, export, print and a chart.
class tst_ListCommands : public QObject {
    Q_OBJECT
private slots:
    void queryWindowsShowCountAndTotals_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void queryWindowsShowCountAndTotals();
    void dateRangeNarrowsReceiptsAndSales_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void dateRangeNarrowsReceiptsAndSales();
    void reportExportsAndChartsItsLines();
};

namespace {

void addReceipt(fx::TestDatabase &db, const QString &table, const QString &product, double qty, double payment, const QDate &date)
{
    const QString dateColumn = table == QStringLiteral("Stock") ? QStringLiteral("StockDate") : QStringLiteral("SellDate");
    db.exec(QStringLiteral("INSERT INTO %1 (ProductName, DepotName, Quantity, Payment, %2) VALUES (?, '一号库', ?, ?, ?)")
                .arg(table, dateColumn),
            {{QString(), product}, {QString(), qty}, {QString(), payment}, {QString(), date}});
}

} // namespace

void tst_ListCommands::queryWindowsShowCountAndTotals()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    addReceipt(db, QStringLiteral("Stock"), QStringLiteral("苹果"), 2.5, 10, QDate(2024, 1, 5));
    addReceipt(db, QStringLiteral("Stock"), QStringLiteral("香蕉"), 4, 20.25, QDate(2024, 2, 5));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '一号库', 1, '苹果', 7.5)"));
    db.createDm();
    fx::ScriptedSeam seam;

    QPointer<QDialog> stock = new Tcfrm_stockquery;
    auto *summary = fx::child<QLabel>(stock, "RecordSummary");
    QCOMPARE(summary->text(), QStringLiteral("共 2 条记录    数量合计：6.5    金额合计：30.25"));
    fx::child<QComboBox>(stock, "ComboBox1")->setEditText(QStringLiteral("苹"));
    QTest::mouseClick(fx::child<QPushButton>(stock, "BitBtn1"), Qt::LeftButton);
    QCOMPARE(summary->text(), QStringLiteral("共 1 条记录    数量合计：2.5    金额合计：10"));
    // The printout names the filter in force.
    QVERIFY(fx::child<ui::DBGrid>(stock, "DBGrid1")->filterText().contains(QStringLiteral("苹")));
    stock->close();
    delete stock;

    // The inventory has quantities but no amounts.
    QPointer<QDialog> storage = new Tcfrm_stoquery;
    QCOMPARE(fx::child<QLabel>(storage, "RecordSummary")->text(), QStringLiteral("共 1 条记录    数量合计：7.5"));
    QVERIFY(!storage->findChild<QCheckBox *>(QStringLiteral("DateRange")));
    storage->close();
    delete storage;
}

void tst_ListCommands::dateRangeNarrowsReceiptsAndSales()
{
    QFETCH(QString, backend);
    fx::TestDatabase db(backend);
    for (const QString &table : {QStringLiteral("Stock"), QStringLiteral("Sell")}) {
        addReceipt(db, table, QStringLiteral("甲"), 1, 1, QDate(2024, 1, 31));
        addReceipt(db, table, QStringLiteral("乙"), 2, 2, QDate(2024, 2, 1));
        addReceipt(db, table, QStringLiteral("丙"), 3, 3, QDate(2024, 2, 29));
        addReceipt(db, table, QStringLiteral("丁"), 4, 4, QDate(2024, 3, 1));
    }
    db.createDm();
    fx::ScriptedSeam seam;
    const QList<std::function<QDialog *()>> windows = {[] { return new Tcfrm_stockquery; }, [] { return new Tcfrm_sellquery; }};
    for (const auto &create : windows) {
        QPointer<QDialog> w = create();
        auto *range = fx::child<QCheckBox>(w, "DateRange");
        auto *from = fx::child<QDateEdit>(w, "DateFrom");
        auto *to = fx::child<QDateEdit>(w, "DateTo");
        auto *query = fx::child<QPushButton>(w, "BitBtn1");
        auto *summary = fx::child<QLabel>(w, "RecordSummary");
        QVERIFY(!from->isEnabled());
        from->setDate(QDate(2024, 2, 1));
        to->setDate(QDate(2024, 2, 29));
        // Without the range ticked the results are the boxes' alone.
        QTest::mouseClick(query, Qt::LeftButton);
        QVERIFY2(summary->text().startsWith(QStringLiteral("共 4 条记录")), qPrintable(summary->text()));
        range->setChecked(true);
        QVERIFY(from->isEnabled() && to->isEnabled());
        QTest::mouseClick(query, Qt::LeftButton);
        // Both ends belong to the range.
        QVERIFY2(summary->text().startsWith(QStringLiteral("共 2 条记录    数量合计：5")), qPrintable(summary->text()));
        // Together with a box.
        fx::child<QComboBox>(w, "ComboBox1")->setEditText(QStringLiteral("丙"));
        QTest::mouseClick(query, Qt::LeftButton);
        QVERIFY(summary->text().startsWith(QStringLiteral("共 1 条记录")));
        // A range the wrong way round is refused and the list stays.
        from->setDate(QDate(2024, 3, 1));
        QTest::mouseClick(query, Qt::LeftButton);
        QCOMPARE(seam.last().text, QStringLiteral("起始日期不能晚于截止日期。"));
        QVERIFY(summary->text().startsWith(QStringLiteral("共 1 条记录")));
        w->close();
        delete w;
    }
}

void tst_ListCommands::reportExportsAndChartsItsLines()
{
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Spec, Unit, Min_s, Max_s) VALUES (1, '苹果', '箱', '个', 10, 100)"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Spec, Unit, Min_s, Max_s) VALUES (2, '=1+1', '', '', 5.5, 100)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '库', 1, '苹果', 3)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '库', 2, 'x', 2)"));
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_shortproduct w;
    w.FormShow();
    const QList<QAction *> menu = fx::child<QListWidget>(&w, "ListBox1")->actions();
    QStringList texts;
    for (QAction *a : menu)
        texts << a->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("导出…"), QStringLiteral("打印…"), QStringLiteral("打印预览"), QStringLiteral("图表…")}));

    reports::ReportLists lists{fx::child<QListWidget>(&w, "ListBox6"), fx::child<QListWidget>(&w, "ListBox1"),
                               fx::child<QListWidget>(&w, "ListBox2"), fx::child<QListWidget>(&w, "ListBox3"),
                               fx::child<QListWidget>(&w, "ListBox4"), fx::child<QListWidget>(&w, "ListBox5")};
    const reports::ReportTable table = reports::reportTable(&w, lists);
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.value(1, 4), QVariant(5.5));
    QCOMPARE(table.value(1, 5), QVariant(2.0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.csv"));
    QCOMPARE(ui::exportCsv(table, path).status, ui::ExportOutcome::Written);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(bytes.mid(3)),
             QStringLiteral("商品编号,商品名称,商品型号,商品单位,低线库存,库存总量\r\n1,苹果,箱,个,10,3\r\n2,'=1+1,,,5.5,2\r\n"));

    reports::StockChartWindow chart(w.windowTitle(), table, reports::StockMark::Low);
    auto *view = fx::child<QChartView>(&chart, "ChartView");
    const QList<QAbstractSeries *> series = view->chart()->series();
    auto *bars = qobject_cast<QHorizontalBarSeries *>(series.value(0));
    QVERIFY(bars);
    QCOMPARE(series.size(), 3); // the bars and one mark line per product
    // The first line of the report at the top, where the last category is drawn.
    QCOMPARE(bars->barSets().first()->at(1), 3.0);
    QCOMPARE(bars->barSets().first()->at(0), 2.0);
    QCOMPARE(qobject_cast<QLineSeries *>(series.value(1))->points(), (QList<QPointF>{{5.5, -0.4}, {5.5, 0.4}}));
    QCOMPARE(qobject_cast<QLineSeries *>(series.value(2))->points(), (QList<QPointF>{{10, 0.6}, {10, 1.4}}));
    w.FormClose();
}

QTEST_MAIN(tst_ListCommands)
#include "tst_listcommands.moc"
