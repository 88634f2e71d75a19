/*
 * Checks the window in which operators are listed, added, changed and deleted, and beside it the
 * rules the cuser table enforces by itself. The window is either browsing or taking an entry,
 * which shows in the enabled buttons: New and Change start an entry, a successful save or a click
 * in the grid ends it. After each step the tests compare the boxes, the grid and the messages
 * caught by the seam with a direct query of the table. The database and the data module must exist
 * before a window is made, as the window works on the module's user dataset. Live lists are a
 * switch shared by all grids, so it is turned off after each test.
 */
#include "perbackend.h"
#include "userstesting.h"

#include "c_czy.h"
#include "changefeed.h"
#include "dataerror.h"
#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"
#include "useraccess.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace vm;

namespace {

using ut::typeText;

// The text of a refused save, piece by piece as the operator must see it.
const QString kEntryError = QStringLiteral("录入错误！") + QChar(13) + QChar(13) + QStringLiteral("注意:<编号>、<姓名>均不能为空")
    + QChar(13) + QStringLiteral("     且不可重复,请重新录入！");

// The password column is not named, so it gets the table's default.
void addOperator(fx::TestDatabase &db, const QString &id, const QString &name, const QVariant &manager)
{
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, manager) VALUES (?, ?, ?)"),
            {{QString(), id}, {QString(), name}, {QString(), manager}});
}

// Three operators, stored out of number order; "01" is the administrator.
void seed(fx::TestDatabase &db)
{
    // The numbers go in as 03, 01, 02, so a grid that shows 01, 02, 03 must have sorted them and
    // not just kept the order of storage.
    addOperator(db, QStringLiteral("03"), QStringLiteral("carol"), false);
    addOperator(db, QStringLiteral("01"), QStringLiteral("admin"), true);
    // Bob's flag is NULL, not false: both must count as no administrator, and carol has the plain
    // false.
    addOperator(db, QStringLiteral("02"), QStringLiteral("bob"), QVariant(QMetaType::fromType<bool>()));
}

// Asks the table itself, so a row that exists only in the window's dataset is not counted.
int operatorCount(fx::TestDatabase &db) { return db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(); }

// The user window, shown and active, with its controls.
struct Window : ut::Shown<Tcfrm_czy> {
    ui::DBGrid *grid = fx::child<ui::DBGrid>(w, "DBGrid1");
    QLineEdit *id = fx::child<QLineEdit>(w, "e_id");
    QLineEdit *name = fx::child<QLineEdit>(w, "e_name");
    QLabel *badge = fx::child<QLabel>(w, "Image1");
    QPushButton *newBtn = fx::child<QPushButton>(w, "BitBtn1");
    QPushButton *editBtn = fx::child<QPushButton>(w, "BitBtn2");
    QPushButton *saveBtn = fx::child<QPushButton>(w, "BitBtn3");
    QPushButton *deleteBtn = fx::child<QPushButton>(w, "BitBtn4");

    void clickRow(int row)
    {
        // The rectangle is in coordinates of the viewport, so the click goes there and not to the
        // grid. The row must be scrolled into view, or there is no place to click.
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
    // "browse", "entry" or "mixed" for the buttons, then whether the boxes are enabled.
    QString state() const
    {
        // In browse everything but Save is enabled, in entry nothing but Save. Another combination
        // is "mixed", so a single wrong button makes a comparison fail.
        const bool browse = newBtn->isEnabled() && editBtn->isEnabled() && !saveBtn->isEnabled() && deleteBtn->isEnabled();
        const bool entry = !newBtn->isEnabled() && !editBtn->isEnabled() && saveBtn->isEnabled() && !deleteBtn->isEnabled();
        QString s = browse ? QStringLiteral("browse") : entry ? QStringLiteral("entry") : QStringLiteral("mixed");
        // The boxes are reported apart from the buttons, because browse occurs with both: off
        // after a click in the grid, on after a save.
        s += id->isEnabled() && name->isEnabled() ? QStringLiteral("/boxes on")
            : !id->isEnabled() && !name->isEnabled() ? QStringLiteral("/boxes off")
                                                      : QStringLiteral("/boxes mixed");
        return s;
    }
    QStringList numbersShown() const
    {
        QStringList out;
        // Reads the first column through the grid's model, so the numbers come in the order the
        // operator sees.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, 0).data().toString();
        return out;
    }
};

} // namespace

