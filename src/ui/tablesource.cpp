/*
 * Presents a grid's model as a plain table of typed values and display texts. The constructor
 * fetches what is still missing and fixes the row count; rows below that count are read from the
 * model, and the one after them from the totals list.
 */
#include "tablesource.h"

#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "textrules.h"

namespace ui {

DatasetTable::DatasetTable(const DatasetModel &model, QList<QVariant> totals) : m_model(model), m_totals(std::move(totals))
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

// With 10 rows and one fixed trailing row, row 9 counts as totals, and so does row 10, the
// appended line.
bool DatasetTable::totalsRow(int row) const
{
    if (row >= m_rows)
        return true;
    // The rows a window keeps last in every sort (a stock card's totals).
    return m_model.fixedTrailing() > 0 && row >= m_rows - m_model.fixedTrailing();
}

QVariant DatasetTable::value(int row, int column) const
{
    // QList::value() gives an invalid QVariant past the end, so the totals list may be shorter
    // than the columns.
    if (row >= m_rows)
        return m_totals.value(column);
    const int f = m_model.fieldIndex(column);
    if (f >= 0 && m_model.columns().at(column).text)
        return m_model.cellText(row, column); // a column worked out from the row: its text
    // Rows are numbered as shown, so datasetRow() must translate them before the dataset is read.
    return f < 0 ? QVariant() : m_model.dataSet()->value(m_model.datasetRow(row), f);
}

QString DatasetTable::text(int row, int column) const
{
    if (row < m_rows)
        return m_model.cellText(row, column);
    const QVariant v = m_totals.value(column);
    // Only totals held as doubles are formatted: 12.5 becomes 12.50 in a money column and goes
    // through formatGeneral() in others.
    if (v.typeId() == QMetaType::Double) {
        const int f = m_model.fieldIndex(column);
        return f >= 0 && isMoneyField(m_model.columns().at(column).field) ? QString::number(v.toDouble(), 'f', 2)
                                                                          : vm::formatGeneral(v.toDouble());
    }
    return v.toString();
}

} // namespace ui
