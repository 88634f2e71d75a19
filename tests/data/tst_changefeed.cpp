// What another copy commits reaches a copy's feed, and its datasets take in
// just those rows.
#include "fixture.h"
#include "perbackend.h"

#include "changefeed.h"
#include "changelog.h"
#include "database.h"
#include "dataset.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A receipt row with the given product name; returns its key.
qint64 addReceipt(vm::Database &db, const QString &product, double quantity)
{
    return db.scalar(QStringLiteral("INSERT INTO Stock (ProductID, DepotID, ProductName, Quantity) VALUES (1, 1, ?, ?) RETURNING StockID"),
                     {{QString(), product}, {QString(), quantity}})
        .toLongLong();
}

// Waits for the feed's next report and returns it (empty after the time given).
vm::Changes nextChanges(vm::ChangeFeed &feed, int ms = 5000)
{
    vm::Changes got;
    QMetaObject::Connection c = QObject::connect(&feed, &vm::ChangeFeed::changed, [&](const vm::Changes &x) { got.merge(x); });
    QElapsedTimer clock;
    clock.start();
    while (got.isEmpty() && clock.elapsed() < ms)
        QTest::qWait(20);
    QObject::disconnect(c);
    return got;
}

QStringList names(vm::Dataset &ds)
{
    QStringList out;
    const int f = ds.FieldIndex(QStringLiteral("ProductName"));
    for (int r = 0; r < ds.RecordCount(); ++r)
        out << ds.displayText(r, f);
    return out;
}

} // namespace

class tst_ChangeFeed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void installsOnceOnAnOlderDatabase();
    void insertUpdateDeleteTakenIn();
    void queryKeepsOnlyWhatMatches();
    void missedEntriesReadWhole();
    void ownChangesNotReported();
    void logIsTrimmed();
    void lateCommitWithEarlierNumberShown();
    void editedRecordWaits();
    void lostNotificationsFallBackToPolling();
};

void tst_ChangeFeed::installsOnceOnAnOlderDatabase()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // A database made before the change log: its first feed adds it.
    QVERIFY(!vm::changelog::installed(db.raw()));
    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    VERIFY_DATA(feed.start());
    QVERIFY(vm::changelog::installed(db.raw()));
    QVERIFY(feed.mode() != vm::ChangeFeed::Mode::Stopped);
    QCOMPARE(vm::ChangeFeed::of(&a), &feed);
    VERIFY_DATA(vm::changelog::install(db.raw())); // again: nothing changes
    addReceipt(db.raw(), QStringLiteral("圆珠笔"), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM velmora_changes")).toInt(), 1);
    feed.stop();
    QCOMPARE(vm::ChangeFeed::of(&a), nullptr);
    VERIFY_DATA(vm::changelog::remove(db.raw()));
    QVERIFY(!vm::changelog::installed(db.raw()));
    addReceipt(db.raw(), QStringLiteral("圆珠笔"), 1); // no triggers left behind
}

void tst_ChangeFeed::insertUpdateDeleteTakenIn()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::changelog::install(db.raw());
    QList<qint64> keys;
    for (const char *n : {"甲", "乙", "丙", "丁"})
        keys << addReceipt(db.raw(), QString::fromUtf8(n), 1);

    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    feed.start();
    vm::TableDataset stock(&a, QStringLiteral("ADO_stock"), QStringLiteral("Stock"));
    stock.Open();
    stock.MoveTo(2); // 丙
    QSignalSpy removed(&stock, &vm::Dataset::rowsRemoved);
    QSignalSpy inserted(&stock, &vm::Dataset::rowsInserted);

    // The other copy: a new row, a changed one and a deleted one.
    const qint64 added = addReceipt(db.raw(), QStringLiteral("戊"), 5);
    db.exec(QStringLiteral("UPDATE Stock SET ProductName = '乙二', Quantity = 7 WHERE StockID = ?"), {{QString(), keys[1]}});
    db.exec(QStringLiteral("DELETE FROM Stock WHERE StockID = ?"), {{QString(), keys[0]}});

    const vm::Changes c = nextChanges(feed);
    QVERIFY(c.whole.isEmpty());
    QCOMPARE(c.keys.value(QStringLiteral("Stock")), (QSet<qint64>{added, keys[1], keys[0]}));

    const vm::Dataset::RefreshResult r = stock.RefreshKeys(QStringLiteral("Stock"), c.keys.value(QStringLiteral("Stock")));
    QVERIFY(r.done);
    QCOMPARE(r.inserted, 1);
    QCOMPARE(r.updated, 1);
    QCOMPARE(r.removed, 1);
    QCOMPARE(names(stock), (QStringList{"乙二", "丙", "丁", "戊"}));
    QCOMPARE(stock.FieldByName(QStringLiteral("ProductName")).AsString(), QStringLiteral("丙")); // the same record stays current
    QCOMPARE(stock.RecNo(), 1);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(0).toInt(), 0);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(0).toInt(), 3);
    // Asking again for rows that did not change changes nothing.
    const vm::Dataset::RefreshResult again = stock.RefreshKeys(QStringLiteral("Stock"), {added, keys[1]});
    QCOMPARE(again.inserted + again.updated + again.removed, 0);
}

