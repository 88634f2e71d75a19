// Taking in rows that other copies changed, without reading the rest again.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "keyslices.h"

#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <algorithm>
#include <limits>
#include <numeric>

namespace vm {
namespace {

// Keys per statement: well below what either database takes in one list.
constexpr int kKeysPerStatement = 500;

// Takes the half-open range from `from` up to but not including `to`: keys 4, 7, 9 with 0 and 2
// give "4,7". An empty range gives empty text.
QString keyListText(const std::vector<qint64> &keys, size_t from, size_t to)
{
    // Our own integers, never text that came from outside.
    QStringList parts;
    for (size_t i = from; i < to; ++i)
        parts << QString::number(keys[i]);
    return parts.join(QLatin1Char(','));
}

} // namespace

// An empty key tells RefreshKeys() that rows cannot be taken in one by one here; it then returns
// before any statement or signal.
QString Dataset::liveKey(const QString &) const { return {}; }

// Not reached through RefreshKeys() while liveKey() is empty; a class that overrides one has to
// override both.
QString Dataset::keyedSelect(const QString &, const QString &) const { return {}; }

// Answers only for the dataset's own table, in any letter case, and stays empty if the schema does
// not know the table or gives it no key column.
QString TableDataset::liveKey(const QString &table) const
{
    if (table.compare(m_table, Qt::CaseInsensitive) != 0)
        return {};
    const TableDef *def = schema::table(m_table);
    return def ? def->keyColumn() : QString();
}

QString TableDataset::keyedSelect(const QString &key, const QString &keyList) const
{
    // The columns go out in m_cols order, because readKeyed() puts result column i into store i.
    QStringList cols;
    for (const ColumnDef &c : m_cols)
        cols << c.name;
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4) ORDER BY %3").arg(cols.join(QStringLiteral(", ")), m_table, key, keyList);
}

// A key comes back only if the table has one and the result holds that column; RefreshKeys() needs
// it there to match fresh rows with held ones.
QString QueryDataset::liveKey(const QString &table) const
{
    const TableDef *def = schema::table(table);
    if (!def || def->keyColumn().isEmpty() || FieldIndex(def->keyColumn()) < 0)
        return {};
    // A key table set beforehand decides alone, and the query's text is then not looked at.
    if (!m_keyTable.isEmpty())
        return m_keyTable.compare(def->name, Qt::CaseInsensitive) == 0 ? def->keyColumn() : QString();
    // Rows of that table, read by the query's own text: "from Stock", not a
    // join or a grouping that only happens to return the key.
    static const QRegularExpression joined(QStringLiteral("\\b(join|group\\s+by|union|distinct)\\b"), QRegularExpression::CaseInsensitiveOption);
    // The word boundary after the name keeps "from StockOld" from passing for Stock. A joining or
    // grouping word anywhere in the text refuses the query, so a doubtful one is left out rather
    // than refreshed wrongly.
    const QString text = SQLText();
    const QRegularExpression from(QStringLiteral("\\bfrom\\s+%1\\b").arg(QRegularExpression::escape(def->name)), QRegularExpression::CaseInsensitiveOption);
    if (!from.match(text).hasMatch() || joined.match(text).hasMatch())
        return {};
    return def->keyColumn();
}

// The line break before the closing bracket ends a trailing "--" comment in the query, which would
// otherwise swallow the bracket. All three values go into one arg() call, so a "%2" inside the
// query's own text is not filled in.
QString QueryDataset::keyedSelect(const QString &key, const QString &keyList) const
{
    // The query's own text, narrowed to the keys: what no longer matches its
    // filter does not come back.
    return QStringLiteral("SELECT * FROM (\n%1\n) live_rows WHERE live_rows.%2 IN (%3)").arg(SQLText(), key, keyList);
}

// The query's text sits inside each keyed statement, so its own parameters have to be bound again
// every time.
Params QueryDataset::keyedParams() const { return boundParams(); }

// A null key in an integer column becomes the lowest qint64 rather than 0, so that it is not taken
// for a record numbered 0.
qint64 Dataset::keyAt(size_t column, size_t row) const
{
    const ColumnStore &s = m_store[column];
    switch (s.kind()) {
    case FieldKind::Key:
    case FieldKind::Integer:
        return s.isNull(row) ? std::numeric_limits<qint64>::min() : s.intAt(row);
    default:
        return s.get(row).toLongLong();
    }
}

