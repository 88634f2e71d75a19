/*
 * Drives the customer, provider, product and depot windows as an operator would, then compares the
 * controls, the dataset state, the message boxes and the table rows. The window's short name in
 * the test data ties it together: it selects the dialog to build, the dataset behind it and the
 * table and columns to query. A test prepares its database first, then creates the data module,
 * the seam that answers and records message boxes, and last the window. Locals are destroyed in
 * reverse, so the window goes while the database is still there. Tests that fetch the backend use
 * that database; the others use the default one.
 */
#include "fixture.h"
#include "perbackend.h"

#include "c_customer.h"
#include "c_depot.h"
#include "c_product.h"
#include "c_provider.h"
#include "dataerror.h"
#include "datam.h"
#include "datasource.h"
#include "dbcontrols.h"
#include "dbgrid.h"
#include "publicvar.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using fx::child;

namespace {

// Where each window keeps its records, as the tests arrange and check them.
struct Kind {
    QString table;
    // The database assigns this key; addRow() finds it again as the highest value in the table.
    QString key;
    // Column that addRow() fills and stored() searches by. It is also the first entry of `fields`
    // in each kind, so DBEdit1 is the name edit in all four windows.
    QString name;
    QStringList fields; // in the order of DBEdit1..n
};

// The name must be one of the four keys below, since the result of the lookup is dereferenced
// without a test. The table is static and constant, so the returned reference stays valid after
// the call.
const Kind &kindOf(const QString &window)
{
    static const QStringList party{QStringLiteral("CompanyName"), QStringLiteral("City"), QStringLiteral("Region"),
                                   QStringLiteral("LinkMan"), QStringLiteral("Tel"), QStringLiteral("Address"),
                                   QStringLiteral("Zipcode"), QStringLiteral("Fax"), QStringLiteral("Homepage")};
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("customer"), {QStringLiteral("Customer"), QStringLiteral("CustomerID"), QStringLiteral("CompanyName"), party}},
        {QStringLiteral("provider"), {QStringLiteral("Provider"), QStringLiteral("ProviderID"), QStringLiteral("CompanyName"), party}},
        {QStringLiteral("product"),
         {QStringLiteral("Product"), QStringLiteral("ProductID"), QStringLiteral("ProductName"),
          {QStringLiteral("ProductName"), QStringLiteral("Spec"), QStringLiteral("Unit"), QStringLiteral("Min_s"), QStringLiteral("Max_s")}}},
        {QStringLiteral("depot"),
         {QStringLiteral("Depot"), QStringLiteral("DepotID"), QStringLiteral("DepotName"),
          {QStringLiteral("DepotName"), QStringLiteral("Address"), QStringLiteral("Manager")}}},
    };
    return *kinds.find(window);
}

// Reads the global data module at each call, so it may be called only once createDm() has run. A
// name that matches none of the three tests gives the depot dataset.
vm::TableDataset *datasetOf(const QString &window)
{
    if (window == QLatin1String("customer"))
        return vm::dm->ADO_customer;
    if (window == QLatin1String("provider"))
        return vm::dm->ADO_provider;
    if (window == QLatin1String("product"))
        return vm::dm->ADO_product;
    return vm::dm->ADO_depot;
}

// A window as the main window makes it; deleted at the end of the test if it
// is still there (before the database goes).
class Window {
public:
    explicit Window(const QString &window)
    {
        if (window == QLatin1String("customer"))
            m_w = new Tcfrm_customer;
        else if (window == QLatin1String("provider"))
            m_w = new Tcfrm_provider;
        else if (window == QLatin1String("product"))
            m_w = new Tcfrm_product;
        else
            m_w = new Tcfrm_depot;
        m_w->show();
        // Key focus belongs to the active window, and several tests compare
        // QApplication::focusWidget(). The result of the wait is dropped, so a window that never
        // became active shows up only in those focus checks.
        m_w->activateWindow();
        (void)QTest::qWaitForWindowActive(m_w);
    }
    // If the dialog has already deleted itself on closing, the guarded pointer is null and the
    // delete does nothing.
    ~Window() { delete m_w.data(); }
    QDialog *operator->() const { return m_w; }
    QDialog *get() const { return m_w; }
    bool alive() const { return !m_w.isNull(); }

    // A real mouse event is sent rather than the slot called, so a disabled button ignores it just
    // as it would for the operator.
    void click(const char *button) const { QTest::mouseClick(child<QToolButton>(m_w, button), Qt::LeftButton); }
    // Edits are numbered from 1. The temporary byte array lives until the whole expression ends,
    // so the pointer handed to child() is valid during the search.
    ui::DBEdit *edit(int n) const { return child<ui::DBEdit>(m_w, QByteArray("DBEdit" + QByteArray::number(n)).constData()); }
    // Collects DBEdit1, DBEdit2 and so on until a number is not found, which gives 9 edits for a
    // customer and 3 for a depot. A gap in the numbering would end the list there.
    QList<ui::DBEdit *> edits() const
    {
        QList<ui::DBEdit *> e;
        for (int n = 1; ui::DBEdit *w = m_w->findChild<ui::DBEdit *>(QStringLiteral("DBEdit%1").arg(n)); ++n)
            e << w;
        return e;
    }
    // Panel 0 shows the record count and panel 1 the signed-in user; a number other than 0 gives
    // the second.
    QLabel *panel(int n) const { return child<QLabel>(m_w, n == 0 ? "Panel0" : "Panel1"); }
    // The confirm button carries which kind of save is under way: 0 after the new button, 1 after
    // the edit button.
    QVariant tag() const { return child<QToolButton>(m_w, "TButton5")->property("Tag"); }

