#include "dbgrid.h"

#include "datasource.h"
#include "dataerror.h"
#include "dataset.h"
#include "gridexport.h"
#include "gridprint.h"
#include "gridsort.h"
#include "memorydataset.h"
#include "publicvar.h"
#include "tablesource.h"
#include "msgseam.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSettings>
#include <QKeyEvent>
#include <QShowEvent>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <climits>

namespace ui {

namespace {
bool layoutsKept = false;
bool liveOn = false;
// The grid that shows a data source, set on the source by the grid.
constexpr const char *ShownByProperty = "velmoraShownBy";

// The model of the grid showing a source in an order of its own; null when
// the rows are shown in the dataset's order.
const DatasetModel *sortedView(const DataSource *source)
{
    auto *grid = source ? qobject_cast<DBGrid *>(source->property(ShownByProperty).value<QObject *>()) : nullptr;
    return grid && grid->dataSource() == source && grid->datasetModel()->sortColumn() >= 0 ? grid->datasetModel() : nullptr;
}

// Widths from the content of the first rows shown: the header's text or the
// widest value among them, whichever is wider, capped so that one long name
// does not push the other columns out of sight. The rows in sight and a few
// more: measuring hundreds of texts would hold up the window's first paint.
QList<int> contentWidths(const DBGrid *grid, const DatasetModel *model)
{
    const int inSight = grid->viewport()->height() / qMax(1, grid->verticalHeader()->defaultSectionSize()) + 1;
    const int rows = qMin(model->rowCount(), qBound(50, inSight + 20, 500));
    const QFontMetrics fm(grid->font());
    const QFontMetrics hfm(grid->horizontalHeader()->font());
    const int pad = 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 8;
    const int cap = 280;
    QList<int> widths;
    for (int c = 0; c < model->columnCount(); ++c) {
        int w = hfm.horizontalAdvance(model->columns().at(c).title) + pad;
        for (int r = 0; r < rows; ++r)
            w = qMax(w, fm.horizontalAdvance(model->data(model->index(r, c), Qt::DisplayRole).toString()) + pad);
        widths << qBound(40, w, qMax(cap, model->columns().at(c).width));
    }
    return widths;
}

}

// ---------------------------------------------------------------- DatasetModel

DatasetModel::DatasetModel(QObject *parent) : QAbstractTableModel(parent) {}

void DatasetModel::setDataSet(vm::Dataset *ds)
{
    beginResetModel();
    for (const auto &c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_ds = ds;
    if (ds) {
        m_conns << connect(ds, &vm::Dataset::layoutReset, this, [this] {
            beginResetModel();
            m_rows = m_ds && m_ds->Active() ? m_ds->rowCountShown() : 0;
            remap();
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
            m_sortFresh = false;
            beginInsertRows({}, first, last);
            m_rows += last - first + 1;
            endInsertRows();
        });
        m_conns << connect(ds, &vm::Dataset::rowsRemoved, this, &DatasetModel::rowsGone);
        // The row indicator marks the current row, as the record's arrow.
        m_conns << connect(ds, &vm::Dataset::currentRowChanged, this, [this] {
            const int n = rowCount();
            if (n > 0)
                emit headerDataChanged(Qt::Vertical, 0, n - 1);
        });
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
    if (m_ds && m_ds->Fetching() && column >= 0)
        m_ds->FetchAll(); // the order depends on every row
    beginResetModel();
    m_sortColumn = column >= 0 && column < m_cols.size() ? column : -1;
    m_sortOrder = order;
    resort();
    endResetModel();
}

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

void DatasetModel::keepFixedRows()
{
    const int n = int(m_order.size());
    const int lead = qMin(m_leading, n);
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
    if (first >= sorted) { // past the sorted rows the order is the dataset's
        beginRemoveRows({}, first, last);
        m_rows -= last - first + 1;
        endRemoveRows();
        return;
    }
    // A record was deleted: drop it from the order and close the gap in the
    // dataset's row numbers, one removal at a time (the grid sees single rows go).
    for (int r = last; r >= first; --r) {
        if (r >= int(m_order.size())) {
            beginRemoveRows({}, r, r);
            --m_rows;
            endRemoveRows();
            continue;
        }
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

QString DatasetModel::cellText(int shownRow, int column) const
{
    const int f = m_map.value(column, -1);
    if (f < 0 || !m_ds)
        return {};
    const int row = datasetRow(shownRow);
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
        const int cur = m_ds->state() == vm::Dataset::dsInsert ? m_ds->RecordCount() : m_ds->RecNo();
        return section == shownRow(cur) ? QStringLiteral("▶") : QString();
    }
    return QAbstractTableModel::headerData(section, o, role);
}

// ---------------------------------------------------------------- DBGrid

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
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &DBGrid::sortBy);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_fitting && isVisible())
            m_widthsTouched = true;
    });
    connect(m_model, &DatasetModel::sortDropped, this, [this] {
        const QSignalBlocker block(horizontalHeader());
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        horizontalHeader()->viewport()->update();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_fitted && isVisible())
            fitColumns();
    });
    // After a sort the view forgets its current row: put the record back.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        followDataset();
        if (!m_fitted && isVisible())
            fitColumns();
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        if (m_syncing || !cur.isValid() || !m_source || !m_source->dataSet() || m_source->dataSet()->Refreshing())
            return;
        vm::Dataset *ds = m_source->dataSet();
        const int row = m_model->datasetRow(cur.row());
        if (row == ds->RecNo() || row >= ds->RecordCount())
            return;
        if (!guarded(this, [&] { ds->MoveTo(row); }))
            followDataset();
    });

    m_copy = new QAction(QStringLiteral("复制(&C)"), this);
    m_copy->setObjectName(QStringLiteral("GridCopy"));
    m_copy->setShortcut(QKeySequence::Copy);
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
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_liveRetry = new QTimer(this);
    m_liveRetry->setSingleShot(true);
    m_liveRetry->setInterval(500);
    connect(m_liveRetry, &QTimer::timeout, this, &DBGrid::applyLiveChanges);
    // The list as opened is up to date.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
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

