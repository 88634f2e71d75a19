// Goals with a limit of their own: stock cards, the inventory check and
// velmora-admin check, velmora-admin upgrade.
#include "bench.h"

#include "database.h"
#include "operationlog.h"
#include "schema.h"
#include "schemaversion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace bench {

// Goals without a reference program: a time limit of our own.
void Bench::stockCards(const Target &t)
{
    // The worker's time is that of its slowest card, so this is the median of the slowest cards
    // and the limit holds for the worst case of a typical run.
    const Figures f = worker(t, QStringLiteral("stock-card"), m_o.repeat);
    const double o = median(f.ms);
    // The limit takes the reference's place in the ratio: 150 ms gives 0.75. The note is the
    // worker's last output without its first two space-separated fields.
    line(QStringLiteral("stock card, slowest [%1]").arg(t.tag()), ms(o), QStringLiteral("limit 200 ms"), o / 200.0,
         QStringLiteral("<=1.0"), o <= 200.0, f.peakKb, f.extra.section(QLatin1Char(' '), 2));
}

// Prints two goals: the check alone as the worker times it, then the admin command as a whole
// process, which includes its start. Both have a limit of 10 s, so 4200 ms gives 0.42.
void Bench::inventoryCheck(const Target &t)
{
    const Figures f = worker(t, QStringLiteral("inventory-check"), m_o.repeat);
    const double o = median(f.ms);
    line(QStringLiteral("inventory check [%1]").arg(t.tag()), ms(o), QStringLiteral("limit 10 s"), o / 10000.0,
         QStringLiteral("<=1.0"), o <= 10000.0, f.peakKb, f.extra.section(QLatin1Char(' '), 2));
    // The command as the operator runs it, whole: the file's integrity,
    // the tables and the inventory.
    const QString admin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tools/velmora-admin/velmora-admin"));
    // A tool that was not built is reported and skipped rather than treated as a failure, so the
    // other cases still run.
    if (!QFileInfo(admin).isExecutable()) {
        std::printf("velmora-admin check [%s]: %s not built, not run\n", qPrintable(t.tag()), qPrintable(admin));
        return;
    }
    ChildSpec c;
    c.argv = {admin, QStringLiteral("check")};
    c.env = t.passwordEnv();
    c.env.insert(QStringLiteral("VELMORA_CONFIG"), t.config());
    c.discardOutput = true;
    std::vector<double> v;
    qint64 peak = 0;
    // At most three runs however high the repeat count is, since one may take seconds: a repeat of
    // 5 gives 3, a repeat of 2 stays 2.
    for (int i = 0; i < std::min(m_o.repeat, 3); ++i) {
        const ChildRun r = bench::runChild(c);
        if (!r.ok)
            die(QStringLiteral("velmora-admin check failed: %1").arg(r.error));
        v.push_back(r.wallMs);
        peak = std::max(peak, r.peakRssKb);
    }
    const double whole = median(v);
    // Stays 0 for PostgreSQL, where the note below takes the branch that does not divide by it.
    // For a 2048 MB file checked in 6000 ms, the note says 6 / 2 = 3.0 s per GB.
    const double mb = t.sqlite() ? double(QFileInfo(t.setting().dataSource).size()) / 1048576.0 : 0;
    line(QStringLiteral("velmora-admin check [%1]").arg(t.tag()), ms(whole), QStringLiteral("limit 10 s at the median"), whole / 10000.0,
         QStringLiteral("<=1.0"), whole <= 10000.0, peak,
         t.sqlite() ? QStringLiteral("whole process, min %1 of %2 runs; file %3 MB: %4 s per GB (the integrity check reads every page)")
                          .arg(ms(*std::min_element(v.begin(), v.end())))
                          .arg(v.size())
                          .arg(mb, 0, 'f', 0)
                          .arg(whole / 1000.0 / (mb / 1024.0), 0, 'f', 1)
                    : QStringLiteral("whole process, min %1 of %2 runs").arg(ms(*std::min_element(v.begin(), v.end()))).arg(v.size()));
}