    // "browse" or "editing" when every control agrees with that state, else
    // what each one shows.
    QString state() const
    {
        auto on = [this](const char *name) { return child<QWidget>(m_w, name)->isEnabled(); };
        // Both flags start true and each edit clears one of them. If all are enabled only editsOn
        // survives; if some are enabled and some not, both end false and neither state below can
        // match.
        bool editsOn = true, editsOff = true;
        for (ui::DBEdit *e : edits())
            (e->isEnabled() ? editsOff : editsOn) = false;
        const bool browse = on("TButton1") && on("TButton2") && on("TButton3") && !on("TButton5") && !on("TButton6")
            && editsOff && on("DBNavigator1") && on("DBGrid1");
        const bool editing = !on("TButton1") && !on("TButton2") && !on("TButton3") && on("TButton5") && on("TButton6")
            && editsOn && !on("DBNavigator1") && !on("DBGrid1");
        if (browse)
            return QStringLiteral("browse");
        if (editing)
            return QStringLiteral("editing");
        // Reached when the controls disagree. The text lists each one as name=1 or name=0, so a
        // failed comparison with "browse" or "editing" shows at once which control is out of step.
        QString s;
        for (const char *n : {"TButton1", "TButton2", "TButton3", "TButton5", "TButton6", "DBNavigator1", "DBGrid1"})
            s += QString::fromLatin1(n) + QLatin1Char('=') + QString::number(on(n)) + QLatin1Char(' ');
        return s + QStringLiteral("edits on=%1 off=%2").arg(editsOn).arg(editsOff);
    }

private:
    // Guarded because the window deletes itself on close; alive() relies on the pointer turning
    // null then.
    QPointer<QDialog> m_w;
};

// Types as the operator does: key by key (Chinese comes as committed text).
void type(QWidget *w, const QString &text)
{
    // Each character is a separate key event, so the filters and length limits of the edit act on
    // it one by one. For example, typing abc12.5/ into a stock mark leaves 12.5. The text goes in
    // at the cursor and does not replace what is there.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void retype(QWidget *w, const QString &text)
{
    // Select all and Backspace clear the edit first. With an empty text nothing is typed
    // afterwards, which is how the tests blank a field.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    type(w, text);
}

QWidget *nextTabStop(QWidget *w)
{
    // Skips widgets that Tab does not stop at, and gives back w itself if the chain holds no other
    // stop. Whether a widget is enabled is not looked at, so this also works in browse state,
    // where the edits are disabled.
    QWidget *n = w->nextInFocusChain();
    while (n != w && !(n->focusPolicy() & Qt::TabFocus))
        n = n->nextInFocusChain();
    return n;
}

int rows(fx::TestDatabase &db, const QString &table)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
}

QString addRow(fx::TestDatabase &db, const QString &window, const QString &name)
{
    const Kind &k = kindOf(window);
    // Only the name is given; the other columns are left to the database. Table and column names
    // cannot be bound as parameters, so they are put into the text, while the name itself is
    // bound.
    db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(k.table, k.name), {{QString(), name}});
    // The highest key belongs to the new row as long as keys grow and nothing else inserts in
    // between.
    return db.scalar(QStringLiteral("SELECT max(%1) FROM %2").arg(k.key, k.table)).toString();
}

// The row of the table whose name is given, column by column in edit order.
QStringList stored(fx::TestDatabase &db, const QString &window, const QString &name)
{
    const Kind &k = kindOf(window);
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(k.fields.join(QLatin1Char(',')), k.table, k.name),
                                {{QString(), name}});
    // Stays empty when no row has that name, which tests use to prove a deletion. NULL is written
    // as <null> so that it can be told from an empty string.
    QStringList r;
    if (q.next())
        for (int i = 0; i < k.fields.size(); ++i)
            r << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
    return r;
}

// MB_DEFBUTTON2 preselects the second of the OK and Cancel buttons, so pressing Enter by accident
// does not delete.
const int kConfirmFlags = ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2;
// First line of the box for a refused save. The reason follows after a line break and differs by
// backend, so tests compare only this start and check that more text follows.
const QString kRefused = QStringLiteral("输入信息有错误！");

} // namespace

// Each test builds its own database and window, so none depends on what an earlier one left
// behind.
class tst_RefWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    // Runs before each test row, so that the user panel has a known name to show.
    void init() { CurrentUser = QStringLiteral("张三"); }

    void opensInBrowseState_data();
    void opensInBrowseState();
    void addChangeDelete_data();
    void addChangeDelete();
    void pendingWorkIsDropped();
    void emptyNameIsRefused_data();
    void emptyNameIsRefused();
    void namesAreStoredExactly_data();
    void namesAreStoredExactly();
    void refusedSaveKeepsTypedValues_data();
    void refusedSaveKeepsTypedValues();
    void stockMarks();
    void inventoryRowBlocksDeletion_data();
    void inventoryRowBlocksDeletion();
    void deleteOnEmptyTableDoesNothing_data();
    void deleteOnEmptyTableDoesNothing();
    void laterSaveOfTwoCopiesIsRefused();
    void failedCreationStillOpens();
};

