// List windows: the live burst, the stock-in list's memory and freeze, and
// the operation log's window against the list.
#include "bench.h"

#include "database.h"
#include "provisioning.h"
#include "operationlog.h"
#include "schemaupgrade.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>

namespace bench {

// Live lists: a copy showing the stock-in list with every row while
// another copy posts 1,000 receipts; on a copy of the data.
void Bench::liveBurst(const Target &t, const QString &dir)
{
    // Only the database's location is changed below, so the copy keeps the target's provider and
    // its other connection settings.
    vm::ConnectionSetting copy = t.setting();
    if (t.sqlite()) {
        // The process id in the name keeps two benchmarks running at once from sharing a file.
        // QFile::copy refuses to overwrite, so a file left under the same name has to go first.
        copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-live-%1.db").arg(QCoreApplication::applicationPid()));
        QFile::remove(copy.dataSource);
        if (!QFile::copy(t.setting().dataSource, copy.dataSource))
            die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
    } else {
        copy.initialCatalog = t.setting().initialCatalog + QStringLiteral("_live");
        // A run that was cut short can leave its _live database behind, and CREATE DATABASE fails
        // on a name already taken.
        if (vm::databaseExists(copy))
            pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
        // PostgreSQL copies a template only while no other session is connected to it, so nothing
        // may hold the benchmark database open here.
        pgAdmin(t.setting(), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy.initialCatalog, t.setting().initialCatalog));
    }
    // The worker gets this target and so posts into the copy, while the printed lines keep the tag
    // of t.
    const Target c(copy, m_dir, t.tag() + QStringLiteral("-live"));
    const Figures f = worker(c, QStringLiteral("live-burst"), 1);
    const double freeze = extraDouble(f.extra, QStringLiteral("longest_freeze_ms"));
    // The ratio is the freeze over its 100 ms goal: 80 ms gives 0.8 and is met, 130 ms gives 1.3
    // and is missed.
    line(QStringLiteral("live list, 1000 receipts from another copy [%1]").arg(t.tag()), QStringLiteral("%1 longest freeze").arg(ms(freeze)),
         QStringLiteral("the goal 100 ms"), freeze / 100, QStringLiteral("<=1.0"), freeze <= 100, f.peakKb,
         QStringLiteral("%1 refreshes; all in after %2 (posting took %3 ms)")
             .arg(extraValue(f.extra, QStringLiteral("refreshes")))
             .arg(ms(median(f.ms)))
             .arg(extraValue(f.extra, QStringLiteral("posted_ms"))));
    // The last receipt shown within 2 s of its commit: the burst's own
    // posting is the other copy's time, not the list's.
    const double arrived = median(f.ms) - extraDouble(f.extra, QStringLiteral("posted_ms"));
    // With everything in after 5,300 ms and 4,100 ms of posting, the arrival is 1,200 ms and the
    // ratio 0.6.
    line(QStringLiteral("live list, last receipt arrives [%1]").arg(t.tag()), QStringLiteral("%1 after its commit").arg(ms(arrived)),
         QStringLiteral("the goal 2 s"), arrived / 2000, QStringLiteral("<=1.0"), arrived <= 2000, f.peakKb,
         QStringLiteral("%1 of 1000 arrived").arg(extraValue(f.extra, QStringLiteral("arrived"))));
    if (t.sqlite()) {
        // In WAL mode SQLite keeps -wal and -shm files beside the database. The empty suffix
        // removes the database itself, and removing a file that isn't there merely returns false.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy.dataSource + QLatin1String(suffix));
    } else {
        pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
    }
}

