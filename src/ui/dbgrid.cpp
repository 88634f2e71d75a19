#include "dbgrid.h"

#include "datasource.h"
#include "dataset.h"
#include "msgseam.h"

#include <QHBoxLayout>
#include <climits>
#include <QHeaderView>
#include <QStyle>

namespace ui {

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
            remap();
            endResetModel();
        });
        m_conns << connect(ds, &vm::Dataset::rowsInserted, this, [this](int first, int last) {
            beginInsertRows({}, first, last);
            endInsertRows();
        });
        m_conns << connect(ds, &vm::Dataset::rowsRemoved, this, [this](int first, int last) {
            beginRemoveRows({}, first, last);
            endRemoveRows();
        });
        // The row indicator marks the current row, as the record's arrow.
        m_conns << connect(ds, &vm::Dataset::currentRowChanged, this, [this] {
            const int n = rowCount();
            if (n > 0)
                emit headerDataChanged(Qt::Vertical, 0, n - 1);
        });
        m_conns << connect(ds, &vm::Dataset::rowChanged, this, [this](int row) {
            if (row >= 0 && !m_map.isEmpty())
                emit dataChanged(index(row, 0), index(row, int(m_cols.size()) - 1));
        });
    }
    remap();
    endResetModel();
}

void DatasetModel::setColumns(const QList<GridColumn> &cols)
{
    beginResetModel();
    m_cols = cols;
    remap();
    endResetModel();
}

void DatasetModel::remap()
{
    m_map.clear();
    for (const GridColumn &c : m_cols)
        m_map << (m_ds ? m_ds->FieldIndex(c.field) : -1);
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_ds || !m_ds->Active())
        return 0;
    return m_ds->rowCountShown();
}

int DatasetModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_cols.size()); }

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds)
        return {};
    if (role == Qt::DisplayRole) {
        const int f = m_map.value(index.column(), -1);
        return f < 0 ? QVariant() : QVariant(m_ds->displayText(index.row(), f));
    }
    if (role == Qt::TextAlignmentRole) {
        const int f = m_map.value(index.column(), -1);
        if (f >= 0) {
            const vm::FieldKind k = m_ds->column(f).kind;
            if (k == vm::FieldKind::Number || k == vm::FieldKind::Integer || k == vm::FieldKind::Key)
                return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section < m_cols.size())
            return m_cols.at(section).title;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    if (o == Qt::Vertical && role == Qt::DisplayRole) {
        if (!m_ds)
            return QString();
        const int cur = m_ds->state() == vm::Dataset::dsInsert ? m_ds->RecordCount() : m_ds->RecNo();
        return section == cur ? QStringLiteral("▶") : QString();
    }
    return QAbstractTableModel::headerData(section, o, role);
}

// ---------------------------------------------------------------- DBGrid

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DatasetModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        if (m_syncing || !cur.isValid() || !m_source || !m_source->dataSet())
            return;
        vm::Dataset *ds = m_source->dataSet();
        if (cur.row() == ds->RecNo() || cur.row() >= ds->RecordCount())
            return;
        if (!guarded(this, [&] { ds->MoveTo(cur.row()); }))
            followDataset();
    });
}

void DBGrid::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_model->setDataSet(source ? source->dataSet() : nullptr);
    watchFetching();
    if (source) {
        connect(source, &DataSource::DataSetChanged, this, [this] {
            m_model->setDataSet(m_source->dataSet());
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

void DBGrid::followDataset()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds)
        return;
    int row = ds->RecNo();
    if (ds->state() == vm::Dataset::dsInsert)
        row = ds->RecordCount();
    m_syncing = true;
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex idx = m_model->index(row, qMax(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    } else {
        selectionModel()->clearSelection();
    }
    m_syncing = false;
}

void DBGrid::watchFetching()
{
    for (const auto &c : m_fetchConns)
        disconnect(c);
    m_fetchConns.clear();
    if (vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr) {
        m_fetchConns << connect(ds, &vm::Dataset::fetchProgress, this, &DBGrid::showFetchProgress);
        m_fetchConns << connect(ds, &vm::Dataset::fetchFailed, this, [this](const QString &text) { ErrorBox(this, text); });
    }
    showFetchProgress();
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

void DBGrid::focusInEvent(QFocusEvent *e)
{
    QTableView::focusInEvent(e);
    emit entered();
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
    const bool atFirst = !active || ds->RecNo() <= 0;
    const bool atLast = !active || ds->RecNo() >= ds->RecordCount() - 1;
    m_buttons[0]->setEnabled(!atFirst);
    m_buttons[1]->setEnabled(!atFirst);
    m_buttons[2]->setEnabled(!atLast);
    m_buttons[3]->setEnabled(!atLast);
}

} // namespace ui