// What differs between the four windows, as the operator sees it. The
// caller may add columns after these and fill them through `extra`.
static void windowColumns()
{
    // The order of these columns must match the order of the values streamed in windowRows(),
    // because values are matched to columns by position and type.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("titles");
    // Only the start of the count text; the tests append the number, such as 2.
    QTest::addColumn<QString>("countText");
    QTest::addColumn<int>("countWidth");
    QTest::addColumn<QString>("emptyName");
    // Only the start of the question, ending in "< ". The tests append the record's name and a
    // closing ">".
    QTest::addColumn<QString>("confirm");
}

static void windowRows(const std::function<void(QTestData &, const QString &)> &extra = {})
{
    // Customers and providers share labels and titles. There are nine labels but ten titles,
    // because the grid also shows the key column, which has no edit.
    const QStringList partyLabels{QStringLiteral("公司名称："), QStringLiteral("所在城市："), QStringLiteral("所在地区："),
                                  QStringLiteral("联系人姓名："), QStringLiteral("联系电话："), QStringLiteral("联系地址："),
                                  QStringLiteral("邮政编码："), QStringLiteral("传真号码："), QStringLiteral("公司主页：")};
    const QStringList partyTitles{QStringLiteral("编号"), QStringLiteral("公司名称"), QStringLiteral("所在城市"),
                                  QStringLiteral("所在地区"), QStringLiteral("联系人"), QStringLiteral("联系电话"),
                                  QStringLiteral("联系地址"), QStringLiteral("邮政编码"), QStringLiteral("传真"),
                                  QStringLiteral("公司主页")};
    // Starts the row with the window's name and returns it, so that the caller can go on streaming
    // the remaining values into the same row.
    auto row = [&](const char *window) -> QTestData & { return QTest::newRow(window) << QString::fromLatin1(window); };
    // An empty std::function throws when called, so it is tested first; without it the row is
    // complete as streamed.
    auto done = [&](QTestData &d, const char *window) {
        if (extra)
            extra(d, QString::fromLatin1(window));
    };
    done(row("customer") << QStringLiteral("客户信息管理") << QSize(601, 561) << QStringLiteral("客户信息") << partyLabels
                         << partyTitles << QStringLiteral("当前的客户总数为：") << 250
                         << QStringLiteral("客户名称不能为空,请重新录入！") << QStringLiteral("是否要删除客户< "),
         "customer");
    done(row("provider") << QStringLiteral("供货商信息管理") << QSize(560, 528) << QStringLiteral("供货商信息") << partyLabels
                         << partyTitles << QStringLiteral("当前的供货商总数为：") << 250
                         << QStringLiteral("供货商名称不能为空,请重新录入！") << QStringLiteral("是否要删除供货商< "),
         "provider");
    done(row("product") << QStringLiteral("商品信息管理") << QSize(572, 497) << QStringLiteral("商品信息")
                        << QStringList{QStringLiteral("商品名称："), QStringLiteral("商品规格："), QStringLiteral("商品计量单位："),
                                       QStringLiteral("低线库存："), QStringLiteral("高线库存：")}
                        << QStringList{QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("商品规格"),
                                       QStringLiteral("商品单位"), QStringLiteral("低线库存"), QStringLiteral("高线库存")}
                        << QStringLiteral("当前的商品总数为：") << 200 << QStringLiteral("商品名称不能为空,请重新录入！")
                        << QStringLiteral("是否要删除商品< "),
         "product");
    done(row("depot") << QStringLiteral("仓库信息管理") << QSize(467, 445) << QStringLiteral("仓库信息")
                      << QStringList{QStringLiteral("仓库名称："), QStringLiteral("仓库位置："), QStringLiteral("负责人：")}
                      << QStringList{QStringLiteral("仓库编号"), QStringLiteral("仓库名称"), QStringLiteral("地址"), QStringLiteral("负责人")}
                      << QStringLiteral("当前的仓库总数为：") << 150 << QStringLiteral("仓库名称不能为空,请重新录入！")
                      << QStringLiteral("是否要删除仓库< "),
         "depot");
}

void tst_RefWindow::opensInBrowseState_data()
{
    windowColumns();
    windowRows();
}

