#include "reliability.h"

#include <QTemporaryDir>

// Four copies of the program on one database, each a clerk doing random
// receipts, sales, deletions and edits through the windows. Afterwards every
// operation that a copy was told had succeeded is in the database, nothing
// that was refused is, no sale went beyond its stock, and every pair's
// quantity on hand is its receipts minus its sales.
class tst_Copies : public QObject {
    Q_OBJECT
private slots:
    void fourCopies_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void fourCopies();
    void cleanupTestCase() { rel::report(QStringLiteral("several copies"), m_tally); }

private:
    rel::Tally m_tally;
};

void tst_Copies::fourCopies()
{
    QFETCH(QString, backend);
    const int copies = 4, operations = 500;
    fx::TestDatabase db(backend);
    rel::seedShop(db.raw(), rel::Shop{});
    rel::installHistory(db.raw());
    const quint32 seed = rel::runSeed();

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
    int tried = 0, told = 0;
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
            } else if (line.startsWith("R ")) {
                qInfo("%s refused: %s", qPrintable(backend), line.mid(2).constData());
            }
        }
    }
    QCOMPARE(told, int(accepted.size()));
    const rel::LedgerCheck check = rel::checkLedger(db.raw(), accepted);
    qInfo("%s: %d tried, %d accepted, %d matched", qPrintable(backend), tried, told, check.matched);

    const int lost = check.faults() + int(failures.size()) + (copies * operations - tried);
    m_tally.tried += copies * operations;
    m_tally.lost += lost;
    m_tally.held += std::max(0, copies * operations - lost);
    QVERIFY(finished);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(tried, copies * operations);
    QVERIFY2(check.faults() == 0, qPrintable(check.describe()));
    // The run did something worth checking: most kinds of work were accepted.
    QVERIFY(check.matched > operations);
}

RELIABILITY_MAIN(tst_Copies, rel::clerkMain)
#include "tst_copies.moc"
