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
    QString sql = r.select;
    Params params;
    if (r.started) {
        sql += QStringLiteral(" WHERE ") + r.key + QStringLiteral(" > ?");
        params.emplace_back(QString(), r.lastKey);
    }
    sql += QStringLiteral(" ORDER BY ") + r.key;
    if (maxRows != size_t(-1))
        sql += QStringLiteral(" LIMIT ") + QString::number(maxRows);
    const size_t before = m_count;
    auto finish = [&] {
        r.started = true;
        if (m_count > before)
            r.lastKey = m_store[r.keyIndex].get(m_count - 1).toLongLong();
        return m_count - before < maxRows;
    };
    if (readNative(sql, params, false, dropOnError))
        return finish();
    // The key is one of our own integers: written into the text. A slice
    // comes whole; the rest of the table row by row, so that it is not held
    // twice at its end.
    if (readPg(r.started ? QString(sql).replace(QStringLiteral(" > ?"), QStringLiteral(" > ") + QString::number(r.lastKey)) : sql,
               maxRows == size_t(-1), dropOnError))
        return finish();
    QSqlQuery q;
    try {
        q = m_db->exec(sql, params);
    } catch (const DataError &) {
        if (dropOnError)
            setColumns(m_cols);
        throw;
    }
    std::vector<int> map(m_cols.size());
    std::iota(map.begin(), map.end(), 0);
    while (q.next())
        appendRowFromQuery(q, map);
    return finish();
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
    QTimer::singleShot(0, this, [this] { fetchMore(); });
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
        // whatever a row costs on this backend, machine and table.
        const double nsPerRow = double(std::max<qint64>(clock.nsecsElapsed(), 1)) / double(std::max(int(m_count) - first, 1));
        m_pending->sliceRows = std::clamp(size_t(KeySlices::kSliceNs / nsPerRow), size_t(200), size_t(100000));
    }
    if (done) {
        m_pending.reset();
        finishLoad();
    }
    if (int(m_count) > first)
        emit rowsInserted(first, int(m_count) - 1);
    if (!done)
        QTimer::singleShot(0, this, [this] { fetchMore(); });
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
