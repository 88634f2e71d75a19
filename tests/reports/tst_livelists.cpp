// Two copies on one database: what one posts shows in the other's open
// lists within two seconds, and the operator of the other keeps his place.
#include "fixture.h"
#include "perbackend.h"

#include "c_stock.h"
#include "c_stoquery.h"
#include "changefeed.h"
#include "datam.h"
#include "dbgrid.h"
#include "livemark.h"
#include "stock.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// postReceipt() refers to these rows by the keys 1 and 2, so this must run once, on an empty
// database, with the pen inserted before the paper.
void seedReferences(vm::Database &db)
{
    db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('华南电子')"));
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓')"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit) VALUES ('圆珠笔', '0.5mm', '支')"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit) VALUES ('复印纸', 'A4', '包')"));
}

// A receipt as the other copy's editor posts it; returns its key.
QString postReceipt(vm::Database &db, int product, double quantity)
{
    // Product 1 is the pen and another number means the paper. The movement must describe the same
    // warehouse, product and quantity as the INSERT below, since stock::post() gets both.
    const stock::Movement m{stock::Kind::Receipt, QString::number(product), QStringLiteral("1"), quantity,
                            {QStringLiteral("一号仓"), product == 1 ? QStringLiteral("圆珠笔") : QStringLiteral("复印纸"), QString(), QString()}};
    QString key;
    // PostgreSQL is given a real date for the bound value, the other backend the same day as ISO
    // text.
    const bool pg = db.dialect() == vm::Dialect::PostgreSQL;
    // The INSERT is handed over as a callback that stock::post() runs as part of the posting. It
    // captures key by reference, so the new key is still at hand when post() returns.
    const stock::Outcome o = stock::post(db, m, [&] {
        QSqlQuery q = db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, DepotID, DepotName, ProductID, ProductName, "
                                             "Quantity, UnitPrice, Payment, StockDate) VALUES (1, '华南电子', 1, '一号仓', ?, ?, ?, 2, ?, ?) "
                                             "RETURNING StockID"),
                              {{QString(), product}, {QString(), m.names.productName}, {QString(), quantity}, {QString(), 2 * quantity},
                               {QString(), pg ? QVariant(QDate(2026, 1, 5)) : QVariant(QStringLiteral("2026-01-05"))}});
        // RETURNING yields one row with the new key; without a row the key stays empty.
        key = q.next() ? q.value(0).toString() : QString();
        return key;
    });
    // An outcome that was not saved gives an empty key even if the INSERT had already produced
    // one, so callers can test for success with isEmpty().
    return o.saved() ? key : QString();
}

QStringList column(ui::DBGrid *grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, column).data().toString();
    return out;
}

QList<int> selectedRows(ui::DBGrid *grid)
{
    // selectedRows() promises no order, so the numbers are sorted to compare equal to a fixed
    // list.
    QList<int> rows;
    for (const QModelIndex &i : grid->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// This copy: its data module with live lists on.
vm::Tdm *liveCopy(fx::TestDatabase &db)
{
    // The data module has to exist before its feed can start. The grid's switch is static and
    // outlives the test, which is why cleanup() turns it off again.
    vm::Tdm *d = db.createDm();
    d->startLiveLists();
    ui::DBGrid::setLiveLists(true);
    return d;
}

} // namespace

class tst_LiveLists : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    // QtTest calls this after a failed test as well, so the static setting can't leak into
    // offLeavesListsAlone(), which relies on it being off.
    void cleanup() { ui::DBGrid::setLiveLists(false); }
    void receiptShowsInOpenLists();
    void updateAndDeleteTakenIn();
    void burstArrivesMerged();
    void hiddenWindowCatchesUp();
    void offLeavesListsAlone();
};

