#pragma once
#include "dataset.h"

#include <vector>

namespace vm {

// Rows that the program works out itself (a stock card, a check's findings)
// rather than reads with SQL, held like any read result so that a grid shows,
// sorts, exports and prints them as it does a table. Read-only.
class MemoryDataset : public Dataset {
    Q_OBJECT
public:
    MemoryDataset(const QString &name, std::vector<ColumnDef> columns, QObject *parent = nullptr);

    // Replaces the rows, one value per column each (null: empty), and opens
    // the dataset on the first of them.
    void setRows(std::vector<std::vector<QVariant>> rows);
    // Sets `column` to `value` in the rows whose `keyColumn` holds `key`,
    // shown at once (whatever the sort) and kept for the next Open; the
    // current row and the sort stay.
    void setValue(int keyColumn, const QVariant &key, int column, const QVariant &value);

protected:
    void readRows() override;

private:
    std::vector<ColumnDef> m_defs;
    std::vector<std::vector<QVariant>> m_rows; // what each Open shows
};

} // namespace vm
