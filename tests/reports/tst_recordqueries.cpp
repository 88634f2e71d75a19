/*
 * Puts the stock, sell and storage query windows through the same checks on each backend:
 * filtering, names in the boxes, and reading many records. window() describes how the three
 * differ, and a test picks its description by the "kind" column. Records are inserted first, then
 * the data module is created, then the window, because a window runs its query while it is being
 * constructed. The tests then type into the boxes, press the buttons, and compare the grid with
 * the shared dataset dm->ADOQ_cx. Records are recognised by their Spec, S0, S1 and so on.
 */
#include "fixture.h"
#include "perbackend.h"

#include "c_sellquery.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using vm::dm;

namespace {

// What the test needs to know of one query window.
struct Window {
    QString table;      // the records listed
    QString partyName;  // supplier or customer name column of a record; empty when none
    QString partyTable; // its reference table
    // The box (1-based, 0: none) that filters by product, warehouse and party.
    int productBox, depotBox, partyBox;
    // In box order, so box i has entry i - 1. The tests compare the whole statement, so the text
    // must match the window's to the letter, leading blank included.
    QStringList lines;  // condition line of each box
    // A name goes with the position of the box, not with what it filters: NO is the product for
    // stock and sell, but the warehouse for storage.
    QStringList params; // parameter of each box
    // Grid headers from left to right; number and order must both match.
    QStringList titles;
    // Any of the four reference datasets that is not named here must be closed once the window is
    // up.
    QStringList openAfterCreate; // reference datasets left open by FormCreate
    // Object names, looked up among the children of dm after the dialog has been rejected.
    QStringList closedOnClose;
    // Makes a new window, whose rows can be read straight away without pressing 查询.
    std::function<QDialog *()> create;
};

// The table is built on the first call and kept until the program ends, so callers can hold the
// reference.
const Window &window(const QString &name)
{
    static const QHash<QString, Window> all = {
        {QStringLiteral("stock"),
         {QStringLiteral("Stock"), QStringLiteral("ProviderName"), QStringLiteral("Provider"), 1, 2, 3,
          {QStringLiteral(" And (ProductName like :NO)"), QStringLiteral(" And (DepotName like :LNAME)"),
           QStringLiteral(" And (ProviderName like :FNAME)")},
          {QStringLiteral("NO"), QStringLiteral("LNAME"), QStringLiteral("FNAME")},
          {QStringLiteral("编号"), QStringLiteral("供货商编号"), QStringLiteral("供货商名称"), QStringLiteral("仓库编号"),
           QStringLiteral("仓库名称"), QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("商品规格"),
           QStringLiteral("商品计量单位"), QStringLiteral("商品数量"), QStringLiteral("商品单价"), QStringLiteral("付款总额"),
           QStringLiteral("入库时间")},
          {},
          {QStringLiteral("ADO_provider"), QStringLiteral("ADO_product"), QStringLiteral("ADO_depot"), QStringLiteral("ADOQ_cx")},
          [] { return new Tcfrm_stockquery; }}},
        {QStringLiteral("sell"),
         {QStringLiteral("Sell"), QStringLiteral("CustomerName"), QStringLiteral("Customer"), 1, 2, 3,
          {QStringLiteral(" And (ProductName like :NO)"), QStringLiteral(" And (DepotName like :LNAME)"),
           QStringLiteral(" And (CustomerName like :FNAME)")},
          {QStringLiteral("NO"), QStringLiteral("LNAME"), QStringLiteral("FNAME")},
          {QStringLiteral("编号"), QStringLiteral("客户编号"), QStringLiteral("客户名称"), QStringLiteral("仓库编号"),
           QStringLiteral("仓库名称"), QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("商品规格"),
           QStringLiteral("商品计量单位"), QStringLiteral("商品数量"), QStringLiteral("商品单价"), QStringLiteral("总付款"),
           QStringLiteral("销售日期")},
          {QStringLiteral("ADO_customer"), QStringLiteral("ADO_product"), QStringLiteral("ADO_depot")},
          {QStringLiteral("ADO_customer"), QStringLiteral("ADO_product"), QStringLiteral("ADO_depot"), QStringLiteral("ADOQ_cx")},
          [] { return new Tcfrm_sellquery; }}},
        {QStringLiteral("storage"),
         {QStringLiteral("Storage"), QString(), QString(), 2, 1, 0,
          {QStringLiteral(" And (DepotName like :NO)"), QStringLiteral(" And (ProductName like :LNAME)")},
          {QStringLiteral("NO"), QStringLiteral("LNAME")},
          {QStringLiteral("编号"), QStringLiteral("仓库编号"), QStringLiteral("仓库名称"), QStringLiteral("商品编号"),
           QStringLiteral("商品名称"), QStringLiteral("商品规格"), QStringLiteral("商品计量单位"), QStringLiteral("商品数量")},
          {},
          {QStringLiteral("ADO_storage"), QStringLiteral("ADO_product"), QStringLiteral("ADO_depot"), QStringLiteral("ADOQ_cx")},
          [] { return new Tcfrm_stoquery; }}},
    };
    // The name must be one of the three keys: find() gives end() for any other, and that has no
    // value to read.
    return all.find(name).value();
}

// The tags double as keys of window(), so a new window needs an entry in both places.
void addWindowRows()
{
    QTest::addColumn<QString>("kind");
    for (const char *k : {"stock", "sell", "storage"})
        QTest::newRow(k) << QString::fromLatin1(k);
}

// One record of the window's table, told apart by its Spec.
void insertRecord(fx::TestDatabase &db, const Window &w, int n, const QString &product, const QString &depot,
                  const QString &party)
{
    // Record 3 gets S3; n also serves as its ProductID.
    const QString spec = QStringLiteral("S%1").arg(n);
    if (w.table == QLatin1String("Storage")) {
        // Storage has no party and no date, so party is ignored here. The names in the value list
        // are empty because the ? marks are filled by position.
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                               "VALUES (1, ?, ?, ?, ?, '支', 2)"),
                {{QString(), depot}, {QString(), n}, {QString(), product}, {QString(), spec}});
        return;
    }
    // Stock and Sell differ in the names of their party and date columns. Names cannot be bound as
    // values, so they are put into the text. Quantity 2 at 1.5 gives Payment 3, on which the
    // totals in the large query test rest.
    const QString partyId = w.table == QLatin1String("Stock") ? QStringLiteral("ProviderID") : QStringLiteral("CustomerID");
    const QString date = w.table == QLatin1String("Stock") ? QStringLiteral("StockDate") : QStringLiteral("SellDate");
    db.exec(QStringLiteral("INSERT INTO %1 (%2, %3, DepotID, DepotName, ProductID, ProductName, Spec, unit, Quantity, "
                           "UnitPrice, Payment, %4) VALUES (1, ?, 1, ?, ?, ?, ?, '支', 2, 1.5, 3, '2024-05-06')")
                .arg(w.table, partyId, w.partyName, date),
            {{QString(), party}, {QString(), depot}, {QString(), n}, {QString(), product}, {QString(), spec}});
}

