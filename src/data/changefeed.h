#pragma once
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

namespace vm {

class Database;

// Rows that other copies changed, by table (the schema's names).
struct Changes {
    QHash<QString, QSet<qint64>> keys; // inserted, updated or deleted rows
    QSet<QString> whole;               // tables to read whole: no key logged, or entries missed
    bool isEmpty() const { return keys.isEmpty() && whole.isEmpty(); }
    bool touches(const QString &table) const;
    void merge(const Changes &other);
    int keyCount() const;
};

// Tells what other copies commit, for the lists that show it; what is
// written through the connection it watches is never reported. On SQLite it
// asks the connection for PRAGMA data_version twice a second and reads the
// change log only when that moved; on PostgreSQL a connection of its own
// listens for the change log's notifications, and when that connection
// cannot be had or drops, it reads the change log every second instead and
// tries to listen again now and then. Changes arriving in a burst are merged
// into one report (at most about one a second while a burst lasts).
// All members run on the user-interface thread; the feed reads through the
// connection it is given, never inside one of its transactions.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    enum class Mode { Stopped, Polling, Listening };

    explicit ChangeFeed(Database &db, QObject *parent = nullptr);
    ~ChangeFeed() override;

    // The feed started over a connection, or nullptr.
    static ChangeFeed *of(const Database *db);

    // Creates the change log where it is missing, notes where it stands and
    // starts watching. Throws DataError when the log cannot be had.
    void start();
    void stop();
    Mode mode() const { return m_mode; }
    // PostgreSQL only: notifications could not be had or were lost, the
    // change log is read at intervals instead.
    bool notificationsLost() const { return m_lost; }
    QString lastError() const { return m_error; }

    // Looks at once (after a copy's own write, or in tests).
    void checkNow();

signals:
    void changed(const vm::Changes &changes);
    void modeChanged();

private:
    void tick();
    void readLog();
    void deliver();
    void listen();
    void dropListener(const QString &why);
    void checkListener();
    void setMode(Mode m, bool lost);

    Database &m_db;
    std::unique_ptr<Database> m_listener; // PostgreSQL: the listening connection
    Mode m_mode = Mode::Stopped;
    bool m_lost = false;
    QString m_error;
    QTimer m_poll;       // SQLite: data_version; PostgreSQL: polling or the listener's health
    QTimer m_soon;       // PostgreSQL: a notification came
    QTimer m_merge;      // delivers what was gathered
    QTimer m_relisten;   // PostgreSQL: tries to listen again
    qint64 m_version = -1;
    qint64 m_seq = 0;    // the highest entry read
    std::map<qint64, qint64> m_gaps; // entries not seen below m_seq (PostgreSQL: not yet committed) -> when noticed (ms)
    QElapsedTimer m_clock;
    qint64 m_firstPending = -1; // when the oldest change not yet delivered was read (ms)
    bool m_wake = false;        // a notification came: read the log
    Changes m_pending;
};

} // namespace vm