class tst_Czy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void opensOnFirstRowAndBadgeFollowsRow();
    void newThenGridClickStoresNothing();
    void newOperatorIsStoredWithoutPasswordOrFlag();
    void refusedNewEntry_data();
    void refusedNewEntry();
    void changeKeepsAdministratorFlag();
    void refusedChangeRestoresRow();
    void deleteRefusesAdministratorAndAsksForOthers();
    void typedLengthIsLimited_data();
    void typedLengthIsLimited();
    void databaseRefusesBadOperatorRows_data();
    void databaseRefusesBadOperatorRows();
    void isAdministratorReadsTheFlag();
    void liveListLeavesBoxesInUse();
    // Qt Test runs this after each test, failed ones included, so the shared switch cannot leak
    // from the live list test into the next.
    void cleanup() { ui::DBGrid::setLiveLists(false); }
};

void tst_Czy::opensOnFirstRowAndBadgeFollowsRow()
{
    QFETCH_GLOBAL(QString, backend);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    {
        // The block ends the window's life before the last check, so a message raised while
        // closing would be counted too.
        Window win;
        QVERIFY(win.active);
        QVERIFY(win.grid->hasFocus());
        QCOMPARE(win.state(), QStringLiteral("browse/boxes off"));
        QCOMPARE(win.numbersShown(), (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")}));
        // The first row's values are in the boxes at once, without a click.
        QCOMPARE(win.id->text(), QStringLiteral("01"));
        QCOMPARE(win.name->text(), QStringLiteral("admin"));
        QVERIFY(win.badge->isVisible());

        win.clickRow(1); // bob: manager NULL
        QCOMPARE(win.id->text(), QStringLiteral("02"));
        QCOMPARE(win.name->text(), QStringLiteral("bob"));
        QVERIFY(!win.badge->isVisible());
        win.clickRow(0);
        QVERIFY(win.badge->isVisible());
        // Ctrl+End jumps to the last row, which shows that boxes and badge follow the keyboard as
        // well as the mouse.
        QTest::keyClick(win.grid, Qt::Key_End, Qt::ControlModifier); // carol: manager false
        QCOMPARE(win.id->text(), QStringLiteral("03"));
        QVERIFY(!win.badge->isVisible());

        // A QPointer turns null when its object is deleted, so it can tell later whether closing
        // destroyed the window.
        QPointer<Tcfrm_czy> w = win.w;
        w->close();
        QVERIFY(!dm->ADO_user->Active());
        // A deletion put off with deleteLater() waits for the event loop, which is not running
        // here; sending the pending events carries it out now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
    }
    QVERIFY(seam.boxes.isEmpty());
}

void tst_Czy::newThenGridClickStoresNothing()
{
    FX_ONCE();
    ut::Seeded seeded(seed);
    auto &[db, seam] = seeded;
    Window win;
    QVERIFY(win.active);
    QTest::mouseClick(win.newBtn, Qt::LeftButton);
    QCOMPARE(win.state(), QStringLiteral("entry/boxes on"));
    // The Tag of the Save button carries the kind of entry: 1 for a new operator here, 2 for a
    // change in the test further down.
    QCOMPARE(win.saveBtn->property("Tag").toInt(), 1);
    QVERIFY(win.id->text().isEmpty() && win.name->text().isEmpty());
    QVERIFY(win.id->hasFocus());
    typeText(win.id, QStringLiteral("05"));
    typeText(win.name, QStringLiteral("eve"));

    // Clicking another row gives up the entry without a question: the typed "05" and "eve" are
    // replaced by bob's values.
    win.clickRow(1);
    QCOMPARE(win.state(), QStringLiteral("browse/boxes off"));
    QCOMPARE(win.id->text(), QStringLiteral("02"));
    QCOMPARE(win.name->text(), QStringLiteral("bob"));
    QCOMPARE(operatorCount(db), 3);
    // The dataset is counted as well as the table, as a half-made new row could be left in memory
    // without being stored.
    QCOMPARE(dm->ADO_user->RecordCount(), 3);
    QVERIFY(seam.boxes.isEmpty());
}

void tst_Czy::newOperatorIsStoredWithoutPasswordOrFlag()
{
    QFETCH_GLOBAL(QString, backend);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    Window win;
    QVERIFY(win.active);
    QTest::mouseClick(win.newBtn, Qt::LeftButton);
    // "00" sorts before the seeded numbers, so the list has to be put in order again after the
    // save to show it first.
    typeText(win.id, QStringLiteral("00"));
    typeText(win.name, QStringLiteral("张三李四"));
    QTest::mouseClick(win.saveBtn, Qt::LeftButton);

    // If a message came up after all, its text is printed as the reason for the failure.
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(u'|')));
    const Params key{{QString(), QStringLiteral("00")}};
    QCOMPARE(db.scalar(QStringLiteral("SELECT username FROM cuser WHERE userID = ?"), key).toString(), QStringLiteral("张三李四"));
    QVERIFY(db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE userID = ?"), key).isNull());
    // toBool() is false for NULL as well as for false, so either way of storing no flag passes.
    QVERIFY(!db.scalar(QStringLiteral("SELECT manager FROM cuser WHERE userID = ?"), key).toBool());
    QVERIFY(!accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("张三李四")));

    // Saved: the buttons are back to browse, the boxes stay open and empty.
    QCOMPARE(win.state(), QStringLiteral("browse/boxes on"));
    // The boxes are empty and open, but Save is disabled: the entry is finished, and New must be
    // pressed for another.
    QVERIFY(win.id->text().isEmpty() && win.name->text().isEmpty());
    QVERIFY(win.id->hasFocus());
    QCOMPARE(win.numbersShown(),
             (QStringList{QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")}));
}

void tst_Czy::refusedNewEntry_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    // Each row breaks one rule only, with the other value acceptable, so the refusal can be put
    // down to that rule.
    QTest::newRow("repeated-number") << QStringLiteral("01") << QStringLiteral("zed");
    QTest::newRow("repeated-name") << QStringLiteral("09") << QStringLiteral("bob");
    QTest::newRow("empty-number") << QString() << QStringLiteral("zed");
    QTest::newRow("empty-name") << QStringLiteral("09") << QString();
}

void tst_Czy::refusedNewEntry()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, number);
    QFETCH(QString, name);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    Window win;
    QVERIFY(win.active);
    QTest::mouseClick(win.newBtn, Qt::LeftButton);
    typeText(win.id, number);
    typeText(win.name, name);
    QTest::mouseClick(win.saveBtn, Qt::LeftButton);

    // One message and no more: a refused save must not be reported a second time by the dataset.
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, kEntryError);
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QVERIFY(win.id->text().isEmpty() && win.name->text().isEmpty());
    QVERIFY(win.id->hasFocus());
    // The entry goes on after the refusal, so the operator can type again without pressing New.
    QCOMPARE(win.state(), QStringLiteral("entry/boxes on"));
    QCOMPARE(operatorCount(db), 3);
    QCOMPARE(dm->ADO_user->RecordCount(), 3);
    // The dataset must have dropped the refused row and be back in browse; a row still being
    // inserted would get in the way of the second try.
    QCOMPARE(dm->ADO_user->state(), Dataset::dsBrowse);

    // The operator types again and saves again.
    typeText(win.id, QStringLiteral("04"));
    typeText(win.name, QStringLiteral("dave"));
    QTest::mouseClick(win.saveBtn, Qt::LeftButton);
    // The count is still 1 from the first refusal, so the second save raised no message.
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(operatorCount(db), 4);
    QCOMPARE(win.state(), QStringLiteral("browse/boxes on"));
}

