#include "reliability.h"

#include "dataerror.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

// A copy posting receipts, sales, deletions and edits in a loop is killed
// (SIGKILL) at a random moment, ten times. After each kill the database
// opens, every operation that the copy was told had succeeded is there, and
// no receipt or sale exists without its inventory change.
class tst_Crashes : public QObject {
    Q_OBJECT
private slots:
    void killedWhilePosting_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void killedWhilePosting();
    void cleanupTestCase() { rel::report(QStringLiteral("crashes"), m_tally); }

private:
    rel::Tally m_tally;
};

namespace {

int loggedOps(const QString &path) { return int(rel::readLog(path).size()); }

} // namespace

void tst_Crashes::killedWhilePosting()
{
    QFETCH(QString, backend);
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

        ++m_tally.tried;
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
        if (faults.isEmpty()) {
            ++m_tally.held;
        } else {
            ++m_tally.lost;
            failures << QStringLiteral("kill %1: %2").arg(k + 1).arg(faults.join(QStringLiteral("; ")));
        }
        posted = loggedOps(log);
    }
    qInfo("%s: %d operations posted over %d kills", qPrintable(backend), posted, kills);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QVERIFY(posted >= kills); // every copy got to post before it was killed
}

RELIABILITY_MAIN(tst_Crashes, rel::clerkMain)
#include "tst_crashes.moc"
