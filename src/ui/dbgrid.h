#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "changefeed.h"
#include "dataset.h"
#include "datasource.h"

#include <QDateTime>
#include <QPersistentModelIndex>

namespace vm {
class MemoryDataset;
}

namespace ui {

class DataSource;

struct GridColumn {
    QString field;
    QString title;
    int width = 0; // 0: the view's default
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

// A read-only grid over a data source: clicking a row makes it current, and
// the highlighted row follows the dataset's current row. A header click sorts
// the rows shown (again: the other way round). Columns take the width of
// their content when first shown; widths the operator sets and the window's
// size are kept between runs. The context menu copies the selected rows as
// tab-separated text (Ctrl+C), exports (Ctrl+E) and prints (Ctrl+P) the rows
// shown.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setColumns(const QList<GridColumn> &cols);
    DatasetModel *datasetModel() const { return m_model; }

    // The selected rows' cells, tab-separated, one line per row, in the order
    // shown; what 复制 puts on the clipboard.
    QString selectedText() const;
    void copySelection();
    QAction *copyAction() const { return m_copy; }

    // What exports and printouts are called: the window's title unless set.
    void setTitle(const QString &title) { m_title = title; }
    QString title() const;
    // 导出… (Ctrl+E): the rows shown, in the order shown, to XLSX or CSV.
    void exportRows();
    QAction *exportAction() const { return m_export; }
    // 打印… (Ctrl+P) and 打印预览: the rows shown under the title, the
    // filters (when the window tells them), the date and the operator.
    void printRows(bool preview);
    QAction *printAction() const { return m_print; }
    QAction *previewAction() const { return m_preview; }
    void setFilterText(std::function<QString()> filters) { m_filters = std::move(filters); }
    // The totals the window shows below the grid, one value per column:
    // exports and printouts end with them as a row marked 合计.
    void setTotals(std::function<QList<QVariant>()> totals) { m_totals = std::move(totals); }
    QList<QVariant> totals() const { return m_totals ? m_totals() : QList<QVariant>(); }
    QString filterText() const { return m_filters ? m_filters() : QString(); }

    // Whether widths and window sizes are read from and written to the
    // settings (QSettings): the program turns it on; tools and tests that
    // link the grid leave the operator's settings alone.
    static void setLayoutsKept(bool kept);

    // Live lists: while on, a grid whose dataset's connection has a change
    // feed takes in the rows that other copies change, when it is shown and
    // its dataset is not being edited; a hidden or minimised window catches
    // up when it is shown again. The program turns it on.
    static void setLiveLists(bool on);
    static bool liveLists();
    // When the rows shown were last brought up to date (opened or changes
    // taken in); invalid while nothing is shown.
    QDateTime liveUpdatedAt() const { return m_liveAt; }
    QString liveError() const { return m_liveError; }
    vm::ChangeFeed *liveFeed() const { return m_feed; }
    // Takes in what is waiting now, if it can (shown, browsing, not held).
    void applyLiveChanges();
    // A window whose own boxes edit the current row outside the dataset's
    // edit state holds the list while the operator uses them: what other
    // copies change waits and is taken in when the hold ends.
    void holdLive(bool held);
    bool liveHeld() const { return m_liveHeld; }

signals:
    void entered(); // the grid received the focus
    void liveUpdated(); // liveUpdatedAt() or liveError() changed

protected:
    void focusInEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    void squeezeIntoView(QList<int> &widths) const;
    void followDataset();
    void watchLive();
    void liveChanged(const vm::Changes &changes);
    // While the dataset still reads rows (a progressive open), a bar in the
    // grid's lower right corner shows how many it holds.
    void watchFetching();
    void showFetchProgress();
    void sortBy(int column, Qt::SortOrder order);
    QString settingsGroup() const;
    void fitColumns();
    bool restoreWidths();
    void saveLayout();
    QPointer<DataSource> m_source;
    DatasetModel *m_model;
    bool m_syncing = false;
    QProgressBar *m_progress = nullptr;
    QList<QMetaObject::Connection> m_fetchConns;
    QAction *m_copy = nullptr;
    QAction *m_export = nullptr;
    QAction *m_print = nullptr;
    QAction *m_preview = nullptr;
    std::function<QString()> m_filters;
    std::function<QList<QVariant>()> m_totals;
    QString m_title;
    bool m_fitted = false;      // widths set from content or settings
    bool m_fitting = false;
    bool m_widthsTouched = false; // by the operator
    QPointer<QWidget> m_window; // whose size is kept
    QSize m_windowSizeShown;
    QPointer<vm::ChangeFeed> m_feed;
    QMetaObject::Connection m_feedConn;
    vm::Changes m_live;              // changes waiting to be taken in
    QDateTime m_liveAt;
    QString m_liveError;
    QPersistentModelIndex m_liveTop; // the top row while a refresh moves rows
    QTimer *m_liveRetry = nullptr;   // a box or an editor is open: later
    bool m_liveHeld = false;
};

// A column of rows that a window works out itself (a stock card, a check's
// findings): its title, which names its field too, and the kind of its
// values, which sorting, alignment and exports go by.
struct ComputedColumn {
    QString title;
    vm::FieldKind kind;
};

// Gives `grid` a dataset of such rows, owned by the grid, to fill with
// MemoryDataset::setRows; the grid shows it like any list, without the row
// marker column and with its last column stretched.
vm::MemoryDataset *showComputedRows(DBGrid *grid, const QString &name, const QList<ComputedColumn> &columns);

// First, prior, next and last over a data source.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DBNavigator(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    QToolButton *button(int i) const { return m_buttons[i]; } // 0 first .. 3 last

private:
    void updateButtons();
    QPointer<DataSource> m_source;
    QToolButton *m_buttons[4];
};

} // namespace ui
