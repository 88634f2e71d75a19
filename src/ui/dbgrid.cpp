// The grid's core: its actions, the data source and columns, sorting, the
// current row, keys; and showComputedRows.
#include "dbgrid.h"

#include "dbgrid_p.h"
#include "memorydataset.h"
#include "msgseam.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace ui {

// setModel() must come first: selectionModel() is null without a model, and the view's own slots
// are then connected ahead of those added here. Slots run in the order of connection, so on
// modelReset the view forgets its selection before followDataset() puts the record back.
DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DatasetModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected for copying; the current one is the record.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tab leaves the grid for the window's next control; Ctrl+Tab moves
    // from cell to cell inside it.
    setTabKeyNavigation(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 shows no arrow. It is set before the signal is connected, so it does not reach
    // sortBy().
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &DBGrid::sortBy);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        // Resizes made while m_fitting is set are the grid's own. Counting them as the operator's
        // would stop sortBy() from widening columns later.
        if (!m_fitting && isVisible())
            m_widthsTouched = true;
    });
    connect(m_model, &DatasetModel::sortDropped, this, [this] {
        // Blocked, so that clearing the arrow does not start a sort through sortBy().
        const QSignalBlocker block(horizontalHeader());
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        horizontalHeader()->viewport()->update();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        const int lastInSight = rowAt(viewport()->height() - 1);
        // With row 19 at the bottom edge, rows inserted from 20 on are out of sight, while an
        // insertion at 19 needs a full layout. rowAt() gives -1 when no row reaches the bottom
        // edge; the new rows may then be in sight, so that counts as a full layout too.
        if (isVisible() && lastInSight >= 0 && first > lastInSight)
            m_appendedOutOfSight = true;
        else
            m_fullLayoutWanted = true;
        if (!m_fitted && isVisible())
            fitColumns();
    });
    const auto fullLayout = [this] { m_fullLayoutWanted = true; };
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, fullLayout);
    connect(m_model, &QAbstractItemModel::modelReset, this, fullLayout);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, fullLayout);
    // After a sort the view forgets its current row: put the record back.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        followDataset();
        if (!m_fitted && isVisible())
            fitColumns();
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        // followDataset() sets m_syncing while it moves the highlight itself; without this test
        // that move would come back here as if the operator had made it.
        if (m_syncing || !cur.isValid() || !m_source || !m_source->dataSet() || m_source->dataSet()->Refreshing())
            return;
        vm::Dataset *ds = m_source->dataSet();
        const int row = m_model->datasetRow(cur.row());
        // A row at RecordCount() is the place followDataset() uses for a record being inserted,
        // and there is no stored record to move to.
        if (row == ds->RecNo() || row >= ds->RecordCount())
            return;
        // When the dataset cannot leave its record, the highlight goes back to it.
        if (!guarded(this, [&] { ds->MoveTo(row); }))
            followDataset();
    });

    m_copy = new QAction(QStringLiteral("复制(&C)"), this);
    m_copy->setObjectName(QStringLiteral("GridCopy"));
    m_copy->setShortcut(QKeySequence::Copy);
    // Limited to the grid and its children: with the default window context, two grids in one
    // window would make the shortcut ambiguous, and Qt would then trigger neither action.
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_copy, &QAction::triggered, this, &DBGrid::copySelection);
    addAction(m_copy);
    m_export = new QAction(QStringLiteral("导出(&E)…"), this);
    m_export->setObjectName(QStringLiteral("GridExport"));
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_export->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_export, &QAction::triggered, this, &DBGrid::exportRows);
    addAction(m_export);
    m_print = new QAction(QStringLiteral("打印(&P)…"), this);
    m_print->setObjectName(QStringLiteral("GridPrint"));
    m_print->setShortcut(QKeySequence::Print);
    m_print->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_print, &QAction::triggered, this, [this] { printRows(false); });
    addAction(m_print);
    m_preview = new QAction(QStringLiteral("打印预览(&V)"), this);
    m_preview->setObjectName(QStringLiteral("GridPrintPreview"));
    connect(m_preview, &QAction::triggered, this, [this] { printRows(true); });
    addAction(m_preview);
    // Qt builds the context menu from the actions added above, in the order they were added.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_liveRetry = new QTimer(this);
    m_liveRetry->setSingleShot(true);
    m_liveRetry->setInterval(500);
    connect(m_liveRetry, &QTimer::timeout, this, &DBGrid::applyLiveChanges);
    // The list as opened is up to date.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
        // The time is set only while it is invalid, because a sort resets the model too and brings
        // no newer rows. Closing the dataset makes the time invalid, so the next opening counts
        // again. Changes still waiting are dropped with it.
        if (ds && ds->Active() && !ds->Refreshing() && !m_liveAt.isValid()) {
            m_liveAt = QDateTime::currentDateTime();
            m_liveError.clear();
            m_live = {};
            emit liveUpdated();
        } else if (ds && !ds->Active()) {
            m_liveAt = QDateTime();
            emit liveUpdated();
        }
    });
}

