/*
 * Runs the query windows, the low-stock report, the stock card and the inventory check against
 * freshly seeded databases and compares what they show, export, print and chart with figures
 * worked out by hand. A test inserts its rows first, then calls createDm(), and then builds the
 * window, which reads that data; a ScriptedSeam stands in for the user wherever a message or a
 * modal dialog would come up. Grids go through two shared helpers: one exports the rows and reads
 * the files back, the other prints to a PDF and reads its text. Both take what the grid shows as
 * the truth, so the tests pin the grid's contents separately.
 */
#include "fixture.h"
#include "perbackend.h"
#include "gridchecks.h"

#include "c_sellquery.h"
#include "c_shortproduct.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "gridexport.h"
#include "gridprint.h"
#include "inventorycheckwindow.h"
#include "reportcommands.h"
#include "stockcardwindow.h"
#include "tablesource.h"

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

using vm::dm;

// What the query windows and the stock reports gain around their lists:
// totals, a date range, export, print and a chart.
class tst_ListCommands : public QObject {
    Q_OBJECT
private slots:
    // Global data makes QtTest run the slots once per backend row. Tests that differ by database
    // fetch "backend"; the others open with FX_ONCE().
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void queryWindowsShowCountAndTotals();
    void dateRangeNarrowsReceiptsAndSales();
    void reportExportsAndChartsItsLines();
    void stockCardSortsBetweenOpeningAndTotals();
    void inventoryCheckSortsExportsAndOpensTheRowShown();
    void printoutsReadBackWithTheirTotals();
    void inventoryQueryShowsTheQuantityAtItsSize();
};

