// The rows shown as text on the clipboard, exported and printed.
#include "dbgrid.h"

#include "gridexport.h"
#include "gridprint.h"
#include "msgseam.h"
#include "publicvar.h"
#include "tablesource.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <algorithm>

namespace ui {

// One line per row, tab between cells, each line ended by a newline. Without a fully selected row
// the current row is taken; with no current row either, the result is empty.
QString DBGrid::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty() && currentIndex().isValid())
        rows << currentIndex().row();
    // The selection model gives rows in no promised order; sorting restores the order on screen.
    std::sort(rows.begin(), rows.end());
    QString out;
    const int cols = m_model->columnCount();
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < cols; ++c) {
            // Hidden columns are left out, so the text matches what the operator sees.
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

// With nothing to copy, the clipboard keeps its earlier content.
void DBGrid::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// A title set on the grid wins over the window's. A grid that is its own window has none to
// borrow.
QString DBGrid::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    const QWidget *w = window();
    return w && w != this ? w->windowTitle() : QString();
}

// The table is built inside the guarded call, so an exception from totals() or from building it is
// covered as well as one from the export.
void DBGrid::exportRows()
{
    guarded(this, [this] { const DatasetTable table(*m_model, totals());
        exportWithDialogs(this, table, title()); });
}

// The heading takes its title, filters, user and time at this moment, before the dialog opens.
void DBGrid::printRows(bool preview)
{
    guarded(this, [&] {
        const DatasetTable table(*m_model, totals());
        printWithDialogs(this, table, {title(), filterText(), CurrentUser, QDateTime::currentDateTime()}, preview);
    });
}

} // namespace ui