void tst_RefWindow::opensInBrowseState()
{
    FX_ONCE();
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QFETCH(QString, group);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, titles);
    QFETCH(QString, countText);
    QFETCH(int, countWidth);
    fx::TestDatabase db;
    // Two records, so that the count reads 2 and the navigator has somewhere to go.
    addRow(db, window, QStringLiteral("甲"));
    addRow(db, window, QStringLiteral("乙"));
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(window);

    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    QCOMPARE(w->objectName(), QStringLiteral("cfrm_") + window);
    QCOMPARE(w->windowTitle(), caption);
    // Polled rather than compared once, because the window system may add the frame a little after
    // the window is shown.
    QTRY_COMPARE(w->frameGeometry().size(), size); // the outer size, frame included
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QCOMPARE(w.panel(0)->text(), countText + QStringLiteral("2"));
    QCOMPARE(w.panel(0)->width(), countWidth);
    QCOMPARE(w.panel(1)->text(), QStringLiteral("当前用户：张三"));
    QCOMPARE(child<QGroupBox>(w.get(), "GroupBox1")->title(), group);

    QStringList toolTexts;
    for (const char *b : {"TButton1", "TButton2", "TButton3", "TButton5", "TButton6"})
        toolTexts << child<QToolButton>(w.get(), b)->text();
    QCOMPARE(toolTexts, (QStringList{QStringLiteral("新建"), QStringLiteral("编辑"), QStringLiteral("删除"),
                                     QStringLiteral("确定"), QStringLiteral("取消")}));

    // Every edit is named by its label, in tab order.
    const QList<ui::DBEdit *> edits = w.edits();
    QCOMPARE(edits.size(), labels.size());
    // Collected in edit order by way of each label's buddy. An edit without a label makes the list
    // shorter and a swapped buddy changes its order, so one comparison finds both.
    QStringList shownLabels;
    for (ui::DBEdit *e : edits)
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->buddy() == e)
                shownLabels << l->text();
    QCOMPARE(shownLabels, labels);
    // The bound i + 1 keeps the comparison inside the list; the last edit has no successor to
    // check.
    for (int i = 0; i + 1 < edits.size(); ++i)
        QCOMPARE(nextTabStop(edits.at(i)), edits.at(i + 1));

    auto *grid = child<ui::DBGrid>(w.get(), "DBGrid1");
    QStringList shownTitles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        shownTitles << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(shownTitles, titles);
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The first record is shown; the navigator moves through them (the
    // warehouse window's too).
    QCOMPARE(w.edit(1)->text(), QStringLiteral("甲"));
    auto *nav = child<ui::DBNavigator>(w.get(), "DBNavigator1");
    // Button 2 goes to the next record, from 甲 to 乙.
    QTest::mouseClick(nav->button(2), Qt::LeftButton);
    QCOMPARE(w.edit(1)->text(), QStringLiteral("乙"));

    // Disabled edits take no keys: nothing starts an edit behind the toolbar.
    type(w.edit(1), QStringLiteral("x"));
    QCOMPARE(datasetOf(window)->state(), vm::Dataset::dsBrowse);
    QCOMPARE(w.edit(1)->text(), QStringLiteral("乙"));
}

// Values in the order of DBEdit1 to DBEditn. The two stock marks are whole numbers, so they read
// back from the database as the same text that was typed.
static QStringList sampleRecord(const QString &window)
{
    if (window == QLatin1String("product"))
        return {QStringLiteral("圆珠笔"), QStringLiteral("0.5mm 蓝"), QStringLiteral("支"), QStringLiteral("5"), QStringLiteral("50")};
    if (window == QLatin1String("depot"))
        return {QStringLiteral("一号仓库"), QStringLiteral("城东工业园 3 号"), QStringLiteral("李四")};
    return {QStringLiteral("华北贸易"), QStringLiteral("北京"), QStringLiteral("华北"), QStringLiteral("王小明"),
            QStringLiteral("010-12345678"), QStringLiteral("海淀区中关村 1 号"), QStringLiteral("100080"),
            QStringLiteral("010-87654321"), QStringLiteral("www.example.com")};
}

void tst_RefWindow::addChangeDelete_data()
{
    windowColumns();
    windowRows();
}