namespace {

// The table and its date column go into the SQL text because a placeholder can't stand for an
// identifier; the values are bound. A table other than Stock gets SellDate, so Sell is the one
// other name that fits. No ProductID is set, which is enough for lists that go by name.
void addReceipt(fx::TestDatabase &db, const QString &table, const QString &product, double qty, double payment, const QDate &date)
{
    const QString dateColumn = table == QStringLiteral("Stock") ? QStringLiteral("StockDate") : QStringLiteral("SellDate");
    db.exec(QStringLiteral("INSERT INTO %1 (ProductName, DepotName, Quantity, Payment, %2) VALUES (?, '一号库', ?, ?, ?)")
                .arg(table, dateColumn),
            {{QString(), product}, {QString(), qty}, {QString(), payment}, {QString(), date}});
}

// Gives the displayed text of one column in the model's present row order, so it follows a sort. A
// cell without data comes out as an empty string, the same as a cell holding empty text.
QStringList column(const QAbstractItemModel *m, int c)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

// Exports the grid's rows to CSV and XLSX and checks that both read back as
// the grid shows them, field by field; the XLSX cells of the given columns
// must be numbers, and those of the date columns day numbers.
void exportsEqualTheGrid(ui::DBGrid *grid, const QList<int> &numberColumns, const QList<int> &dateColumns = {})
{
    // The directory and its files vanish when the function returns, so both exports are read back
    // into JSON before then.
    QTemporaryDir dir;
    // Built without totals(), so the export has to match the model's own rows. The stock card's
    // opening and totals lines are rows of its model and are therefore compared too.
    const ui::DatasetTable table(*grid->datasetModel());
    const QList<QStringList> shown = gt::shownRows(grid->model());
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    // A failing QCOMPARE returns from the function it stands in. Inside the lambda it leaves just
    // the lambda: the failure is recorded and the helper goes on to the next format.
    [&] { QCOMPARE(ui::exportCsv(table, csv).status, ui::ExportOutcome::Written); }();
    const QJsonArray csvRows = gt::readBack(QStringLiteral("csv"), csv).value(QStringLiteral("rows")).toArray();
    const QString xlsx = dir.filePath(QStringLiteral("list.xlsx"));
    [&] { QCOMPARE(ui::exportXlsx(table, xlsx).status, ui::ExportOutcome::Written); }();
    const QJsonArray xlsxRows = gt::readBack(QStringLiteral("xlsx"), xlsx).value(QStringLiteral("rows")).toArray();
    // The row counts come first, so that a mismatch leaves the lambda before the cell loop and is
    // reported as a count instead of as many differing cells.
    [&] {
        QCOMPARE(csvRows.size(), shown.size());
        QCOMPARE(xlsxRows.size(), shown.size());
        // Row 0 holds the headers, hence the r > 0 conditions below: a header over a number or
        // date column is still compared as text.
        for (int r = 0; r < shown.size(); ++r) {
            const QJsonArray c = csvRows.at(r).toArray();
            const QJsonArray x = xlsxRows.at(r).toArray();
            for (int col = 0; col < shown.at(r).size(); ++col) {
                const QString want = shown.at(r).at(col);
                // An empty date cell must stay empty in the CSV; without the last condition it
                // would be parsed as a date and lose its plain comparison.
                const bool date = r > 0 && dateColumns.contains(col) && !want.isEmpty();
                // CSV writes dates in the ISO form.
                QCOMPARE(c.at(col).toString(), date ? QDate::fromString(want, QStringLiteral("yyyy/M/d")).toString(Qt::ISODate) : want);
                const QJsonObject cell = x.at(col).toObject();
                // Empty cells of a number column are left out, since there is no value that could
                // carry the number type. The stock card has such cells, for instance the receipt
                // quantity on a sale's line.
                const bool number = r > 0 && numberColumns.contains(col) && !want.isEmpty();
                if (number) {
                    QCOMPARE(cell.value(QStringLiteral("t")).toString(), QStringLiteral("n"));
                    // Compared as doubles, so the way the file spells a number does not matter,
                    // while its value does.
                    QCOMPARE(cell.value(QStringLiteral("v")).toString().toDouble(), want.toDouble());
                } else if (r > 0 && dateColumns.contains(col) && !want.isEmpty()) {
                    // M and d without padding match the grid's own form, such as 2024/3/1. The
                    // validity test below keeps an unexpected format from turning into a
                    // meaningless day count.
                    const QDate day = QDate::fromString(want, QStringLiteral("yyyy/M/d"));
                    QVERIFY2(day.isValid(), qPrintable(want));
                    QCOMPARE(cell.value(QStringLiteral("t")).toString(), QStringLiteral("n"));
                    // Spreadsheet day numbers count from 1899-12-30 for modern dates: 2024/3/1 is
                    // stored as 45352. The cast drops a time of day if the cell has one.
                    QCOMPARE(qint64(cell.value(QStringLiteral("v")).toString().toDouble()), QDate(1899, 12, 30).daysTo(day));
                } else if (!want.isEmpty()) {
                    // The remaining cells are compared as text. An empty cell is not looked at in
                    // the XLSX, whereas the CSV comparison above covers it.
                    QCOMPARE(cell.value(QStringLiteral("v")).toString(), want);
                }
            }
        }
    }();
}

// Prints what the grid's 打印… prints to a PDF and reads it back: the lines
// of the rows, totals included, exactly as the grid shows them.
void checkPrintedText(ui::DBGrid *grid, const QString &title)
{
    // The QVERIFY and QCOMPARE calls here end this helper when they fail, not the test that called
    // it; the caller carries on with its next window.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    // With the totals passed in, the table has them as an extra last row, so the loops below
    // expect that line like the others.
    const ui::DatasetTable table(*grid->datasetModel(), grid->totals());
    // The operator and the time are fixed, so the printed text does not depend on who runs the
    // test or when.
    const ui::GridPrinter gp(table, {title, {}, QStringLiteral("张三"), QDateTime(QDate(2026, 1, 2), QTime(3, 4))});
    // Must come before print(): the orientation is part of the page layout, which has to be
    // settled before painting starts.
    gp.chooseOrientation(&printer);
    QVERIFY(gp.print(&printer));
    QProcess p;
    // -layout keeps the cells of a row on one line, and "-" sends the text to standard output. The
    // pdftotext program has to be installed: if it can't be started, the wait below returns false
    // and the helper fails there.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    QStringList lines;
    // Blank lines are dropped and runs of spaces collapse to one, so the column gaps, which depend
    // on the font and the widths, play no part in the comparison.
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    // The non-blank lines are expected in this order: title, one line not compared here, headers,
    // the rows, the foot. value() yields an empty string for a missing line, so an empty printout
    // fails the comparison instead of reading out of range.
    QCOMPARE(lines.value(0), title);
    QStringList headers, expected;
    for (int c = 0; c < table.columnCount(); ++c)
        headers << table.header(c);
    QCOMPARE(lines.value(2), headers.join(QLatin1Char(' ')));
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        // An empty cell leaves nothing in the extracted text, so it must not add a space to the
        // expected line either.
        for (int c = 0; c < table.columnCount(); ++c)
            if (!table.text(r, c).isEmpty())
                cells << table.text(r, c);
        expected << cells.join(QLatin1Char(' '));
    }
    QCOMPARE(lines.mid(3, expected.size()), expected);
    // The exact count also shows that nothing else was printed and that the list fits one page, as
    // a second page would add lines. Two receipts and their totals make 3 + 3 + 1 = 7.
    QCOMPARE(lines.size(), 3 + expected.size() + 1); // and the page's foot
}

} // namespace