void DBGrid::setLiveLists(bool on) { liveOn = on; }

bool DBGrid::liveLists() { return liveOn; }

void DBGrid::watchLive()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    vm::ChangeFeed *feed = liveOn && ds ? vm::ChangeFeed::of(ds->database()) : nullptr;
    if (feed == m_feed)
        return;
    disconnect(m_feedConn);
    m_feed = feed;
    m_live = {};
    if (feed)
        m_feedConn = connect(feed, &vm::ChangeFeed::changed, this, &DBGrid::liveChanged);
    emit liveUpdated();
}

void DBGrid::liveChanged(const vm::Changes &changes)
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    // Only the tables whose rows this list shows.
    auto mine = [ds](const QString &table) {
        return !ds->liveKey(table).isEmpty() || table.compare(ds->tableName(), Qt::CaseInsensitive) == 0;
    };
    vm::Changes wanted;
    for (auto it = changes.keys.cbegin(); it != changes.keys.cend(); ++it) {
        if (!ds->liveKey(it.key()).isEmpty())
            wanted.keys.insert(it.key(), it.value());
        else if (mine(it.key()))
            wanted.whole.insert(it.key());
    }
    for (const QString &t : changes.whole)
        if (mine(t))
            wanted.whole.insert(t);
    if (wanted.isEmpty())
        return;
    m_live.merge(wanted);
    applyLiveChanges();
}

void DBGrid::holdLive(bool held)
{
    m_liveHeld = held;
    if (!held)
        applyLiveChanges();
}