// velmora-admin upgrade of the data made as a version-2 program made it
// (without what version 3 added), whole process, each run on a fresh copy.
void Bench::upgrade(const Target &t, const QString &dir)
{
    const QString admin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tools/velmora-admin/velmora-admin"));
    if (!QFileInfo(admin).isExecutable()) {
        std::printf("velmora-admin upgrade [%s]: %s not built, not run\n", qPrintable(t.tag()), qPrintable(admin));
        return;
    }
    std::vector<double> v;
    qint64 peak = 0;
    QString said;
    for (int i = 0; i < std::min(m_o.repeat, 3); ++i) {
        // An upgrade changes its database for good, so a second run on the same copy would find
        // nothing left to upgrade.
        const vm::ConnectionSetting copy = scratch(t, dir, QStringLiteral("upgrade"));
        {
            // The block closes this connection before velmora-admin opens the copy.
            vm::Database db;
            db.open(copy);
            vm::oplog::removeTableTriggers(db);
            // The drops, the indexes and the version number are committed together, so the copy
            // does not end up half way between versions.
            vm::Transaction tx(db);
            // PostgreSQL needs CASCADE to drop a table that other objects depend on; SQLite's DROP
            // TABLE does not know the word.
            for (const char *table : {"OperationLog", "Adjustment", "CountLine", "StockCount", "Transfer"})
                db.exec(QStringLiteral("DROP TABLE IF EXISTS %1%2").arg(QLatin1String(table), t.sqlite() ? QString() : QStringLiteral(" CASCADE")));
            if (!t.sqlite())
                db.exec(QStringLiteral("DROP FUNCTION IF EXISTS velmora_log_keep() CASCADE"));
            // The indexes that version 2 brought.
            for (const char *index : {"Storage_DepotID", "Stock_Pair", "Sell_Pair"})
                db.exec(vm::schema::createIndexStatement(QLatin1String(index)).replace(QStringLiteral("CREATE INDEX"), QStringLiteral("CREATE INDEX IF NOT EXISTS")));
            // Marks the copy as version 2, to match the tables left in it.
            vm::schemaversion::write(db, 2);
            tx.commit();
        }
        // The added suffix gives the copy an .ini of its own; with the plain tag it would
        // overwrite the one that the other cases' workers read.
        const Target c(copy, m_dir, t.tag() + QStringLiteral("-upgrade"));
        ChildSpec run;
        run.argv = {admin, QStringLiteral("upgrade")};
        run.env = c.passwordEnv();
        run.env.insert(QStringLiteral("VELMORA_CONFIG"), c.config());
        const ChildRun r = bench::runChild(run);
        if (!r.ok)
            die(QStringLiteral("velmora-admin upgrade failed: %1 %2").arg(r.error, QString::fromUtf8(r.output.left(400))));
        v.push_back(r.wallMs);
        peak = std::max(peak, r.peakRssKb);
        {
            vm::Database db;
            db.open(copy);
            // Read from the copy after the upgrade, so the note shows what is really there. The
            // counts are shown, not compared, and the last run's text is the one printed.
            said = QStringLiteral("%1 receipts and %2 sales kept; now version %3")
                       .arg(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toLongLong())
                       .arg(db.scalar(QStringLiteral("SELECT count(*) FROM Sell")).toLongLong())
                       .arg(vm::schemaversion::read(db));
        }
        // Dropped within the loop, so that only one copy takes up disk space at a time. The
        // connection above is closed by then, as DROP DATABASE needs.
        dropScratch(t, copy);
    }
    const double whole = median(v);
    line(QStringLiteral("velmora-admin upgrade 2 to %1 [%2]").arg(vm::kSchemaVersion).arg(t.tag()), ms(whole), QStringLiteral("limit 30 s"),
         whole / 30000.0, QStringLiteral("<=1.0"), whole <= 30000.0, peak,
         QStringLiteral("whole process, min %1 of %2 runs, each on a fresh copy%3; %4")
             .arg(ms(*std::min_element(v.begin(), v.end())))
             .arg(v.size())
             .arg(t.sqlite() ? QStringLiteral(" (the checked backup beside the file included)") : QString(), said));
}

} // namespace bench