// Gives nullptr for box 0, so ask w.partyBox before using the party box of a window.
QComboBox *box(QDialog *dlg, int i) { return i ? fx::child<QComboBox>(dlg, qPrintable(QStringLiteral("ComboBox%1").arg(i))) : nullptr; }

// The Specs of the rows that the grid shows, in order.
QStringList shownSpecs(QDialog *dlg)
{
    auto *grid = fx::child<ui::DBGrid>(dlg, "DBGrid1");
    QAbstractItemModel *m = grid->model();
    // The column is found by its title because its place differs: 7 for stock and sell, 5 for
    // storage.
    int specCol = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("商品规格"))
            specCol = c;
    QStringList specs;
    for (int r = 0; r < m->rowCount(); ++r)
        specs << m->index(r, specCol).data().toString();
    return specs;
}

// specs({0, 2}) gives S0, S2. Lists are compared in order, so the rows must also appear in the
// order given.
QStringList specs(std::initializer_list<int> rows)
{
    QStringList s;
    for (int r : rows)
        s << QStringLiteral("S%1").arg(r);
    return s;
}

} // namespace

// The backend is a global column and the window a column of each _data function, so such a test
// runs once for each pair of the two.
class tst_RecordQueries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void filtersNarrowTheWholeTable_data() { addWindowRows(); }
    void filtersNarrowTheWholeTable();
    void listsTodaysNamesFindsEnteredNames_data() { addWindowRows(); }
    void listsTodaysNamesFindsEnteredNames();
    void failedOpenGoesToErrorBox();
    void largeQueryKeepsWindowAnswering_data() { addWindowRows(); }
    void largeQueryKeepsWindowAnswering();
};

