/*
 * Drives a grid over a dataset of receipts and checks that sorting is only a view: the rows shown
 * are reordered, the dataset keeps its own order, and the current record stays tied to its row in
 * both directions. A test inserts rows, opens the dataset, attaches a grid through a data source,
 * acts by mouse, key or call, and compares what is shown with the dataset, the database or a fixed
 * result. Copying, column widths, kept layouts and repainting while rows arrive are covered the
 * same way. Column numbers rest on columns(), and the expected sort orders on receipts().
 */
#include "fixture.h"
#include "perbackend.h"
#include "gridchecks.h"

#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QtTest>

using namespace vm;
using ui::GridColumn;

class tst_DBGrid : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt runs each test function once for every row added here, and a test can read
    // the row's backend with QFETCH_GLOBAL.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void init();
    void sortOrderPerColumnKind_data();
    void sortOrderPerColumnKind();
    void currentRecordFollowsTheRowShown();
    void sortedGridFollowsNewAndDeletedRecords();
    void copyGivesTabSeparatedRows();
    void columnsFitContentAndLayoutIsKept();
    void sortWidensColumnsForTheRowsItBringsFirst();
    void rowsReadBelowSightPaintNoCellAgain();
};

namespace {

struct Receipt {
    QString product;
    QVariant quantity; // invalid: NULL
    QString date;      // ISO; empty: NULL
    int provider;
};

// Receipts in key order 1, 2, 3, ...
void addReceipts(fx::TestDatabase &db, const QList<Receipt> &rows)
{
    // One insert per row, so in an empty table the keys follow the list order. A missing quantity
    // or date is bound as a null of the column's type, not as 0 or an empty text.
    for (const Receipt &r : rows)
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProductName, Quantity, StockDate) VALUES (?, ?, ?, ?)"),
                {{QString(), r.provider},
                 {QString(), r.product},
                 {QString(), r.quantity.isValid() ? r.quantity : QVariant(QMetaType(QMetaType::Double))},
                 {QString(), r.date.isEmpty() ? QVariant(QMetaType(QMetaType::QDate))
                                              : QVariant(QDate::fromString(r.date, Qt::ISODate))}});
}

const QList<Receipt> &receipts()
{
    // Keys 1 and 5 share a provider, 2 and 5 a name, 1 and 3 a date, which gives each of these
    // columns a tie; key 4 lacks a date and key 5 a quantity. A change here shifts the expected
    // orders in sortOrderPerColumnKind_data and the positions the later tests rely on.
    static const QList<Receipt> rows = {
        {QStringLiteral("香蕉"), 10.0, QStringLiteral("2024-03-01"), 9},   // key 1
        {QStringLiteral("苹果"), 9.5, QStringLiteral("2023-12-31"), 10},   // key 2
        {QStringLiteral("白菜"), 100.0, QStringLiteral("2024-03-01"), 2},  // key 3
        {QStringLiteral("阿胶"), -1.0, QString(), 100},                    // key 4
        {QStringLiteral("苹果"), QVariant(), QStringLiteral("2024-01-15"), 9}, // key 5
    };
    return rows;
}

const QList<GridColumn> &columns()
{
    // Tests use these positions as column numbers: 0 key, 1 provider, 2 name, 3 quantity, 4 date.
    // shownKeys needs the key to come first.
    static const QList<ui::GridColumn> cols = {{QStringLiteral("StockID"), QStringLiteral("编号")},
                                               {QStringLiteral("ProviderID"), QStringLiteral("供货商编号")},
                                               {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
                                               {QStringLiteral("Quantity"), QStringLiteral("商品数量")},
                                               {QStringLiteral("StockDate"), QStringLiteral("入库时间")}};
    return cols;
}

// The receipts list in a grid on its own, shown.
struct ShownGrid {
    // Declared before the grid, which is given its address, so that it is destroyed after the
    // grid.
    ui::DataSource source;
    ui::DBGrid grid;
    explicit ShownGrid(vm::Dataset *ds) : source(ds, nullptr)
    {
        grid.setColumns(columns());
        grid.setDataSource(&source);
        grid.resize(600, 300);
        grid.show();
    }
};

// The keys of the rows as the grid shows them.
QStringList shownKeys(const ui::DBGrid &grid)
{
    QStringList keys;
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        keys << grid.model()->index(r, 0).data().toString();
    return keys;
}

void clickHeader(ui::DBGrid &grid, int column) { gt::clickHeader(&grid, column); }

} // namespace

