/*
 * Lists the products outside their mark in six parallel lists and keeps them current while the
 * window is open. formShow() fills the lists through the shared query, and a double click on any
 * line opens that product's stock card. watchLive() marks the report stale when the inventory or
 * the products change and calls refresh() as soon as the window is in front. This happens only
 * between the first filling and formClose().
 */
#include "stockreport.h"

#include "changefeed.h"
#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "stockcardwindow.h"
#include "textrules.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <QListWidget>
#include <QPalette>
#include <QStyledItemDelegate>

namespace reports {
namespace {

// List lines 13 pixels high, or as high as the font needs when it is taller.
class LineHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(qMax(13, option.fontMetrics.height()));
        return s;
    }
};

} // namespace

void buildStockReport(StockMark which, const ReportLists &lists)
{
    vm::QueryDataset *q = vm::dm->ADOQ_cx;
    stock::openProductTotals(q, which);
    // The fields are looked up once, before the loop, and then read the row the query stands on.
    // The mark's column depends on which report is built.
    vm::Field key = q->FieldByName(QStringLiteral("ProductID"));
    vm::Field total = q->FieldByName(QStringLiteral("SumQuantity"));
    vm::Field mark = q->FieldByName(stock::markColumn(which));
    vm::Field name = q->FieldByName(QStringLiteral("ProductName"));
    vm::Field spec = q->FieldByName(QStringLiteral("Spec"));
    vm::Field unit = q->FieldByName(QStringLiteral("Unit"));
    // Each list takes its lines at once: an item at a time, every list
    // tells its view of each.
    QStringList keys, names, specs, units, marks, totals;
    for (q->First(); !q->Eof(); q->Next()) {
        keys << key.AsString();
        names << name.AsString();
        specs << spec.AsString();
        units << unit.AsString();
        marks << mark.AsString();
        totals << vm::formatGeneral(total.AsFloat());
    }
    // The lines are appended, so whoever fills the lists again has to clear them first, as
    // refresh() does. The keys go in last: once a key is listed, the other five lists already have
    // its line.
    lists.name->addItems(names);
    lists.spec->addItems(specs);
    lists.unit->addItems(units);
    lists.mark->addItems(marks);
    lists.total->addItems(totals);
    lists.key->addItems(keys);
}

void styleReport(QDialog *window, const ReportLists &lists)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window->setFont(font);
    // Each delegate is owned by its list, because a Qt view does not take ownership of the
    // delegate it is given.
    for (QListWidget *l : {lists.key, lists.name, lists.spec, lists.unit, lists.mark, lists.total})
        l->setItemDelegate(new LineHeightDelegate(l));
    for (QListWidget *l : {lists.mark, lists.total}) {
        QPalette p = l->palette();
        p.setColor(QPalette::Text, Qt::red);
        l->setPalette(p);
    }
}

void openCardOnDoubleClick(QDialog *window, const ReportLists &lists)
{
    QListWidget *keys = lists.key;
    for (QListWidget *l : {lists.key, lists.name, lists.spec, lists.unit, lists.mark, lists.total})
        QObject::connect(l, &QListWidget::itemDoubleClicked, window, [window, l, keys](QListWidgetItem *item) {
            ui::guarded(window, [&] {
                // The line's position in the clicked list is looked up in the key list: a double
                // click on the third unit opens the card of the third key. This works only while
                // all six lists keep the same order.
                const int row = l->row(item);
                if (row >= 0 && row < keys->count())
                    openStockCard(window, keys->item(row)->text());
            });
        });
}

void StockReport::formShow()
{
    // Set before reading, so a filling that fails still counts as done, and refresh() may try
    // again at the next change.
    m_filled = true;
    buildStockReport(m_which, m_lists);
}

void StockReport::watchLive(QDialog *form)
{
    m_form = form;
    vm::ChangeFeed *feed = vm::dm && ui::DBGrid::liveLists() ? vm::ChangeFeed::of(&vm::dm->ADOConnection1) : nullptr;
    if (!feed)
        return;
    // One timer serves the whole window. Starting it again while it runs only restarts it, so
    // several changes during a wait lead to one retry.
    auto *retry = new QTimer(form);
    retry->setSingleShot(true);
    retry->setInterval(500);
    auto apply = [this, form, retry] {
        if (!m_stale || !m_filled || m_closed)
            return;
        // Not behind a box or a card opened from here, nor while hidden.
        QWidget *modal = QApplication::activeModalWidget();
        if (!form->isVisible() || form->isMinimized() || (modal && modal != form) || QApplication::activePopupWidget()) {
            // A hidden window does not keep trying; the event filter below calls again when it is
            // shown.
            if (form->isVisible())
                retry->start();
            return;
        }
        // Cleared before reading, so that a change arriving meanwhile marks the report again.
        m_stale = false;
        ui::guarded(form, [this] { refresh(); });
    };
    QObject::connect(retry, &QTimer::timeout, form, apply);
    QObject::connect(feed, &vm::ChangeFeed::changed, form, [this, apply](const vm::Changes &c) {
        if (c.touches(QStringLiteral("Storage")) || c.touches(QStringLiteral("Product"))) {
            m_stale = true;
            apply();
        }
    });
    // A window shown again catches up.
    struct ShowWatch : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The filter sees the event before the window does, so the call is put off until the
            // window has handled it and its visible and minimized states are up to date.
            if (e->type() == QEvent::Show || e->type() == QEvent::WindowStateChange)
                QTimer::singleShot(0, this, [this] { onShow(); });
            return false;
        }
    };
    auto *watch = new ShowWatch;
    watch->setParent(form);
    watch->onShow = apply;
    form->installEventFilter(watch);
}

void StockReport::refresh()
{
    if (!m_filled)
        return;
    // The product is remembered by key because its line may move: if it was on row 4 and is now on
    // row 2, row 2 is chosen in all six lists. If it has left the report, no line is chosen.
    const int row = m_lists.key->currentRow();
    const QString key = row >= 0 ? m_lists.key->item(row)->text() : QString();
    const int scroll = m_lists.key->verticalScrollBar()->value();
    const QList<QListWidget *> all{m_lists.key, m_lists.name, m_lists.spec, m_lists.unit, m_lists.mark, m_lists.total};
    for (QListWidget *l : all)
        l->clear();
    buildStockReport(m_which, m_lists);
    // The same product chosen, where it is now; the lists scrolled as before.
    for (int i = 0; !key.isEmpty() && i < m_lists.key->count(); ++i)
        if (m_lists.key->item(i)->text() == key) {
            for (QListWidget *l : all)
                if (i < l->count())
                    l->setCurrentRow(i);
            break;
        }
    // Done last, since choosing a row may scroll a list. The key list's old position is given to
    // all six, which keeps their lines side by side.
    for (QListWidget *l : all)
        l->verticalScrollBar()->setValue(scroll);
}

void StockReport::formClose()
{
    if (m_closed)
        return;
    // Set before closing the dataset, so that a failing Close() is not repeated and a waiting
    // reload finds the report closed.
    m_closed = true;
    vm::dm->ADO_product->Close();
}

} // namespace reports