void tst_ListCommands::queryWindowsShowCountAndTotals()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // The amounts are chosen so that sums and formatting both show: 2.5 + 4 = 6.5 for the
    // quantities and 10 + 20.25 = 30.25 for the payments.
    addReceipt(db, QStringLiteral("Stock"), QStringLiteral("苹果"), 2.5, 10, QDate(2024, 1, 5));
    addReceipt(db, QStringLiteral("Stock"), QStringLiteral("香蕉"), 4, 20.25, QDate(2024, 2, 5));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '一号库', 1, '苹果', 7.5)"));
    db.createDm();
    fx::ScriptedSeam seam;

    QPointer<QDialog> stock = new Tcfrm_stockquery;
    auto *summary = fx::child<QLabel>(stock, "RecordSummary");
    // The window lists everything as soon as it is built, before a query is clicked and without
    // being shown.
    QCOMPARE(summary->text(), QStringLiteral("共 2 条记录    数量合计：6.5    金额合计：30.25"));
    // Part of a name is enough: 苹 finds 苹果 and leaves out 香蕉. The remaining payment of 10 must
    // appear as 10.00, the quantity without padding.
    fx::child<QComboBox>(stock, "ComboBox1")->setEditText(QStringLiteral("苹"));
    QTest::mouseClick(fx::child<QPushButton>(stock, "BitBtn1"), Qt::LeftButton);
    QCOMPARE(summary->text(), QStringLiteral("共 1 条记录    数量合计：2.5    金额合计：10.00"));
    // The printout names the filter in force.
    QVERIFY(fx::child<ui::DBGrid>(stock, "DBGrid1")->filterText().contains(QStringLiteral("苹")));
    stock->close();
    // The QPointer becomes null if close() has already destroyed the window, and deleting null
    // does nothing, so this works whether or not the window deletes itself on closing.
    delete stock;

    // The inventory has quantities but no amounts.
    QPointer<QDialog> storage = new Tcfrm_stoquery;
    QCOMPARE(fx::child<QLabel>(storage, "RecordSummary")->text(), QStringLiteral("共 1 条记录    数量合计：7.5"));
    // Storage rows have no date to filter by, so this window must not offer the range at all.
    QVERIFY(!storage->findChild<QCheckBox *>(QStringLiteral("DateRange")));
    storage->close();
    delete storage;
}