void tst_LiveLists::receiptShowsInOpenLists()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    seedReferences(db.raw());
    // Enough rows to overflow the window, so that there is a scroll position to lose. At 1 each
    // they make the 80 that the inventory shows below.
    for (int i = 0; i < 80; ++i)
        postReceipt(db.raw(), 1, 1);
    vm::Tdm *d = liveCopy(db);
    fx::ScriptedSeam seam;

    QPointer<Tcfrm_stock> list = new Tcfrm_stock;
    list->show();
    auto *grid = fx::child<ui::DBGrid>(list, "DBGrid1");
    // Rows may still be coming in after show(); counting or selecting before the fetch ends would
    // work on part of the list.
    QTRY_VERIFY(!d->ADO_stock->Fetching());
    QCOMPARE(grid->model()->rowCount(), 80);
    // The operator's place: rows 40 to 42 selected, 40 current, scrolled.
    grid->selectRow(40);
    // selectRow() set both the selection and the current row; select() adds rows 41 and 42 and
    // leaves row 40 current.
    grid->selectionModel()->select(QItemSelection(grid->model()->index(41, 0), grid->model()->index(42, 0)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->verticalScrollBar()->setValue(30);
    const QString currentKey = d->ADO_stock->FieldByName(QStringLiteral("StockID")).AsString();
    // Read back because the scroll bar limits the value to its range. The test below that it
    // exceeds 0 makes the later comparison meaningful.
    const int scroll = grid->verticalScrollBar()->value();
    QCOMPARE(selectedRows(grid), (QList<int>{40, 41, 42}));
    QVERIFY(scroll > 0);
    auto *mark = list->findChild<ui::LiveMark *>();
    QVERIFY(mark);
    QVERIFY2(mark->text().startsWith(QStringLiteral("已更新 ")), qPrintable(mark->text()));

    QPointer<Tcfrm_stoquery> query = new Tcfrm_stoquery;
    query->show();
    auto *qgrid = fx::child<ui::DBGrid>(query, "DBGrid1");
    QCOMPARE(column(qgrid, 7), QStringList{"80"});

    // The other copy: a receipt of a new product and one of the first.
    QElapsedTimer clock;
    clock.start();
    const QString added = postReceipt(db.raw(), 2, 5);
    postReceipt(db.raw(), 1, 3);
    // Both lists must be up to date within the two seconds: 80 + 2 = 82 receipts, 80 + 3 = 83
    // pens, and a new inventory row with 5 of the paper.
    QTRY_VERIFY_WITH_TIMEOUT(grid->model()->rowCount() == 82 && column(qgrid, 7) == (QStringList{"83", "5"}), 2000);
    qInfo("taken in after %lld ms", clock.elapsed());
    // The first new receipt goes after the 80 old ones, at index 80, so the rows above it keep
    // their numbers.
    QCOMPARE(column(grid, 0).at(80), added);

    // The refresh must restore the place by record as well as by row: the dataset's current key,
    // the selection, the current index and the scroll position are compared separately.
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("StockID")).AsString(), currentKey);
    QCOMPARE(selectedRows(grid), (QList<int>{40, 41, 42}));
    QCOMPARE(grid->currentIndex().row(), 40);
    QCOMPARE(grid->verticalScrollBar()->value(), scroll);
    delete query;
    delete list;
}

void tst_LiveLists::updateAndDeleteTakenIn()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    seedReferences(db.raw());
    QStringList keys;
    // The quantities 1 to 5 tell the receipts apart once one is changed and one is gone.
    for (int i = 0; i < 5; ++i)
        keys << postReceipt(db.raw(), 1, i + 1);
    vm::Tdm *d = liveCopy(db);
    fx::ScriptedSeam seam;
    QPointer<Tcfrm_stock> list = new Tcfrm_stock;
    list->show();
    auto *grid = fx::child<ui::DBGrid>(list, "DBGrid1");
    // Row 3 is the fourth receipt; it lies below both rows that are about to change.
    grid->selectRow(3);
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("StockID")).AsString(), keys[3]);

    // The other copy changes the second receipt's quantity and deletes the first.
    const stock::Movement m{stock::Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 20, {}};
    QCOMPARE(stock::edit(db.raw(), keys[1], m, [&] {
                 db.exec(QStringLiteral("UPDATE Stock SET Quantity = 20 WHERE StockID = ?"), {{QString(), keys[1].toLongLong()}});
                 return keys[1];
             }).status,
             stock::Status::Saved);
    QCOMPARE(stock::remove(db.raw(), stock::Kind::Receipt, keys[0]).status, stock::Status::Saved);
    QTRY_COMPARE_WITH_TIMEOUT(column(grid, 0), (QStringList{keys[1], keys[2], keys[3], keys[4]}), 2000);
    // Receipt 1 is gone, receipt 2 went from 2 to 20, and the other three are as posted.
    QCOMPARE(column(grid, 9), (QStringList{"20", "3", "4", "5"}));
    // The same record is current, one row up now.
    QCOMPARE(d->ADO_stock->FieldByName(QStringLiteral("StockID")).AsString(), keys[3]);
    // With the first row deleted the record moved from row 3 to row 2; keeping the row number
    // instead would have put the operator on the fifth receipt.
    QCOMPARE(grid->currentIndex().row(), 2);
    delete list;
}