void tst_ChangeFeed::queryKeepsOnlyWhatMatches()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::changelog::install(db.raw());
    const qint64 pen = addReceipt(db.raw(), QStringLiteral("圆珠笔"), 1);
    addReceipt(db.raw(), QStringLiteral("复印纸"), 1);

    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    feed.start();
    vm::QueryDataset q(&a, QStringLiteral("ADOQ_cx"));
    q.SQL_Add(QStringLiteral("Select * from Stock"));
    q.SQL_Add(QStringLiteral("where (1=1) "));
    q.SQL_Add(QStringLiteral(" And (ProductName like :NO)"));
    q.SetParam(QStringLiteral("NO"), QStringLiteral("%笔%"));
    q.Open();
    QCOMPARE(names(q), QStringList{"圆珠笔"});
    QCOMPARE(q.liveKey(QStringLiteral("Stock")), QStringLiteral("StockID"));
    QVERIFY(q.liveKey(QStringLiteral("Storage")).isEmpty());

    addReceipt(db.raw(), QStringLiteral("铅笔"), 2);     // matches: comes in
    addReceipt(db.raw(), QStringLiteral("橡皮"), 2);     // does not
    db.exec(QStringLiteral("UPDATE Stock SET ProductName = '圆珠芯' WHERE StockID = ?"), {{QString(), pen}}); // no longer matches
    const vm::Changes c = nextChanges(feed);
    q.RefreshKeys(QStringLiteral("Stock"), c.keys.value(QStringLiteral("Stock")));
    QCOMPARE(names(q), QStringList{"铅笔"});

    // A grouped query only happens to name a key: it is read whole, not by key.
    vm::QueryDataset grouped(&a, QStringLiteral("report"));
    grouped.SQL_Add(QStringLiteral("select StockID, sum(Quantity) from Stock group by StockID"));
    QVERIFY(grouped.liveKey(QStringLiteral("Stock")).isEmpty());
}

void tst_ChangeFeed::missedEntriesReadWhole()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::changelog::install(db.raw());
    addReceipt(db.raw(), QStringLiteral("甲"), 1);
    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    feed.start();
    // Entries trimmed before this copy read them: it cannot know what changed.
    for (int i = 0; i < 3; ++i)
        addReceipt(db.raw(), QStringLiteral("乙"), 1);
    db.exec(QStringLiteral("DELETE FROM velmora_changes WHERE seq < (SELECT max(seq) FROM velmora_changes)"));
    const vm::Changes c = nextChanges(feed);
    QVERIFY(c.whole.contains(QStringLiteral("Stock")));
    QVERIFY(c.whole.contains(QStringLiteral("Storage")));
}

// What a copy writes itself is in its lists already: reported back, it would
// refresh them under the operator's hands as if another copy had written it.
void tst_ChangeFeed::ownChangesNotReported()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    feed.start();
    const qint64 own = addReceipt(a, QStringLiteral("自己"), 1);
    a.exec(QStringLiteral("UPDATE Stock SET Quantity = 2 WHERE StockID = ?"), {{QString(), own}});
    feed.checkNow();
    const qint64 other = addReceipt(db.raw(), QStringLiteral("别人"), 1);
    // The other copy's change comes after ours: once it is reported, ours was read too.
    const vm::Changes c = nextChanges(feed);
    QCOMPARE(c.keys.value(QStringLiteral("Stock")), QSet<qint64>{other});
    QVERIFY(nextChanges(feed, 600).isEmpty());
    // Every entry is still in the log, each naming its writer.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM velmora_changes WHERE origin = ?"), {{QString(), a.writerId()}}).toInt(), 2);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM velmora_changes WHERE origin IS NULL OR origin <> ?"), {{QString(), a.writerId()}}).toInt(), 1);
}

// Old entries go: a busy shop would otherwise fill the disk with the log.
void tst_ChangeFeed::logIsTrimmed()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::changelog::install(db.raw());
    const int written = vm::changelog::kKept + 5001;
    if (backend == QLatin1String("sqlite"))
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO Depot (DepotName) SELECT 'd' || i FROM n"),
                {{QString(), written}});
    else
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) SELECT 'd' || i FROM generate_series(1, ?) i"), {{QString(), written}});
    QCOMPARE(db.scalar(QStringLiteral("SELECT max(seq) FROM velmora_changes")).toInt(), written);
    // Trimmed in steps: at most one step more than the entries kept.
    const int kept = db.scalar(QStringLiteral("SELECT count(*) FROM velmora_changes")).toInt();
    QVERIFY2(kept >= vm::changelog::kKept && kept <= vm::changelog::kKept + 1000, qPrintable(QString::number(kept)));
    QCOMPARE(db.scalar(QStringLiteral("SELECT min(seq) FROM velmora_changes")).toInt(), written - kept + 1);
}

