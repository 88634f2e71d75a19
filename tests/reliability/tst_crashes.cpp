#include "reliability.h"

#include "dataerror.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

// A copy posting receipts, sales, transfers, deletions and edits in a loop is
// killed (SIGKILL) at a random moment, ten times. After each kill the
// database opens, every operation that the copy was told had succeeded is
// there, and no receipt, sale or transfer exists without its inventory
// change (a transfer: both legs).
class tst_Crashes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void killedWhilePosting();
    void killedAtFixedPoints_data();
    void killedAtFixedPoints();
    void cleanupTestCase() { rel::report(QStringLiteral("crashes"), m_tally); }

private:
    rel::Tally m_tally;
};

namespace {

int loggedOps(const QString &path) { return int(rel::readLog(path).size()); }

} // namespace

void tst_Crashes::killedWhilePosting()
{
    QFETCH_GLOBAL(QString, backend);
    const int kills = 10;
    fx::TestDatabase db(backend);
    rel::seedShop(db.raw(), rel::Shop{});
    rel::installHistory(db.raw());
    const quint32 seed = rel::runSeed();
    QRandomGenerator rng(seed);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("clerk.log"));

    QStringList failures;
    int posted = 0;
    for (int k = 0; k < kills; ++k) {
        const int before = loggedOps(log);
        auto clerk = rel::startChild({QStringLiteral("clerk"), rel::describe(db.setting()), QString::number(seed + quint32(k)),
                                      QStringLiteral("0"), log});
        // Once it is posting, at a random moment.
        QElapsedTimer t;
        t.start();
        while (loggedOps(log) == before && clerk->state() != QProcess::NotRunning && t.elapsed() < 30000)
            QThread::msleep(10);
        QThread::msleep(rng.bounded(800u));
        clerk->kill();
        clerk->waitForFinished(10000);
        const bool running = clerk->exitStatus() == QProcess::CrashExit; // killed, not ended

        QStringList faults;
        if (!running)
            faults << QStringLiteral("the copy had stopped by itself");
        try {
            vm::Database after;
            after.open(db.setting());
            if (backend == QLatin1String("sqlite")) {
                const QString integrity = after.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
                if (integrity != QLatin1String("ok"))
                    faults << QStringLiteral("integrity check: ") + integrity;
            }
            // The operation in flight may have committed without being logged.
            const rel::LedgerCheck check = rel::checkLedger(after, rel::readLog(log));
            if (check.faults(k + 1) > 0)
                faults << check.describe();
        } catch (const vm::DataError &e) {
            faults << QStringLiteral("the database does not open: ") + e.text();
        }
        m_tally.count(faults.isEmpty());
        if (!faults.isEmpty()) {
            failures << QStringLiteral("kill %1: %2").arg(k + 1).arg(faults.join(QStringLiteral("; ")));
        }
        posted = loggedOps(log);
    }
    qInfo("%s: %d operations posted over %d kills", qPrintable(backend), posted, kills);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QVERIFY(posted >= kills); // every copy got to post before it was killed
}

void tst_Crashes::killedAtFixedPoints_data()
{
    QTest::addColumn<QString>("point");
    for (const char *p : {"record", "inventory", "commit", "transfer-legs", "transfer-commit"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

// The copy ends itself inside the posting, at the same point each time: once
// the record is written, once the inventory change is, just before COMMIT;
// in a transfer, between its two legs and just before its COMMIT.
// Nothing of the operation in flight may stay: a record and its inventory
// change go in one transaction or not at all, a transfer's two legs too.
void tst_Crashes::killedAtFixedPoints()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, point);
    const int kills = 3;
    fx::TestDatabase db(backend);
    rel::seedShop(db.raw(), rel::Shop{});
    rel::installHistory(db.raw());
    const quint32 seed = rel::runSeed();
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("clerk.log"));
    QStringList failures;
    for (int k = 0; k < kills; ++k) {
        // A few postings pass first, so that each kill meets another kind of work.
        auto clerk = rel::startChild({QStringLiteral("clerk"), rel::describe(db.setting()), QString::number(seed + quint32(k)),
                                      QStringLiteral("0"), log, QStringLiteral("%1:%2").arg(point).arg(k * 2)});
        const bool ended = clerk->waitForFinished(60000);
        if (!ended)
            clerk->kill();
        QStringList faults;
        if (!ended || clerk->exitStatus() != QProcess::CrashExit)
            faults << QStringLiteral("the copy did not end at the point (%1)").arg(ended ? QStringLiteral("exit %1").arg(clerk->exitCode()) : QStringLiteral("still running"));
        try {
            vm::Database after;
            after.open(db.setting());
            if (backend == QLatin1String("sqlite")) {
                const QString integrity = after.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
                if (integrity != QLatin1String("ok"))
                    faults << QStringLiteral("integrity check: ") + integrity;
            }
            // Killed before the commit: the operation in flight is not there at all.
            const rel::LedgerCheck check = rel::checkLedger(after, rel::readLog(log));
            if (check.faults(0) > 0)
                faults << check.describe();
        } catch (const vm::DataError &e) {
            faults << QStringLiteral("the database does not open: ") + e.text();
        }
        m_tally.count(faults.isEmpty());
        if (!faults.isEmpty())
            failures << QStringLiteral("kill %1 at %2: %3").arg(k + 1).arg(point, faults.join(QStringLiteral("; ")));
    }
    qInfo("%s at %s: %d operations posted over %d kills", qPrintable(backend), qPrintable(point), loggedOps(log), kills);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

RELIABILITY_MAIN(tst_Crashes, rel::clerkMain)
#include "tst_crashes.moc"