void DBGrid::applyLiveChanges()
{
    if (m_live.isEmpty() || m_liveHeld)
        return;
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active()) {
        m_live = {};
        return;
    }
    // Hidden or minimised: when shown again. A record being edited or added,
    // a question on the screen, another window over this one: afterwards,
    // so that nothing moves under the operator's hands.
    if (!isVisible() || (window() && window()->isMinimized()))
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (ds->state() != vm::Dataset::dsBrowse || (modal && modal != window()) || QApplication::activePopupWidget()) {
        m_liveRetry->start();
        return;
    }
    vm::Changes todo = std::move(m_live);
    m_live = {};
    QString error;
    try {
        if (!todo.whole.isEmpty()) {
            ds->RefreshAll();
        } else {
            for (auto it = todo.keys.cbegin(); it != todo.keys.cend(); ++it) {
                if (!ds->RefreshKeys(it.key(), it.value()).done)
                    m_live.keys[it.key()].unite(it.value());
            }
        }
    } catch (const vm::DataError &e) {
        // Kept for the next try; the mark says what went wrong.
        error = e.text();
        m_live.merge(todo);
    }
    m_liveError = error;
    if (error.isEmpty())
        m_liveAt = QDateTime::currentDateTime();
    if (!m_live.isEmpty() && error.isEmpty())
        m_liveRetry->start();
    emit liveUpdated();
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
            if (f == -1)
                followDataset();
        });
        connect(source, &DataSource::StateChange, this, &DBGrid::followDataset);
    }
    followDataset();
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
    if (column == m_model->sortColumn() && order == m_model->sortOrder())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = guarded(this, [&] { m_model->sort(column, order); });
    QApplication::restoreOverrideCursor();
    if (!ok) {
        const QSignalBlocker block(horizontalHeader());
        horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    } else if (m_fitted && !m_widthsTouched) {
        // Other rows come first now (the largest keys, the longest
        // amounts): columns the operator has not sized grow to show them.
        m_fitting = true;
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

void DBGrid::followDataset()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds)
        return;
    int row = ds->RecNo();
    if (ds->state() == vm::Dataset::dsInsert)
        row = ds->RecordCount();
    row = m_model->shownRow(row);
    m_syncing = true;
    if (row >= 0 && row < m_model->rowCount()) {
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

QString DBGrid::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty() && currentIndex().isValid())
        rows << currentIndex().row();
    std::sort(rows.begin(), rows.end());
    QString out;
    const int cols = m_model->columnCount();
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < cols; ++c) {
            if (isColumnHidden(c))
                continue;
            QString t = m_model->data(m_model->index(r, c), Qt::DisplayRole).toString();
            // A spreadsheet reads a cell holding a tab, line break or quote
            // only when it is quoted.
            if (t.contains(QLatin1Char('\t')) || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')) ||
                t.contains(QLatin1Char('"')))
                t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            cells << t;
        }
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void DBGrid::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString DBGrid::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    const QWidget *w = window();
    return w && w != this ? w->windowTitle() : QString();
}

void DBGrid::exportRows()
{
    guarded(this, [this] { const DatasetTable table(*m_model, totals());
        exportWithDialogs(this, table, title()); });
}

void DBGrid::printRows(bool preview)
{
    guarded(this, [&] {
        const DatasetTable table(*m_model, totals());
        printWithDialogs(this, table, {title(), filterText(), CurrentUser, QDateTime::currentDateTime()}, preview);
    });
}

QString DBGrid::settingsGroup() const
{
    const QWidget *w = window();
    QString name = w && w != this ? w->objectName() : QString();
    if (name.isEmpty())
        name = w ? QString::fromLatin1(w->metaObject()->className()) : QString();
    return QStringLiteral("grids/%1/%2").arg(name, objectName().isEmpty() ? QStringLiteral("grid") : objectName());
}

void DBGrid::fitColumns()
{
    if (m_fitted || restoreWidths()) {
        m_fitted = true;
        return;
    }
    const int rows = qMin(m_model->rowCount(), 500);
    if (rows == 0 && m_model->rowCount() == 0 && m_source && m_source->dataSet() && !m_source->dataSet()->Active())
        return; // nothing read yet: fit when rows come
    m_fitting = true;
    QList<int> widths = contentWidths(this, m_model);
    squeezeIntoView(widths);
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths.at(c));
    m_fitting = false;
    m_fitted = rows > 0;
}

