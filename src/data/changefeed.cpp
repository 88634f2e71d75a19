// Watching the database for what other copies commit.
#include "changefeed.h"

#include "changelog.h"
#include "database.h"
#include "dataerror.h"
#include "pgclient.h"
#include "schema.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace vm {
namespace {

// Follows a log of committed row changes and reports, in merged batches, those written by other
// connections. The poll timer and incoming notifications lead to tick(), which decides whether the
// log needs reading. readLog() then moves m_seq forward, gathers foreign entries in m_pending and
// arms the timer on which deliver() emits them. On PostgreSQL, listen(), checkListener() and
// dropListener() switch between notifications and polling, while m_wake carries a request to read
// over to a later turn. start() has to come first: tick() and listen() return at once while the
// mode is Stopped.
QHash<const Database *, ChangeFeed *> &feeds()
{
    // Keyed by the connection's address, so a second feed started over the same connection takes
    // the first one's place here.
    static QHash<const Database *, ChangeFeed *> all;
    return all;
}

constexpr int kSqlitePollMs = 500;   // PRAGMA data_version
constexpr int kPgPollMs = 1000;      // the change log, when not listening
constexpr int kHealthMs = 1000;      // the listening connection
constexpr int kRelistenMs = 10000;
constexpr int kNotifiedMs = 20;      // notifications of one commit come together
constexpr int kMergeMs = 250;        // changes read within this are reported together
                                     // (or within one look more, when looking at intervals)
constexpr int kMergeMaxMs = 1000;    // ... but a burst is reported at least this often
constexpr qint64 kGapMs = 30000;     // an entry missing longer than this was rolled back
// Bounds both the memory for missing numbers and the placeholders in the query that asks for them
// again.
constexpr size_t kMaxGaps = 500;

} // namespace

