/*
 * Starts four clerk processes on one SQLite file, runs the admin program's backup on it in
 * mid-work and examines the copy, then waits for the clerks, restores the copy over the file and
 * examines that too. The parent follows the clerks through a log file and their process state. The
 * backup and the restore each add one operation to the tally. The same executable plays both
 * roles: started with --child, it runs a clerk instead of the tests.
 */
#include "reliability.h"

#include "database.h"
#include "databasefile.h"
#include "provisioning.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

// velmora-admin backup while four copies post receipts, sales, edits and
// deletions: the copy passes SQLite's integrity check, every pair's quantity
// on hand in it is its receipts minus its sales, and restoring it over the
// database gives exactly that state back.
class tst_Backup : public QObject {
    Q_OBJECT
private slots:
    void backupWhileFourCopiesPost();
    void cleanupTestCase() { rel::report(QStringLiteral("backup while posting"), m_tally); }

private:
    rel::Tally m_tally;
};

namespace {

// Gives the exit code, or -1 after a crash, so that a crash cannot pass for the 0 of success;
// output gets standard output first, then standard error.
int admin(const QStringList &args, QString *output)
{
    QProcess p;
    p.start(QStringLiteral(VELMORA_ADMIN), args);
    // With its input closed, a prompt would read end of file instead of waiting for an answer.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

void tst_Backup::backupWhileFourCopiesPost()
{
    const int copies = 4, operations = 150;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shop.db"));
    vm::ConnectionSetting setting;
    setting.dataSource = file;
    {
        QFile(file).open(QIODevice::WriteOnly);
        vm::Database db;
        db.open(setting);
        vm::createSchema(db);
        rel::seedShop(db, rel::Shop{});
        rel::installHistory(db);
    }
    const quint32 seed = rel::runSeed();
    std::vector<std::unique_ptr<QProcess>> clerks;
    // Seeds one apart alternate between even and odd, even if the sum wraps past 32 bits, so two
    // clerks transfer mostly one way and two the other.
    for (int i = 0; i < copies; ++i)
        clerks.push_back(rel::startChild({QStringLiteral("clerk"), rel::describe(setting), QString::number(seed + quint32(i)),
                                          QString::number(operations), dir.filePath(QStringLiteral("log%1").arg(i))}));
    // Once they are well at work.
    QElapsedTimer t;
    t.start();
    while (rel::readLog(dir.filePath(QStringLiteral("log0"))).size() < 20 && t.elapsed() < 60000)
        QThread::msleep(50);
    const QString backup = dir.filePath(QStringLiteral("backup.db"));
    QString said;
    const int rc = admin({QStringLiteral("backup"), backup, QStringLiteral("--sqlite"), file}, &said);
    bool stillPosting = false;
    for (auto &c : clerks)
        stillPosting = stillPosting || c->state() != QProcess::NotRunning;
    for (auto &c : clerks)
        c->waitForFinished(240000);
    qInfo("backup: %s", qPrintable(said.simplified()));

    // Faults are gathered rather than asserted here, because a failing QVERIFY2 returns at once
    // and would skip the tally and the restore.
    QStringList faults;
    if (rc != 0)
        faults << QStringLiteral("backup failed: ") + said;
    const QStringList problems = vm::integrityProblems(backup);
    if (!problems.isEmpty())
        faults << QStringLiteral("integrity: ") + problems.join(QLatin1Char(';'));
    vm::ConnectionSetting copySetting = setting;
    copySetting.dataSource = backup;
    int receipts = -1;
    {
        vm::Database copy;
        copy.open(copySetting);
        const QStringList unbalanced = rel::unbalancedPairs(copy);
        if (!unbalanced.isEmpty())
            faults << QStringLiteral("unbalanced in the backup: ") + unbalanced.join(QLatin1Char(';'));
        receipts = copy.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt();
    }
    m_tally.count(faults.isEmpty());

    // Every copy has ended: the backup goes back in place of the database.
    const int restored = admin({QStringLiteral("restore"), backup, QStringLiteral("--sqlite"), file}, &said);
    QStringList restoreFaults;
    if (restored != 0)
        restoreFaults << QStringLiteral("restore failed: ") + said;
    {
        vm::Database db;
        db.open(setting);
        // Clerks may post on after the backup: with 40 receipts in the copy and 55 in the file, a
        // restore that changed nothing would show here as 55 against 40.
        if (db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt() != receipts)
            restoreFaults << QStringLiteral("the restored database is not the backup");
        if (!rel::unbalancedPairs(db).isEmpty())
            restoreFaults << QStringLiteral("unbalanced after the restore");
    }
    m_tally.count(restoreFaults.isEmpty());
    QVERIFY2(stillPosting, "the copies had ended before the backup was taken");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QVERIFY2(restoreFaults.isEmpty(), qPrintable(restoreFaults.join(QLatin1Char('\n'))));
    // An empty backup would balance and match its restore, 0 against 0, so it is ruled out
    // separately.
    QVERIFY(receipts > 0);
}

RELIABILITY_MAIN(tst_Backup, rel::clerkMain)
#include "tst_backup.moc"