void tst_ListCommands::dateRangeNarrowsReceiptsAndSales()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // The days lie on and just outside the two ends of February 2024, a leap month. With the
    // quantities 1 to 4 the sum tells which rows were found: 2 + 3 = 5 stands for 乙 and 丙.
    for (const QString &table : {QStringLiteral("Stock"), QStringLiteral("Sell")}) {
        addReceipt(db, table, QStringLiteral("甲"), 1, 1, QDate(2024, 1, 31));
        addReceipt(db, table, QStringLiteral("乙"), 2, 2, QDate(2024, 2, 1));
        addReceipt(db, table, QStringLiteral("丙"), 3, 3, QDate(2024, 2, 29));
        addReceipt(db, table, QStringLiteral("丁"), 4, 4, QDate(2024, 3, 1));
    }
    db.createDm();
    fx::ScriptedSeam seam;
    // Both windows use the same object names for their controls, so one body serves the two.
    // Factories are listed instead of windows so that the second is built after the first is gone.
    const QList<std::function<QDialog *()>> windows = {[] { return new Tcfrm_stockquery; }, [] { return new Tcfrm_sellquery; }};
    for (const auto &create : windows) {
        QPointer<QDialog> w = create();
        auto *range = fx::child<QCheckBox>(w, "DateRange");
        auto *from = fx::child<QDateEdit>(w, "DateFrom");
        auto *to = fx::child<QDateEdit>(w, "DateTo");
        auto *query = fx::child<QPushButton>(w, "BitBtn1");
        auto *summary = fx::child<QLabel>(w, "RecordSummary");
        QVERIFY(!from->isEnabled());
        // The dates are set while the fields are still disabled; that blocks the user, not
        // setDate(). The next query thus runs with a narrower range filled in but not ticked.
        from->setDate(QDate(2024, 2, 1));
        to->setDate(QDate(2024, 2, 29));
        // Without the range ticked the results are the boxes' alone.
        QTest::mouseClick(query, Qt::LeftButton);
        // All four rows must come back, including those of January 31 and March 1.
        QVERIFY2(summary->text().startsWith(QStringLiteral("共 4 条记录")), qPrintable(summary->text()));
        range->setChecked(true);
        QVERIFY(from->isEnabled() && to->isEnabled());
        QTest::mouseClick(query, Qt::LeftButton);
        // Both ends belong to the range.
        QVERIFY2(summary->text().startsWith(QStringLiteral("共 2 条记录    数量合计：5")), qPrintable(summary->text()));
        // Together with a box.
        fx::child<QComboBox>(w, "ComboBox1")->setEditText(QStringLiteral("丙"));
        // 丙 was entered on February 29, inside the range, so the name and the dates together leave
        // one row.
        QTest::mouseClick(query, Qt::LeftButton);
        QVERIFY(summary->text().startsWith(QStringLiteral("共 1 条记录")));
        // A range the wrong way round is refused and the list stays.
        from->setDate(QDate(2024, 3, 1));
        // The start is now March 1 and the end still February 29. Had the query run, it would have
        // found nothing; the unchanged count of 1 below shows that it did not.
        QTest::mouseClick(query, Qt::LeftButton);
        QCOMPARE(seam.last().text, QStringLiteral("起始日期不能晚于截止日期。"));
        QVERIFY(summary->text().startsWith(QStringLiteral("共 1 条记录")));
        w->close();
        delete w;
    }
}

