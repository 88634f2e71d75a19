// Opening a table progressively: the first rows at once, the rest in key
// slices at the event loop's turns, each slice a statement run to its end.
#include "database.h"
#include "dataerror.h"
#include "keyslices.h"

#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <numeric>

namespace vm {

bool Dataset::readSlice(KeySlices &r, size_t maxRows, bool dropOnError)
{
    // The keys are this system's own integers: written into the text, so
    // that a slice needs no value bound beside a query's own.
    QStringList where;
    if (r.started)
        where << r.key + QStringLiteral(" > ") + QString::number(r.lastKey);
    const bool ranged = r.span > 0 && maxRows != size_t(-1);
    qint64 upTo = 0;
    bool bounded = false;
    if (ranged) {
        upTo = (r.started ? r.lastKey : r.minKey - 1) + r.span;
        bounded = upTo < r.maxKey;
        if (bounded)
            where << r.key + QStringLiteral(" <= ") + QString::number(upTo);
    }
    QString sql = r.select;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + r.key;
    if (!ranged && maxRows != size_t(-1))
        sql += QStringLiteral(" LIMIT ") + QString::number(maxRows);
    const size_t before = m_count;
    const bool ownColumns = r.ownColumns && !r.started;
    // The rest of a table comes row by row, so that it is not held twice at
    // its end.
    if (!readNative(sql, r.params, ownColumns, dropOnError)
        && !(r.params.empty() && !ownColumns && readPg(sql, maxRows == size_t(-1), dropOnError)))
        readQt(sql, r.params, ownColumns, dropOnError);
    r.started = true;
    if (ranged) {
        if (bounded)
            r.lastKey = upTo;
        return !bounded;
    }
    if (m_count > before)
        r.lastKey = m_store[r.keyIndex].get(m_count - 1).toLongLong();
    return maxRows == size_t(-1) || m_count - before < maxRows;
}

void Dataset::OpenProgressively(int firstRows)
{
    if (m_state != dsInactive)
        return;
    m_sliceRows = std::max(1, firstRows);
    m_expected = -1;
    try {
        Open();
    } catch (...) {
        m_sliceRows = 0;
        throw;
    }
    m_sliceRows = 0;
    if (!m_pending)
        return;
    if (const TableDef *def = schema::table(tableName())) {
        // The total, for the progress shown; a copy that adds rows meanwhile
        // makes it a little short, which only the progress shows.
        try {
            m_expected = m_db->scalar(QStringLiteral("SELECT count(*) FROM ") + def->name).toLongLong();
        } catch (const DataError &) {
            m_expected = -1;
        }
    }
    // Room for every row at once: a column that doubled its storage halfway
    // would copy all the rows held so far between two events, a pause that
    // grows with the table. Untouched room costs no memory until used.
    if (m_expected > qint64(m_count))
        for (ColumnStore &store : m_store)
            store.reserve(size_t(m_expected) + size_t(m_expected) / 64 + 256);
    emit fetchProgress();
    scheduleFetch();
}

void Dataset::scheduleFetch()
{
    // A read closed and opened again before the next turn leaves the old
    // turn pending: it must not start a second chain of slices.
    const quint64 generation = ++m_fetchGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_fetchGeneration)
            fetchMore();
    });
}

void Dataset::fetchMore()
{
    if (!m_pending)
        return;
    const int first = int(m_count);
    QString error;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    try {
        done = readSlice(*m_pending, m_pending->sliceRows, false);
    } catch (const DataError &e) {
        error = name() + QStringLiteral(": ") + e.text();
        done = true;
    }
    if (!done) {
        // The next slice takes about as long as the interface may wait,
        // whatever a row (or a key passed over by a filter) costs on this
        // backend, machine and table.
        const double ns = double(std::max<qint64>(clock.nsecsElapsed(), 1));
        if (m_pending->span > 0) {
            const double nsPerKey = ns / double(m_pending->span);
            const qint64 low = std::max<qint64>(200, m_pending->span / 8);
            const qint64 high = std::max(low, std::min<qint64>(1000000, m_pending->span * 8));
            m_pending->span = std::clamp(qint64(KeySlices::kSliceNs / nsPerKey), low, high);
        } else {
            // Growing by half at most: a slice that ran fast (pages already
            // at hand, the processor to itself) says little of the next.
            const double nsPerRow = ns / double(std::max(int(m_count) - first, 1));
            const size_t most = std::min(size_t(100000), std::max(size_t(200), m_pending->sliceRows * 3 / 2));
            m_pending->sliceRows = std::clamp(size_t(KeySlices::kSliceNs / nsPerRow), size_t(200), most);
        }
    }
    if (done) {
        m_pending.reset();
        finishLoad();
    }
    if (int(m_count) > first)
        emit rowsInserted(first, int(m_count) - 1);
    if (!done)
        scheduleFetch();
    emit fetchProgress();
    if (!error.isEmpty())
        emit fetchFailed(error);
}

void Dataset::FetchAll()
{
    if (!m_pending)
        return;
    const int first = int(m_count);
    std::unique_ptr<KeySlices> r = std::move(m_pending);
    QString error;
    try {
        readSlice(*r, size_t(-1), false);
    } catch (const DataError &e) {
        error = e.text(); // the rows read so far stay
    }
    finishLoad();
    if (int(m_count) > first)
        emit rowsInserted(first, int(m_count) - 1);
    emit fetchProgress();
    if (!error.isEmpty())
        fail(error);
}

qint64 Dataset::ExpectedRecordCount() const { return m_pending && m_expected > qint64(m_count) ? m_expected : qint64(m_count); }

} // namespace vm
