/*
 * Shows a dataset through two index maps: m_map leads from a grid column to a dataset field,
 * m_order from a shown row to a dataset row, with m_shownAt as its inverse. The dataset's signals
 * drive the model: a new layout rebuilds the maps, while added and removed rows are passed on to
 * the view step by step. Rows outside m_order map to themselves, so an empty order means the
 * dataset's own.
 */
#include "datasetmodel.h"

#include "gridsort.h"

#include <QFont>

namespace ui {

DatasetModel::DatasetModel(QObject *parent) : QAbstractTableModel(parent) {}

void DatasetModel::setDataSet(vm::Dataset *ds)
{
    beginResetModel();
    // Otherwise the former dataset's signals would go on changing m_rows and the order.
    for (const auto &c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_ds = ds;
    if (ds) {
        m_conns << connect(ds, &vm::Dataset::layoutReset, this, [this] {
            beginResetModel();
            m_rows = m_ds && m_ds->Active() ? m_ds->rowCountShown() : 0;
            remap();
            // While rows are still coming an order over those present would be incomplete, so the
            // sort is given up. Listeners hear of it only after endResetModel, when the model is
            // consistent again.
            const bool drop = m_sortColumn >= 0 && m_ds->Fetching();
            if (drop) {
                m_sortColumn = -1;
                m_order.clear();
                m_shownAt.clear();
            } else {
                resort();
            }
            endResetModel();
            if (drop)
                emit sortDropped();
        });
        // Rows are only ever added at the end (the rest of a progressive
        // read, a new record): they show after the sorted ones.
        m_conns << connect(ds, &vm::Dataset::rowsInserted, this, [this](int first, int last) {
            // The new rows aren't in m_order, so asking for the same sort again must not be
            // skipped.
            m_sortFresh = false;
            beginInsertRows({}, first, last);
            m_rows += last - first + 1;
            endInsertRows();
        });
        m_conns << connect(ds, &vm::Dataset::rowsRemoved, this, &DatasetModel::rowsGone);
        // The row indicator marks the current row, as the record's arrow.
        m_conns << connect(ds, &vm::Dataset::currentRowChanged, this, [this] {
            // The row that held the mark before isn't known here, so the whole header is
            // repainted.
            const int n = rowCount();
            if (n > 0)
                emit headerDataChanged(Qt::Vertical, 0, n - 1);
        });
        // An edited row keeps its place even if its sort value changed; the next sort moves it.
        // Without columns there is no last cell to name, hence the check on m_map.
        m_conns << connect(ds, &vm::Dataset::rowChanged, this, [this](int row) {
            m_sortFresh = false;
            if (row >= 0 && !m_map.isEmpty()) {
                const int shown = shownRow(row);
                emit dataChanged(index(shown, 0), index(shown, int(m_cols.size()) - 1));
            }
        });
    }
    m_sortColumn = -1;
    m_order.clear();
    m_shownAt.clear();
    m_rows = ds && ds->Active() ? ds->rowCountShown() : 0;
    remap();
    endResetModel();
}

void DatasetModel::setColumns(const QList<GridColumn> &cols)
{
    beginResetModel();
    m_cols = cols;
    remap();
    resort();
    endResetModel();
}

// Keeps m_map parallel to m_cols, with -1 for a field the result lacks; needed after each change
// of columns or layout.
void DatasetModel::remap()
{
    m_map.clear();
    for (const GridColumn &c : m_cols)
        m_map << (m_ds ? m_ds->FieldIndex(c.field) : -1);
}

void DatasetModel::sort(int column, Qt::SortOrder order)
{
    if (column == m_sortColumn && order == m_sortOrder && m_sortFresh)
        return; // the header's click and the view's own call both ask
    // Comes before beginResetModel because rows arriving raise rowsInserted, whose begin and end
    // calls must not nest inside a reset.
    if (m_ds && m_ds->Fetching() && column >= 0)
        m_ds->FetchAll(); // the order depends on every row
    beginResetModel();
    m_sortColumn = column >= 0 && column < m_cols.size() ? column : -1;
    m_sortOrder = order;
    resort();
    endResetModel();
}

// Changes the order without telling the view, so callers wrap it in a model reset. Without a sort
// column or an active dataset both maps stay empty.
void DatasetModel::resort()
{
    m_sortFresh = false;
    m_order.clear();
    m_shownAt.clear();
    if (m_sortColumn < 0 || !m_ds || !m_ds->Active())
        return;
    if (m_sortColumn >= m_cols.size()) {
        m_sortColumn = -1;
        return;
    }
    m_order = sortedRows(*m_ds, fieldIndex(m_sortColumn), m_sortOrder);
    keepFixedRows();
    m_sortFresh = true;
    // Needs m_order to hold each number from 0 to n-1 once: {2, 0, 1} gives {1, 2, 0}.
    m_shownAt.resize(m_order.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_shownAt[size_t(m_order[i])] = int(i);
}

void DatasetModel::setFixedRows(int leading, int trailing)
{
    beginResetModel();
    m_leading = qMax(0, leading);
    m_trailing = qMax(0, trailing);
    resort();
    endResetModel();
}

// Takes the fixed rows out of the sorted order and puts them back at the ends. With one leading
// and one trailing row, {4, 2, 0, 3, 1} becomes {0, 2, 3, 1, 4}.
void DatasetModel::keepFixedRows()
{
    const int n = int(m_order.size());
    const int lead = qMin(m_leading, n);
    // Leading rows win when there are too few, so no row is listed twice: 3 rows with 2 and 2
    // asked give 2 and 1.
    const int trail = qMin(m_trailing, n - lead);
    if (lead == 0 && trail == 0)
        return;
    std::vector<int> order;
    order.reserve(m_order.size());
    for (int r = 0; r < lead; ++r)
        order.push_back(r);
    for (int r : m_order)
        if (r >= lead && r < n - trail)
            order.push_back(r);
    for (int r = n - trail; r < n; ++r)
        order.push_back(r);
    m_order.swap(order);
}

void DatasetModel::rowsGone(int first, int last)
{
    const int sorted = int(m_order.size());
    // Also the path for an unsorted grid, where the count of sorted rows is 0.
    if (first >= sorted) { // past the sorted rows the order is the dataset's
        beginRemoveRows({}, first, last);
        m_rows -= last - first + 1;
        endRemoveRows();
        return;
    }
    // A record was deleted: drop it from the order and close the gap in the
    // dataset's row numbers, one removal at a time (the grid sees single rows go).
    for (int r = last; r >= first; --r) {
        // Reached when a removed range spans the end of the sorted rows. Going from last to first
        // deals with these before m_order shrinks and keeps the smaller row numbers valid.
        if (r >= int(m_order.size())) {
            beginRemoveRows({}, r, r);
            --m_rows;
            endRemoveRows();
            continue;
        }
        // Example: with order {2, 0, 1}, removing dataset row 0 takes away shown row 1, leaves {2,
        // 1}, and closing the gap makes it {1, 0}.
        const int shown = m_shownAt[size_t(r)];
        beginRemoveRows({}, shown, shown);
        m_order.erase(m_order.begin() + shown);
        for (int &d : m_order)
            if (d > r)
                --d;
        m_shownAt.resize(m_order.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_shownAt[size_t(m_order[i])] = int(i);
        --m_rows;
        endRemoveRows();
    }
}

int DatasetModel::datasetRow(int shownRow) const
{
    return shownRow >= 0 && size_t(shownRow) < m_order.size() ? m_order[size_t(shownRow)] : shownRow;
}

int DatasetModel::shownRow(int datasetRow) const
{
    return datasetRow >= 0 && size_t(datasetRow) < m_shownAt.size() ? m_shownAt[size_t(datasetRow)] : datasetRow;
}

// Answers with m_rows, not the dataset's count, as Qt expects the count to change only between the
// begin and end calls.
int DatasetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_ds)
        return 0;
    return m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_cols.size()); }

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds)
        return {};
    if (index.row() >= m_ds->rowCountShown())
        return {}; // the view is not told yet that the row went
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const int f = m_map.value(index.column(), -1);
        if (f >= 0) {
            const vm::FieldKind k = m_ds->column(f).kind;
            if (k == vm::FieldKind::Number || k == vm::FieldKind::Integer || k == vm::FieldKind::Key)
                return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Tested on the dataset row: with 10 records and one trailing row, dataset row 9 is bold
    // wherever it is shown.
    if (role == Qt::FontRole && m_trailing > 0 && m_ds->Active()
        && datasetRow(index.row()) >= m_ds->RecordCount() - m_trailing) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

bool isMoneyField(const QString &field)
{
    static const QStringList money{QStringLiteral("UnitPrice"), QStringLiteral("Payment"), QStringLiteral("单价"),
                                   QStringLiteral("金额")};
    return money.contains(field, Qt::CaseInsensitive);
}

// The column's own text function comes first, then two decimals for money fields (2.5 shows as
// 2.50), then the dataset's text, which also serves null or non-numeric amounts. A column whose
// field is missing stays empty even if it has a text function.
QString DatasetModel::cellText(int shownRow, int column) const
{
    const int f = m_map.value(column, -1);
    if (f < 0 || !m_ds)
        return {};
    const int row = datasetRow(shownRow);
    if (const GridColumn &c = m_cols.at(column); c.text)
        return c.text(*m_ds, row);
    if (m_ds->column(f).kind == vm::FieldKind::Number && isMoneyField(m_cols.at(column).field)) {
        const QVariant v = m_ds->value(row, f);
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!v.isNull() && ok)
            return QString::number(d, 'f', 2);
    }
    return m_ds->displayText(row, f);
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section < m_cols.size())
            return m_cols.at(section).title;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role == Qt::InitialSortOrderRole)
            return int(Qt::AscendingOrder);
    }
    if (o == Qt::Vertical && role == Qt::DisplayRole) {
        if (!m_ds)
            return QString();
        // During an insert the mark goes to the row numbered RecordCount() instead of RecNo().
        const int cur = m_ds->state() == vm::Dataset::dsInsert ? m_ds->RecordCount() : m_ds->RecNo();
        return section == shownRow(cur) ? QStringLiteral("▶") : QString();
    }
    return QAbstractTableModel::headerData(section, o, role);
}

} // namespace ui

#include "moc_datasetmodel.cpp"