void DBGrid::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) // the navigator on the same source steps through the rows in the order shown
        source->setProperty(ShownByProperty, QVariant::fromValue<QObject *>(this));
    m_model->setDataSet(source ? source->dataSet() : nullptr);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    watchFetching();
    if (source) {
        connect(source, &DataSource::DataSetChanged, this, [this] {
            m_model->setDataSet(m_source->dataSet());
            horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
            watchFetching();
        });
        connect(source, &DataSource::DataChange, this, [this](int f) {
            // -1 stands for the row as a whole; a change of one field does not move the highlight.
            if (f == -1)
                followDataset();
        });
        connect(source, &DataSource::StateChange, this, &DBGrid::followDataset);
    }
    followDataset();
}

void DBGrid::doItemsLayout()
{
    // A single cause for a full layout outweighs any number of appended blocks. Both flags are
    // cleared before either path, so the next call judges only what happens after this one.
    const bool appendedOnly = m_appendedOutOfSight && !m_fullLayoutWanted;
    m_appendedOutOfSight = m_fullLayoutWanted = false;
    if (appendedOnly && isVisible()) {
        updateGeometries(); // the scroll bar's new range
        return;
    }
    QTableView::doItemsLayout();
}

void DBGrid::setColumns(const QList<GridColumn> &cols)
{
    m_model->setColumns(cols);
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).width > 0)
            setColumnWidth(i, cols.at(i).width);
}

void DBGrid::sortBy(int column, Qt::SortOrder order)
{
    // The header can report the order that the model already has, and the rows need not be sorted
    // again for it.
    if (column == m_model->sortColumn() && order == m_model->sortOrder())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = guarded(this, [&] { m_model->sort(column, order); });
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // The arrow has already moved to the clicked column, so it is put back to the order the
        // model still has. The signal is blocked to keep this from calling sortBy() again.
        const QSignalBlocker block(horizontalHeader());
        horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    } else if (m_fitted && !m_widthsTouched) {
        // Other rows come first now (the largest keys, the longest
        // amounts): columns the operator has not sized grow to show them.
        m_fitting = true;
        // Columns only grow here: one that is 80 wide stays at 80 when its content needs 60, and
        // becomes 95 when it needs 95.
        const QList<int> widths = contentWidths(this, m_model);
        for (int c = 0; c < widths.size(); ++c)
            if (widths.at(c) > columnWidth(c))
                setColumnWidth(c, widths.at(c));
        m_fitting = false;
    }
    followDataset();
    if (m_source)
        emit m_source->StateChange(); // the navigator's first and last rows changed
}

// Moves the highlight to the dataset's record, the counterpart of the currentRowChanged handler,
// which moves the dataset to the highlighted row. The dataset counts rows in its own order and the
// view in the order shown: shownRow() translates here, datasetRow() there.
void DBGrid::followDataset()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds)
        return;
    int row = ds->RecNo();
    // A record being inserted is placed one past the last: with 12 records, numbered 0 to 11, it
    // is row 12. If the model shows no such row, the selection is cleared below.
    if (ds->state() == vm::Dataset::dsInsert)
        row = ds->RecordCount();
    row = m_model->shownRow(row);
    m_syncing = true;
    if (row >= 0 && row < m_model->rowCount()) {
        // The column stays where the operator left it; with no current cell it is -1, which qMax()
        // turns into 0.
        const QModelIndex idx = m_model->index(row, qMax(0, currentIndex().column()));
        // Already there (the operator's own click): keep the rows selected with it.
        if (currentIndex().row() != row || !selectionModel()->isRowSelected(row, {}))
            selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Rows that another copy changed move the record, not the operator's view.
        if (!ds->Refreshing())
            scrollTo(idx);
    } else {
        selectionModel()->clearSelection();
    }
    m_syncing = false;
}

void DBGrid::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    // The bar sits in the lower right corner, which has just moved.
    if (m_progress && m_progress->isVisible())
        showFetchProgress();
}

void DBGrid::keyPressEvent(QKeyEvent *e)
{
    if (e == QKeySequence::Copy) { // the view would copy one cell only
        copySelection();
        e->accept();
        return;
    }
    // Depending on the platform, Shift+Tab arrives as Backtab or as Tab with the Shift modifier;
    // both mean back.
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
        const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        const QModelIndex to = moveCursor(back ? MovePrevious : MoveNext, e->modifiers());
        // A step that crosses into another row also moves the dataset, through the
        // currentRowChanged handler.
        if (to.isValid())
            selectionModel()->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void DBGrid::focusInEvent(QFocusEvent *e)
{
    QTableView::focusInEvent(e);
    emit entered();
}

vm::MemoryDataset *showComputedRows(DBGrid *grid, const QString &name, const QList<ComputedColumn> &columns)
{
    std::vector<vm::ColumnDef> defs;
    QList<GridColumn> shown;
    for (const ComputedColumn &c : columns) {
        defs.push_back({c.title, c.kind});
        shown.push_back({c.title, c.title});
    }
    // The grid owns the dataset, so the returned pointer must not be deleted by the caller or used
    // after the grid is gone.
    auto *rows = new vm::MemoryDataset(name, std::move(defs), grid);
    grid->setColumns(shown);
    grid->setDataSource(new DataSource(rows, grid));
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return rows;
}

} // namespace ui

#include "moc_dbgrid.cpp"
