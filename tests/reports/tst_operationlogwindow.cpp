// The 操作日志 window: each line's change in words (on the screen and in
// what is exported), and another copy's changes followed live, newest first.
#include "fixture.h"

#include "datam.h"
#include "dbgrid.h"
#include "operationlogwindow.h"
#include "tablesource.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

// Both tests run once for each row of the global backend table, and each run builds its own
// database, data module and window. The live switch of the grids is static and would outlast a
// run, so cleanup() turns it off.
class tst_OperationLogWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        fx::addBackendColumn();
        fx::addBackendRows();
    }
    // Qt calls this after each test run, also after one that a failed check has left early, so the
    // live switch set in anotherCopysChangesFollowLive() does not reach the next run.
    void cleanup() { ui::DBGrid::setLiveLists(false); }
    void changeShownInWords();
    void anotherCopysChangesFollowLive();
};

namespace {

// Counted from 0. The tests also read column 6, the key of the changed record, and column 7, the
// kind of change.
constexpr int kChangeColumn = 8;

// Reads the display text from the top row down, so the order of the lines is checked along with
// their words.
QStringList column(const QAbstractItemModel *m, int c)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

} // namespace

void tst_OperationLogWindow::changeShownInWords()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Depot (DepotID, DepotName, Address) VALUES (5, '一号库', '东街')"));
    // Changes one value and empties another, so that one log line has to show both forms: old →
    // new, and old → （空）.
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '总库', Address = NULL WHERE DepotID = 5"));
    db.exec(QStringLiteral("DELETE FROM Depot WHERE DepotID = 5"));
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<reports::OperationLogWindow> w = new reports::OperationLogWindow(nullptr, QStringLiteral("Depot"), QStringLiteral("5"));
    w->show();
    auto *grid = fx::child<ui::DBGrid>(w, "logTable");
    const QAbstractItemModel *m = grid->model();
    QCOMPARE(m->headerData(kChangeColumn, Qt::Horizontal).toString(), QStringLiteral("变更内容"));
    // The reverse of the order in which the statements ran: the deletion came last and stands in
    // row 0.
    QCOMPARE(column(m, 7), (QStringList{QStringLiteral("删除"), QStringLiteral("修改"), QStringLiteral("新增")}));
    QCOMPARE(grid->currentIndex().row(), 0); // the newest line, at the top
    const QStringList words = column(m, kChangeColumn);
    QVERIFY2(words.at(1).contains(QStringLiteral("DepotName：一号库 → 总库")) && words.at(1).contains(QStringLiteral("Address：东街 → （空）")),
             qPrintable(words.at(1)));
    // The deletion shows the values the record had at its end, so the name is 总库, set by the
    // update, while the insertion in row 2 still says 一号库.
    QVERIFY2(words.at(0).contains(QStringLiteral("DepotName：总库")) && !words.at(0).contains(QLatin1Char('{')), qPrintable(words.at(0)));
    QVERIFY2(words.at(2).contains(QStringLiteral("DepotName：一号库")), qPrintable(words.at(2)));

    // Exported and printed as shown, a deletion's too (it has no values after).
    const ui::DatasetTable table(*grid->datasetModel());
    // Text and value must both give the words, so it does not matter which of the two an output
    // reads.
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(table.kind(kChangeColumn), vm::FieldKind::Text);
        QCOMPARE(table.text(r, kChangeColumn), words.at(r));
        QCOMPARE(table.value(r, kChangeColumn).toString(), words.at(r));
    }

    // 从: the lines of that day and later, once its box is ticked.
    auto *useFrom = fx::child<QCheckBox>(w, "fromCheck");
    auto *from = fx::child<QDateEdit>(w, "fromDate");
    QVERIFY(!from->isEnabled());
    // Tomorrow lies after all three lines. If the unticked date were applied, the count below
    // would be 0 instead of 3.
    from->setDate(QDate::currentDate().addDays(1));
    fx::child<QPushButton>(w, "showButton")->click();
    QCOMPARE(m->rowCount(), 3); // not ticked: no bound
    useFrom->setChecked(true);
    QVERIFY(from->isEnabled());
    fx::child<QPushButton>(w, "showButton")->click();
    QCOMPARE(m->rowCount(), 0);
    // Yesterday, not today, so the lines still count if midnight passes during the test.
    from->setDate(QDate::currentDate().addDays(-1));
    fx::child<QPushButton>(w, "showButton")->click();
    QCOMPARE(m->rowCount(), 3);
    delete w;
}

void tst_OperationLogWindow::anotherCopysChangesFollowLive()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Depot (DepotID, DepotName) VALUES (1, '一号库')"));
    vm::Tdm *d = db.createDm();
    d->startLiveLists();
    ui::DBGrid::setLiveLists(true);
    fx::ScriptedSeam seam;
    QPointer<reports::OperationLogWindow> w = new reports::OperationLogWindow;
    w->show();
    auto *grid = fx::child<ui::DBGrid>(w, "logTable");
    const QAbstractItemModel *m = grid->model();
    // The one line comes from the insertion made before the window was opened.
    QTRY_COMPARE(m->rowCount(), 1);

    // Another copy's changes: their lines come in at the top, without 查询.
    db.exec(QStringLiteral("INSERT INTO Depot (DepotID, DepotName) VALUES (2, '二号库')"));
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '总库' WHERE DepotID = 1"));
    // Asks for the check at once; the wait below then turns the event loop until the lines are in,
    // for at most 5 seconds.
    d->live->checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(m->rowCount(), 3, 5000);
    // Key and kind joined: "1修改" is the update of record 1, which ran last and so stands above
    // "2新增".
    QCOMPARE(m->index(0, 6).data().toString() + m->index(0, 7).data().toString(), QStringLiteral("1修改"));
    QCOMPARE(m->index(1, 6).data().toString() + m->index(1, 7).data().toString(), QStringLiteral("2新增"));
    QVERIFY2(m->index(0, kChangeColumn).data().toString().contains(QStringLiteral("一号库 → 总库")),
             qPrintable(m->index(0, kChangeColumn).data().toString()));

    // A filter still holds for what comes in live.
    fx::child<QLineEdit>(w, "keyEdit")->setText(QStringLiteral("2"));
    fx::child<QPushButton>(w, "showButton")->click();
    QCOMPARE(m->rowCount(), 1);
    // Both records change, but the key filter is 2: the list must grow from 1 line to 2, not to 3.
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '一号' WHERE DepotID = 1"));
    db.exec(QStringLiteral("UPDATE Depot SET DepotName = '二号' WHERE DepotID = 2"));
    d->live->checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(m->rowCount(), 2, 5000);
    // The count alone would also fit a line of record 1, so the keys are checked too.
    QCOMPARE(column(m, 6), (QStringList{QStringLiteral("2"), QStringLiteral("2")}));
    delete w;
}

// Supplies main() with an application object, which widgets need. The .moc is included below
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(tst_OperationLogWindow)
#include "tst_operationlogwindow.moc"
