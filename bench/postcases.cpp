// Posting a sale against the same statements sent by the client, and the
// first sale after the start against the later ones.
#include "bench.h"
#include "workers.h"

#include "changelog.h"
#include "database.h"
#include "provisioning.h"
#include "databasefile.h"
#include "operationlog.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSysInfo>
#include <cstdio>

namespace bench {

void Bench::post(const Target &t, const QString &dir)
{
    postOn(t, dir, false);
    // Without the disk the program's own cost shows: SQLite on a copy in
    // tmpfs, PostgreSQL with commits that do not wait for the disk.
    const QString shm = QStringLiteral("/dev/shm");
    if (!t.sqlite() || QFileInfo(shm).isWritable())
        postOn(t, t.sqlite() ? shm : dir, true);
    else
        std::printf("post a sale without the disk [%s]: no /dev/shm, not run\n", qPrintable(t.tag()));
}

void Bench::postOn(const Target &t, const QString &dir, bool noDisk)
{
    // Both sides post into a copy, so that the benchmark data stays as made.
    vm::ConnectionSetting copy = t.setting();
    if (t.sqlite()) {
        copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-post-%1.db").arg(QCoreApplication::applicationPid()));
        QFile::remove(copy.dataSource);
        if (!QFile::copy(t.setting().dataSource, copy.dataSource))
            die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
    } else {
        copy.initialCatalog = t.setting().initialCatalog + QStringLiteral("_post");
        if (vm::databaseExists(copy))
            pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
        pgAdmin(t.setting(), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy.initialCatalog, t.setting().initialCatalog));
    }
    {
        // Posting pays for the change log's triggers, as in use (both sides).
        vm::Database db;
        db.open(copy);
        vm::changelog::install(db);
    }
    // On SQLite the operation log's triggers call a function that the
    // program gives each of its connections and the sqlite3 shell lacks:
    // the reference posts into a copy of its own without those triggers
    // and writes the same line with one more statement of its script.
    vm::ConnectionSetting refCopy = copy;
    if (t.sqlite()) {
        refCopy.dataSource = copy.dataSource + QStringLiteral(".reference.db");
        QFile::remove(refCopy.dataSource);
        if (!QFile::copy(copy.dataSource, refCopy.dataSource))
            die(QStringLiteral("cannot copy %1").arg(copy.dataSource));
        vm::Database db;
        db.open(refCopy);
        vm::oplog::removeTableTriggers(db);
    }
    const Target c(copy, m_dir, t.tag() + QStringLiteral("-post"));
    const Target rc(refCopy, m_dir, t.tag() + QStringLiteral("-post-reference"));
    const QString script = QDir(m_dir).filePath(t.tag() + QStringLiteral("-post.sql"));
    writePostScript(c, script, noDisk && !t.sqlite());
    const bool noSync = noDisk && !t.sqlite();
    m_noSync = noSync;
    const Pair p = pair(c, QStringLiteral("post"), [&](int n) { return span(rc, rc.script(script), n); });
    m_noSync = false;
    const int posts = extraValue(p.ours.extra, QStringLiteral("posts"));
    const double o = median(p.ours.ms) / posts, r = median(p.ref) / posts;
    const std::vector<double> q = ratios(p, true);
    const double goal = noDisk || !t.sqlite() ? 1.0 : 0.8;
    line(QStringLiteral("post a sale%1 [%2]").arg(noDisk ? QStringLiteral(", no disk") : QString(), t.tag()),
         QStringLiteral("%1/sale").arg(ms(o)), QStringLiteral("%1 same statements %2/sale").arg(t.clientName(), ms(r)), median(q),
         QStringLiteral(">=%1 rate").arg(goal, 0, 'f', 1), median(q) >= goal, p.ours.peakKb,
         spread(q) + QStringLiteral("; %1 vs %2 sales/s, %3 transactions per run%4; %5")
             .arg(1000 / o, 0, 'f', 0)
             .arg(1000 / r, 0, 'f', 0)
             .arg(posts)
             .arg(!noDisk ? QStringLiteral(", durable") : t.sqlite() ? QStringLiteral(", database on tmpfs") : QStringLiteral(", synchronous_commit off"),
                  startNote(c)));
    if (t.sqlite()) {
        for (const QString &file : {copy.dataSource, refCopy.dataSource})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
    } else {
        pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
    }
}