bool Changes::touches(const QString &table) const
{
    // The hash itself tells upper from lower case, so the names are compared one by one instead of
    // looked up.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        if (it.key().compare(table, Qt::CaseInsensitive) == 0)
            return true;
    for (const QString &t : whole)
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Unites the key sets per table, so a row changed several times in a burst is reported once. A
// table may end up in both keys and whole.
void Changes::merge(const Changes &other)
{
    for (auto it = other.keys.cbegin(); it != other.keys.cend(); ++it)
        keys[it.key()].unite(it.value());
    whole.unite(other.whole);
}

// Counts logged keys only: a table in whole adds nothing, however many of its rows changed.
int Changes::keyCount() const
{
    int n = 0;
    for (const auto &k : keys)
        n += int(k.size());
    return n;
}

ChangeFeed::ChangeFeed(Database &db, QObject *parent) : QObject(parent), m_db(db)
{
    // The ages of gaps and of undelivered changes are both measured on this clock, so it runs
    // before the first read.
    m_clock.start();
    m_poll.setTimerType(Qt::CoarseTimer);
    connect(&m_poll, &QTimer::timeout, this, &ChangeFeed::tick);
    m_merge.setSingleShot(true);
    connect(&m_merge, &QTimer::timeout, this, &ChangeFeed::deliver);
    m_soon.setSingleShot(true);
    m_soon.setInterval(kNotifiedMs);
    connect(&m_soon, &QTimer::timeout, this, &ChangeFeed::tick);
    // Not single-shot: it keeps firing until listen() succeeds and stops it.
    m_relisten.setInterval(kRelistenMs);
    connect(&m_relisten, &QTimer::timeout, this, &ChangeFeed::listen);
}

ChangeFeed::~ChangeFeed() { stop(); }

ChangeFeed *ChangeFeed::of(const Database *db) { return feeds().value(db, nullptr); }

void ChangeFeed::start()
{
    if (m_mode != Mode::Stopped)
        return;
    // The order matters: the log must exist before markOwnWrites() can put a trigger on it and
    // before its highest number can be read.
    changelog::install(m_db);
    changelog::markOwnWrites(m_db);
    // Starting at the present top means earlier entries are not reported; an empty log gives 0.
    m_seq = m_db.scalar(QStringLiteral("SELECT COALESCE(max(seq), 0) FROM velmora_changes")).toLongLong();
    m_gaps.clear();
    m_pending = {};
    feeds().insert(&m_db, this);
    if (m_db.dialect() == Dialect::SQLite) {
        m_version = m_db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
        m_poll.start(kSqlitePollMs);
        setMode(Mode::Polling, false);
        return;
    }
    // Set before listen(), which gives up while the mode is still Stopped.
    setMode(Mode::Polling, false);
    listen();
    if (m_mode != Mode::Listening) {
        m_poll.start(kPgPollMs);
        m_relisten.start();
    }
}

void ChangeFeed::stop()
{
    // Another feed may have taken the entry since; only this feed's own is removed.
    if (feeds().value(&m_db) == this)
        feeds().remove(&m_db);
    m_poll.stop();
    m_soon.stop();
    m_merge.stop();
    m_relisten.stop();
    if (m_listener) {
        m_listener->handle().driver()->disconnect(this);
        m_listener.reset();
    }
    // Changes gathered but not yet delivered are dropped, not emitted.
    m_pending = {};
    m_firstPending = -1;
    if (m_mode != Mode::Stopped)
        setMode(Mode::Stopped, false);
}

// Emits only when the mode or the lost flag really changes, so repeated failed attempts to listen
// stay silent.
void ChangeFeed::setMode(Mode m, bool lost)
{
    if (m == m_mode && lost == m_lost)
        return;
    m_mode = m;
    m_lost = lost;
    emit modeChanged();
}

void ChangeFeed::listen()
{
    if (m_mode == Mode::Stopped || m_db.dialect() != Dialect::PostgreSQL || m_mode == Mode::Listening)
        return;
    try {
        auto l = std::make_unique<Database>();
        l->open(m_db.setting());
        QSqlDriver *driver = l->handle().driver();
        if (!driver->subscribeToNotification(changelog::channel()))
            throw DataError(Database::errorText(driver->lastError()));
        // In a payload such as "Stock 17 ab12", field 2 is the writer, ab12. Without a key there
        // are two spaces in a row, and the writer is still field 2 because section() counts empty
        // fields.
        connect(driver, &QSqlDriver::notification, this, [this](const QString &, QSqlDriver::NotificationSource, const QVariant &payload) {
            // The payload names the table, the key and the writer; the log
            // says the same and also what a dropped connection missed, so it
            // is read, unless the change is this copy's own.
            if (payload.toString().section(QLatin1Char(' '), 2) == m_db.writerId())
                return;
            m_wake = true;
            // Not restarted while it runs, so a steady stream of notifications cannot put off the
            // read.
            if (!m_soon.isActive())
                m_soon.start();
        });
        // Kept only once the subscription stands; a failure above leaves m_listener empty and
        // discards the new connection.
        m_listener = std::move(l);
    } catch (const DataError &e) {
        if (!m_lost || m_error != e.text()) {
            m_error = e.text();
            setMode(Mode::Polling, true);
        }
        return;
    }
    m_error.clear();
    m_relisten.stop();
    // What was committed while nobody listened.
    m_wake = true;
    setMode(Mode::Listening, false);
    // While listening, the same timer serves to check the connection instead of polling the log.
    m_poll.start(kHealthMs);
    tick();
}

void ChangeFeed::dropListener(const QString &why)
{
    if (m_listener) {
        m_listener->handle().driver()->disconnect(this);
        m_listener.reset();
    }
    m_error = why;
    setMode(Mode::Polling, true);
    m_poll.start(kPgPollMs);
    m_relisten.start();
    // Covers what was committed between the loss of the connection and its discovery.
    m_wake = true;
}

void ChangeFeed::checkListener()
{
    if (!m_listener)
        return;
    const QVariant h = m_listener->handle().driver()->handle();
    const pq::Client *lib = pq::client();
    // The variant holds the PGconn pointer itself, so constData() points to a pointer and is
    // dereferenced once.
    PGconn *c = h.isValid() ? *static_cast<PGconn *const *>(h.constData()) : nullptr;
    if (!m_listener->isOpen() || !lib || !c || lib->status(c) != CONNECTION_OK)
        dropListener(QStringLiteral("通知连接已断开"));
}

void ChangeFeed::tick()
{
    if (m_mode == Mode::Stopped)
        return;
    if (m_db.dialect() == Dialect::SQLite) {
        // m_version stays as it is, so a commit by another copy still shows as a difference at a
        // later poll.
        if (m_db.inTransaction())
            return;
        try {
            // SQLite moves this value only for commits of other connections, so this copy's own
            // writes alone cause no read.
            const qint64 v = m_db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
            if (v == m_version && !m_wake)
                return;
            m_version = v;
        } catch (const DataError &) {
            return;
        }
        m_wake = false;
        readLog();
        return;
    }
    if (m_mode == Mode::Listening) {
        checkListener();
        // The mode is asked again because checkListener() may just have fallen back to polling.
        // Open gaps force a read as well, as a late commit may fill them.
        if (m_mode == Mode::Listening && !m_wake && m_gaps.empty())
            return;
    }
    // Cleared before the call, since readLog() sets it again when a transaction is open.
    m_wake = false;
    readLog();
}

void ChangeFeed::checkNow()
{
    m_wake = true;
    tick();
}

void ChangeFeed::readLog()
{
    if (m_db.inTransaction()) {
        m_wake = true; // after the transaction, on the next turn
        return;
    }
    Changes found;
    try {
        const qint64 now = m_clock.elapsed();
        const qint64 oldest = m_db.scalar(QStringLiteral("SELECT min(seq) FROM velmora_changes")).toLongLong();
        // With m_seq at 100, an oldest entry of 101 means nothing was missed; 102 means 101 is
        // gone. An empty log gives 0 and does not count as trimmed.
        if (m_seq > 0 && oldest > m_seq + 1) {
            // Trimmed past what this copy read: every list reads afresh.
            for (const QString &t : changelog::watchedTables())
                found.whole.insert(t);
            m_seq = m_db.scalar(QStringLiteral("SELECT COALESCE(max(seq), 0) FROM velmora_changes")).toLongLong();
            m_gaps.clear();
        } else {
            const QString mine = m_db.writerId();
            auto take = [&](QSqlQuery &q) {
                while (q.next()) {
                    const qint64 seq = q.value(0).toLongLong();
                    const QString table = schema::table(q.value(1).toString()) ? schema::table(q.value(1).toString())->name : q.value(1).toString();
                    m_gaps.erase(seq);
                    if (seq > m_seq) {
                        // Numbers skipped on the way belong to transactions
                        // not committed yet (or rolled back): asked again.
                        for (qint64 s = m_seq + 1; s < seq && m_gaps.size() < kMaxGaps; ++s)
                            m_gaps.emplace(s, now);
                        // Advances for this copy's own entries too, although they are skipped
                        // below; otherwise they would be read again or taken for gaps.
                        m_seq = seq;
                    }
                    // This copy's own change is in its lists already.
                    if (q.value(3).toString() == mine)
                        continue;
                    if (q.value(2).isNull())
                        found.whole.insert(table);
                    else
                        found.keys[table].insert(q.value(2).toLongLong());
                }
            };
            // Gaps first (they are below m_seq), then what is new.
            for (auto it = m_gaps.begin(); it != m_gaps.end();)
                it = now - it->second > kGapMs ? m_gaps.erase(it) : std::next(it);
            if (!m_gaps.empty()) {
                QStringList marks;
                Params params;
                // The numbers are copied out first, because take() erases from m_gaps as it finds
                // them.
                for (const auto &g : m_gaps) {
                    marks << QStringLiteral("?");
                    params.emplace_back(QString(), g.first);
                }
                QSqlQuery q = m_db.exec(QStringLiteral("SELECT seq, tbl, k, origin FROM velmora_changes WHERE seq IN (%1)").arg(marks.join(QLatin1Char(','))), params);
                take(q);
            }
            // Read in ascending order, so that only real holes enter m_gaps: from 10 to 13 it
            // notes 11 and 12.
            QSqlQuery q = m_db.exec(QStringLiteral("SELECT seq, tbl, k, origin FROM velmora_changes WHERE seq > ? ORDER BY seq"), {{QString(), m_seq}});
            take(q);
        }
    } catch (const DataError &e) {
        m_error = e.text();
        return;
    }
    if (found.isEmpty())
        return;
    m_pending.merge(found);
    const qint64 now = m_clock.elapsed();
    if (m_firstPending < 0)
        m_firstPending = now;
    // A burst keeps coming at the next look: wait for it, up to the most.
    const int quiet = m_mode == Mode::Listening ? kMergeMs : m_poll.interval() + 100;
    // On SQLite quiet is 600 ms. A burst first read at 0 gets min(600, 1000) = 600, at 500 it gets
    // 500, and at 1000 it gets 0 and is delivered.
    const qint64 due = std::min<qint64>(quiet, m_firstPending + kMergeMaxMs - now);
    m_merge.start(int(std::max<qint64>(0, due)));
}

void ChangeFeed::deliver()
{
    m_firstPending = -1;
    if (m_pending.isEmpty())
        return;
    // Taken out before the signal, so that a slot which causes another read fills a new batch
    // rather than the one being reported.
    Changes c = std::move(m_pending);
    m_pending = {};
    emit changed(c);
}

} // namespace vm

#include "moc_changefeed.cpp"