// Numbers are taken when a change is written, not when it commits: a change
// that commits after a later-numbered one must still be shown.
void tst_ChangeFeed::lateCommitWithEarlierNumberShown()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    feed.start();
    qint64 late = 0, early = 0;
    vm::Database slow;
    if (backend == QLatin1String("postgresql")) {
        slow.open(db.setting());
        slow.begin();
        late = addReceipt(slow, QStringLiteral("迟"), 1);
        early = addReceipt(db.raw(), QStringLiteral("早"), 1);
    } else {
        // One writer at a time: the entries are written as such a pair of
        // transactions leaves them.
        const qint64 next = db.scalar(QStringLiteral("SELECT COALESCE(max(seq), 0) FROM velmora_changes")).toLongLong() + 1;
        db.exec(QStringLiteral("INSERT INTO velmora_changes (seq, tbl, k) VALUES (?, 'Stock', 2)"), {{QString(), next + 1}});
        early = 2;
        late = 1;
        QCOMPARE(nextChanges(feed).keys.value(QStringLiteral("Stock")), QSet<qint64>{early});
        db.exec(QStringLiteral("INSERT INTO velmora_changes (seq, tbl, k) VALUES (?, 'Stock', 1)"), {{QString(), next}});
        QCOMPARE(nextChanges(feed).keys.value(QStringLiteral("Stock")), QSet<qint64>{late});
        return;
    }
    QCOMPARE(nextChanges(feed).keys.value(QStringLiteral("Stock")), QSet<qint64>{early});
    slow.commit();
    QCOMPARE(nextChanges(feed).keys.value(QStringLiteral("Stock")), QSet<qint64>{late});
}

void tst_ChangeFeed::editedRecordWaits()
{
    FX_ONCE();
    fx::TestDatabase db;
    vm::changelog::install(db.raw());
    const qint64 k = addReceipt(db.raw(), QStringLiteral("甲"), 1);
    vm::Database a;
    a.open(db.setting());
    vm::TableDataset stock(&a, QStringLiteral("ADO_stock"), QStringLiteral("Stock"));
    stock.Open();
    stock.Edit();
    stock.FieldByName(QStringLiteral("Quantity")).SetAsString(QStringLiteral("3"));
    db.exec(QStringLiteral("UPDATE Stock SET ProductName = '乙' WHERE StockID = ?"), {{QString(), k}});
    // Nothing moves under the operator's hands; the save then finds the
    // record changed, as before.
    QVERIFY(!stock.RefreshKeys(QStringLiteral("Stock"), {k}).done);
    QCOMPARE(stock.FieldByName(QStringLiteral("Quantity")).AsString(), QStringLiteral("3"));
    QCOMPARE(stock.state(), vm::Dataset::dsEdit);
    stock.Cancel();
    QVERIFY(stock.RefreshKeys(QStringLiteral("Stock"), {k}).done);
    QCOMPARE(names(stock), QStringList{"乙"});
}

void tst_ChangeFeed::lostNotificationsFallBackToPolling()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("postgresql"))
        QSKIP("PostgreSQL only (VELMORA_TEST_PG)");
    fx::TestDatabase db(backend);
    vm::Database a;
    a.open(db.setting());
    vm::ChangeFeed feed(a);
    feed.start();
    QCOMPARE(feed.mode(), vm::ChangeFeed::Mode::Listening);
    const qint64 k1 = addReceipt(db.raw(), QStringLiteral("甲"), 1);
    QCOMPARE(nextChanges(feed, 2000).keys.value(QStringLiteral("Stock")), QSet<qint64>{k1});

    // The server drops the listening connection.
    QSignalSpy modes(&feed, &vm::ChangeFeed::modeChanged);
    db.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = current_database() AND query ILIKE 'LISTEN%'"));
    QTRY_VERIFY_WITH_TIMEOUT(feed.notificationsLost(), 5000);
    QCOMPARE(feed.mode(), vm::ChangeFeed::Mode::Polling);
    const qint64 k2 = addReceipt(db.raw(), QStringLiteral("乙"), 1);
    QCOMPARE(nextChanges(feed, 3000).keys.value(QStringLiteral("Stock")), QSet<qint64>{k2});
    // It listens again after a while.
    QTRY_COMPARE_WITH_TIMEOUT(feed.mode(), vm::ChangeFeed::Mode::Listening, 15000);
    QVERIFY(!feed.notificationsLost());
}

QTEST_GUILESS_MAIN(tst_ChangeFeed)
#include "tst_changefeed.moc"