// Checks the unfiltered window first, then a table of typed filters, then 取消 and 查询 in turn, and
// last a text full of SQL signs. One window serves for all of it, so each query must fully replace
// the one before.
void tst_RecordQueries::filtersNarrowTheWholeTable()
{
    QFETCH(QString, kind);
    QFETCH_GLOBAL(QString, backend);
    const Window &w = window(kind);
    fx::TestDatabase db(backend);
    struct Row {
        const char *product, *depot, *party;
    };
    // The position in this array is the number in the Spec and in the expected lists below. Names
    // repeat across rows so that one box alone rarely singles out a record, and row 3 differs from
    // row 4 by the blank before its product name.
    const Row rows[] = {{"圆珠笔", "一号库", "华东文具"},
                        {"铅笔", "一号库", "华南纸业"},
                        {"圆珠笔", "二号库", "华南纸业"},
                        {" 钢笔", "二号库", "华东文具"},
                        {"钢笔", "一号库", "华东文具"}};
    for (int i = 0; i < 5; ++i)
        insertRecord(db, w, i, QString::fromUtf8(rows[i].product), QString::fromUtf8(rows[i].depot),
                     QString::fromUtf8(rows[i].party));
    db.createDm();
    fx::ScriptedSeam seam;
    QStringList sent;
    // Collects the text of the statements that go through the connection. The log writes into a
    // local list, so it is taken off again at the end of the test.
    dm->ADOConnection1.setStatementLog([&sent](const QString &sql) { sent << sql; });

    QPointer<QDialog> dlg = w.create();
    // With nothing typed, the statement has no where clause at all, unlike the one that 查询 builds
    // from empty boxes.
    QCOMPARE(dm->ADOQ_cx->SQLText(), QStringLiteral("Select * from ") + w.table);
    QCOMPARE(shownSpecs(dlg), specs({0, 1, 2, 3, 4}));

    // Every column has its title and shows its value, whatever case the server gives the names in.
    auto *grid = fx::child<ui::DBGrid>(dlg, "DBGrid1");
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(!grid->model()->index(0, c).data().toString().isEmpty(), qPrintable(titles.last()));
    }
    QCOMPARE(titles, w.titles);

    struct Case {
        const char *name;
        const char *product, *depot, *party;
        std::initializer_list<int> expected;
    };
    // Worked through for "three boxes": 笔 fits all five rows, 一号库 leaves 0, 1 and 4, and 华东 drops
    // 1, so 0 and 4 remain. For "without the blank", %钢笔% also fits the name with the blank before
    // it, hence 3 and 4.
    const Case cases[] = {
        {"all empty", "", "", "", {0, 1, 2, 3, 4}},
        {"blanks and controls only", "  ", "\t", " \r\n", {0, 1, 2, 3, 4}},
        {"product substring", "珠", "", "", {0, 2}},
        {"blank box beside a filled one", "珠", "   ", "", {0, 2}},
        {"warehouse only", "", "一号", "", {0, 1, 4}},
        {"product and warehouse", "圆珠笔", "一号库", "", {0}},
        {"three boxes", "笔", "一号库", "华东", {0, 4}},
        {"percent is a pattern", "圆%笔", "", "", {0, 2}},
        {"underscore is a pattern", "圆_笔", "", "", {0, 2}},
        {"leading blank is kept", " 钢笔", "", "", {3}},
        {"without the blank", "钢笔", "", "", {3, 4}},
        {"nothing matches", "不存在", "", "", {}},
    };
    for (const Case &c : cases) {
        const QString product = QString::fromUtf8(c.product), depot = QString::fromUtf8(c.depot),
                      party = QString::fromUtf8(c.party);
        // The storage window skips the two cases that put something in the party box, and blanks
        // count as something here.
        if (!party.isEmpty() && !w.partyBox)
            continue;
        // Four slots, so that the box number itself is the index; boxes count from 1.
        QString texts[4];
        texts[w.productBox] = product;
        texts[w.depotBox] = depot;
        texts[w.partyBox] = party; // index 0 when the window has no party box: unused
        // (1=1) lets each added line begin with And, whichever boxes are filled. The lines follow
        // the order of the boxes: for storage the warehouse line comes before the product line.
        QString expectedSql = QStringLiteral("Select * from %1\nwhere (1=1) ").arg(w.table);
        for (int i = 1; i <= w.lines.size(); ++i) {
            box(dlg, i)->setEditText(texts[i]);
            // Trimming decides only whether a box counts as filled. The value bound for it keeps
            // its blanks, as the parameter check further down requires.
            if (!texts[i].trimmed().isEmpty())
                expectedSql += QLatin1Char('\n') + w.lines[i - 1];
        }
        fx::child<QPushButton>(dlg, "BitBtn1")->click();
        QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.last().text));
        QVERIFY2(dm->ADOQ_cx->SQLText() == expectedSql, c.name);
        for (int i = 1; i <= w.lines.size(); ++i)
            if (!texts[i].trimmed().isEmpty())
                QVERIFY2(dm->ADOQ_cx->Param(w.params[i - 1]).toString() == QLatin1Char('%') + texts[i] + QLatin1Char('%'), c.name);
        const QStringList got = shownSpecs(dlg);
        QVERIFY2(got == specs(c.expected), qPrintable(QStringLiteral("%1: got %2").arg(QString::fromUtf8(c.name), got.join(QLatin1Char(',')))));
    }

    // 取消 shows the whole table again and keeps the boxes; 查询 applies them again.
    box(dlg, w.productBox)->setEditText(QStringLiteral("圆珠笔"));
    box(dlg, w.depotBox)->setEditText(QStringLiteral("一号库"));
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QCOMPARE(shownSpecs(dlg), specs({0}));
    fx::child<QPushButton>(dlg, "BitBtn2")->click();
    // Back to the statement of a newly opened window, without the (1=1) clause.
    QCOMPARE(dm->ADOQ_cx->SQLText(), QStringLiteral("Select * from ") + w.table);
    QCOMPARE(shownSpecs(dlg), specs({0, 1, 2, 3, 4}));
    QCOMPARE(box(dlg, w.productBox)->currentText(), QStringLiteral("圆珠笔"));
    QCOMPARE(box(dlg, w.depotBox)->currentText(), QStringLiteral("一号库"));
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QCOMPARE(shownSpecs(dlg), specs({0}));

    // What the operator types travels only as a bound value, never in the statement text.
    const QString marker = QStringLiteral("QZX') or (1=1) --");
    for (int i = 1; i <= w.lines.size(); ++i)
        box(dlg, i)->setEditText(marker);
    // Drops what the earlier queries sent, so the check below concerns this query alone.
    sent.clear();
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QVERIFY(seam.boxes.isEmpty());
    // With an empty list the loop below would pass without having looked at anything.
    QVERIFY(!sent.isEmpty());
    // Looks for the letters alone, since quotes might be written differently inside a statement.
    for (const QString &sql : std::as_const(sent))
        QVERIFY2(!sql.contains(QLatin1String("QZX")), qPrintable(sql));
    // The marker is compared as plain text and fits no name. Had it become part of the statement,
    // its or (1=1) would have brought rows back.
    QVERIFY(shownSpecs(dlg).isEmpty());
    // sent is destroyed before db, which was declared earlier, so a statement logged while things
    // are closed down must not reach it.
    dm->ADOConnection1.setStatementLog({});
    dlg->reject();
}