// The walk of a new operator: add a record, change it, change nothing, and
// delete it after first answering Cancel.
void tst_RefWindow::addChangeDelete()
{
    QFETCH(QString, window);
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, countText);
    QFETCH(QString, confirm);
    const Kind &k = kindOf(window);
    const QStringList typed = sampleRecord(window);
    fx::TestDatabase db(backend);
    addRow(db, window, QStringLiteral("甲"));
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(window);
    vm::TableDataset *ds = datasetOf(window);
    auto *grid = child<ui::DBGrid>(w.get(), "DBGrid1");

    w.click("TButton1");
    QCOMPARE(w.state(), QStringLiteral("editing"));
    QCOMPARE(w.tag().toInt(), 0);
    QCOMPARE(ds->state(), vm::Dataset::dsInsert);
    // The stored record plus the blank row being inserted.
    QCOMPARE(grid->model()->rowCount(), 2);
    for (ui::DBEdit *e : w.edits())
        QVERIFY(e->text().isEmpty());
    for (int i = 0; i < typed.size(); ++i)
        type(w.edit(i + 1), typed.at(i));
    w.click("TButton5");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QCOMPARE(w.panel(0)->text(), countText + QStringLiteral("2"));
    QCOMPARE(stored(db, window, typed.first()), typed);
    // The key the database gave is shown in the grid's first column.
    const QString key = db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(k.key, k.table, k.name),
                                  {{QString(), typed.first()}}).toString();
    // Row 1 is the second row: 甲 was there first and the new record follows it.
    QCOMPARE(grid->model()->index(1, 0).data().toString(), key);

    // 编辑 touches nothing until the first keystroke.
    w.click("TButton2");
    QCOMPARE(w.state(), QStringLiteral("editing"));
    QCOMPARE(w.tag().toInt(), 1);
    QCOMPARE(ds->state(), vm::Dataset::dsBrowse);
    const QString changed = typed.first() + QStringLiteral("（新）");
    retype(w.edit(1), changed);
    QCOMPARE(ds->state(), vm::Dataset::dsEdit);
    w.click("TButton5");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    QCOMPARE(w.state(), QStringLiteral("browse"));
    // Only the name may differ. The other columns are compared too, so an edit that disturbed one
    // of them would be noticed.
    QStringList expected = typed;
    expected[0] = changed;
    QCOMPARE(stored(db, window, changed), expected);
    QCOMPARE(rows(db, k.table), 2);

    // 编辑 then 确定 with nothing typed saves the record as it is.
    w.click("TButton2");
    w.click("TButton5");
    QVERIFY(seam.boxes.isEmpty());
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QCOMPARE(stored(db, window, changed), expected);

    // 删除 asks with Cancel preselected; Cancel keeps the record, and the
    // count is written again either way.
    w.panel(0)->clear();
    // One answer is scripted, for the next box only. The second deletion below has none and goes
    // through, so an unscripted question counts as answered with OK.
    seam.answers << ui::IDCANCEL;
    w.click("TButton3");
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, confirm + changed + QStringLiteral(">"));
    QCOMPARE(seam.last().caption, QStringLiteral("等待确认"));
    QCOMPARE(seam.last().flags, kConfirmFlags);
    QCOMPARE(rows(db, k.table), 2);
    QCOMPARE(w.panel(0)->text(), countText + QStringLiteral("2"));

    seam.clear();
    w.click("TButton3");
    QCOMPARE(seam.texts(), QStringList{confirm + changed + QStringLiteral(">")});
    QCOMPARE(rows(db, k.table), 1);
    QVERIFY(stored(db, window, changed).isEmpty());
    QCOMPARE(w.panel(0)->text(), countText + QStringLiteral("1"));
    QCOMPARE(w.edit(1)->text(), QStringLiteral("甲"));
    QCOMPARE(w.state(), QStringLiteral("browse"));
    // The inventory dataset must not be left open once a deletion is done.
    QVERIFY(!vm::dm->ADO_storage->Active());
}

void tst_RefWindow::pendingWorkIsDropped()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRow(db, QStringLiteral("customer"), QStringLiteral("甲"));
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(QStringLiteral("customer"));
    auto *grid = child<ui::DBGrid>(w.get(), "DBGrid1");

    // 新建, typed, 取消: nothing written, the blank row gone.
    w.click("TButton1");
    type(w.edit(1), QStringLiteral("乙"));
    type(w.edit(2), QStringLiteral("上海"));
    w.click("TButton6");
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QCOMPARE(rows(db, QStringLiteral("Customer")), 1);
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(w.edit(1)->text(), QStringLiteral("甲"));
    // addRow() gave 甲 no city, so the edit must be empty again and not keep the 上海 typed into the
    // dropped record.
    QCOMPARE(w.edit(2)->text(), QString());
    QCOMPARE(w.panel(0)->text(), QStringLiteral("当前的客户总数为：1"));

    // A change undone by 取消.
    w.click("TButton2");
    retype(w.edit(1), QStringLiteral("丙"));
    w.click("TButton6");
    QCOMPARE(w.edit(1)->text(), QStringLiteral("甲"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), QStringLiteral("甲"));

    // Closing the window with a record pending saves nothing, closes the
    // dataset and frees the window.
    w.click("TButton1");
    type(w.edit(1), QStringLiteral("丁"));
    w->close();
    QVERIFY(!vm::dm->ADO_customer->Active());
    // Closing ends the dataset at once, but the dialog is deleted later from the event loop, so
    // its end has to be waited for.
    QTRY_VERIFY(!w.alive());
    QCOMPARE(rows(db, QStringLiteral("Customer")), 1);
    QVERIFY(seam.boxes.isEmpty());
}

void tst_RefWindow::emptyNameIsRefused_data()
{
    windowColumns();
    windowRows();
}

void tst_RefWindow::emptyNameIsRefused()
{
    FX_ONCE();
    QFETCH(QString, window);
    QFETCH(QString, emptyName);
    const Kind &k = kindOf(window);
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(window);
    vm::TableDataset *ds = datasetOf(window);

    w.click("TButton1");
    // Something is typed in the second edit only, so the name is the one thing missing and the
    // rest must survive the refusal.
    type(w.edit(2), QStringLiteral("x"));
    w.click("TButton5");
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, emptyName);
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QCOMPARE(w.state(), QStringLiteral("editing"));
    QCOMPARE(ds->state(), vm::Dataset::dsInsert);
    QCOMPARE(QApplication::focusWidget(), w.edit(1));
    QCOMPARE(w.edit(2)->text(), QStringLiteral("x"));
    QCOMPARE(rows(db, k.table), 0);

    // Blanks are a name.
    type(w.edit(1), QStringLiteral("  "));
    w.click("TButton5");
    // The seam is not cleared, so a count still at 1 means that this save brought up no new box.
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QCOMPARE(stored(db, window, QStringLiteral("  ")).value(0), QStringLiteral("  "));

    // A name emptied while changing the record is refused the same way.
    w.click("TButton2");
    retype(w.edit(1), QString());
    // Moves the focus off the name first; otherwise the focus check below would pass even if the
    // window did not put it back.
    w.edit(2)->setFocus();
    w.click("TButton5");
    QCOMPARE(seam.texts(), (QStringList{emptyName, emptyName}));
    // The keystroke that emptied the name started the edit, and the refusal leaves it pending
    // while the table still holds the two blanks.
    QCOMPARE(ds->state(), vm::Dataset::dsEdit);
    QCOMPARE(QApplication::focusWidget(), w.edit(1));
    QCOMPARE(rows(db, k.table), 1);
    QCOMPARE(stored(db, window, QStringLiteral("  ")).value(0), QStringLiteral("  "));
}