// The first sale posted right after the start, settings as shipped (the
// whole-file check and the day's backup in the background, live lists
// on), against the sales after it in the same process; on a copy of the
// data, whose first run makes the day's backup.
void Bench::firstPost(const Target &t, const QString &dir)
{
    // PostgreSQL has no file to check or back up: the live lists' feed is
    // what starts beside the first sale there.
    vm::ConnectionSetting copy = t.setting();
    if (t.sqlite()) {
        copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-first-%1.db").arg(QCoreApplication::applicationPid()));
        QFile::remove(copy.dataSource);
        if (!QFile::copy(t.setting().dataSource, copy.dataSource))
            die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
    } else {
        copy = scratch(t, dir, QStringLiteral("first"));
    }
    copy.dailyBackup = true;
    copy.liveLists = true;
    const Target c(copy, m_dir, t.tag() + QStringLiteral("-first"));
    std::vector<double> ratios, firsts, prepares;
    qint64 peak = 0;
    const int keep = m_o.posts;
    m_o.posts = 20;
    for (int i = 0; i < m_o.repeat; ++i) {
        const Figures f = worker(c, QStringLiteral("first-post"), 1);
        ratios.push_back(extraDouble(f.extra, QStringLiteral("ratio")));
        firsts.push_back(f.ms.front());
        prepares.push_back(extraDouble(f.extra, QStringLiteral("prepare_ms")));
        peak = std::max(peak, f.peakKb);
    }
    m_o.posts = keep;
    const double r = median(ratios);
    line(QStringLiteral("first sale after start [%1]").arg(t.tag()), QStringLiteral("%1 first sale").arg(ms(median(firsts))),
         QStringLiteral("the later sales of the same run"), r, QStringLiteral("<=1.2"), r <= 1.2, peak,
         QStringLiteral("ratio min %1 median %2 of %3 runs, each its own pair; statements prepared as the editor opens, before "
                        "the clock: %4%5")
             .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
             .arg(r, 0, 'f', 2)
             .arg(ratios.size())
             .arg(ms(median(prepares)))
             .arg(t.sqlite() ? QStringLiteral("; the first run made the day's backup") : QString()));
    if (t.sqlite()) {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy.dataSource + QLatin1String(suffix));
        QFile::remove(vm::dailyBackupPath(copy.dataSource, QDate::currentDate()));
    } else {
        dropScratch(t, copy);
    }
}

// The statements that the sale editor's confirmation sends, with the
// values written in, each sale in its own transaction.
void Bench::writePostScript(const Target &t, const QString &file, bool noSync)
{
    vm::Database db;
    db.open(t.setting());
    const bool pg = !t.sqlite();
    QString s;
    if (!pg)
        s += QStringLiteral("PRAGMA synchronous=FULL;\nPRAGMA busy_timeout=10000;\n");
    else if (noSync)
        s += QStringLiteral("SET synchronous_commit TO off;\n");
    const QString customer = db.scalar(QStringLiteral("SELECT CompanyName FROM Customer WHERE CustomerID = 1")).toString();
    auto lit = [](const QString &v) { QString x = v; x.replace(QLatin1Char('\''), QStringLiteral("''")); return QLatin1Char('\'') + x + QLatin1Char('\''); };
    QSqlQuery q = db.exec(bench::postPairsSql(), {{QStringLiteral(":n"), m_o.posts}});
    while (q.next()) {
        const QString product = q.value(0).toString(), depot = q.value(1).toString();
        s += pg ? QStringLiteral("BEGIN;\nSET LOCAL lock_timeout = '5s';\n") : QStringLiteral("BEGIN IMMEDIATE;\n");
        s += QStringLiteral("SELECT ProductID FROM Product WHERE ProductID = %1%2;\n").arg(product, pg ? QStringLiteral(" FOR KEY SHARE") : QString());
        s += QStringLiteral("SELECT DepotID FROM Depot WHERE DepotID = %1%2;\n").arg(depot, pg ? QStringLiteral(" FOR KEY SHARE") : QString());
        s += QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = %1 AND DepotID = %2%3;\n")
                 .arg(product, depot, pg ? QStringLiteral(" FOR UPDATE") : QString());
        s += QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                            "Quantity, UnitPrice, Payment, SellDate) VALUES (1, %1, %2, %3, %4, %5, %6, %7, 1, 12.5, 12.5, '2026-01-05') "
                            "RETURNING SellID, CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                            "Quantity, UnitPrice, Payment, SellDate;\n")
                 .arg(lit(customer), depot, lit(q.value(5).toString()), product, lit(q.value(2).toString()),
                      lit(q.value(3).toString()), lit(q.value(4).toString()));
        // The operation log's line, as the trigger writes it on our side
        // (PostgreSQL's trigger writes it for psql too).
        if (!pg)
            s += QStringLiteral("INSERT INTO OperationLog (LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, OldValues, "
                                "NewValues) VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), NULL, NULL, %1, 'Sell', "
                                "CAST(last_insert_rowid() AS TEXT), '%2', NULL, json_object('SellID', last_insert_rowid(), 'CustomerID', 1, "
                                "'CustomerName', %3, 'DepotID', %4, 'DepotName', %5, 'ProductID', %6, 'ProductName', %7, 'Spec', %8, "
                                "'unit', %9, 'Quantity', 1.0, 'UnitPrice', 12.5, 'Payment', 12.5, 'SellDate', '2026-01-05'));\n")
                     .arg(lit(QSysInfo::machineHostName()), vm::oplog::inserted(), lit(customer), depot, lit(q.value(5).toString()), product,
                          lit(q.value(2).toString()), lit(q.value(3).toString()), lit(q.value(4).toString()));
        s += QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + -1 WHERE ProductID = %1 AND DepotID = %2;\n").arg(product, depot);
        s += QStringLiteral("COMMIT;\n");
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        die(f.errorString());
    f.write(s.toUtf8());
}

} // namespace bench