// Reads a statement's rows into stores of their own (the columns held), and
// returns how many came.
size_t Dataset::readKeyed(const QString &sql, const Params &params, std::vector<ColumnStore> &out)
{
    std::vector<ColumnStore> fresh;
    fresh.reserve(m_cols.size());
    for (const ColumnDef &c : m_cols)
        fresh.emplace_back(c.kind);
    // The readers append to m_store and count in m_count. Swapping empty stores in lets them serve
    // here unchanged, while the held rows wait in `fresh`.
    std::swap(m_store, fresh);
    const size_t held = m_count;
    m_count = 0;
    auto restore = [&] {
        std::swap(m_store, fresh);
        m_count = held;
    };
    size_t read = 0;
    try {
        // The direct readers are tried first, SQLite and then PostgreSQL; only if both decline
        // does the statement go through Qt's driver, with each result column mapped to the store
        // of the same number.
        if (!readNative(sql, params, false, false) && !readPg(sql, params, false, false, false)) {
            QSqlQuery q = m_db->exec(sql, params);
            std::vector<int> map(m_cols.size());
            std::iota(map.begin(), map.end(), 0);
            while (q.next())
                appendRowFromQuery(q, map);
        }
        // Taken before restore(), which sets m_count back to the held rows.
        read = m_count;
    } catch (...) {
        // The held rows must be back in place before the exception leaves, or the dataset would be
        // left with a partial read as its content.
        restore();
        throw;
    }
    restore();
    for (ColumnStore &c : fresh)
        c.finishLoad();
    out = std::move(fresh);
    return read;
}

// Works in two halves: first everything is read and compared without touching the held rows, then
// updates, removals and insertions are applied in that order, each with its signals. A statement
// that throws therefore leaves the rows as they were.
Dataset::RefreshResult Dataset::RefreshKeys(const QString &table, const QSet<qint64> &keySet)
{
    RefreshResult result;
    if (m_state == dsInactive || keySet.isEmpty())
        return result;
    // Outside browse nothing is touched, and done = false tells the caller that these keys are
    // still to be taken in.
    if (m_state != dsBrowse) {
        result.done = false;
        return result;
    }
    const QString key = liveKey(table);
    const int kc = key.isEmpty() ? -1 : FieldIndex(key);
    if (kc < 0)
        return result;
    // Rows past those read so far come with the rest of a progressive open.
    std::vector<qint64> keys;
    keys.reserve(size_t(keySet.size()));
    // With a progressive open pending, only keys within the part already read stay: ascending with
    // lastKey 100, key 90 is kept and 120 is not; descending, the other way round. If that open
    // has not started, none stays.
    for (qint64 k : keySet)
        if (!m_pending || (m_pending->started && (m_pending->descending ? k >= m_pending->lastKey : k <= m_pending->lastKey)))
            keys.push_back(k);
    if (keys.empty())
        return result;
    // Sorted so that the first and last key bound the quick range test in the pass over the held
    // rows.
    std::sort(keys.begin(), keys.end());

    // The rows as the database holds them now.
    std::vector<ColumnStore> fresh;
    size_t freshCount = 0;
    // 1200 keys make three statements: 0 to 500, 500 to 1000 and 1000 to 1200.
    for (size_t from = 0; from < keys.size(); from += kKeysPerStatement) {
        const size_t to = std::min(keys.size(), from + kKeysPerStatement);
        std::vector<ColumnStore> part;
        const size_t n = readKeyed(keyedSelect(key, keyListText(keys, from, to)), keyedParams(), part);
        // True only the first time, since readKeyed() returns one store per column even when no
        // row came.
        if (fresh.empty()) {
            fresh = std::move(part);
        } else {
            for (size_t c = 0; c < m_cols.size(); ++c)
                for (size_t r = 0; r < n; ++r)
                    fresh[c].append(part[c].get(r));
        }
        freshCount += n;
    }
    auto freshKey = [&](size_t r) { return fresh[size_t(kc)].get(r).toLongLong(); };
    // Fresh row number by key; should a key come twice, the later row counts.
    QHash<qint64, size_t> freshAt;
    freshAt.reserve(qsizetype(freshCount));
    for (size_t r = 0; r < freshCount; ++r)
        freshAt.insert(freshKey(r), r);

    // One pass over the rows held: which of them change and which go.
    const qint64 lo = keys.front(), hi = keys.back();
    std::vector<std::pair<size_t, size_t>> updates; // row held, fresh row
    std::vector<bool> drop;
    QSet<qint64> held;
    for (size_t r = 0; r < m_count; ++r) {
        const qint64 k = keyAt(size_t(kc), r);
        // The two comparisons spare most rows the hash lookup when few keys changed close
        // together.
        if (k < lo || k > hi || !keySet.contains(k))
            continue;
        held.insert(k);
        const auto it = freshAt.constFind(k);
        if (it != freshAt.cend()) {
            updates.emplace_back(r, it.value());
        } else {
            // Stays empty while no row goes, so it may be indexed only when result.removed is
            // above 0.
            if (drop.empty())
                drop.assign(m_count, false);
            drop[r] = true;
            ++result.removed;
        }
    }
    // Rows that the database returned but the dataset does not hold.
    std::vector<size_t> inserts;
    for (size_t r = 0; r < freshCount; ++r)
        if (!held.contains(freshKey(r)))
            inserts.push_back(r);

    const int curBefore = m_cur;
    bool currentChanged = false;
    // Sets the flag back even if something below throws.
    const QScopedValueRollback refreshing(m_refreshing, true);
    emit refreshStarting();

    // Updates come before removals because the row numbers collected above count the rows as still
    // complete.
    for (const auto &[row, f] : updates) {
        bool differs = false;
        for (size_t c = 0; c < m_cols.size() && !differs; ++c) {
            const QVariant a = m_store[c].get(row), b = fresh[c].get(f);
            // Nulls are compared apart from the values, so that a change between empty and 0 or
            // empty text is seen.
            differs = a.isNull() != b.isNull() || a != b;
        }
        if (!differs)
            continue;
        for (size_t c = 0; c < m_cols.size(); ++c)
            m_store[c].set(row, fresh[c].get(f));
        ++result.updated;
        currentChanged = currentChanged || int(row) == m_cur;
        emit rowChanged(int(row));
    }

    if (result.removed > 0) {
        // Where the current record is afterwards: the same record, or the one
        // that followed a record that went.
        int droppedBefore = 0;
        // With row 5 current and rows 2 and 5 going, one row before it goes, so the new position
        // is 4, where old row 6 now stands.
        for (int r = 0; r < curBefore && r < int(m_count); ++r)
            droppedBefore += drop[size_t(r)] ? 1 : 0;
        const bool curGone = curBefore >= 0 && curBefore < int(m_count) && drop[size_t(curBefore)];
        for (ColumnStore &s : m_store)
            s.eraseRows(drop);
        const size_t before = m_count;
        m_count -= size_t(result.removed);
        // Removed stretches from the last to the first, so that each range
        // names rows as the grid still counts them.
        for (int r = int(before) - 1; r >= 0;) {
            if (!drop[size_t(r)]) {
                --r;
                continue;
            }
            int first = r;
            while (first > 0 && drop[size_t(first - 1)])
                --first;
            emit rowsRemoved(first, r);
            r = first - 1;
        }
        if (curBefore >= 0) {
            m_cur = curBefore - droppedBefore;
            // If the last row was current and went, the new last row takes over; with no row left
            // this gives -1.
            if (m_cur >= int(m_count))
                m_cur = int(m_count) - 1;
            currentChanged = currentChanged || curGone || m_cur != curBefore;
        }
    }

    if (!inserts.empty()) {
        std::sort(inserts.begin(), inserts.end(), [&](size_t a, size_t b) {
            return freshKey(a) < freshKey(b);
        });
        // New rows go to the end in key order, whatever the sort, so no held row changes its
        // number.
        const int first = int(m_count);
        for (size_t f : inserts)
            for (size_t c = 0; c < m_cols.size(); ++c)
                m_store[c].append(fresh[c].get(f));
        m_count += inserts.size();
        result.inserted = int(inserts.size());
        emit rowsInserted(first, int(m_count) - 1);
        // The dataset was empty until now, so the first new row becomes current.
        if (m_cur < 0) {
            m_cur = 0;
            m_bof = true;
            currentChanged = true;
        }
    }
    // Appended rows can end the end-of-data state, but nothing here begins it while rows remain.
    m_eof = m_eof && m_cur >= int(m_count) - 1;
    if (m_count == 0) {
        m_cur = -1;
        m_bof = m_eof = true;
    }
    if (currentChanged) {
        emit currentRowChanged();
        emit recordChanged(-1);
    }
    // Cleared before the signal, so that its receivers already see the refresh as over.
    m_refreshing = false;
    emit refreshFinished();
    return result;
}