// Records carry their own copy of the names, while the boxes are filled from the reference tables.
// After a renaming the two differ, and the test checks both sides: the boxes offer the new names,
// the search goes by the stored ones.
void tst_RecordQueries::listsTodaysNamesFindsEnteredNames()
{
    QFETCH(QString, kind);
    QFETCH_GLOBAL(QString, backend);
    const Window &w = window(kind);
    fx::TestDatabase db(backend);
    // Reference rows as entered, one name repeated and one empty.
    for (const char *n : {"圆珠笔", "铅笔", "铅笔", ""})
        db.exec(QStringLiteral("INSERT INTO Product (ProductName) VALUES (?)"), {{QString(), QString::fromUtf8(n)}});
    for (const char *n : {"一号库", "二号库"})
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES (?)"), {{QString(), QString::fromUtf8(n)}});
    if (w.partyBox)
        db.exec(QStringLiteral("INSERT INTO %1 (CompanyName) VALUES ('华东文具')").arg(w.partyTable));
    insertRecord(db, w, 0, QStringLiteral("圆珠笔"), QStringLiteral("一号库"), QStringLiteral("华东文具"));
    // Keeps its names through the renaming, so it shows that a search for the old names finds
    // record 0 alone.
    insertRecord(db, w, 1, QStringLiteral("铅笔"), QStringLiteral("二号库"), QStringLiteral("华南纸业"));
    // Renamed after the records were saved: the records keep the old names.
    db.exec(QStringLiteral("UPDATE Product SET ProductName = '宝珠笔' WHERE ProductName = '圆珠笔'"));
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '总库' WHERE DepotName = '一号库'"));
    if (w.partyBox)
        db.exec(QStringLiteral("UPDATE %1 SET CompanyName = '华东办公'").arg(w.partyTable));
    db.createDm();
    fx::ScriptedSeam seam;
    // The window must come up without an error box even though this dataset is already open.
    dm->ADO_storage->Open(); // left open by another window

    QPointer<QDialog> dlg = w.create();
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.last().text));
    auto items = [](QComboBox *b) {
        QStringList l;
        for (int i = 0; i < b->count(); ++i)
            l << b->itemText(i);
        return l;
    };
    // The names come in the order entered, with the repeated and the empty one kept: the list is
    // neither sorted nor thinned out.
    QCOMPARE(items(box(dlg, w.productBox)), (QStringList{QStringLiteral("宝珠笔"), QStringLiteral("铅笔"), QStringLiteral("铅笔"), QString()}));
    QCOMPARE(items(box(dlg, w.depotBox)), (QStringList{QStringLiteral("总库"), QStringLiteral("二号库")}));
    if (w.partyBox)
        QCOMPARE(items(box(dlg, w.partyBox)), QStringList{QStringLiteral("华东办公")});
    // Filled lists must not preselect an entry, or the next 查询 would filter by a name that nobody
    // chose.
    for (int i = 1; i <= w.lines.size(); ++i)
        QVERIFY(box(dlg, i)->currentText().isEmpty());

    // Only the sell window leaves any of these open, and for it ADO_provider must still be closed.
    for (const char *name : {"ADO_provider", "ADO_customer", "ADO_product", "ADO_depot"}) {
        const QString n = QString::fromLatin1(name);
        QCOMPARE(dm->findChild<vm::Dataset *>(n)->Active(), w.openAfterCreate.contains(n));
    }

    // Found under the names they were entered with, not under today's.
    box(dlg, w.productBox)->setEditText(QStringLiteral("圆珠笔"));
    box(dlg, w.depotBox)->setEditText(QStringLiteral("一号库"));
    if (w.partyBox)
        box(dlg, w.partyBox)->setEditText(QStringLiteral("华东文具"));
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QCOMPARE(shownSpecs(dlg), specs({0}));
    box(dlg, w.productBox)->setEditText(QStringLiteral("宝珠笔"));
    // The other boxes are emptied so that the new product name alone accounts for the empty
    // result; the warehouse gets the same treatment below.
    box(dlg, w.depotBox)->clearEditText();
    if (w.partyBox)
        box(dlg, w.partyBox)->clearEditText();
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QCOMPARE(shownSpecs(dlg), QStringList());
    box(dlg, w.productBox)->clearEditText();
    box(dlg, w.depotBox)->setEditText(QStringLiteral("总库"));
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QCOMPARE(shownSpecs(dlg), QStringList());

    dlg->reject();
    for (const QString &n : w.closedOnClose)
        QVERIFY2(!dm->findChild<vm::Dataset *>(n)->Active(), qPrintable(n));
    QVERIFY(seam.boxes.isEmpty());
}