void tst_Czy::changeKeepsAdministratorFlag()
{
    QFETCH_GLOBAL(QString, backend);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    Window win;
    QVERIFY(win.active);
    QTest::mouseClick(win.editBtn, Qt::LeftButton); // on the administrator, the first row
    QCOMPARE(win.state(), QStringLiteral("entry/boxes on"));
    QCOMPARE(win.saveBtn->property("Tag").toInt(), 2);
    QCOMPARE(win.id->text(), QStringLiteral("01"));
    // Selected text is replaced by typing. Otherwise "09" would be added to "01", and the box
    // takes only two.
    win.id->selectAll();
    typeText(win.id, QStringLiteral("09"));
    win.name->selectAll();
    typeText(win.name, QStringLiteral("root"));
    QTest::mouseClick(win.saveBtn, Qt::LeftButton);

    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(u'|')));
    QCOMPARE(operatorCount(db), 3);
    QCOMPARE(db.scalar(QStringLiteral("SELECT userID FROM cuser WHERE username = 'root'")).toString(), QStringLiteral("09"));
    // Number and name have both changed, yet the flag must stay with the row: saving may not write
    // it as empty or false.
    QVERIFY(accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("root")));
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM cuser WHERE username = 'admin'")).toInt() == 0);
    // Shown again by number; the changed row stays current.
    QCOMPARE(win.numbersShown(), (QStringList{QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("09")}));
    // The row went from first place to last, 01 having become 09, and the window must follow it
    // there and not stay at the top.
    QCOMPARE(win.id->text(), QStringLiteral("09"));
    QCOMPARE(win.name->text(), QStringLiteral("root"));
    QVERIFY(win.badge->isVisible());
    QCOMPARE(win.state(), QStringLiteral("browse/boxes on"));
}

