// Opening a table progressively: the first rows at once, the rest in key
// slices at the event loop's turns, each slice a statement run to its end.
#include "database.h"
#include "dataerror.h"
#include "keyslices.h"

#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vm {

namespace {

// Room made at most for so many rows: past that a column may double its storage.
constexpr double kMostRows = double(1 << 22);

// Blocks of 128 KB and more mapped on their own, so that one outgrown by a
// list that grows a slice at a time (the grid's row sections, 8 MB at a
// million rows) goes back to the system when freed. By default the C library
// raises that bound after freeing a large block, and the next ones, up to 32
// MB, come from the heap, where a block freed stays resident: with the
// columns' room made at once, that kept 8.7 MB more at a million lines.
void mapLargeBlocks()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
#endif
}

} // namespace

bool Dataset::readSlice(KeySlices &r, size_t maxRows, bool dropOnError)
{
    // The keys are this system's own integers: written into the text, so
    // that a slice needs no value bound beside a query's own.
    QStringList where;
    if (r.started)
        where << r.key + (r.descending ? QStringLiteral(" < ") : QStringLiteral(" > ")) + QString::number(r.lastKey);
    const bool ranged = r.span > 0 && maxRows != size_t(-1);
    qint64 upTo = 0;
    bool bounded = false;
    if (ranged && !r.descending) {
        upTo = (r.started ? r.lastKey : r.minKey - 1) + r.span;
        bounded = upTo < r.maxKey;
        if (bounded)
            where << r.key + QStringLiteral(" <= ") + QString::number(upTo);
    } else if (ranged) {
        upTo = (r.started ? r.lastKey : r.maxKey + 1) - r.span;
        bounded = upTo > r.minKey;
        if (bounded)
            where << r.key + QStringLiteral(" >= ") + QString::number(upTo);
    }
    QString sql = r.select;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + r.key + (r.descending ? QStringLiteral(" DESC") : QString());
    if (!ranged && maxRows != size_t(-1))
        sql += QStringLiteral(" LIMIT ") + QString::number(maxRows);
    const size_t before = m_count;
    const bool ownColumns = r.ownColumns && !r.started;
    // The rest of a table comes row by row, so that it is not held twice at
    // its end.
    if (!readNative(sql, r.params, ownColumns, dropOnError) && !readPg(sql, r.params, ownColumns, maxRows == size_t(-1), dropOnError))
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
    const size_t bytesBefore = m_bytesRead;
    try {
        Open();
    } catch (...) {
        m_sliceRows = 0;
        throw;
    }
    m_sliceRows = 0;
    if (!m_pending)
        return;
    // A query read in ranges of a table's key: the rows still to come, at the
    // first range's rows per key over the keys left (a filter's lines are
    // spread over the whole log as much as its first range's are).
    size_t ahead = 0;
    if (const KeySlices &r = *m_pending; r.span > 0 && m_count > 0) {
        const qint64 keysLeft = r.descending ? r.lastKey - r.minKey : r.maxKey - r.lastKey;
        if (keysLeft > 0)
            ahead = size_t(std::min(double(keysLeft) * double(m_count) / double(r.span), double(kMostRows)));
    }
    sizeNextSlice(m_count, m_bytesRead - bytesBefore);
    if (const TableDef *def = schema::table(tableName())) {
        // The total, for the progress shown, without counting the rows (a
        // count reads the whole table before the window may paint): the keys
        // still to come bound it, exactly when none was left out. Found in
        // the key's index alone.
        try {
            const QVariant last = m_db->scalar(QStringLiteral("SELECT max(%1) FROM %2").arg(m_pending->key, def->name));
            if (!last.isNull())
                m_pending->maxKey = last.toLongLong();
        } catch (const DataError &) {
        }
        estimateRest();
    }
    // Room for every row at once: a column that doubled its storage halfway
    // would copy all the rows held so far between two events, a pause that
    // grows with the table. Untouched room costs no memory until used.
    const size_t rows = m_expected > qint64(m_count) ? size_t(m_expected) : m_count + ahead;
    mapLargeBlocks();
    if (rows > m_count)
        for (ColumnStore &store : m_store)
            store.reserve(rows + rows / 64 + 256);
    emit fetchProgress();
    scheduleFetch();
}

void Dataset::sizeNextSlice(size_t rows, size_t bytes)
{
    // The next slice does about the work of the budget, judged by what the
    // last one read: its rows and their bytes, and for a filter the keys
    // passed over for them.
    KeySlices &r = *m_pending;
    if (r.span > 0) {
        const double keys = double(r.span);
        double next = double(KeySlices::kSliceKeys);
        if (rows > 0)
            next = std::min({next, keys * double(KeySlices::kSliceRows) / double(rows),
                             keys * double(KeySlices::kSliceBytes) / double(std::max<size_t>(bytes, 1))});
        r.span = std::clamp(qint64(next), qint64(16), KeySlices::kSliceKeys);
    } else {
        const double perRow = rows > 0 ? std::max(double(bytes) / double(rows), 1.0) : 1.0;
        r.sliceRows = std::clamp(size_t(double(KeySlices::kSliceBytes) / perRow), size_t(16), KeySlices::kSliceRows);
    }
}

void Dataset::estimateRest()
{
    // A table's slices follow its key to the largest key found at the start.
    if (m_pending && m_pending->span == 0 && m_pending->maxKey > 0)
        m_expected = qint64(m_count) + std::max<qint64>(0, m_pending->maxKey - (m_pending->started ? m_pending->lastKey : 0));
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
    const size_t bytesBefore = m_bytesRead;
    QString error;
    bool done = false;
    try {
        done = readSlice(*m_pending, m_pending->sliceRows, false);
    } catch (const DataError &e) {
        error = name() + QStringLiteral(": ") + e.text();
        done = true;
    }
    if (!done) {
        sizeNextSlice(m_count - size_t(first), m_bytesRead - bytesBefore);
        estimateRest();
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