void tst_DBGrid::init()
{
    // Qt calls this before each test function and data row. It undoes what
    // columnsFitContentAndLayoutIsKept switches on, since a failed check there returns before that
    // test's own reset.
    ui::DBGrid::setLayoutsKept(false);
}

void tst_DBGrid::sortOrderPerColumnKind_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks"); // 1: ascending, 2: descending
    QTest::addColumn<QStringList>("keys");
    const auto k = [](const char *s) { return QString::fromLatin1(s).split(QLatin1Char(' ')); };
    // Numbers by value (9.5 before 10 before 100), empty first; ties in key order.
    QTest::newRow("number ascending") << 3 << 1 << k("5 4 2 1 3");
    QTest::newRow("number descending") << 3 << 2 << k("3 1 2 4 5");
    // Key references as numbers, not as texts ("100" after "9").
    QTest::newRow("integer ascending, ties in key order") << 1 << 1 << k("3 1 5 2 4");
    // Not the ascending order reversed: keys 1 and 5 both have provider 9 and stay 1 before 5, so
    // only the comparison turns round, not the ties.
    QTest::newRow("integer descending, ties in key order") << 1 << 2 << k("4 2 1 5 3");
    QTest::newRow("key descending") << 0 << 2 << k("5 4 3 2 1");
    // Dates as dates; the same day keeps key order.
    QTest::newRow("date ascending") << 4 << 1 << k("4 2 5 1 3");
    QTest::newRow("date descending") << 4 << 2 << k("1 3 5 2 4");
    // Pinyin: a (阿) bai (白) ping (苹) xiang (香); code points would give 白 苹 阿 香.
    QTest::newRow("Chinese text in pinyin order") << 2 << 1 << k("4 3 2 5 1");
    QTest::newRow("Chinese text descending, ties in key order") << 2 << 2 << k("1 2 5 3 4");
}

void tst_DBGrid::sortOrderPerColumnKind()
{
    FX_ONCE();
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QStringList, keys);
    fx::TestDatabase db;
    addReceipts(db, receipts());
    Tdm *d = db.createDm();
    VERIFY_DATA(d->ADO_stock->Open());
    ShownGrid shown(d->ADO_stock);
    ui::DBGrid &grid = shown.grid;
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Real clicks rather than sortByColumn, so the header's own handling is tested too: the first
    // click sorts ascending, the second turns the order round.
    for (int i = 0; i < clicks; ++i)
        clickHeader(grid, column);
    QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), column);
    QCOMPARE(grid.horizontalHeader()->sortIndicatorOrder(), clicks == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    QCOMPARE(shownKeys(grid), keys);
    // A view only: the dataset keeps its rows in key order.
    QStringList stored;
    // Row numbers here are the dataset's own and field 0 is the key, so this sees the stored order
    // whatever the grid shows.
    for (int r = 0; r < d->ADO_stock->RecordCount(); ++r)
        stored << d->ADO_stock->displayText(r, 0);
    QCOMPARE(stored, QString::fromLatin1("1 2 3 4 5").split(QLatin1Char(' ')));
}