void tst_ListCommands::reportExportsAndChartsItsLines()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Spec, Unit, Min_s, Max_s) VALUES (1, '苹果', '箱', '个', 10, 100)"));
    // The name starts like a spreadsheet formula, and the empty spec and unit test blank fields.
    // Both products are short: 3 in stock against a minimum of 10, and 2 against 5.5.
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Spec, Unit, Min_s, Max_s) VALUES (2, '=1+1', '', '', 5.5, 100)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '库', 1, '苹果', 3)"));
    // The name differs from the one in Product on purpose: the report must take it from Product,
    // as the CSV expected below shows.
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '库', 2, 'x', 2)"));
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_shortproduct w;
    // The window itself is not shown, so its handler is called directly to fill the lists;
    // FormClose() at the end is the counterpart.
    w.FormShow();
    const QList<QAction *> menu = fx::child<QListWidget>(&w, "ListBox1")->actions();
    QStringList texts;
    for (QAction *a : menu)
        texts << a->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("导出(&E)…"), QStringLiteral("打印(&P)…"), QStringLiteral("打印预览(&V)"), QStringLiteral("图表(&H)…")}));

    // The lists are passed by position, with ListBox6 ahead of ListBox1 to ListBox5. Changing the
    // order here would put the report's columns in the wrong places.
    reports::ReportLists lists{fx::child<QListWidget>(&w, "ListBox6"), fx::child<QListWidget>(&w, "ListBox1"),
                               fx::child<QListWidget>(&w, "ListBox2"), fx::child<QListWidget>(&w, "ListBox3"),
                               fx::child<QListWidget>(&w, "ListBox4"), fx::child<QListWidget>(&w, "ListBox5")};
    const reports::ReportTable table = reports::reportTable(&w, lists);
    QCOMPARE(table.rowCount(), 2);
    // Row 1 is product 2: minimum 5.5 in column 4 and stock 2 in column 5.
    QCOMPARE(table.value(1, 4), QVariant(5.5));
    QCOMPARE(table.value(1, 5), QVariant(2.0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.csv"));
    QCOMPARE(ui::exportCsv(table, path).status, ui::ExportOutcome::Written);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file opens with the UTF-8 byte order mark, which lets spreadsheet programs recognise the
    // encoding. Its three bytes are cut off before the text is compared.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Lines end in CR LF. The name =1+1 gets a leading apostrophe so that a spreadsheet takes it
    // as text and does not calculate it, and the blank spec and unit leave their commas in place.
    QCOMPARE(QString::fromUtf8(bytes.mid(3)),
             QStringLiteral("商品编号,商品名称,商品型号,商品单位,低线库存,库存总量\r\n1,苹果,箱,个,10,3\r\n2,'=1+1,,,5.5,2\r\n"));

    // The chart works from the same table as the export, so its bars and marks can be checked
    // against the figures above.
    reports::StockChartWindow chart(w.windowTitle(), table, reports::StockMark::Low);
    auto *view = fx::child<QChartView>(&chart, "ChartView");
    const QList<QAbstractSeries *> series = view->chart()->series();
    // value() gives null for an empty list and the cast gives null for another kind of series;
    // either way the QVERIFY stops the test before the pointer is used.
    auto *bars = qobject_cast<QHorizontalBarSeries *>(series.value(0));
    QVERIFY(bars);
    QCOMPARE(series.size(), 3); // the bars and one mark line per product
    // The first line of the report at the top, where the last category is drawn.
    QCOMPARE(bars->barSets().first()->at(1), 3.0);
    // Categories run upwards from index 0, so the order is reversed: report row 0 with 3 in stock
    // sits at index 1, and row 1 with 2 at index 0.
    QCOMPARE(bars->barSets().first()->at(0), 2.0);
    // A mark is a vertical line at the product's minimum, reaching 0.4 to both sides of its
    // category index: for product 2 at index 0, x = 5.5 from -0.4 to 0.4.
    QCOMPARE(qobject_cast<QLineSeries *>(series.value(1))->points(), (QList<QPointF>{{5.5, -0.4}, {5.5, 0.4}}));
    // Product 1 at index 1 has the minimum 10, so its mark runs from 1 - 0.4 = 0.6 to 1 + 0.4 =
    // 1.4.
    QCOMPARE(qobject_cast<QLineSeries *>(series.value(2))->points(), (QList<QPointF>{{10, 0.6}, {10, 1.4}}));

    // 保存图片… as PNG and SVG, 打印… to a PDF that names the chart.
    chart.resize(640, 400);
    QTemporaryDir pictures;
    QVERIFY(chart.saveImage(pictures.filePath(QStringLiteral("chart.png"))));
    const QImage png(pictures.filePath(QStringLiteral("chart.png")));
    // The picture has device pixels, so on a display with ratio 2 it is twice as wide and high as
    // the view's logical size.
    QCOMPARE(png.size(), view->size() * view->devicePixelRatio());
    QVERIFY(chart.saveImage(pictures.filePath(QStringLiteral("chart.svg"))));
    QFile svg(pictures.filePath(QStringLiteral("chart.svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QVERIFY(svg.readAll().contains("<svg"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pictures.filePath(QStringLiteral("chart.pdf")));
    QVERIFY(chart.print(&printer));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pictures.filePath(QStringLiteral("chart.pdf")), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    // pdftotext finds characters, not shapes, so the title must be in the PDF as real text.
    QVERIFY2(QString::fromUtf8(text.readAllStandardOutput()).contains(w.windowTitle()), "the printed chart lacks its title");
    w.FormClose();
}

void tst_ListCommands::stockCardSortsBetweenOpeningAndTotals()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName) VALUES (1, '苹果')"));
    db.exec(QStringLiteral("INSERT INTO Depot (DepotID, DepotName) VALUES (1, '一号库')"));
    // Product, warehouse and unit price stay the same; the party, quantity and date vary because
    // the sorts below need them to differ.
    const auto receipt = [&](const QString &party, double qty, const QDate &date) {
        db.exec(QStringLiteral("INSERT INTO Stock (ProductID, ProductName, ProviderName, DepotID, DepotName, Quantity, UnitPrice, StockDate) "
                               "VALUES (1, '苹果', ?, 1, '一号库', ?, 2.5, ?)"),
                {{QString(), party}, {QString(), qty}, {QString(), date}});
    };
    receipt(QStringLiteral("上海商行"), 10, QDate(2024, 1, 5));
    receipt(QStringLiteral("北京商行"), 2.5, QDate(2024, 3, 1));
    // The sale falls between the two receipts by date, so the card must merge both tables in date
    // order and not list one after the other.
    db.exec(QStringLiteral("INSERT INTO Sell (ProductID, ProductName, CustomerName, DepotID, DepotName, Quantity, UnitPrice, SellDate) "
                           "VALUES (1, '苹果', '安徽公司', 1, '一号库', 4, 3, '2024-02-01')"));
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<reports::StockCardWindow> w = new reports::StockCardWindow(nullptr, QStringLiteral("1"));
    w->show();
    auto *grid = fx::child<ui::DBGrid>(w, "cardTable");
    const QAbstractItemModel *m = grid->model();
    QCOMPARE(column(m, 1), (QStringList{QStringLiteral("期初结存"), QStringLiteral("入库"), QStringLiteral("出库"),
                                        QStringLiteral("入库"), QStringLiteral("合计")}));
    // The running balance: 0 at the opening, 0 + 10 = 10, 10 - 4 = 6, 6 + 2.5 = 8.5, and the
    // totals line repeats the closing balance.
    QCOMPARE(column(m, 8), (QStringList{QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("6"), QStringLiteral("8.5"),
                                        QStringLiteral("8.5")}));
    // The menu every grid has, then the log of the line's record.
    QStringList menu;
    for (QAction *a : grid->actions())
        menu << a->text();
    QCOMPARE(menu, (QStringList{QStringLiteral("复制(&C)"), QStringLiteral("导出(&E)…"), QStringLiteral("打印(&P)…"), QStringLiteral("打印预览(&V)"),
                                QStringLiteral("操作记录(&H)…")}));

    // By party (pinyin: an, bei, shang), then the other way round; the
    // opening balance stays first and the totals last, in bold.
    gt::clickHeader(grid, 3);
    // Sorting by character code would give 上海, 北京, 安徽, exactly the reverse, so this order shows
    // that the pinyin collation is at work.
    QCOMPARE(column(m, 3), (QStringList{QString(), QStringLiteral("安徽公司"), QStringLiteral("北京商行"), QStringLiteral("上海商行"), QString()}));
    // A second click on the same header turns the order round; the first and last rows must not
    // move with it.
    gt::clickHeader(grid, 3);
    QCOMPARE(column(m, 3), (QStringList{QString(), QStringLiteral("上海商行"), QStringLiteral("北京商行"), QStringLiteral("安徽公司"), QString()}));
    QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("期初结存"));
    QCOMPARE(m->index(4, 1).data().toString(), QStringLiteral("合计"));
    QVERIFY(m->index(4, 5).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!m->index(1, 5).data(Qt::FontRole).value<QFont>().bold());
    // Quantities as numbers (2.5 before 10), the sale's empty cell first.
    gt::clickHeader(grid, 5);
    // As text, "10" would come before "2.5". The outer cells are the opening line, which has no
    // receipt quantity, and the total 2.5 + 10 = 12.5.
    QCOMPARE(column(m, 5), (QStringList{QString(), QString(), QStringLiteral("2.5"), QStringLiteral("10"), QStringLiteral("12.5")}));

    // The export holds the rows as sorted, keys, quantities and balances as numbers.
    QCOMPARE(m->index(2, 0).data().toString(), QStringLiteral("2024/3/1"));
    exportsEqualTheGrid(grid, {2, 5, 6, 7, 8}, {0});
    QVERIFY(grid->filterText().contains(QStringLiteral("苹果")));
    w->close();
    delete w;
}

void tst_ListCommands::inventoryCheckSortsExportsAndOpensTheRowShown()
{
    FX_ONCE();
    fx::TestDatabase db;
    // Apples: 9 on hand for 7 expected (one transferred out, one counted
    // in), and none for 2 in the second warehouse, which has no inventory
    // row; bananas: 4 for 5; product 7 is gone.
    for (const char *sql : {"INSERT INTO Product (ProductID, ProductName) VALUES (1, '苹果'), (2, '香蕉')",
                            "INSERT INTO Depot (DepotID, DepotName) VALUES (1, '一号库'), (2, '二号库')",
                            "INSERT INTO Stock (ProductID, DepotID, Quantity) VALUES (1, 1, 10), (2, 1, 5), (1, 2, 1)",
                            "INSERT INTO Sell (ProductID, DepotID, Quantity) VALUES (1, 1, 3)",
                            "INSERT INTO Transfer (ProductID, FromDepotID, ToDepotID, Quantity) VALUES (1, 1, 2, 1)",
                            "INSERT INTO Adjustment (CountID, ProductID, DepotID, Quantity) VALUES (1, 1, 1, 1)",
                            "INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) "
                            "VALUES (1, '一号库', 1, '苹果', 9), (1, '一号库', 2, '香蕉', 4), (1, '一号库', 7, '旧货', 2)"})
        db.exec(QString::fromUtf8(sql));
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<reports::InventoryCheckWindow> w = new reports::InventoryCheckWindow(nullptr, false);
    w->show();
    auto *grid = fx::child<ui::DBGrid>(w, "checkTable");
    const QAbstractItemModel *m = grid->model();
    // The rows start out by product: apples in the first and second warehouse, bananas, then the
    // inventory row whose product no longer exists.
    QCOMPARE(column(m, 0), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("7")}));
    // The pair without an inventory row has no quantity on hand, and says why.
    QCOMPARE(m->index(1, 4).data().toString(), QString());
    QCOMPARE(m->index(1, 11).data().toString(), QStringLiteral("库存与进出记录不符（无库存记录）"));
    // The transfers and count adjustments behind each figure, beside the receipts and sales.
    QCOMPARE(column(m, 9), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QString()}));
    QCOMPARE(column(m, 10), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QString()}));

    // By difference: the orphan's empty cell first, then -2 (apples in the
    // second warehouse), -1 (bananas), then 2.
    gt::clickHeader(grid, 6);
    // On hand less expected: 0 - 2 = -2, 4 - 5 = -1, and 9 - (10 - 3 - 1 + 1) = 2. Compared as
    // numbers, so -2 comes before -1.
    QCOMPARE(column(m, 6), (QStringList{QString(), QStringLiteral("-2"), QStringLiteral("-1"), QStringLiteral("2")}));
    QCOMPARE(column(m, 1), (QStringList{QStringLiteral("旧货"), QStringLiteral("苹果"), QStringLiteral("香蕉"), QStringLiteral("苹果")}));
    exportsEqualTheGrid(grid, {0, 2, 4, 5, 6, 7, 8, 9, 10});

    // A double click opens the card of the pair shown on that row.
    QString opened;
    // This handler takes the place of the user at the modal card: it notes the product selected
    // there and dismisses the dialog. It must be queued before the double click and holds a
    // reference to opened, so it has to run while this function is still active.
    seam.modal << [&](QDialog *card) {
        opened = fx::child<QComboBox>(card, "productBox")->currentData().toString();
        return int(QDialog::Rejected);
    };
    // The signal is emitted directly, with an index of the grid's model as now sorted. Row 2 is
    // the bananas, product 2; the card has come and gone by the time emit returns.
    emit grid->doubleClicked(m->index(2, 3));
    QCOMPARE(opened, QStringLiteral("2"));
    w->close();
    delete w;
}