// Opens the stock-in list in worker processes and judges three things from the same runs: peak
// memory against the size of the table on disk, the time until rows show, and the longest freeze.
void Bench::memory(const Target &t)
{
    // This run is a warm-up: the next line overwrites its figures.
    Figures f = worker(t, QStringLiteral("stock-window"), 1);
    f = worker(t, QStringLiteral("stock-window"), m_o.repeat);
    vm::Database db;
    db.open(t.setting());
    // Both queries leave indexes out, so the two databases are judged alike: dbstat has a row per
    // page under the name of its own table or index, and pg_table_size does not count indexes. The
    // PostgreSQL name is in lower case because unquoted names are folded to it.
    const double tableBytes = t.sqlite()
        ? db.scalar(QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name = 'Stock'")).toDouble()
        : db.scalar(QStringLiteral("SELECT pg_table_size('stock')")).toDouble();
    // From kilobytes to bytes, the unit of tableBytes; otherwise the ratio below would be out by a
    // factor of 1024.
    const double peak = double(f.peakKb) * 1024.0;
    // Drops the first two space-separated fields and keeps the rest as the note: "a=1 b=2 c=3 d=4"
    // becomes "c=3 d=4".
    const QString note = f.extra.section(QLatin1Char(' '), 2);
    line(QStringLiteral("memory, stock-in list [%1]").arg(t.tag()), QStringLiteral("%1 MB peak RSS").arg(peak / 1048576, 0, 'f', 1),
         QStringLiteral("Stock table on disk %1 MB").arg(tableBytes / 1048576, 0, 'f', 1), peak / tableBytes,
         QStringLiteral("<=2.0"), peak <= 2 * tableBytes, f.peakKb, note);
    const double shown = median(f.ms);
    // f.extra holds one run's text, so this is a single run's figure, unlike the median above; the
    // note therefore says "last run".
    const double loaded = extraDouble(f.extra, QStringLiteral("loaded_ms"));
    // The freeze of every run, not the last one's alone.
    std::vector<double> freezes;
    for (const QString &e : f.extras)
        freezes.push_back(extraDouble(e, QStringLiteral("longest_freeze_ms")));
    const double freeze = median(freezes);
    line(QStringLiteral("stock-in list window [%1]").arg(t.tag()), QStringLiteral("%1 to rows shown").arg(ms(shown)),
         QStringLiteral("the interface's limit 1000 ms"), shown / 1000, QStringLiteral("<=1.0"), shown <= 1000, f.peakKb,
         QStringLiteral("every row held after %1 (last run)").arg(ms(loaded)));
    // min_element and max_element are dereferenced here, so at least one run must have left its
    // extras in f.
    line(QStringLiteral("list window freeze [%1]").arg(t.tag()), QStringLiteral("%1 longest").arg(ms(freeze)),
         QStringLiteral("the goal 50 ms at any size"), freeze / 50, QStringLiteral("<=1.0"), freeze <= 50, f.peakKb,
         QStringLiteral("median of %1 runs, min %2, max %3: the event loop's longest wait from the window's creation to every row held; "
                        "%4 of it before the first paint (last run)")
             .arg(freezes.size())
             .arg(ms(*std::min_element(freezes.begin(), freezes.end())))
             .arg(ms(*std::max_element(freezes.begin(), freezes.end())))
             .arg(ms(extraDouble(f.extra, QStringLiteral("freeze_to_paint_ms")))));
}

// The operation log's window over a million lines against the stock-in
// list over as many records, on a copy of the data whose log gets a line
// for each of the first million receipts.
void Bench::logWindow(const Target &t, const QString &dir)
{
    // Has to be paired with dropScratch at the end, which takes the copy away again.
    const vm::ConnectionSetting copy = scratch(t, dir, QStringLiteral("log"));
    vm::upgradeDatabase(copy); // data made before the log had it
    {
        vm::Database db;
        db.open(copy);
        vm::Transaction tx(db);
        // A template for casting a column to text in either dialect: with StockID it gives
        // CAST(StockID AS TEXT) on SQLite and (StockID)::text on PostgreSQL.
        const QString text = t.sqlite() ? QStringLiteral("CAST(%1 AS TEXT)") : QStringLiteral("(%1)::text");
        // One statement turns receipts into log lines. Receipt 7 of 2026-01-05 gets the time
        // "2026-01-05 09:00:00" and the key "7", and its new values are joined up as JSON text. %2
        // stands twice, as the record key and inside the JSON.
        db.exec(QStringLiteral("INSERT INTO OperationLog (LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, NewValues) "
                               "SELECT %1 || ' 09:00:00', '01', '管理员', 'bench', 'Stock', %2, '%3', "
                               "'{\"StockID\":' || %2 || ',\"ProductName\":\"' || ProductName || '\",\"Quantity\":' || %4 || '}' "
                               "FROM Stock ORDER BY StockID LIMIT 1000000")
                    .arg(text.arg(QStringLiteral("StockDate")), text.arg(QStringLiteral("StockID")), vm::oplog::inserted(),
                         text.arg(QStringLiteral("Quantity"))));
        tx.commit();
        // VACUUM cannot run inside a transaction, so it has to follow the commit. ANALYZE gives
        // the planner statistics that count the new lines.
        if (!t.sqlite())
            db.exec(QStringLiteral("VACUUM ANALYZE OperationLog"));
    }
    // Counted rather than assumed: the log may already have had lines, or there may be fewer than
    // a million receipts.
    const qint64 lines = [&] {
        vm::Database db;
        db.open(copy);
        return db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog")).toLongLong();
    }();
    const Target c(copy, m_dir, t.tag() + QStringLiteral("-log"));
    std::vector<double> freezeList;
    Figures lastList;
    // The lambda is the reference side. Besides the times it returns to pair(), it notes one
    // freeze per call, so that freezeList follows the order of the runs.
    const Pair p = pair(c, QStringLiteral("log-window"), [&](int n) {
        lastList = worker(c, QStringLiteral("stock-window"), n);
        freezeList.push_back(extraDouble(lastList.extra, QStringLiteral("longest_freeze_ms")));
        return lastList.ms;
    });
    // pair() ran each side once more to warm up: those runs are not counted.
    freezeList.erase(freezeList.begin());
    const std::vector<double> q = ratios(p);
    line(QStringLiteral("log window, %1 lines [%2]").arg(lines).arg(t.tag()), QStringLiteral("%1 to rows shown").arg(ms(median(p.ours.ms))),
         QStringLiteral("stock-in list, 1M records %1").arg(ms(median(p.ref))), median(q), QStringLiteral("<=1.2"), median(q) <= 1.2,
         p.ours.peakKb,
         spread(q) + QStringLiteral("; every line held after %1 (last run)").arg(ms(extraDouble(p.ours.extra, QStringLiteral("loaded_ms")))));
    // Each log window's freeze against the list's run next to it.
    std::vector<double> freezeLog, freezeRatios;
    for (const QString &e : p.ours.extras)
        freezeLog.push_back(extraDouble(e, QStringLiteral("longest_freeze_ms")));
    // Stops at the shorter list, so that both indexes stay in range. The floor of 1 ms avoids
    // dividing by zero or by a tiny freeze: 30 ms against 0.4 ms counts as 30, not 75.
    for (size_t i = 0; i < freezeLog.size() && i < freezeList.size(); ++i)
        freezeRatios.push_back(freezeLog[i] / std::max(freezeList[i], 1.0));
    const double fLog = median(freezeLog), fList = median(freezeList), fr = median(freezeRatios);
    // Both conditions must hold: 60 ms against the list's 60 ms is a ratio of 1.0 but still
    // misses, because the log's own freeze is above 50 ms.
    line(QStringLiteral("log window freeze [%1]").arg(t.tag()), QStringLiteral("%1 longest (median)").arg(ms(fLog)),
         QStringLiteral("stock-in list's %1 (median)").arg(ms(fList)), fr, QStringLiteral("<=1.2"), fr <= 1.2 && fLog <= 50, p.ours.peakKb,
         spread(freezeRatios)
             + QStringLiteral("; log %1-%2; the event loop's longest wait from the window's creation to every row held; goal also <= 50 ms")
                   .arg(ms(*std::min_element(freezeLog.begin(), freezeLog.end())), ms(*std::max_element(freezeLog.begin(), freezeLog.end()))));
    dropScratch(t, copy);
}

} // namespace bench