void tst_Czy::refusedChangeRestoresRow()
{
    QFETCH_GLOBAL(QString, backend);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    Window win;
    QVERIFY(win.active);
    win.clickRow(1); // bob
    QTest::mouseClick(win.editBtn, Qt::LeftButton);
    win.name->selectAll();
    // Carol has that name already, so only the rule against repeated names can refuse the change.
    typeText(win.name, QStringLiteral("carol"));
    QTest::mouseClick(win.saveBtn, Qt::LeftButton);

    QCOMPARE(seam.texts(), QStringList{kEntryError});
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    // A refused change brings back the stored values, where a refused new entry leaves the boxes
    // empty.
    QCOMPARE(win.id->text(), QStringLiteral("02"));
    QCOMPARE(win.name->text(), QStringLiteral("bob"));
    QCOMPARE(win.state(), QStringLiteral("entry/boxes on"));
    // The edit in the dataset is given up, while the window's own entry state stays on for another
    // try.
    QCOMPARE(dm->ADO_user->state(), Dataset::dsBrowse);
    QCOMPARE(db.scalar(QStringLiteral("SELECT username FROM cuser WHERE userID = '02'")).toString(), QStringLiteral("bob"));
}

void tst_Czy::deleteRefusesAdministratorAndAsksForOthers()
{
    QFETCH_GLOBAL(QString, backend);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    Window win;
    QVERIFY(win.active);

    // The administrator is the first row and so the current one on opening. The refusal is a plain
    // warning; no question comes before it.
    QTest::mouseClick(win.deleteBtn, Qt::LeftButton); // the administrator
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, QStringLiteral("系统管理员，不可删除！"));
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QCOMPARE(operatorCount(db), 3);

    win.clickRow(1);
    seam.clear();
    // The only scripted answer is used up by the first question; the second question finds none
    // left and is answered OK.
    seam.answers = {ui::IDCANCEL};
    QTest::mouseClick(win.deleteBtn, Qt::LeftButton);
    QCOMPARE(seam.boxes.size(), 1);
    QCOMPARE(seam.last().text, QStringLiteral("是否要删除操作员<bob>"));
    QCOMPARE(seam.last().caption, QStringLiteral("等待确认"));
    // OK preselected: no second-button default.
    QCOMPARE(seam.last().flags, int(ui::MB_OKCANCEL | ui::MB_ICONQUESTION));
    QCOMPARE(operatorCount(db), 3);

    QTest::mouseClick(win.deleteBtn, Qt::LeftButton); // answered OK
    QCOMPARE(seam.boxes.size(), 2);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser WHERE username = 'bob'")).toInt(), 0);
    QCOMPARE(operatorCount(db), 2);
    QCOMPARE(win.numbersShown(), (QStringList{QStringLiteral("01"), QStringLiteral("03")}));
    // After the middle of three rows is gone, the row that followed it becomes current and fills
    // the boxes.
    QCOMPARE(win.id->text(), QStringLiteral("03"));
    QCOMPARE(win.name->text(), QStringLiteral("carol"));
}