// A missing table must not keep the window from being built: it comes up with an empty grid and
// can still be used and closed.
void tst_RecordQueries::failedOpenGoesToErrorBox()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE Stock"));
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> dlg = new Tcfrm_stockquery;
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.boxes.first().error);
    QVERIFY(shownSpecs(dlg).isEmpty());
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    // The second try fails like the first and adds one box of its own, so a failure is reported
    // once per try.
    QCOMPARE(seam.boxes.size(), 2);
    QVERIFY(shownSpecs(dlg).isEmpty());
    dlg->reject();
    QVERIFY(!dm->ADOQ_cx->Active());
}

// A query over many records is read in slices: the window's event loop turns
// between them, the grid and the line below it show the reading, and once
// every record is in, the count and totals are those of all of them.
void tst_RecordQueries::largeQueryKeepsWindowAnswering()
{
    QFETCH(QString, kind);
    QFETCH_GLOBAL(QString, backend);
    const Window &w = window(kind);
    fx::TestDatabase db(backend);
    // Must be large enough that the query is still being read when the click returns; the checks
    // on Fetching() and RecordCount() below depend on it.
    const int n = 6000;
    // One transaction around all the insertions spares a commit for each of the 6000.
    db.raw().begin();
    for (int i = 0; i < n; ++i)
        insertRecord(db, w, i, i % 2 ? QStringLiteral("铅笔") : QStringLiteral("圆珠笔"), QStringLiteral("一号库"), QStringLiteral("华东文具"));
    db.raw().commit();
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> dlg = w.create();
    // The progress bar can count as visible only if the window it sits in has been shown.
    dlg->show();
    auto *summary = fx::child<QLabel>(dlg, "RecordSummary");
    // The unfiltered query made on opening is read in slices too. It has to finish first, or the
    // checks below could see its state instead of that of the filtered query.
    QTRY_VERIFY_WITH_TIMEOUT(!dm->ADOQ_cx->Fetching(), 30000);
    QCOMPARE(dm->ADOQ_cx->RecordCount(), n);

    box(dlg, w.productBox)->setEditText(QStringLiteral("圆珠"));
    fx::child<QPushButton>(dlg, "BitBtn1")->click();
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.last().text));
    QVERIFY(dm->ADOQ_cx->Fetching());
    // Every even i is a 圆珠笔, so n / 2 = 3000 records match, and fewer than that may be in at this
    // point.
    QVERIFY(dm->ADOQ_cx->RecordCount() < n / 2);
    QVERIFY2(summary->text().startsWith(QStringLiteral("正在查询")), qPrintable(summary->text()));
    auto *bar = fx::child<QProgressBar>(dlg, "LoadProgress");
    QVERIFY(bar->isVisible());

    int ticksWhileReading = 0;
    QTimer tick;
    // With interval 0 the timer fires whenever the event loop has nothing else waiting. Ticks are
    // counted only while records are still coming in, so reading them all in one go would leave
    // the count at 0.
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { ticksWhileReading += dm->ADOQ_cx->Fetching() ? 1 : 0; });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(!dm->ADOQ_cx->Fetching(), 30000);
    tick.stop();
    QVERIFY2(ticksWhileReading > 0, "the event loop did not turn while the records were read");
    QVERIFY(!bar->isVisible());

    // S0, S2 and so on up to S5998: the slices must join without a gap, a repeat or a change of
    // order.
    QStringList expected;
    for (int i = 0; i < n; i += 2)
        expected << QStringLiteral("S%1").arg(i);
    QCOMPARE(shownSpecs(dlg), expected);
    // 3000 records of quantity 2 make 6000, and of Payment 3 make 9000.00. Storage has no payment
    // column and so no amount.
    const QString totals = w.table == QLatin1String("Storage") ? QStringLiteral("共 3000 条记录    数量合计：6000")
                                                                : QStringLiteral("共 3000 条记录    数量合计：6000    金额合计：9000.00");
    QCOMPARE(summary->text(), totals);
    QVERIFY(seam.boxes.isEmpty());
    dlg->reject();
}

QTEST_MAIN(tst_RecordQueries)
#include "tst_recordqueries.moc"
