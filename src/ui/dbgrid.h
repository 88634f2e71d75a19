#pragma once
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QTableView>
#include <functional>

#include "changefeed.h"
#include "dataset.h"
#include "datasetmodel.h"
#include "datasource.h"
#include "dbnavigator.h"

#include <QDateTime>
#include <QPersistentModelIndex>

namespace vm {
class MemoryDataset;
}

namespace ui {

class DataSource;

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
    // Changes that the window found itself (rows of a table that the change
    // feed does not watch), taken in as the feed's are.
    void takeLiveChanges(const vm::Changes &changes) { liveChanged(changes); }
    // A window whose own boxes edit the current row outside the dataset's
    // edit state holds the list while the operator uses them: what other
    // copies change waits and is taken in when the hold ends.
    void holdLive(bool held);
    bool liveHeld() const { return m_liveHeld; }

signals:
    void entered(); // the grid received the focus
    void liveUpdated(); // liveUpdatedAt() or liveError() changed

protected:
    // Rows added below the rows in sight (the rest of a progressive read)
    // only move the scroll bar: the cells in sight are not painted again.
    void doItemsLayout() override;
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
    bool m_appendedOutOfSight = false; // since the last layout: rows added below the rows in sight
    bool m_fullLayoutWanted = false;   // since the last layout: any other change of the rows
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

} // namespace ui