// A window keeps the size it opens at; when the columns want more room than
// the grid has, the number columns keep theirs (a quantity is what the
// operator looks for) and the text columns share the rest, their long texts
// cut short with "…" and shown whole in a tooltip.
void DBGrid::squeezeIntoView(QList<int> &widths) const
{
    const int room = viewport()->width() - (verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (room < 100)
        return;
    int numbers = 0, texts = 0;
    QList<bool> isText;
    for (int c = 0; c < widths.size(); ++c) {
        const int f = m_model->fieldIndex(c);
        const vm::FieldKind k = f >= 0 ? m_model->dataSet()->column(f).kind : vm::FieldKind::Text;
        const bool text = k == vm::FieldKind::Text || k == vm::FieldKind::Variant;
        isText << text;
        (text ? texts : numbers) += widths.at(c);
    }
    const int textColumns = int(isText.count(true));
    // Nothing to gain when even the narrowest text columns would not fit.
    if (numbers + texts <= room || texts == 0 || numbers + 40 * textColumns > room)
        return;
    const int left = qMax(room - numbers, 0);
    for (int c = 0; c < widths.size(); ++c)
        if (isText.at(c))
            widths[c] = qMax(40, int(qint64(widths.at(c)) * left / texts));
}

bool DBGrid::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        // A text cut short shows whole in a tooltip.
        const auto *help = static_cast<QHelpEvent *>(e);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
        const int room = columnWidth(index.column()) - 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) - 6;
        if (!text.isEmpty() && QFontMetrics(font()).horizontalAdvance(text) > room)
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(e);
}

void DBGrid::setLayoutsKept(bool kept) { layoutsKept = kept; }

bool DBGrid::restoreWidths()
{
    if (!layoutsKept)
        return false;
    const QList<QVariant> saved = QSettings().value(settingsGroup() + QStringLiteral("/widths")).toList();
    if (saved.isEmpty() || saved.size() != m_model->columnCount())
        return false;
    m_fitting = true;
    for (int c = 0; c < saved.size(); ++c)
        setColumnWidth(c, qBound(20, saved.at(c).toInt(), 2000));
    m_fitting = false;
    return true;
}

void DBGrid::saveLayout()
{
    if (!layoutsKept)
        return;
    QSettings s;
    if (m_widthsTouched) {
        QList<QVariant> widths;
        for (int c = 0; c < m_model->columnCount(); ++c)
            widths << columnWidth(c);
        s.setValue(settingsGroup() + QStringLiteral("/widths"), widths);
        m_widthsTouched = false;
    }
    if (m_window && m_window->isWindow() && m_window->size() != m_windowSizeShown) {
        s.setValue(settingsGroup() + QStringLiteral("/windowSize"), m_window->size());
        m_windowSizeShown = m_window->size();
    }
}

void DBGrid::showEvent(QShowEvent *e)
{
    QTableView::showEvent(e);
    if (!m_window && window() != this) {
        m_window = window();
        // A list window's toolbar buttons are named by their text in a tooltip too.
        for (QToolButton *b : m_window->findChildren<QToolButton *>())
            if (b->toolTip().isEmpty() && !b->text().isEmpty())
                b->setToolTip(b->text().remove(QLatin1Char('&')));
        if (layoutsKept) {
            // The window opens at the size it had when the operator last closed it.
            const QSize size = QSettings().value(settingsGroup() + QStringLiteral("/windowSize")).toSize();
            if (size.isValid() && m_window->minimumSize() != m_window->maximumSize())
                m_window->resize(size.expandedTo(m_window->minimumSize()).boundedTo(m_window->maximumSize()));
            m_windowSizeShown = m_window->size();
        }
        m_window->installEventFilter(this);
    }
    if (!m_fitted)
        fitColumns();
    watchLive();
    applyLiveChanges(); // a window shown again catches up
}

void DBGrid::hideEvent(QHideEvent *e)
{
    saveLayout();
    QTableView::hideEvent(e);
}

bool DBGrid::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_window && (e->type() == QEvent::Close || e->type() == QEvent::Hide))
        saveLayout();
    if (watched == m_window && e->type() == QEvent::WindowStateChange && !m_window->isMinimized() && !m_live.isEmpty())
        m_liveRetry->start(0); // restored from the task bar: catch up
    return QTableView::eventFilter(watched, e);
}

void DBGrid::watchFetching()
{
    for (const auto &c : m_fetchConns)
        disconnect(c);
    m_fetchConns.clear();
    if (vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr) {
        m_fetchConns << connect(ds, &vm::Dataset::fetchProgress, this, &DBGrid::showFetchProgress);
        m_fetchConns << connect(ds, &vm::Dataset::fetchFailed, this, [this](const QString &text) { ErrorBox(this, text); });
        // The row at the top stays at the top while rows above it come and go.
        m_fetchConns << connect(ds, &vm::Dataset::refreshStarting, this, [this] { m_liveTop = indexAt(QPoint(1, 1)); });
        m_fetchConns << connect(ds, &vm::Dataset::refreshFinished, this, [this] {
            if (m_liveTop.isValid() && rowAt(1) != m_liveTop.row())
                scrollTo(m_liveTop, QAbstractItemView::PositionAtTop);
            m_liveTop = QPersistentModelIndex();
        });
    }
    showFetchProgress();
    watchLive();
}

