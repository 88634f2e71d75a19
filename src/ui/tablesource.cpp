#include "tablesource.h"

#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"

namespace ui {

bool TableSource::rightAligned(int column) const
{
    const vm::FieldKind k = kind(column);
    return k == vm::FieldKind::Number || k == vm::FieldKind::Integer || k == vm::FieldKind::Key;
}

DatasetTable::DatasetTable(const DatasetModel &model) : m_model(model)
{
    vm::Dataset *ds = model.dataSet();
    if (ds && ds->Active()) {
        if (ds->Fetching())
            ds->FetchAll();
        m_rows = ds->RecordCount();
    }
}

int DatasetTable::columnCount() const { return m_model.columnCount(); }

QString DatasetTable::header(int column) const { return m_model.columns().at(column).title; }

vm::FieldKind DatasetTable::kind(int column) const
{
    const int f = m_model.fieldIndex(column);
    return f < 0 ? vm::FieldKind::Text : m_model.dataSet()->column(f).kind;
}

QVariant DatasetTable::value(int row, int column) const
{
    const int f = m_model.fieldIndex(column);
    return f < 0 ? QVariant() : m_model.dataSet()->value(m_model.datasetRow(row), f);
}

QString DatasetTable::text(int row, int column) const
{
    const int f = m_model.fieldIndex(column);
    return f < 0 ? QString() : m_model.dataSet()->displayText(m_model.datasetRow(row), f);
}

} // namespace ui
