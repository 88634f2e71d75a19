/*
 * Keeps rows made by the program in m_rows and copies them into the column stores when the dataset
 * opens. setRows() therefore closes, replaces and reopens, while setValue() writes to both copies.
 */
#include "memorydataset.h"

namespace vm {

MemoryDataset::MemoryDataset(const QString &name, std::vector<ColumnDef> columns, QObject *parent)
    : Dataset(nullptr, name, parent), m_defs(std::move(columns))
{
}

void MemoryDataset::setRows(std::vector<std::vector<QVariant>> rows)
{
    Close();
    m_rows = std::move(rows);
    Open();
}

void MemoryDataset::setValue(int keyColumn, const QVariant &key, int column, const QVariant &value)
{
    // A negative column number becomes a huge size_t and fails the range checks below.
    const auto k = size_t(keyColumn), c = size_t(column);
    for (std::vector<QVariant> &row : m_rows)
        if (k < row.size() && c < row.size() && row[k] == key)
            row[c] = value;
    if (!Active() || k >= m_store.size() || c >= m_store.size())
        return;
    for (size_t r = 0; r < m_count; ++r)
        if (m_store[k].get(r) == key) {
            m_store[c].set(r, value);
            emit rowChanged(int(r));
        }
}

void MemoryDataset::readRows()
{
    setColumns(m_defs);
    for (ColumnStore &s : m_store)
        s.reserve(m_rows.size());
    for (const std::vector<QVariant> &row : m_rows) {
        // A short row is filled up with nulls; values beyond the last column are left out.
        for (size_t c = 0; c < m_store.size(); ++c)
            m_store[c].append(c < row.size() ? row[c] : QVariant());
        ++m_count;
    }
}

} // namespace vm

#include "moc_memorydataset.cpp"