void tst_RefWindow::namesAreStoredExactly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // 4 * 6 + 1 = 25 Chinese characters, against 10 * 5 = 50 Latin ones below. Both just fit, so a
    // Chinese character takes twice the room of a Latin one. One character more of either kind is
    // dropped.
    const QString chinese25 = QStringLiteral("华北贸易").repeated(6) + QStringLiteral("司");
    const QString latin50 = QStringLiteral("Acme Tradi").repeated(5);
    // Apart from the two rows that are one character too long, `kept` equals `typed`: blanks are
    // not trimmed, and quotes, percent signs and backslashes are stored as they are.
    const struct {
        const char *name;
        QString typed, kept;
    } cases[] = {
        {"chinese-full-width", chinese25, chinese25},
        {"chinese-one-too-many", chinese25 + QStringLiteral("多"), chinese25},
        {"latin-full-width", latin50, latin50},
        {"latin-one-too-many", latin50 + QStringLiteral("x"), latin50},
        {"mixed", QStringLiteral("Acme 华北 Ltd."), QStringLiteral("Acme 华北 Ltd.")},
        {"blanks-around", QStringLiteral("  甲  "), QStringLiteral("  甲  ")},
        {"quotes", QStringLiteral("O'Brien \"双\" 店"), QStringLiteral("O'Brien \"双\" 店")},
        {"percent-underscore", QStringLiteral("100% 纯_棉"), QStringLiteral("100% 纯_棉")},
        {"sql-fragment", QStringLiteral("x'); DROP TABLE Customer; --"), QStringLiteral("x'); DROP TABLE Customer; --")},
        {"backslashes", QStringLiteral("C:\\temp\\a"), QStringLiteral("C:\\temp\\a")},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.typed << c.kept;
}

void tst_RefWindow::namesAreStoredExactly()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    fx::TestDatabase db(backend);
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(QStringLiteral("customer"));

    w.click("TButton1");
    type(w.edit(1), typed);
    // The limit acts while typing, so the surplus character is already missing before the save.
    QCOMPARE(w.edit(1)->text(), kept);
    w.click("TButton5");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    QCOMPARE(rows(db, QStringLiteral("Customer")), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), kept);
    // Column 0 of the grid is the key, so the name is in column 1.
    QCOMPARE(child<ui::DBGrid>(w.get(), "DBGrid1")->model()->index(0, 1).data().toString(), kept);
}

void tst_RefWindow::refusedSaveKeepsTypedValues_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("typed");
    // Number of the edit to correct, counted from 1 like DBEdit1.
    QTest::addColumn<int>("fixEdit");
    QTest::addColumn<QString>("fixed");
    // Characters that can make a number, but do not.
    QTest::newRow("mark-not-a-number")
        << QStringLiteral("product")
        << QStringList{QStringLiteral("铅笔"), QStringLiteral("HB"), QStringLiteral("支"), QStringLiteral("1e"), QStringLiteral("-")}
        << 4 << QStringLiteral("10");
    // The database's own rule (a check set up by this test).
    QTest::newRow("database-check")
        << QStringLiteral("customer")
        << QStringList{QStringLiteral("华南"), QStringLiteral("拒收"), QStringLiteral("华南区")} << 2 << QStringLiteral("广州");
}