void tst_DBGrid::currentRecordFollowsTheRowShown()
{
    // The database is opened on the backend of the current global row, so everything below, the
    // write through Post included, is repeated for each backend.
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addReceipts(db, receipts());
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_stock;
    VERIFY_DATA(ds->Open());
    ui::DataSource source(ds, nullptr);
    ui::DBGrid grid;
    grid.setColumns(columns());
    grid.setDataSource(&source);
    grid.resize(600, 300);
    grid.show();
    // Rows count from 0, so this is the second receipt. Sorting by quantity puts 100 and 10 before
    // its 9.5, which moves it from row 1 to row 2.
    VERIFY_DATA(ds->MoveTo(1)); // key 2
    grid.sortByColumn(3, Qt::DescendingOrder); // 3 1 2 4 5
    // The record stays current and is highlighted where it is now shown.
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("2"));
    QCOMPARE(grid.currentIndex().row(), 2);
    QCOMPARE(grid.model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("▶"));

    // The operator selects the first row shown: that record becomes current,
    // so an edit changes what was selected.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 2)).center());
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("3"));
    VERIFY_DATA(ds->Edit());
    // The grid is sorted by quantity, so a new name cannot move the row: key 3 must still be in
    // row 0 when its text is compared below.
    VERIFY_DATA(ds->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("菠菜")));
    VERIFY_DATA(ds->Post());
    QCOMPARE(db.scalar(QStringLiteral("SELECT ProductName FROM Stock WHERE StockID = 3")).toString(), QStringLiteral("菠菜"));
    QCOMPARE(grid.model()->index(0, 2).data().toString(), QStringLiteral("菠菜"));

    // The navigator steps through the rows as shown; the highlight follows.
    ui::DBNavigator nav;
    // The navigator has only the data source, yet must follow the order 3 1 2 4 5: first is key 3,
    // where the dataset's own order would give key 1.
    nav.setDataSource(&source);
    QTest::mouseClick(nav.button(3), Qt::LeftButton); // last: key 5
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("5"));
    QCOMPARE(grid.currentIndex().row(), 4);
    QVERIFY(!nav.button(2)->isEnabled());
    QTest::mouseClick(nav.button(1), Qt::LeftButton); // prior: key 4, shown above it
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("4"));
    QTest::keyClick(grid.viewport(), Qt::Key_Up);
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("2"));
    QTest::mouseClick(nav.button(0), Qt::LeftButton); // first: key 3
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("3"));
    QVERIFY(!nav.button(1)->isEnabled());
    ds->Close();
}

void tst_DBGrid::sortedGridFollowsNewAndDeletedRecords()
{
    FX_ONCE();
    fx::TestDatabase db;
    addReceipts(db, receipts());
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_stock;
    VERIFY_DATA(ds->Open());
    ui::DataSource source(ds, nullptr);
    ui::DBGrid grid;
    grid.setColumns(columns());
    grid.setDataSource(&source);
    grid.show();
    grid.sortByColumn(2, Qt::AscendingOrder); // 4 3 2 5 1
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(1, 2)).center());
    QCOMPARE(ds->FieldByName(QStringLiteral("StockID")).AsString(), QStringLiteral("3"));
    VERIFY_DATA(ds->Delete());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Stock WHERE StockID = 3")).toInt(), 0);
    QCOMPARE(shownKeys(grid), QString::fromLatin1("4 2 5 1").split(QLatin1Char(' ')));
    // The neighbour that became current is the one highlighted.
    QCOMPARE(grid.model()->index(grid.currentIndex().row(), 0).data().toString(), ds->FieldByName(QStringLiteral("StockID")).AsString());

    // A new record shows after the sorted rows until the next sort.
    VERIFY_DATA(ds->Append());
    // The same name as key 4, so in sorted order it would come second. It has to stay last, in row
    // 4, until a sort is asked for.
    VERIFY_DATA(ds->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("阿胶")));
    VERIFY_DATA(ds->Post());
    const QString added = ds->FieldByName(QStringLiteral("StockID")).AsString();
    QCOMPARE(shownKeys(grid), (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"), added}));
    QCOMPARE(grid.currentIndex().row(), 4);
    // Descending puts 阿胶 at the end, and the tie with key 4 falls to key order, so the new record
    // is last again, this time because it was sorted there.
    grid.sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(shownKeys(grid), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("4"), added}));
    QCOMPARE(grid.model()->index(grid.currentIndex().row(), 0).data().toString(), added);

    // Read afresh, the rows are sorted again the same way.
    ds->Close();
    // No sort is asked for here: the grid has to remember its column and direction while the
    // dataset is closed.
    VERIFY_DATA(ds->Open());
    QCOMPARE(shownKeys(grid), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("4"), added}));
    ds->Close();
}