// A receipt list from 进货查询 and a stock card, printed: every row, the
// totals line marked 合计 included, reads back from the PDF as the grid
// shows it (names with the ideographs whose glyphs the font shares with
// radicals, digits beside letters, money with two decimals).
void tst_ListCommands::printoutsReadBackWithTheirTotals()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName) VALUES (1, '日入一大页')"));
    db.exec(QStringLiteral("INSERT INTO Depot (DepotID, DepotName) VALUES (1, '一号库')"));
    // The payments match quantity times price: 3.5 × 21.06 = 73.71 here and 2 × 20.9 = 41.8 below,
    // which makes 115.51 in the totals.
    db.exec(QStringLiteral("INSERT INTO Stock (ProductID, ProductName, Spec, ProviderName, DepotID, DepotName, Quantity, UnitPrice, "
                           "Payment, StockDate) VALUES (1, '日入一大页', '0.5mm', '大山商行', 1, '一号库', 3.5, 21.06, 73.71, '2024-01-05')"));
    db.exec(QStringLiteral("INSERT INTO Stock (ProductID, ProductName, Spec, ProviderName, DepotID, DepotName, Quantity, UnitPrice, "
                           "Payment, StockDate) VALUES (1, '日入一大页', 'A4 70g', '入口公司', 1, '一号库', 2, 20.9, 41.8, '2024-02-05')"));
    db.createDm();
    fx::ScriptedSeam seam;

    QPointer<QDialog> query = new Tcfrm_stockquery;
    auto *grid = fx::child<ui::DBGrid>(query, "DBGrid1");
    const QList<QVariant> totals = grid->totals();
    QCOMPARE(totals.value(0).toString(), QStringLiteral("合计"));
    const ui::DatasetTable table(*grid->datasetModel(), totals);
    // Two receipts and the totals line. The figures are pinned here because checkPrintedText()
    // takes its expected text from a table built the same way and would not notice a wrong total.
    QCOMPARE(table.rowCount(), 3);
    QVERIFY(table.totalsRow(2) && !table.totalsRow(1));
    QCOMPARE(table.text(2, 9), QStringLiteral("5.5"));    // 商品数量
    QCOMPARE(table.text(2, 11), QStringLiteral("115.51")); // 付款总额
    // The price is stored as 20.9 and must be padded to two decimals, while the quantity 5.5 above
    // stays as it is.
    QCOMPARE(table.text(1, 10), QStringLiteral("20.90"));  // 商品单价, as money
    checkPrintedText(grid, QStringLiteral("进货查询"));
    query->close();
    delete query;

    QPointer<reports::StockCardWindow> card = new reports::StockCardWindow(nullptr, QStringLiteral("1"));
    card->show();
    checkPrintedText(fx::child<ui::DBGrid>(card, "cardTable"), QStringLiteral("库存明细账"));
    delete card;
}

