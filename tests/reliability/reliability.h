#pragma once
// Shared machinery of the reliability suite: child processes that work the
// real windows, the ledger checks run afterwards, a private PostgreSQL server,
// and the one summary line that each item prints.
#include "fixture.h"

#include <QApplication>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

class QDialog;
class QLineEdit;

namespace rel {

// ------------------------------------------------------------------ summary

// What became of the operations an item tried: saved as the operator was
// told, refused with a reason shown and nothing written, or anything else
// (lost: a fault). Refusals are counted apart from saves, so that a run that
// refuses most of its work does not pass for a sound one.
struct Tally {
    qint64 tried = 0;
    qint64 saved = 0;
    qint64 refused = 0;
    qint64 lost = 0;
    // One operation: sound (saved or refused as the item expects) or lost.
    void count(bool sound, bool wasRefused = false)
    {
        ++tried;
        ++(!sound ? lost : wasRefused ? refused : saved);
    }
};

// Prints "<item>: tried N, saved S, refused R, lost L" and keeps it in the
// build tree for the test command to show at the end of a run.
void report(const QString &item, const Tally &t);
// The same for waits: "<item>: longest wait W ms of N operations (bound B ms)".
void reportWait(const QString &item, qint64 longestMs, qint64 operations, qint64 boundMs);
// And for lock waits that an operator heard of: "<item>: gave up waiting G of
// N operations, deadlocks D".
void reportGiveUps(const QString &item, qint64 gaveUp, qint64 deadlocks, qint64 operations);

// ---------------------------------------------------------- child processes

// A connection setting as one argument for a child, and back.
QString describe(const vm::ConnectionSetting &s);
vm::ConnectionSetting settingFrom(const QString &text);

// This test program again, in child mode: "--child <args...>". Its standard
// error goes to ours.
std::unique_ptr<QProcess> startChild(const QStringList &args);

// Whether this process was started by startChild().
bool isChild(int argc, char **argv);

// --------------------------------------------------------- ledger checking

// Reference rows with keys 1..n in each table.
struct Shop {
    int providers = 2;
    int customers = 2;
    int depots = 3;
    int products = 4;
};
void seedShop(vm::Database &db, const Shop &shop);

// Records every insert, update and delete of a receipt, sale or transfer in a
// table of its own (relhist), in the writing transaction; a sale and a
// transfer also record the quantity on hand of the pair they take from when
// they were written.
void installHistory(vm::Database &db);

// One operation that a copy was told had succeeded: "I", "U" or "D" on
// "Stock", "Sell" or "Transfer", the record's key and, but for "D", what it
// holds (a transfer's depot is its from-warehouse; its text names both as
// "from>to").
struct Op {
    QString kind;
    QString table;
    qint64 key = 0;
    qint64 product = 0;
    qint64 depot = 0;
    double quantity = 0;
    qint64 toDepot = 0; // a transfer's to-warehouse
    QString text() const;
    static bool parse(const QString &line, Op *op);
};
QList<Op> readLog(const QString &path);

struct LedgerCheck {
    int matched = 0;          // accepted operations found in the history
    QStringList lost;         // accepted but not in the database
    QStringList phantom;      // in the database but never reported as accepted
    QStringList oversold;     // sales and transfers written while the pair they take from held less
    QStringList unbalanced;   // pairs whose quantity on hand is not what their records add up to
    QStringList replay;       // records that differ from their history
    int faults(int phantomsAllowed = 0) const;
    QString describe() const;
};
// Compares what the copies were told with what the database holds.
LedgerCheck checkLedger(vm::Database &db, const QList<Op> &accepted);
// Pairs whose quantity on hand is not receipts minus sales, plus transfers in
// minus transfers out, plus count adjustments ("P/W: have x, want y").
QStringList unbalancedPairs(vm::Database &db);

// ------------------------------------------------------------ typing

// The line edit of a box (a QLineEdit or an editable combo box).
QLineEdit *lineEditOf(QWidget *box);
// Types as the operator does, replacing what the box shows, one key event per
// character (a surrogate pair as one key); any characters, not only ASCII.
void typeText(QWidget *box, const QString &text);
// Pastes text over what the box shows, in one edit as Ctrl+V does.
void pasteText(QWidget *box, const QString &text);

// ------------------------------------------------------------------- clerk

// An appended log whose lines survive the process being killed at any moment.
class LogFile {
public:
    explicit LogFile(const QString &path);
    ~LogFile();
    void line(const QString &text);

private:
    int m_fd = -1;
};

// One operator at one copy: random receipts, sales, transfers, deletions and
// edits, through the list windows and their editors, with a list kept open
// for a few operations as people do (so that it goes stale while others
// work). Every operation that the windows report as done is logged. Most
// transfers go between warehouses 1 and 2: from 1 to 2 for a clerk of an even
// seed, the other way for an odd one, so that copies started with seeds one
// apart move the same stock in opposite directions while others sell it.
class Clerk {
public:
    Clerk(const Shop &shop, quint32 seed, LogFile *log);
    ~Clerk();
    void step();
    void closeList();

