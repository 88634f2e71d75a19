#pragma once
#include "connectionsetting.h"
#include "dataerror.h"
#include "schema.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct pg_conn;

namespace vm {

using Params = std::vector<std::pair<QString, QVariant>>; // named (":NO") or positional ("")

// The longest an operator waits for other copies, in milliseconds: one
// operation (all its statements and every retry) ends within it, however
// many copies queue for the same stock. SQLite's busy timeout and a single
// lock wait on PostgreSQL outside such an operation take it too.
inline constexpr int kWaitLimitMs = 5000;

// One connection to the database, SQLite or PostgreSQL. All members are called
// from the user-interface thread only. Every failure throws DataError carrying
// the database layer's text (see errorText()).
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // What open() checks of an SQLite file before anything may write to it.
    enum class OpenCheck {
        None,
        // The file is read, and refused unless it is a database with the
        // program's tables (checkDatabaseFile()'s refusals, on this
        // connection: the schema is read and parsed once).
        ProgramTables,
    };
    // Opens the connection; throws DataError with the driver's text. An SQLite
    // file that does not exist is not created here (that is the admin tool's job).
    void open(const ConnectionSetting &setting, const QString &connectionName = QString(), OpenCheck check = OpenCheck::None);
    void close();
    bool isOpen() const;

    Dialect dialect() const { return m_dialect; }
    // Names this connection's writes in the change log (changelog.h): made
    // new at each open, kept when a dropped connection is opened again.
    QString writerId() const { return m_writer; }
    QSqlDatabase &handle() { return m_db; }

    // Who works on this connection, for the operation log's lines
    // (operationlog.h): the operator's number and name, and this machine's
    // name. A connection opened later starts with the program's operator
    // (setProgramOperator()). PostgreSQL: session settings velmora.operator_id,
    // velmora.operator_name and velmora.host, given again when the connection
    // is opened again; call outside a transaction (a rollback would take the
    // setting back). SQLite: the connection's function velmora_session(n)
    // returns them (0 number, 1 name, 2 host; NULL when empty).
    void setOperator(const QString &number, const QString &name);
    static void setProgramOperator(const QString &number, const QString &name);
    QString operatorName() const;
    struct Session; // what setOperator() keeps
    struct Kept;    // a statement kept prepared (KeepStatements)
    const ConnectionSetting &setting() const { return m_setting; }

    // Prepares, binds and executes; throws DataError on failure. A text value
    // that the database cannot hold as given (a NUL character, half of a
    // surrogate pair) is refused before anything is sent. After a failure on
    // PostgreSQL the next use outside a transaction first checks that the
    // connection still works and opens it again when the server dropped it.
    QSqlQuery exec(const QString &sql, const Params &params = {});
    // Executes and returns the first column of the first row (invalid when no row).
    QVariant scalar(const QString &sql, const Params &params = {});
    // Prepares statements and keeps them as KeepStatements does at their first
    // run, without running them, so that the operation that sends them later
    // does not wait for their compiling. It reads and locks nothing: SQLite
    // holds no lock for a statement that has not run, and PostgreSQL's PREPARE
    // holds none past its round trip. Outside a transaction only; a statement
    // that does not prepare is left to its first run, which reports the error.
    void prepareKept(const QStringList &sqls);

    // Transactions. SQLite takes the write lock at begin (BEGIN IMMEDIATE), so
    // a read-check-write inside one never races another copy.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_depth > 0; }

    // SQLite: turns this connection's shared lock on the file (held by every
    // copy of the program while it has the file open) into an exclusive one,
    // without waiting; false while another connection has the file open, in
    // this process or another. shareFile() turns it back. On PostgreSQL
    // there is no such lock: always true.
    bool lockFileExclusively();
    void shareFile();

    // The name that every connection of the program gives the server
    // (application_name), so that one session can see the program's others.
    static QString applicationName() { return QStringLiteral("velmora"); }

    // The deadline of the operation under way (see OperationDeadline).
    const QDeadlineTimer &deadline() const { return m_deadline; }

    // Every statement text sent, for tests that check what reaches the server.
    void setStatementLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    // For statements sent other than through exec(): checks the connection
    // and the values as exec() does, gives the statement the operation's
    // time left (PostgreSQL, inside a transaction) and tells the log.
    void willSend(const QString &sql, const Params &params = {});

    // The SQLite connection underneath, for readers that take values straight
    // from the library; nullptr on PostgreSQL, or when Qt's driver does not
    // use the SQLite library that this program is linked with.
    sqlite3 *sqliteHandle();
    // The same for PostgreSQL (libpq's connection): nullptr on SQLite, or while
    // the connection is busy with a result that Qt's driver is still reading.
    // Outside a transaction it first checks a connection that failed before,
    // as exec() does; readFailed() marks it for that check.
    pg_conn *pgHandle();
    void readFailed();

    static QString errorText(const QSqlError &e);
    // What kind of failure the driver reported (busy, retry, other).
    DataError::Reason errorReason(const QSqlError &e) const;

