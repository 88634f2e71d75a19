// The cursor: the current row, its states, moving, editing and the editors
// that flush typed text before a Post.
#include "dataset.h"
#include "database.h"
#include "dataerror.h"
#include "keyslices.h"

#include <QSqlQuery>
#include <algorithm>

namespace vm {

// Holds the rows column by column, one store for each column definition, and points at the current
// one with m_cur, which is -1 when there are no rows. Open reads the rows and may leave a read
// pending, so m_count then covers only the rows read so far until FetchAll runs. Edit and Append
// put a record into m_buf, and field writes go there while the stores keep the old values. The
// moves go through checkBrowseMode first, which flushes the editors and then posts or cancels an
// open record.
Dataset::Dataset(Database *db, const QString &name, QObject *parent) : QObject(parent), m_db(db)
{
    setObjectName(name);
}


// Throws with the default reason Other, so callers need no return after it.
void Dataset::fail(const QString &text) const { throw DataError(name() + QStringLiteral(": ") + text); }

void Dataset::checkActive() const
{
    if (m_state == dsInactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Ignores case, and the first match wins; -1 means no such column, which FieldByName turns into an
// error.
int Dataset::FieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_cols.size(); ++i)
        if (m_cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

Field Dataset::FieldByName(const QString &name)
{
    checkActive();
    const int i = FieldIndex(name);
    if (i < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, i);
}

// Throws away the rows held: stores and definitions must stay parallel, since both are indexed by
// the same column number.
void Dataset::setColumns(std::vector<ColumnDef> cols)
{
    m_cols = std::move(cols);
    m_store.clear();
    m_store.reserve(m_cols.size());
    for (const ColumnDef &c : m_cols)
        m_store.emplace_back(c.kind);
    m_count = 0;
}

Dataset::~Dataset() = default;

// map[c] is the query's column for dataset column c, so map needs an entry for each column. The
// row counts only once all its values are appended.
void Dataset::appendRowFromQuery(const QSqlQuery &q, const std::vector<int> &map)
{
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_store[c].append(readValue(q, map[c], m_cols[c].kind));
    ++m_count;
}

void Dataset::storeRow(size_t row, const std::vector<QVariant> &values)
{
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_store[c].set(row, values[c]);
}

void Dataset::Open()
{
    if (m_state != dsInactive)
        return;
    m_buf.clear();
    m_modified.clear();
    readRows();
    if (!m_pending)
        finishLoad();
    // The new columns may lack the one sorted by before.
    if (!m_sort.isEmpty() && FieldIndex(m_sort) < 0)
        m_sort.clear();
    // Set only after the rows are read: if reading throws, the dataset stays inactive.
    m_state = dsBrowse;
    m_cur = m_count ? 0 : -1;
    m_bof = true;
    m_eof = m_count == 0;
    emit layoutReset();
    emit stateChanged();
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::Close()
{
    // Dropped ahead of the state test, so a pending read goes even when the dataset is inactive.
    m_pending.reset();
    if (m_state == dsInactive)
        return;
    m_state = dsInactive;
    for (ColumnStore &s : m_store)
        s.clear();
    m_count = 0;
    m_cur = -1;
    m_bof = m_eof = true;
    m_buf.clear();
    m_orig.clear();
    m_modified.clear();
    m_sort.clear();
    emit layoutReset();
    emit stateChanged();
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void Dataset::setCurrent(int row)
{
    if (m_count == 0) {
        m_cur = -1;
    } else {
        // Clamped to the rows held: with 5 rows, 9 becomes 4 and -1 becomes 0.
        m_cur = std::clamp(row, 0, int(m_count) - 1);
    }
    emit currentRowChanged();
    emit recordChanged(-1);
}

// Flushing comes before the Modified test because typed text may not have reached the buffer yet.
// An exception from a flush or from Post passes through, and the caller's move does not take
// place.
void Dataset::checkBrowseMode()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert) {
        UpdateRecord();
        if (Modified())
            Post();
        else
            Cancel();
    }
}

void Dataset::First()
{
    checkBrowseMode();
    m_bof = true;
    m_eof = m_count == 0;
    setCurrent(0);
}

void Dataset::Last()
{
    checkBrowseMode();
    // Without this the last row would only be the last one read so far.
    FetchAll();
    m_eof = true;
    m_bof = m_count == 0;
    setCurrent(int(m_count) - 1);
}

void Dataset::Next()
{
    checkBrowseMode();
    if (m_pending && m_cur + 1 >= int(m_count))
        FetchAll();
    // The cursor stays on the last row and only the flag changes: with 3 rows and m_cur 2, Next
    // sets m_eof and leaves m_cur at 2.
    if (m_cur + 1 >= int(m_count)) {
        m_eof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setCurrent(m_cur + 1);
}

void Dataset::Prior()
{
    checkBrowseMode();
    if (m_cur <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setCurrent(m_cur - 1);
}

void Dataset::MoveTo(int row)
{
    checkBrowseMode();
    if (m_count == 0)
        return;
    row = std::clamp(row, 0, int(m_count) - 1);
    // Cleared even when the row stays the same, unlike the signals, which go out only for a real
    // move.
    m_bof = m_eof = false;
    if (row == m_cur)
        return;
    setCurrent(row);
}

QVariant Dataset::currentValue(int index) const
{
    if (index < 0 || size_t(index) >= m_cols.size())
        return {};
    if ((m_state == dsEdit || m_state == dsInsert) && !m_buf.empty())
        return m_buf[size_t(index)];
    if (m_cur < 0 || size_t(m_cur) >= m_count)
        return {};
    return m_store[size_t(index)].get(size_t(m_cur));
}

QVariant Dataset::value(int row, int column) const
{
    if (column < 0 || size_t(column) >= m_cols.size() || row < 0)
        return {};
    // A record being inserted shows as the row after the stored ones: with 5 rows held (0 to 4) it
    // is row 5, read from the buffer.
    if ((m_state == dsEdit && row == m_cur) || (m_state == dsInsert && row == int(m_count)))
        return m_buf.empty() ? QVariant() : m_buf[size_t(column)];
    if (size_t(row) >= m_count)
        return {};
    return m_store[size_t(column)].get(size_t(row));
}

QString Dataset::displayText(int row, int column) const
{
    if (column < 0 || size_t(column) >= m_cols.size())
        return {};
    // Text comes straight from the store, except for the row being edited, whose value is in the
    // buffer. A negative row turns into a huge size_t, fails the test and ends as an empty value
    // below.
    if (m_cols[size_t(column)].kind == FieldKind::Text && size_t(row) < m_count && !(m_state == dsEdit && row == m_cur))
        return m_store[size_t(column)].text(size_t(row));
    return valueToText(m_cols[size_t(column)].kind, value(row, column));
}

// The index must be a valid column, as it is not checked here. A field counts as modified once
// written, even with the value it already had.
void Dataset::setFieldValue(int index, const QVariant &v)
{
    if (m_state != dsEdit && m_state != dsInsert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_cols[size_t(index)].kind == FieldKind::Key)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(m_cols[size_t(index)].name));
    m_buf[size_t(index)] = v;
    m_modified[size_t(index)] = true;
    emit recordChanged(index);
    emit rowChanged(m_state == dsInsert ? int(m_count) : m_cur);
}

bool Dataset::Modified() const
{
    return std::any_of(m_modified.begin(), m_modified.end(), [](bool b) { return b; });
}

void Dataset::Append()
{
    checkBrowseMode();
    // The new record's row number is m_count, so all rows must be in before it is used.
    FetchAll();
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    // m_cur does not move during the insert; Cancel goes back to this row.
    m_curBeforeInsert = m_cur;
    m_buf.assign(m_cols.size(), QVariant());
    m_orig.assign(m_cols.size(), QVariant());
    m_modified.assign(m_cols.size(), false);
    m_state = dsInsert;
    m_eof = true;
    emit rowsInserted(int(m_count), int(m_count));
    emit stateChanged();
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::Edit()
{
    checkActive();
    FetchAll();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    // With no row to edit, this becomes an insert.
    if (m_count == 0) {
        Append();
        return;
    }
    m_buf.resize(m_cols.size());
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_buf[c] = m_store[c].get(size_t(m_cur));
    // Keeps the values as they were before editing, while m_buf takes the changes.
    m_orig = m_buf;
    m_modified.assign(m_cols.size(), false);
    setState(dsEdit);
}

void Dataset::Cancel()
{
    if (m_state == dsInsert) {
        m_buf.clear();
        m_modified.clear();
        // Set before the signals, so that a view asking for the removed row no longer gets the
        // buffer.
        m_state = dsBrowse;
        m_eof = m_count == 0; // back on a row that exists
        emit rowsRemoved(int(m_count), int(m_count));
        emit stateChanged();
        setCurrent(m_curBeforeInsert < 0 ? int(m_count) - 1 : m_curBeforeInsert);
    } else if (m_state == dsEdit) {
        leaveEdit();
    }
}

void Dataset::leaveEdit()
{
    m_buf.clear();
    m_modified.clear();
    m_state = dsBrowse;
    emit rowChanged(m_cur);
    emit stateChanged();
    emit recordChanged(-1);
}

void Dataset::registerEditor(QObject *owner, std::function<void()> flush)
{
    // One entry per owner: registering again replaces the earlier flush.
    unregisterEditor(owner);
    m_editors.emplace_back(owner, std::move(flush));
}

void Dataset::unregisterEditor(QObject *owner)
{
    m_editors.erase(std::remove_if(m_editors.begin(), m_editors.end(), [&](const auto &e) { return e.first == owner; }),
                    m_editors.end());
}

void Dataset::UpdateRecord()
{
    // A flush that leads back here returns at once instead of running the editors again.
    if ((m_state != dsEdit && m_state != dsInsert) || m_flushing)
        return;
    m_flushing = true;
    // Clears the flag even when a flush throws; otherwise later calls would skip the editors.
    struct Reset { bool &b; ~Reset() { b = false; } } reset{m_flushing};
    const auto editors = m_editors; // a flush may not add or remove editors
    for (const auto &e : editors)
        e.second();
}

void Dataset::finishLoad()
{
    // Not after each slice: the index of the texts held is needed until the
    // last one is read.
    for (ColumnStore &store : m_store)
        store.finishLoad();
}

// Counts the column stores only, not the edit buffers.
size_t Dataset::memoryBytes() const
{
    size_t b = 0;
    for (const ColumnStore &s : m_store)
        b += s.memoryBytes();
    return b;
}

} // namespace vm

#include "moc_dataset.cpp"