    int tried = 0;
    int accepted = 0;
    int transfersTried = 0; // of tried: new, edited and deleted transfers
    int transfersAccepted = 0;
    qint64 longestWait = 0; // ms from OK (or the deletion's confirmation) to the window's answer
    QMap<QString, int> refusals; // first message shown -> times

private:
    enum class List { Stock, Sell, Transfer };
    static vm::Dataset *datasetOf(List which);
    static QString tableOf(List which);
    QDialog *list(List which);
    bool runEditor(QDialog *list, const char *button, const std::function<void(QDialog *)> &drive);
    void refused();
    bool receipt();
    bool sale();
    bool transfer();
    bool newRecord(List which);
    bool editTransfer(QDialog *list, vm::Dataset *ds);
    bool removeRecord(List which);
    bool editRecord(List which);
    void logCurrent(const char *kind, List which);
    void pickRecord(vm::Dataset *ds);
    void timed(const std::function<void()> &operatorAction);
    int pick(int n) { return int(m_rng.bounded(quint32(n))); }
    QString anyOf(int n) { return QString::number(1 + pick(n)); }

    Shop m_shop;
    QRandomGenerator m_rng;
    LogFile *m_log;
    fx::ScriptedSeam m_seam;
    QPointer<QDialog> m_list;
    List m_which = List::Stock;
    int m_usesLeft = 0;
    bool m_reverse = false; // transfers mostly from warehouse 2 to 1
};

// The child that runs a clerk: "clerk <database> <seed> <operations> <log>
// [<point>:<skip>]"; 0 operations: until killed. With a point (see
// atPostingPoint) the child kills itself there inside a posting transaction,
// after letting `skip` of them pass. Ends the log with "T <tried> <accepted>",
// "X <transfers tried> <transfers accepted>", "W <longest wait in ms>" and
// one "R <times> <message>" per kind of refusal.
int clerkMain(const QStringList &args);

// Runs action once at a fixed point inside a posting on db: once the record's
// write ("record") or the inventory change ("inventory") has been sent, as
// the next statement is about to go, or just before the COMMIT ("commit");
// in a transfer's transaction only, between its two legs ("transfer-legs":
// the record written and one inventory row changed since, wherever the
// other leg comes) or just before its COMMIT ("transfer-commit"); the first `skip` such moments pass. Built on
// the statement log, which sees each text before it is sent, so production
// code needs no hook of its own.
void atPostingPoint(vm::Database &db, const QString &point, int skip, const std::function<void()> &action);

// The seed of this run's random operations: VELMORA_RELIABILITY_SEED when set
// (to repeat a run), else a fresh one; printed either way.
quint32 runSeed();

// ------------------------------------------------------ private PostgreSQL

// A PostgreSQL server of the test's own, on a free loopback port, which the
// test may stop and start at will without disturbing other tests. Runs the
// server as the postgres user when the test runs as root.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    bool available() const { return m_ok; }
    QString why() const { return m_why; }
    vm::ConnectionSetting setting(const QString &catalog) const;
    bool start();
    bool stop();

private:
    bool run(const QStringList &command, QString *output = nullptr);
    QTemporaryDir m_dir;
    QString m_bin;
    int m_port = 0;
    bool m_ok = false;
    QString m_why;
};

} // namespace rel

// The main of a reliability test: in child mode runs child(arguments after
// "--child"), else the test object.
#define RELIABILITY_MAIN(TestClass, child)                                                                   \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        QApplication app(argc, argv);                                                                        \
        if (rel::isChild(argc, argv))                                                                        \
            return child(app.arguments().mid(2));                                                            \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
