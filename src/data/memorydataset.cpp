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

void MemoryDataset::readRows()
{
    setColumns(m_defs);
    for (ColumnStore &s : m_store)
        s.reserve(m_rows.size());
    for (const std::vector<QVariant> &row : m_rows) {
        for (size_t c = 0; c < m_store.size(); ++c)
            m_store[c].append(c < row.size() ? row[c] : QVariant());
        ++m_count;
    }
}

} // namespace vm
