// Following a dataset that still reads its rows: the progress bar, a failed
// read, the top row kept in place while a refresh moves rows.
#include "dbgrid.h"

#include "msgseam.h"

#include <climits>

namespace ui {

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
        // Painted on its own background: otherwise each new figure repaints
        // the grid's cells beneath it first, a whole paint of their texts
        // after every slice read.
        m_progress->setAutoFillBackground(true);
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

} // namespace ui