void DBGrid::showFetchProgress()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Fetching()) {
        if (m_progress)
            m_progress->hide();
        return;
    }
    if (!m_progress) {
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("LoadProgress"));
        m_progress->setAccessibleName(QStringLiteral("读取记录"));
        m_progress->setFormat(QStringLiteral("正在读取记录 %v / %m"));
        m_progress->setTextVisible(true);
        m_progress->setFocusPolicy(Qt::NoFocus);
    }
    const qint64 total = ds->ExpectedRecordCount();
    const bool known = total > ds->RecordCount();
    m_progress->setFormat(known ? QStringLiteral("正在读取记录 %v / %m") : QStringLiteral("正在读取记录 %v"));
    m_progress->setRange(0, known ? int(qMin<qint64>(total, INT_MAX)) : 0);
    m_progress->setValue(ds->RecordCount());
    const QRect vp = viewport()->geometry();
    const int w = qMin(260, vp.width());
    const int h = m_progress->sizeHint().height();
    m_progress->setGeometry(vp.right() - w + 1, vp.bottom() - h + 1, w, h);
    m_progress->show();
    m_progress->raise();
}

void DBGrid::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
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
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
        const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        const QModelIndex to = moveCursor(back ? MovePrevious : MoveNext, e->modifiers());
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
    auto *rows = new vm::MemoryDataset(name, std::move(defs), grid);
    grid->setColumns(shown);
    grid->setDataSource(new DataSource(rows, grid));
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return rows;
}

// ---------------------------------------------------------------- DBNavigator

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const QStyle::StandardPixmap icons[4] = {QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward,
                                             QStyle::SP_MediaSeekForward, QStyle::SP_MediaSkipForward};
    const char *names[4] = {"First", "Prior", "Next", "Last"};
    const char *tips[4] = {"第一条", "上一条", "下一条", "最后一条"};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setIcon(style()->standardIcon(icons[i]));
        b->setToolTip(QString::fromUtf8(tips[i]));
        b->setAccessibleName(QString::fromUtf8(tips[i]));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::NoFocus);
        lay->addWidget(b);
        m_buttons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] {
            vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
            if (!ds)
                return;
            guarded(this, [&] {
                if (const DatasetModel *view = sortedView(m_source)) {
                    const int n = ds->RecordCount();
                    const int shown = view->shownRow(ds->RecNo());
                    const int to = i == 0 ? 0 : i == 1 ? shown - 1 : i == 2 ? shown + 1 : n - 1;
                    if (n > 0)
                        ds->MoveTo(view->datasetRow(qBound(0, to, n - 1)));
                    return;
                }
                switch (i) {
                case 0: ds->First(); break;
                case 1: ds->Prior(); break;
                case 2: ds->Next(); break;
                default: ds->Last(); break;
                }
            });
            updateButtons();
        });
    }
    updateButtons();
}

void DBNavigator::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::DataChange, this, &DBNavigator::updateButtons);
        connect(source, &DataSource::StateChange, this, &DBNavigator::updateButtons);
    }
    updateButtons();
}

void DBNavigator::updateButtons()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    const bool active = ds && ds->Active() && ds->RecordCount() > 0;
    const DatasetModel *view = active ? sortedView(m_source) : nullptr;
    const int at = !active ? -1 : view ? view->shownRow(ds->RecNo()) : ds->RecNo();
    const bool atFirst = !active || at <= 0;
    const bool atLast = !active || at >= ds->RecordCount() - 1;
    m_buttons[0]->setEnabled(!atFirst);
    m_buttons[1]->setEnabled(!atFirst);
    m_buttons[2]->setEnabled(!atLast);
    m_buttons[3]->setEnabled(!atLast);
}

} // namespace ui