void tst_LiveLists::burstArrivesMerged()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    seedReferences(db.raw());
    postReceipt(db.raw(), 1, 1);
    vm::Tdm *d = liveCopy(db);
    fx::ScriptedSeam seam;
    QPointer<Tcfrm_stock> list = new Tcfrm_stock;
    list->show();
    auto *grid = fx::child<ui::DBGrid>(list, "DBGrid1");
    // Attached after the list is open, so that the window's first load is not counted.
    QSignalSpy refreshes(d->ADO_stock, &vm::Dataset::refreshStarting);

    // The longest turn of this copy's event loop while the burst comes in.
    QElapsedTimer beat;
    beat.start();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // restart() returns the time since the last tick. A blocked event loop delays the next tick,
    // so the largest gap, less the 5 ms interval, is about the longest freeze.
    connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.restart());
    });
    ticker.start();

    // The other copy, a process of its own in the field, here a thread with
    // its own connection: 1,000 receipts one after the other.
    const int burst = 1000;
    // Both counters are written by the posting thread and read here while it runs, so they are
    // atomic. failure is a plain string and is read after join().
    std::atomic<int> posted{0};
    std::atomic<qint64> postingMs{0};
    QString failure;
    std::thread other([&] {
        QElapsedTimer t;
        t.start();
        // An exception that leaves a thread's function ends the whole program, so a DataError is
        // caught and passed on as text.
        try {
            // Qt's SQL connections belong to the thread that created them, so this one is opened
            // inside the thread instead of sharing db.raw().
            vm::Database c;
            c.open(db.setting());
            for (int i = 0; i < burst; ++i) {
                if (postReceipt(c, 1 + i % 2, 1).isEmpty())
                    throw vm::DataError(QStringLiteral("posting %1 failed").arg(i));
                ++posted;
            }
        } catch (const vm::DataError &e) {
            failure = e.text();
        }
        postingMs = t.elapsed();
    });
    QElapsedTimer clock;
    clock.start();
    // Waits until all 1,001 rows are in the list. It gives up after 120 seconds, or, once
    // everything is posted, 5 seconds after the time the posting took. qWait() keeps the event
    // loop turning, without which neither the feed nor the ticker would run.
    while (grid->model()->rowCount() < burst + 1 && clock.elapsed() < 120000 && (posted < burst || clock.elapsed() < qint64(postingMs) + 5000))
        QTest::qWait(10);
    // Has to come before the first check that can return early: destroying a std::thread that was
    // not joined terminates the program.
    other.join();
    ticker.stop();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(grid->model()->rowCount(), burst + 1);
    QCOMPARE(d->ADO_stock->RecordCount(), burst + 1);
    const double seconds = double(postingMs) / 1000.0;
    qInfo("%d receipts posted in %.1f s reached the other copy in %d refreshes; its longest freeze %lld ms", burst, seconds,
          int(refreshes.size()), longest);
    // Merged: about one refresh a second while the burst lasts, never one a row.
    QVERIFY2(refreshes.size() <= int(seconds) + 4, qPrintable(QStringLiteral("%1 refreshes").arg(refreshes.size())));
    delete list;
}

void tst_LiveLists::hiddenWindowCatchesUp()
{
    FX_ONCE();
    fx::TestDatabase db;
    seedReferences(db.raw());
    postReceipt(db.raw(), 1, 1);
    vm::Tdm *d = liveCopy(db);
    fx::ScriptedSeam seam;
    QPointer<Tcfrm_stock> list = new Tcfrm_stock;
    list->show();
    auto *grid = fx::child<ui::DBGrid>(list, "DBGrid1");
    list->hide();
    postReceipt(db.raw(), 1, 2);
    // Asks the feed to look right away, so the change is known while the window is hidden and the
    // wait below does not depend on the feed's own rhythm.
    d->live->checkNow();
    QTest::qWait(1500);
    QCOMPARE(grid->model()->rowCount(), 1); // nothing is read for a window nobody sees
    list->show();
    // Nothing is posted after the window returns, so showing it must by itself bring in the row
    // that was missed.
    QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 2, 2000);
    delete list;
}

void tst_LiveLists::offLeavesListsAlone()
{
    FX_ONCE();
    fx::TestDatabase db;
    seedReferences(db.raw());
    postReceipt(db.raw(), 1, 1);
    db.createDm(); // the setting turned live lists off: no feed is started
    fx::ScriptedSeam seam;
    QPointer<Tcfrm_stock> list = new Tcfrm_stock;
    list->show();
    auto *grid = fx::child<ui::DBGrid>(list, "DBGrid1");
    postReceipt(db.raw(), 1, 2);
    // Gives a refresh time to arrive, so that the unchanged row count means something.
    QTest::qWait(1500);
    QCOMPARE(grid->model()->rowCount(), 1);
    // The mark exists even with live lists off but stays blank, as there is no update time to
    // tell.
    QVERIFY(list->findChild<ui::LiveMark *>()->text().isEmpty());
    delete list;
}

QTEST_MAIN(tst_LiveLists)
#include "tst_livelists.moc"