void tst_Czy::typedLengthIsLimited_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // The number box holds a width of two, where a Latin character counts one and an ideograph
    // two: "张a" would be three, so the a is dropped.
    QTest::newRow("number-latin") << QByteArray("e_id") << QStringLiteral("123") << QStringLiteral("12");
    QTest::newRow("number-chinese") << QByteArray("e_id") << QStringLiteral("张a") << QStringLiteral("张");
    QTest::newRow("name-latin") << QByteArray("e_name") << QStringLiteral("abcdefghi") << QStringLiteral("abcdefgh");
    QTest::newRow("name-chinese") << QByteArray("e_name") << QStringLiteral("张三李四王") << QStringLiteral("张三李四");
    // The name box holds a width of eight: "ab" is two and the three ideographs are six, which
    // fills it, so the x no longer fits.
    QTest::newRow("name-mixed") << QByteArray("e_name") << QStringLiteral("ab张三李x") << QStringLiteral("ab张三李");
}

void tst_Czy::typedLengthIsLimited()
{
    FX_ONCE();
    QFETCH(QByteArray, box);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    // No operators are added, as only the boxes matter here, but the window still needs its
    // database and data module.
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    Window win;
    QTest::mouseClick(win.newBtn, Qt::LeftButton);
    auto *edit = fx::child<QLineEdit>(win.w, box.constData());
    typeText(edit, typed);
    QCOMPARE(edit->text(), kept);
}

void tst_Czy::databaseRefusesBadOperatorRows_data()
{
    // The columns hold variants, not strings, so that a row can pass a real NULL beside the empty
    // string; the table must refuse both.
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<bool>("accepted");
    const QVariant null(QMetaType::fromType<QString>());
    QTest::newRow("valid") << QVariant(QStringLiteral("04")) << QVariant(QStringLiteral("dave")) << true;
    // These values fill the widths exactly, 2 and 8, and must be accepted; the two "long" rows
    // below go one over in Latin letters.
    QTest::newRow("chinese-widths") << QVariant(QStringLiteral("张")) << QVariant(QStringLiteral("张三李四")) << true;
    QTest::newRow("empty-number") << QVariant(QStringLiteral("")) << QVariant(QStringLiteral("dave")) << false;
    QTest::newRow("null-number") << null << QVariant(QStringLiteral("dave")) << false;
    QTest::newRow("repeated-number") << QVariant(QStringLiteral("01")) << QVariant(QStringLiteral("dave")) << false;
    QTest::newRow("long-number") << QVariant(QStringLiteral("123")) << QVariant(QStringLiteral("dave")) << false;
    QTest::newRow("empty-name") << QVariant(QStringLiteral("04")) << QVariant(QStringLiteral("")) << false;
    QTest::newRow("null-name") << QVariant(QStringLiteral("04")) << null << false;
    QTest::newRow("repeated-name") << QVariant(QStringLiteral("04")) << QVariant(QStringLiteral("bob")) << false;
    QTest::newRow("long-name") << QVariant(QStringLiteral("04")) << QVariant(QStringLiteral("abcdefghi")) << false;
}

