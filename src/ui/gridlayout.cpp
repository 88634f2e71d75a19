// Column widths (fitted to the content, squeezed into the view, kept between
// runs), the window's kept size and the show, hide and window events that
// drive them; the tooltip of a text cut short.
#include "dbgrid.h"

#include "dbgrid_p.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

namespace ui {

namespace {
bool layoutsKept = false;
}

// Widths from the content of the first rows shown: the header's text or the
// widest value among them, whichever is wider, capped so that one long name
// does not push the other columns out of sight. The rows in sight only: each
// text measured is shaped with its fonts, and measuring a few hundred (with
// Chinese, some 40,000 instructions each) held up the window's first paint.
QList<int> contentWidths(const DBGrid *grid, const DatasetModel *model)
{
    const int inSight = grid->viewport()->height() / qMax(1, grid->verticalHeader()->defaultSectionSize()) + 1;
    const int rows = qMin(model->rowCount(), qBound(20, inSight + 1, 500));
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

} // namespace ui
