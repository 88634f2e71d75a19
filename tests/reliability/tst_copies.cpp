#include "reliability.h"

#include "c_stock.h"
#include "datam.h"
#include "movementtesting.h"
#include "perbackend.h"

#include <QTemporaryDir>

// Copies of the program on one database, each a clerk doing random
// receipts, sales, transfers, deletions and edits through the windows, often
// of the same newest records; copies next to each other move the same stock
// between warehouses 1 and 2 in opposite directions while all of them sell
// from it. Afterwards every operation that a copy was told had succeeded is
// in the database, nothing that was refused is, no sale or transfer went
// beyond the stock it took from, every pair's quantity on hand is what its
// records add up to, and on PostgreSQL the server saw no deadlock. Eight
// copies also show that no operator waits longer than the wait limit,
// however many queue.
class tst_Copies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void fourCopies() { runCopies(4, 500); }
    void eightCopiesWaitWithinTheLimit();
    void lockedDatabaseIsARefusal();
    void cleanupTestCase()
    {
        rel::report(QStringLiteral("several copies"), m_tally);
        rel::report(QStringLiteral("several copies, transfers"), m_transfers);
        rel::reportGiveUps(QStringLiteral("several copies"), m_gaveUp, m_deadlocks, m_tally.tried);
        if (m_waitedOps > 0)
            rel::reportWait(QStringLiteral("eight copies"), m_longestWait, m_waitedOps, vm::kWaitLimitMs);
    }

private:
    // Runs the clerks; m_lastLongest: the longest wait any of them saw (ms).
    void runCopies(int copies, int operations);
    rel::Tally m_tally;
    rel::Tally m_transfers; // the transfers among the operations
    qint64 m_gaveUp = 0;
    qint64 m_deadlocks = 0;
    qint64 m_lastLongest = 0;
    qint64 m_longestWait = 0;
    qint64 m_waitedOps = 0;
};

namespace {

// The share of the clerks' operations that may be refused because a copy
// gave up waiting for another's locks, and the share refused for any reason
// (short stock and records another copy changed first are the run's nature).
constexpr double kMaxBusyRate = 0.05;
constexpr double kMaxRefusalRate = 0.20;

// Whether a refusal's text says the operation gave up waiting for another copy.
bool gaveUpWaiting(const QByteArray &text)
{
    const QString t = QString::fromUtf8(text);
    return t.contains(QStringLiteral("其他用户正在处理")) || t.contains(QStringLiteral("等待其他用户超过"));
}

// The deadlocks that the server has found in the test's database so far.
qint64 deadlocks(vm::Database &db)
{
    if (db.dialect() != vm::Dialect::PostgreSQL)
        return 0;
    db.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
    return db.scalar(QStringLiteral("SELECT deadlocks FROM pg_stat_database WHERE datname = current_database()")).toLongLong();
}

// The ledger's faults that name a transfer.
int transferFaults(const rel::LedgerCheck &c)
{
    int n = 0;
    for (const QStringList *l : {&c.lost, &c.phantom, &c.oversold, &c.replay})
        for (const QString &f : *l)
            n += f.contains(QStringLiteral("Transfer")) ? 1 : 0;
    return n;
}

} // namespace