    // Damage: SQLite's corrupt and not-a-database errors, wherever they come
    // from, mark the file as damaged for every connection of this process.
    // From then on each statement on it is refused with damageText(), so
    // nothing more is written, and the damage handler hears of it once (the
    // program tells the operator and ends). User-interface thread only.
    static void setDamageHandler(std::function<void(const QString &text)> handler);
    // Whether a handler has heard of damage already, so that the error of a
    // statement refused for it need not be shown again.
    static bool damageTold();
    static bool isDamaged(const QString &file);
    static QString damageText(const QString &file, const QString &detail = QString());
    // Marks the file damaged and tells the handler (once per file). The
    // finding is also left beside the file (damageMarker()) for the other
    // copies, which look for it before each statement that may write, at
    // open and at close, and then refuse as this one does, with the first
    // finding's text. Restoring a backup removes the marker.
    static void reportDamage(const QString &file, const QString &detail);
    static QString damageMarker(const QString &file);
    // Whether the file is damaged, by this process's finding or another's
    // marker (which then counts as this process's, handler included).
    static bool damageMarked(const QString &file);
    // The text of a failed call of the SQLite library on db, for readers that
    // call it directly; notes damage as exec() does.
    static QString sqliteErrorText(sqlite3 *db, const char *driverText);
    // Whether an SQLite result code means a damaged file (corrupt, not a database).
    static bool isDamageCode(int sqliteCode);
    // Whether a failed statement's error means a damaged file (SQLite only).
    static bool isDamageError(const QSqlError &e);

    // Checks the whole SQLite file on a connection of its own in a background
    // thread of low priority (processor and disk), so that neither the first
    // window nor the operator's work waits for it. `first`, when given, runs
    // on that thread before the check and returns true when it has checked
    // the whole file itself (the daily backup checks its copy). Statements do
    // not wait for the check: SQLite finds damage in the pages a statement
    // touches, and until the check has passed, what is committed stays in the
    // write-ahead log, never copied into the file itself (no checkpoint, not
    // even on close), so that damage elsewhere in the file is not spread by
    // writes. Damage found is reported as above; then nothing more is
    // written. Nothing on PostgreSQL. `first` is handed a test that turns
    // true once the check is stopped (the connection closes): it ends early
    // then, so that quitting does not wait for a backup.
    using FileCheckStep = std::function<bool(const QString &file, const std::function<bool()> &stopped)>;
    void startFileCheck(FileCheckStep first = {});
    // Waits for the check (when one runs); throws DataError when it found damage.
    void waitForFileCheck();

private:
    friend class Transaction;
    friend class OperationDeadline;
    friend class KeepStatements;
    QSqlQuery send(const QString &sql, const Params &params);
    QSqlQuery sendPrepared(const QString &sql, const Params &params);
    QSqlQuery sendKept(const QString &sql, const Params &params, bool again = false);
    bool keptCurrent();
    void keep(const std::shared_ptr<Kept> &k);
    DataError failure(const QSqlError &e);
    void dropKept();
    bool beginWithLimits();
    void reconnectIfLost();
    void startSession();
    void startLogSession();
    void takeProgramOperator(); // a session of its own, starting as the program's operator
    void keepDeadline(const QString &sql);
    QSqlDatabase m_db;
    QString m_name;
    QString m_writer;
    Dialect m_dialect = Dialect::SQLite;
    ConnectionSetting m_setting;
    int m_depth = 0;
    bool m_failed = false;
    bool m_checkConnection = false; // a statement failed: is the connection still there?
    int m_sqliteShared = 0; // 1: Qt's driver uses our SQLite library; -1: not; 0: not known yet
    std::function<void(const QString &)> m_log;
    int m_lockFd = -1; // shared lock on the SQLite file: restore and upgrade refuse while it is held
    struct FileCheck;
    std::shared_ptr<FileCheck> m_check;
    std::shared_ptr<Session> m_session;
    bool m_holdingCheckpoints = false; // until the check has passed
    void holdCheckpoints(bool hold);
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    QElapsedTimer m_limitsSet; // when the transaction's statements were last given the time left
    int m_keeping = 0;                       // KeepStatements alive
    std::vector<std::shared_ptr<Kept>> m_kept; // least recently used first
    int m_keptSchema = -1;                     // SQLite: the schema's version they were prepared on
};

// While one lives, the statements that exec() sends with values on this
// connection are prepared once and kept, keyed by their text: on PostgreSQL
// one round trip each where a statement prepared for the once takes three
// (prepare, execute, deallocate), on SQLite no compiling again (the triggers
// of a table it changes with it). The query handed out reads the kept
// statement, which is finished when the last copy of the query goes, so that
// SQLite holds no read lock after it; a text whose kept statement is still
// being read is prepared for the once. Kept statements live as long as the
// connection: they go when it is closed or opened again, and one that the
// server no longer knows in its form (a table changed under it) is prepared
// anew.
class KeepStatements {
public:
    explicit KeepStatements(Database &db) : m_db(db) { ++m_db.m_keeping; }
    ~KeepStatements() { --m_db.m_keeping; }
    KeepStatements(const KeepStatements &) = delete;
    KeepStatements &operator=(const KeepStatements &) = delete;

private:
    Database &m_db;
};

// The deadline of one operation on a connection, for as long as it lives
// (an inner one cannot extend an outer one). On PostgreSQL every statement
// inside a transaction may take at most the time left (statement_timeout and
// lock_timeout, given again after a statement that took a while), and once it
// has passed nothing more is sent but the rollback: the statement fails as
// Busy. On SQLite the busy timeout bounds the one wait there is, at BEGIN.
class OperationDeadline {
public:
    explicit OperationDeadline(Database &db, int ms = kWaitLimitMs);
    ~OperationDeadline();
    OperationDeadline(const OperationDeadline &) = delete;
    OperationDeadline &operator=(const OperationDeadline &) = delete;
    qint64 remaining() const { return m_db.m_deadline.remainingTime(); }
    bool expired() const { return m_db.m_deadline.hasExpired(); }

private:
    Database &m_db;
    QDeadlineTimer m_outer;
};

// Scoped transaction: begins in the constructor, rolls back in the destructor
// unless commit() was called. Nested scopes join the outer one.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace vm