// Reads everything again and finds the current record by its value, since row numbers mean nothing
// after reopening.
Dataset::RefreshResult Dataset::RefreshAll()
{
    RefreshResult result;
    if (m_state == dsInactive)
        return result;
    if (m_state != dsBrowse) {
        result.done = false;
        return result;
    }
    // The current record by its key, or by its first column (cuser's userID).
    const TableDef *def = schema::table(tableName());
    QString keyField = def && !def->keyColumn().isEmpty() ? def->keyColumn() : (m_cols.empty() ? QString() : m_cols.front().name);
    const QString current = m_cur >= 0 && !keyField.isEmpty() ? FieldByName(keyField).AsString() : QString();
    // Only the difference in row count is reported: 100 rows before and 103 after give 3 inserted,
    // while one row gone and one added cancel out.
    const int before = int(m_count);
    const QScopedValueRollback refreshing(m_refreshing, true);
    emit refreshStarting();
    const QString sort = m_sort;
    Close();
    Open();
    // The sort comes first, so that Locate() sets the position in the final order.
    if (!sort.isEmpty())
        SetSort(sort);
    if (!current.isEmpty())
        Locate(keyField, current);
    result.inserted = std::max(0, int(m_count) - before);
    result.removed = std::max(0, before - int(m_count));
    m_refreshing = false;
    emit refreshFinished();
    return result;
}

} // namespace vm