void tst_Czy::databaseRefusesBadOperatorRows()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QVariant, number);
    QFETCH(QVariant, name);
    QFETCH(bool, accepted);
    fx::TestDatabase db(backend);
    // The rows go straight to the table without a window, so what refuses them is the database
    // itself, on each backend.
    seed(db);
    bool refused = false;
    try {
        db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES (?, ?)"), {{QString(), number}, {QString(), name}});
    } catch (const DataError &) {
        refused = true;
    }
    QCOMPARE(refused, !accepted);
    // A refused row must leave the three seeded ones as they were, an accepted one makes four.
    QCOMPARE(operatorCount(db), accepted ? 4 : 3);
}

void tst_Czy::isAdministratorReadsTheFlag()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    seed(db);
    db.createDm();
    QVERIFY(accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("admin")));
    QVERIFY(!accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("bob")));   // flag NULL
    QVERIFY(!accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("carol"))); // flag false
    // The name has to match in letter case too.
    QVERIFY(!accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("Admin")));
    // The quotes belong to the name that is looked for. It is compared as plain text, and no
    // operator is called that.
    QVERIFY(!accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("admin' OR '1'='1")));
    QVERIFY(!accounts::isAdministrator(dm->ADOConnection1, QString()));
    // Read afresh each time, not from rows some window read earlier.
    dm->ADO_user->Open();
    db.exec(QStringLiteral("UPDATE cuser SET manager = ? WHERE username = 'carol'"), {{QString(), true}});
    QVERIFY(accounts::isAdministrator(dm->ADOConnection1, QStringLiteral("carol")));
}

// Live lists on, as shipped: neither this copy's own save nor another copy's
// change rewrites the boxes the operator is using; the list takes in the
// other copy's row once the grid is entered again.
void tst_Czy::liveListLeavesBoxesInUse()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    addOperator(db, QStringLiteral("01"), QStringLiteral("admin"), true);
    addOperator(db, QStringLiteral("02"), QStringLiteral("bob"), false);
    fx::ScriptedSeam seam;
    db.createDm();
    // The change feed is started on the new data module, and the grids are switched to live lists
    // before the window is made.
    QVERIFY(dm->startLiveLists());
    ui::DBGrid::setLiveLists(true);
    int reports = 0;
    // Counts only the reports that touch cuser, so a change in another table cannot end the wait
    // below too early.
    connect(dm->live, &ChangeFeed::changed, this, [&](const Changes &c) { reports += c.touches(QStringLiteral("cuser")) ? 1 : 0; });

    Window win;
    QVERIFY(win.active);
    QTest::mouseClick(win.newBtn, Qt::LeftButton);
    typeText(win.id, QStringLiteral("03"));
    typeText(win.name, QStringLiteral("carol"));
    QTest::mouseClick(win.saveBtn, Qt::LeftButton);
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(u'|')));
    QCOMPARE(win.state(), QStringLiteral("browse/boxes on"));

    // Another copy adds an operator; once its change has been reported, this
    // copy has read its own entry in the log too.
    addOperator(db, QStringLiteral("04"), QStringLiteral("dave"), false);
    // Runs the event loop while it waits, so the feed can report, and goes on at the first report;
    // after five seconds the test fails.
    QTRY_VERIFY_WITH_TIMEOUT(reports > 0, 5000);
    // The boxes were emptied by the save and must still be empty: had the list been reloaded, the
    // current row's number and name would stand in them.
    QVERIFY2(win.id->text().isEmpty() && win.name->text().isEmpty(), qPrintable(win.id->text() + u'/' + win.name->text()));
    QCOMPARE(win.state(), QStringLiteral("browse/boxes on"));

    // The click brings the focus back to the grid, and that is when dave's row is taken in. Row 0
    // is still 01, since the new row sorts last.
    win.clickRow(0);
    QCOMPARE(win.state(), QStringLiteral("browse/boxes off"));
    QCOMPARE(win.numbersShown(), (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04")}));
    QCOMPARE(win.id->text(), QStringLiteral("01"));
    QCOMPARE(operatorCount(db), 4);
}

QTEST_MAIN(tst_Czy)
#include "tst_czy.moc"