void tst_RefWindow::refusedSaveKeepsTypedValues()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, window);
    QFETCH(QStringList, typed);
    QFETCH(int, fixEdit);
    QFETCH(QString, fixed);
    const Kind &k = kindOf(window);
    fx::TestDatabase db(backend);
    // The same rule in two forms: a check constraint on PostgreSQL, otherwise a trigger that
    // aborts the insert. The trigger covers only inserts, which is enough because the refused
    // record is a new one. A record without a city passes both, since comparing NULL is not a
    // violation.
    if (backend == QLatin1String("postgresql"))
        db.exec(QStringLiteral("ALTER TABLE Customer ADD CONSTRAINT no_refused_city CHECK (City <> '拒收')"));
    else
        db.exec(QStringLiteral("CREATE TRIGGER no_refused_city BEFORE INSERT ON Customer WHEN NEW.City = '拒收' "
                               "BEGIN SELECT RAISE(ABORT, 'city refused'); END"));
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(window);
    vm::TableDataset *ds = datasetOf(window);

    w.click("TButton1");
    for (int i = 0; i < typed.size(); ++i)
        type(w.edit(i + 1), typed.at(i));
    // Puts the focus on another edit, so that finding it on the name after the refusal proves the
    // window moved it.
    w.edit(2)->setFocus();
    w.click("TButton5");
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY2(seam.last().text.startsWith(kRefused + QLatin1Char('\n')), qPrintable(seam.last().text));
    QVERIFY(seam.last().text.size() > kRefused.size() + 1); // the reason follows
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QCOMPARE(w.state(), QStringLiteral("editing"));
    QCOMPARE(ds->state(), vm::Dataset::dsInsert);
    // The button still says 0, the mark of a new record, just as the dataset is still inserting.
    QCOMPARE(w.tag().toInt(), 0);
    QCOMPARE(QApplication::focusWidget(), w.edit(1));
    for (int i = 0; i < typed.size(); ++i)
        QCOMPARE(w.edit(i + 1)->text(), typed.at(i));
    QCOMPARE(rows(db, k.table), 0);

    // The operator corrects the entry and saves again.
    retype(w.edit(fixEdit), fixed);
    // The product row has two bad marks, "1e" in edit 4 and "-" in edit 5. Correcting only edit 4
    // would leave the second one to be refused, so edit 5 is emptied.
    if (window == QLatin1String("product"))
        retype(w.edit(5), QString());
    w.click("TButton5");
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QCOMPARE(rows(db, k.table), 1);
    // fixEdit counts from 1 and the list from 0, so edit 4 is found at index 3, the Min_s column.
    QCOMPARE(stored(db, window, typed.first()).value(fixEdit - 1), fixed);
}

void tst_RefWindow::stockMarks()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(QStringLiteral("product"));
    const QString product = QStringLiteral("直尺");

    w.click("TButton1");
    type(w.edit(1), product);
    // Letters that cannot be part of a number and the slash are dropped as they are typed.
    type(w.edit(4), QStringLiteral("abc12.5/"));
    QCOMPARE(w.edit(4)->text(), QStringLiteral("12.5"));
    w.click("TButton5");
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    // In edit order: name, spec, unit, low mark, high mark. Edits that were never touched are
    // stored as NULL, not as empty text.
    const QStringList nulls{product, QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("12.5"), QStringLiteral("<null>")};
    QCOMPARE(stored(db, QStringLiteral("product"), product), nulls);

    // A mark emptied is saved empty; the marks are not compared.
    w.click("TButton2");
    retype(w.edit(4), QString());
    // Exponents and a minus sign are accepted: -3e2 is -3 * 100 = -300.
    type(w.edit(5), QStringLiteral("-3e2"));
    w.click("TButton5");
    QVERIFY(seam.boxes.isEmpty());
    QCOMPARE(stored(db, QStringLiteral("product"), product),
             (QStringList{product, QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("-300")}));
    QCOMPARE(w.edit(4)->text(), QString());
    // The edit now shows the stored number, no longer the -3e2 that was typed.
    QCOMPARE(w.edit(5)->text(), QStringLiteral("-300"));
}

void tst_RefWindow::inventoryRowBlocksDeletion_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("confirm");
    const QString productRefusal = QStringLiteral("商品： <圆珠笔> 已有库存信息，不能删除！");
    const QString depotRefusal = QStringLiteral("仓库： <一号库> 中有库存信息，不能删除！");
    // Zero, a positive and a negative amount all refuse the deletion: what counts is that an
    // inventory row exists, not how much it holds.
    for (double q : {0.0, 12.5, -3.0}) {
        const QString suffix = QStringLiteral("-qty%1").arg(q);
        QTest::newRow(qPrintable(QStringLiteral("product") + suffix))
            << QStringLiteral("product") << q << productRefusal << QStringLiteral("是否要删除商品< 备用>");
        QTest::newRow(qPrintable(QStringLiteral("depot") + suffix))
            << QStringLiteral("depot") << q << depotRefusal << QStringLiteral("是否要删除仓库< 备用>");
    }
}