void tst_Copies::runCopies(int copies, int operations)
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    rel::seedShop(db.raw(), rel::Shop{});
    rel::installHistory(db.raw());
    const quint32 seed = rel::runSeed();
    const qint64 deadlocksBefore = deadlocks(db.raw());

    QTemporaryDir logs;
    std::vector<std::unique_ptr<QProcess>> clerks;
    for (int i = 0; i < copies; ++i)
        clerks.push_back(rel::startChild({QStringLiteral("clerk"), rel::describe(db.setting()), QString::number(seed + quint32(i)),
                                          QString::number(operations), logs.filePath(QString::number(i))}));
    bool finished = true;
    for (auto &c : clerks) {
        finished = c->waitForFinished(240000) && finished;
        if (c->state() != QProcess::NotRunning)
            c->kill();
    }

    QList<rel::Op> accepted;
    int tried = 0, told = 0, busy = 0, transfersTried = 0, transfersTold = 0;
    qint64 &longest = m_lastLongest;
    longest = 0;
    QStringList failures;
    for (int i = 0; i < copies; ++i) {
        if (clerks[size_t(i)]->exitStatus() != QProcess::NormalExit || clerks[size_t(i)]->exitCode() != 0)
            failures << QStringLiteral("copy %1 ended abnormally").arg(i);
        accepted += rel::readLog(logs.filePath(QString::number(i)));
        QFile f(logs.filePath(QString::number(i)));
        f.open(QIODevice::ReadOnly);
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("T ")) {
                tried += line.split(' ').value(1).toInt();
                told += line.split(' ').value(2).toInt();
            } else if (line.startsWith("X ")) {
                transfersTried += line.split(' ').value(1).toInt();
                transfersTold += line.split(' ').value(2).toInt();
            } else if (line.startsWith("W ")) {
                longest = std::max(longest, line.mid(2).toLongLong());
            } else if (line.startsWith("R ")) {
                qInfo("%s refused: %s", qPrintable(backend), line.mid(2).constData());
                const int space = line.indexOf(' ', 2);
                if (space > 0 && gaveUpWaiting(line.mid(space + 1)))
                    busy += line.mid(2, space - 2).toInt();
            }
        }
    }
    QCOMPARE(told, int(accepted.size()));
    const rel::LedgerCheck check = rel::checkLedger(db.raw(), accepted);
    // Each operation runs again when the server breaks a deadlock, so that
    // the operator rarely hears of one; locks taken in one order make none.
    const qint64 deadlocked = deadlocks(db.raw()) - deadlocksBefore;
    qInfo("%s: %d copies, %d tried, %d accepted, %d matched, longest wait %lld ms", qPrintable(backend), copies, tried, told,
          check.matched, longest);
    int oneToTwo = 0, twoToOne = 0;
    for (const rel::Op &o : std::as_const(accepted)) {
        if (o.table == QLatin1String("Transfer") && o.kind == QLatin1String("I")) {
            oneToTwo += o.depot == 1 && o.toDepot == 2 ? 1 : 0;
            twoToOne += o.depot == 2 && o.toDepot == 1 ? 1 : 0;
        }
    }
    qInfo("%s: %d transfers tried, %d accepted (%d from 1 to 2, %d from 2 to 1 new), %lld deadlocks", qPrintable(backend),
          transfersTried, transfersTold, oneToTwo, twoToOne, deadlocked);

    const int lost = check.faults() + int(failures.size()) + (copies * operations - tried);
    const int refused = tried - told;
    m_tally.tried += copies * operations;
    m_tally.lost += lost;
    m_tally.saved += told;
    m_tally.refused += refused;
    m_transfers.tried += transfersTried;
    m_transfers.saved += transfersTold;
    m_transfers.refused += transfersTried - transfersTold;
    // A pair off may be a transfer's leg as well as anything else's.
    m_transfers.lost += transferFaults(check) + int(check.unbalanced.size());
    m_gaveUp += busy;
    m_deadlocks += deadlocked;
    QVERIFY(finished);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(tried, copies * operations);
    QVERIFY2(check.faults() == 0, qPrintable(check.describe()));
    // A lock wait that works refuses little: short stock and records that
    // another copy changed first. Copies that give up on each other's locks
    // refuse far more, and that is a fault however well the rest holds.
    const double rate = double(refused) / tried;
    const double busyRate = double(busy) / tried;
    qInfo("%s: %d refused (%.1f%%), %d of them after waiting for another copy (%.1f%%)", qPrintable(backend), refused, 100 * rate,
          busy, 100 * busyRate);
    QVERIFY2(busyRate <= kMaxBusyRate, qPrintable(QStringLiteral("%1 of %2 operations gave up waiting (at most %3%)")
                                                      .arg(busy)
                                                      .arg(tried)
                                                      .arg(100 * kMaxBusyRate)));
    QVERIFY2(rate <= kMaxRefusalRate, qPrintable(QStringLiteral("%1 of %2 operations refused (at most %3%)")
                                                     .arg(refused)
                                                     .arg(tried)
                                                     .arg(100 * kMaxRefusalRate)));
    QVERIFY2(deadlocked == 0, qPrintable(QStringLiteral("the server broke %1 deadlocks").arg(deadlocked)));
    // The run did something worth checking: most kinds of work were accepted,
    // and the same stock moved both ways.
    QVERIFY(check.matched > operations);
    QVERIFY2(oneToTwo > 0 && twoToOne > 0, "no transfers in both directions");
}

void tst_Copies::eightCopiesWaitWithinTheLimit()
{
    constexpr int copies = 8, operations = 150;
    runCopies(copies, operations);
    if (QTest::currentTestFailed())
        return;
    const qint64 longest = m_lastLongest;
    m_longestWait = std::max(m_longestWait, longest);
    m_waitedOps += copies * operations;
    // The limit bounds the waits for other copies; two seconds more cover
    // what a loaded machine adds to the operation's own work (waits that
    // start again per lock, as before the limit, reach twice the limit).
    QVERIFY2(longest <= vm::kWaitLimitMs + 2000, qPrintable(QStringLiteral("an operator waited %1 ms").arg(longest)));
}

// SQLite: another copy holds the write lock longer than the busy timeout.
// The receipt is refused as busy (another copy works on the stock) and stays
// pending in its editor;
// once the lock is gone the same OK saves it, once.
void tst_Copies::lockedDatabaseIsARefusal()
{
    FX_ONCE();
    fx::TestDatabase db(QStringLiteral("sqlite"));
    rel::seedShop(db.raw(), rel::Shop{});
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> list = new Tcfrm_stock();
    QString whileLocked;
    bool pendingWhileLocked = false, savedAfter = false;
    seam.modal << [&](QDialog *dlg) {
        dlg->show();
        mt::fill(dlg, mt::Entry{"1", "2", "3", "7", "2"});
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('另一份')"));
        mt::clickOk(dlg);
        whileLocked = seam.texts().join(QLatin1Char('|'));
        pendingWhileLocked = dlg->isVisible() && vm::dm->ADO_stock->state() == vm::Dataset::dsInsert;
        db.exec(QStringLiteral("ROLLBACK"));
        seam.clear();
        mt::clickOk(dlg);
        savedAfter = dlg->result() == QDialog::Accepted && seam.boxes.isEmpty();
        return dlg->result();
    };
    fx::child<QToolButton>(list, "TButton1")->click();
    list->reject();
    mt::deletePosted();

    qInfo("while locked: %s", qPrintable(whileLocked));
    const bool refused = whileLocked.contains(QStringLiteral("其他用户正在处理同一库存")) && pendingWhileLocked;
    const bool once = mt::count(db, "Stock") == 1 && mt::inventory(db) == QStringLiteral("3/2=7");
    m_tally.count(refused, true);
    m_tally.count(savedAfter && once);
    QVERIFY2(refused, qPrintable(whileLocked));
    QVERIFY(savedAfter);
    QVERIFY(once);
}

RELIABILITY_MAIN(tst_Copies, rel::clerkMain)
#include "tst_copies.moc"