void tst_DBGrid::copyGivesTabSeparatedRows()
{
    FX_ONCE();
    fx::TestDatabase db;
    addReceipts(db, {{QStringLiteral("甲\t乙"), 1.5, QStringLiteral("2024-03-01"), 1},
                     {QStringLiteral("say \"hi\""), 2.0, QString(), 2},
                     {QStringLiteral("丙"), 3.0, QString(), 3}});
    Tdm *d = db.createDm();
    VERIFY_DATA(d->ADO_stock->Open());
    ui::DataSource source(d->ADO_stock, nullptr);
    ui::DBGrid grid;
    grid.setColumns(columns());
    grid.setDataSource(&source);
    grid.show();
    // The operator clicks the first row and shift-clicks the second.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 1)).center());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, grid.visualRect(grid.model()->index(1, 1)).center());
    QCOMPARE(d->ADO_stock->RecNo(), 1);
    grid.setFocus();
    QTest::keySequence(&grid, QKeySequence::Copy);
    // Whole rows are copied although both clicks hit column 1. The tab inside the first name
    // forces quotes, inner quotes are doubled, and the NULL date leaves an empty field, so the
    // second row ends with a tab before its line break.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("1\t1\t\"甲\t乙\"\t1.5\t2024/3/1\n2\t2\t\"say \"\"hi\"\"\"\t2\t\n"));
    d->ADO_stock->Close();
}

void tst_DBGrid::columnsFitContentAndLayoutIsKept()
{
    FX_ONCE();
    QTemporaryDir settingsDir;
    // Where native settings are files, they now go to a temporary folder, so widths left by an
    // earlier run cannot decide the result.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    ui::DBGrid::setLayoutsKept(true);
    fx::TestDatabase db;
    addReceipts(db, {{QStringLiteral("一个名字很长很长的商品，长到一列放不下它的全部文字，还要更长一些才行"), 1.0, QString(), 1},
                     {QStringLiteral("短"), 2.0, QString(), 2}});
    Tdm *d = db.createDm();
    VERIFY_DATA(d->ADO_stock->Open());
    ui::DataSource source(d->ADO_stock, nullptr);
    // Builds the window from scratch with the same object names each time and asks for 500 by 300,
    // so a width of 123 and a size of 640 by 410 can come back only from what was kept.
    const auto open = [&] {
        auto *w = new QDialog;
        w->setObjectName(QStringLiteral("cfrm_test"));
        auto *grid = new ui::DBGrid(w);
        grid->setObjectName(QStringLiteral("DBGrid1"));
        grid->setColumns(columns());
        grid->setDataSource(&source);
        w->resize(500, 300);
        return w;
    };
    QDialog *w = open();
    auto *grid = w->findChild<ui::DBGrid *>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The long name widens its column, but only so far.
    const int nameWidth = grid->columnWidth(2);
    QVERIFY2(nameWidth > 200 && nameWidth <= 280, qPrintable(QString::number(nameWidth)));
    QVERIFY(grid->columnWidth(0) < 100);
    // The operator's widths and window size come back next time.
    grid->setColumnWidth(1, 123);
    w->resize(640, 410);
    w->close();
    delete w;
    w = open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->findChild<ui::DBGrid *>()->columnWidth(1), 123);
    QCOMPARE(w->findChild<ui::DBGrid *>()->columnWidth(2), nameWidth);
    QCOMPARE(w->size(), QSize(640, 410));
    delete w;
    ui::DBGrid::setLayoutsKept(false);
    d->ADO_stock->Close();
}

