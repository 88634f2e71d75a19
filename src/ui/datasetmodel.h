#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <functional>
#include <vector>

#include "dataset.h"

namespace ui {

struct GridColumn {
    QString field;
    QString title;
    int width = 0; // 0: the view's default
    // When set, what the cell shows, exports and prints, worked out from the
    // dataset's row (a dataset row, not a shown one); the field still sorts.
    std::function<QString(const vm::Dataset &, int row)> text = {};
};

// The rows of a dataset as a read-only table; the columns are fixed, each bound
// to the result column of the same name, compared without regard to case.
//
// Sorting is a view: the model holds the order in which it shows the dataset's
// rows (row indices, never copies of rows), and the dataset's storage and
// current row stay as they are. Rows added after a sort (a new record) are
// shown after the sorted ones until the next sort.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DatasetModel(QObject *parent = nullptr);
    void setDataSet(vm::Dataset *ds);
    void setColumns(const QList<GridColumn> &cols);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // Reads the rows still to come first. A column < 0 goes back to the
    // dataset's own order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    vm::Dataset *dataSet() const { return m_ds; }
    const QList<GridColumn> &columns() const { return m_cols; }
    int fieldIndex(int column) const { return m_map.value(column, -1); } // -1 when the result lacks it
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    int datasetRow(int shownRow) const; // the dataset's row shown at a row of the grid
    // A cell as the grid shows it: amounts and prices with the two decimals
    // of money, every other value as the dataset gives it (quantities as
    // entered).
    QString cellText(int shownRow, int column) const;
    int shownRow(int datasetRow) const;
    // Rows that keep their place in every sort: the dataset's first
    // `leading` and last `trailing` rows (an opening balance, a totals line),
    // the trailing ones in bold.
    void setFixedRows(int leading, int trailing);
    int fixedTrailing() const { return m_trailing; }

signals:
    void sortDropped(); // the dataset was read afresh while rows were still coming

private:
    void remap();
    void resort();
    void rowsGone(int first, int last);
    void keepFixedRows();
    QPointer<vm::Dataset> m_ds;
    QList<GridColumn> m_cols;
    QList<int> m_map;
    QList<QMetaObject::Connection> m_conns;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_order;   // shown row -> dataset row, for the rows sorted
    std::vector<int> m_shownAt; // its inverse
    bool m_sortFresh = false;   // no row changed since the sort
    int m_leading = 0;
    int m_trailing = 0;
    // The rows the view was told of: between the signals of one refresh the
    // dataset holds its final rows already, the view not yet.
    int m_rows = 0;
};

// The money columns, by field name: prices and amounts.
bool isMoneyField(const QString &field);

} // namespace ui