void tst_RefWindow::inventoryRowBlocksDeletion()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, window);
    QFETCH(double, quantity);
    QFETCH(QString, refusal);
    QFETCH(QString, confirm);
    const Kind &k = kindOf(window);
    fx::TestDatabase db(backend);
    const QString product = addRow(db, QStringLiteral("product"), QStringLiteral("圆珠笔"));
    const QString depot = addRow(db, QStringLiteral("depot"), QStringLiteral("一号库"));
    // Goes into the table of the window under test, after the record that has inventory. It
    // becomes the second record there and the one with the highest key.
    addRow(db, window, QStringLiteral("备用"));
    db.exec(QStringLiteral("INSERT INTO Storage (ProductID, DepotID, DepotName, ProductName, Quantity) VALUES (?, ?, ?, ?, ?)"),
            {{QString(), product.toLongLong()}, {QString(), depot.toLongLong()}, {QString(), QStringLiteral("一号库")},
             {QString(), QStringLiteral("圆珠笔")}, {QString(), quantity}});
    // A stock-in record naming the other one does not block it: only the
    // inventory is looked at.
    const QString spare = db.scalar(QStringLiteral("SELECT max(%1) FROM %2").arg(k.key, k.table)).toString();
    // The key column has the same name in Stock as in its own table, ProductID or DepotID, so one
    // statement serves both windows.
    db.exec(QStringLiteral("INSERT INTO Stock (%1, Quantity) VALUES (?, 1)").arg(k.key), {{QString(), spare.toLongLong()}});
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(window);

    QCOMPARE(w.edit(1)->text(), window == QLatin1String("product") ? QStringLiteral("圆珠笔") : QStringLiteral("一号库"));
    // A marker in place of the count. A deletion refused for inventory must leave it alone,
    // whereas a question answered with Cancel writes the count again.
    w.panel(0)->setText(QStringLiteral("(untouched)"));
    w.click("TButton3");
    QCOMPARE(seam.boxes.size(), 1); // no confirmation asked
    QCOMPARE(seam.last().text, refusal);
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONQUESTION));
    QCOMPARE(rows(db, k.table), 2);
    QCOMPARE(w.panel(0)->text(), QStringLiteral("(untouched)"));
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QVERIFY(!vm::dm->ADO_storage->Active());

    // Moves on to the spare record, which has no inventory row and so gets the usual question.
    QTest::mouseClick(child<ui::DBNavigator>(w.get(), "DBNavigator1")->button(2), Qt::LeftButton);
    w.click("TButton3");
    // The refusal and this question make two; the seam was not cleared between them.
    QCOMPARE(seam.boxes.size(), 2);
    QCOMPARE(seam.last().text, confirm);
    QCOMPARE(seam.last().flags, kConfirmFlags);
    QCOMPARE(rows(db, k.table), 1);
    QVERIFY(!vm::dm->ADO_storage->Active());
}

void tst_RefWindow::deleteOnEmptyTableDoesNothing_data()
{
    windowColumns();
    windowRows();
}

void tst_RefWindow::deleteOnEmptyTableDoesNothing()
{
    FX_ONCE();
    QFETCH(QString, window);
    QFETCH(QString, countText);
    QFETCH(QString, confirm);
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(window);

    w.click("TButton3"); // answered OK
    QCOMPARE(seam.boxes.size(), 1);
    // With no record the name is empty, so the question ends in "< >".
    QCOMPARE(seam.last().text, confirm + QStringLiteral(">"));
    QCOMPARE(seam.last().flags, kConfirmFlags);
    QVERIFY(!seam.last().error);
    QCOMPARE(w.panel(0)->text(), countText + QStringLiteral("0"));
    QCOMPARE(w.state(), QStringLiteral("browse"));
    QVERIFY(!vm::dm->ADO_storage->Active());
}

// Two copies of the program change the same record: the later save must not
// overwrite the earlier one unseen.
void tst_RefWindow::laterSaveOfTwoCopiesIsRefused()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addRow(db, QStringLiteral("customer"), QStringLiteral("甲"));
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(QStringLiteral("customer"));

    // A second data module on the same database plays the other copy. It is constructed directly,
    // and vm::dm, which the checks below use, is still the window's own module.
    vm::Tdm otherCopy(db.setting());
    VERIFY_DATA(otherCopy.ADO_customer->Open());
    VERIFY_DATA(otherCopy.ADO_customer->Edit());
    otherCopy.ADO_customer->FieldByName(QStringLiteral("CompanyName")).SetAsString(QStringLiteral("乙"));
    VERIFY_DATA(otherCopy.ADO_customer->Post());

    // The window read the record before the other copy saved, so it still takes 甲 as the stored
    // name when this edit begins.
    w.click("TButton2");
    retype(w.edit(1), QStringLiteral("丙"));
    w.click("TButton5");
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY2(seam.last().text.startsWith(kRefused + QLatin1Char('\n')), qPrintable(seam.last().text));
    QVERIFY(seam.last().text.size() > kRefused.size() + 1);
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    // The other copy's 乙 stays in the table, while the operator's 丙 stays in the open edit and is
    // not lost.
    QCOMPARE(db.scalar(QStringLiteral("SELECT CompanyName FROM Customer")).toString(), QStringLiteral("乙"));
    QCOMPARE(w.state(), QStringLiteral("editing"));
    QCOMPARE(vm::dm->ADO_customer->state(), vm::Dataset::dsEdit);
    QCOMPARE(w.edit(1)->text(), QStringLiteral("丙"));
}

// An error while the window is made shows the error box; the window still opens.
void tst_RefWindow::failedCreationStillOpens()
{
    FX_ONCE();
    fx::TestDatabase db;
    // Dropped before the data module and the window are made, so that opening the dataset fails
    // while the window is being created.
    db.exec(QStringLiteral("DROP TABLE Customer"));
    db.createDm();
    fx::ScriptedSeam seam;
    Window w(QStringLiteral("customer"));
    QCOMPARE(seam.boxes.size(), 1);
    // This flag sets an error box apart from the ordinary messages and questions.
    QVERIFY(seam.last().error);
    QVERIFY(w->isVisible());
    // init() signed 张三 in, yet the panel is empty: after the error, creation does not get as far
    // as writing the user's name.
    QVERIFY(w.panel(1)->text().isEmpty());
}

QTEST_MAIN(tst_RefWindow)
#include "tst_refwindow.moc"