// 库存查询 keeps its size; long names give way to the quantity, which shows
// whole, and a name cut short shows whole in a tooltip.
void tst_ListCommands::inventoryQueryShowsTheQuantityAtItsSize()
{
    FX_ONCE();
    fx::TestDatabase db;
    // Long enough to overflow its column; the warehouse and spec below are long too, so that
    // several columns compete with the quantity for the width.
    const QString longName = QStringLiteral("特别长的商品名称：不锈钢保温杯（双层真空，五百毫升，附赠杯套与替换杯盖）");
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                           "VALUES (1, '华东地区第一中心仓库（上海浦东）', 1, ?, '500ml 双层真空 不锈钢 304', '个', 1234567.25)"),
            {{QString(), longName}});
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> w = new Tcfrm_stoquery;
    w->show();
    // Column widths and the viewport's size are settled once the window is laid out and on screen;
    // measured earlier they could differ from what the operator sees.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *grid = fx::child<ui::DBGrid>(w, "DBGrid1");
    const int quantity = 7;
    // Ties the column number used below to its header, so that a changed column order fails here
    // with a clear message.
    QCOMPARE(grid->model()->headerData(quantity, Qt::Horizontal).toString(), QStringLiteral("商品数量"));
    const int right = grid->columnViewportPosition(quantity) + grid->columnWidth(quantity);
    // The right edge is in viewport coordinates: no more than the viewport's width means that the
    // quantity is visible without scrolling sideways.
    QVERIFY2(right <= grid->viewport()->width(), qPrintable(QStringLiteral("%1 > %2").arg(right).arg(grid->viewport()->width())));
    const QFontMetrics fm(grid->font());
    // Strictly wider than the digits, since a cell needs some margin around its text.
    QVERIFY(grid->columnWidth(quantity) > fm.horizontalAdvance(QStringLiteral("1234567.25")));

    const QModelIndex name = grid->model()->index(0, 4);
    // Makes sure that the name really is cut short; otherwise the tooltip below would prove
    // nothing.
    QVERIFY(grid->columnWidth(4) < fm.horizontalAdvance(longName));
    const QRect cell = grid->visualRect(name);
    // Item views handle tooltips through events on their viewport, so the event goes there, with
    // the cell's centre in viewport and in global coordinates. Sending it directly avoids the
    // hover delay and the real mouse pointer.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->viewport(), &help);
    QCOMPARE(QToolTip::text(), longName);
    w->close();
    delete w;
}

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included after
// it, as the next line does.
QTEST_MAIN(tst_ListCommands)
#include "tst_listcommands.moc"
