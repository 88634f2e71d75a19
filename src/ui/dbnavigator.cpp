/*
 * Moves a data source's current record with four buttons, and enables those that can lead to
 * another record. When a grid shows the source sorted, the steps follow the grid's order:
 * sortedView() finds that grid through a property the grid sets on the source, and its model
 * translates between dataset rows and shown rows. Otherwise the dataset's own First(), Prior(),
 * Next() and Last() do the work. updateButtons() runs again after a step and when the source
 * reports a change.
 */
#include "dbnavigator.h"

#include "dbgrid.h"
#include "dbgrid_p.h"
#include "msgseam.h"

#include <QHBoxLayout>
#include <QStyle>

namespace ui {

namespace {

// The model of the grid showing a source in an order of its own; null when
// the rows are shown in the dataset's order.
const DatasetModel *sortedView(const DataSource *source)
{
    auto *grid = source ? qobject_cast<DBGrid *>(source->property(ShownByProperty).value<QObject *>()) : nullptr;
    // The grid may have been given another source since it set the property, so its present source
    // is compared. A sort column of -1 means the dataset's own order.
    return grid && grid->dataSource() == source && grid->datasetModel()->sortColumn() >= 0 ? grid->datasetModel() : nullptr;
}

}

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // The index decides a button's meaning in these arrays, in the click handler and in
    // updateButtons(), so their orders must stay the same.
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
        // A click leaves the focus where it is, for instance in a box being edited.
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
                    // With 5 rows and the record shown at 4, Next gives 5, which qBound() brings
                    // back to 4. An empty dataset is skipped, as its upper bound would be -1,
                    // below the lower one.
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
    // With 3 records, position 0 turns off First and Prior, and position 2 turns off Next and
    // Last. A single record turns off all four, as does having none.
    const int at = !active ? -1 : view ? view->shownRow(ds->RecNo()) : ds->RecNo();
    const bool atFirst = !active || at <= 0;
    const bool atLast = !active || at >= ds->RecordCount() - 1;
    m_buttons[0]->setEnabled(!atFirst);
    m_buttons[1]->setEnabled(!atFirst);
    m_buttons[2]->setEnabled(!atLast);
    m_buttons[3]->setEnabled(!atLast);
}

} // namespace ui

#include "moc_dbnavigator.cpp"