void tst_DBGrid::sortWidensColumnsForTheRowsItBringsFirst()
{
    FX_ONCE();
    fx::TestDatabase db;
    // Six hundred short quantities, then one long one past the rows measured.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                           "INSERT INTO Stock (ProviderID, ProductName, Quantity) SELECT 1, '货', i % 10 FROM n"));
    addReceipts(db, {{QStringLiteral("货"), 123456789012.25, QString(), 1}});
    Tdm *d = db.createDm();
    VERIFY_DATA(d->ADO_stock->Open());
    ShownGrid shown(d->ADO_stock);
    ui::DBGrid &grid = shown.grid;
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QString longest = QStringLiteral("123456789012.25");
    const int needed = grid.fontMetrics().horizontalAdvance(longest);
    // The long quantity is in row 601 and must not have been measured yet; otherwise the widening
    // below would prove nothing.
    QVERIFY(grid.columnWidth(3) < needed);
    clickHeader(grid, 3);
    clickHeader(grid, 3);
    QCOMPARE(grid.model()->index(0, 3).data().toString(), longest);
    QVERIFY2(grid.columnWidth(3) > needed, qPrintable(QString::number(grid.columnWidth(3))));
    // A width the operator set stays as it is.
    grid.setColumnWidth(3, 50);
    clickHeader(grid, 3);
    clickHeader(grid, 3);
    QCOMPARE(grid.columnWidth(3), 50);
    d->ADO_stock->Close();
}

void tst_DBGrid::rowsReadBelowSightPaintNoCellAgain()
{
    // The viewport's paints while the rest of the rows come in slices.
    struct Paints : QObject {
        int n = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    };
    fx::TestDatabase db;
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO Stock (ProviderID, ProductName, Quantity) SELECT 1, '货', i % 10 FROM n"));
    Tdm *d = db.createDm();
    TableDataset *ds = d->ADO_stock;
    // The open does not wait for all rows: the rest arrive while Fetching() is true, and
    // rowsInserted announces each slice.
    VERIFY_DATA(ds->OpenProgressively(20));
    int slices = 0;
    connect(ds, &Dataset::rowsInserted, this, [&] { ++slices; });
    // Declared before the grid so that the filter outlives the viewport it watches.
    Paints paints;
    ShownGrid shown(ds);
    shown.grid.viewport()->installEventFilter(&paints);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.grid));
    QTRY_VERIFY(paints.n > 0 && slices > 0); // the rows in sight painted, the scroll bar there
    // The baseline is taken only now, because the first paint and the appearing scroll bar repaint
    // the viewport for reasons of their own.
    const int before = paints.n, slicesBefore = slices;
    QTRY_VERIFY_WITH_TIMEOUT(!ds->Fetching(), 20000);
    // With fewer slices after the baseline, a low paint count would say little. Painting once for
    // each slice would give four or more, against the single paint allowed below.
    QVERIFY2(slices - slicesBefore >= 4, qPrintable(QString::number(slices - slicesBefore)));
    // Delivers paint events still waiting in the queue, so that they are counted before the
    // comparison.
    QCoreApplication::processEvents();
    QVERIFY2(paints.n - before <= 1, qPrintable(QStringLiteral("%1 paints for %2 slices").arg(paints.n - before).arg(slices - slicesBefore)));
    QCOMPARE(shown.grid.model()->rowCount(), 20000);
    QVERIFY(shown.grid.verticalScrollBar()->maximum() > 19000);
    // Rows that come into sight are painted.
    shown.grid.scrollToBottom();
    // One paint was allowed above, so only a count beyond that shows that scrolling painted
    // something.
    QTRY_VERIFY(paints.n > before + 1);
    const int atBottom = paints.n;
    VERIFY_DATA(ds->Append());
    VERIFY_DATA(ds->FieldByName(QStringLiteral("ProductName")).SetAsString(QStringLiteral("阿胶")));
    VERIFY_DATA(ds->Post());
    // The grid stands at the bottom, so the appended row, index 20000, comes into sight and has to
    // cause a paint.
    QTRY_VERIFY(paints.n > atBottom);
    QCOMPARE(shown.grid.model()->index(20000, 2).data().toString(), QStringLiteral("阿胶"));
    ds->Close();
}

QTEST_MAIN(tst_DBGrid)
#include "tst_dbgrid.moc"
