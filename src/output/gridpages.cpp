/*
 * Prints a table as ruled pages with a title, repeated column headers and page numbers. layout()
 * measures the text on the target printer and derives column widths, row height and page count;
 * pageCount() and print() both rely on it, so their figures agree for the same printer settings.
 * printWithDialogs() prepares an A4 printer, picks the orientation and then sends preview and real
 * printing through the same print() call.
 */
#include "gridpages.h"

#include "host.h"
#include "pdftext.h"
#include "tablesource.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <cmath>
#include <numeric>

namespace output {

using ui::TableSource;

namespace {

// How many rows are measured for the column widths: enough to see the long
// names, few enough to stay quick on a million rows.
constexpr int MeasuredRows = 2000;
// Space between a cell's text and its rules, in points.
constexpr qreal CellPadding = 3;

// Line breaks become spaces because a row is one line high. Measuring and drawing both use this
// text, so the widths fit what is drawn.
QString cellText(const TableSource &m, int row, int column)
{
    QString t = m.text(row, column);
    t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t;
}

QFont bodyFont() { return printFont(9); }

} // namespace

// Vertical positions count from the top of the printable area, in the printer's pixels like the
// widths.
struct GridPages::Layout {
    QRectF page;            // in device pixels
    QList<qreal> widths;    // per column
    qreal rowHeight = 0;
    qreal headTop = 0;      // where the column headers start
    qreal bodyTop = 0;
    qreal footTop = 0;
    int rowsPerPage = 1;
    int pages = 1;
    QFont body, bold, title;
};

// The row count is taken once, and paging and drawing both go by it, so the table must keep at
// least that many rows while this object is in use.
GridPages::GridPages(const TableSource &table, ui::PrintHeading heading)
    : m_table(table), m_heading(std::move(heading)), m_rows(table.rowCount())
{
}

// The widths the columns want at 9 points, in the printer's pixels.
static QList<qreal> naturalWidths(const TableSource &m, int rows, QPrinter *printer)
{
    // Pixels per point: at 1200 dpi, 1200 / 72 is about 16.7.
    const qreal pt = printer->resolution() / 72.0;
    const QFontMetricsF fm(bodyFont(), printer);
    QFont b = bodyFont();
    b.setBold(true);
    const QFontMetricsF bm(b, printer);
    QList<qreal> w;
    // Longer text below the measured rows does not widen its column; it is cut with an ellipsis
    // when drawn.
    const int n = qMin(rows, MeasuredRows);
    for (int c = 0; c < m.columnCount(); ++c) {
        qreal x = bm.horizontalAdvance(m.header(c));
        for (int r = 0; r < n; ++r)
            x = qMax(x, fm.horizontalAdvance(cellText(m, r, c)));
        // Text counts for at most 220 points; with 3 points of padding on both sides and 2 spare,
        // a column asks for no more than 228.
        w << qMin(x, 220 * pt) + 2 * CellPadding * pt + 2 * pt; // one long name may not take the page
    }
    return w;
}

void GridPages::chooseOrientation(QPrinter *printer) const
{
    const QList<qreal> natural = naturalWidths(m_table, m_rows, printer);
    const qreal total = std::accumulate(natural.begin(), natural.end(), 0.0);
    // Portrait is set first so that the width compared is the upright one, whatever the printer
    // was set to before. On A4 with 12 mm margins that is 186 mm, about 527 points, so three
    // columns of 228 (684) turn the page to landscape.
    printer->setPageOrientation(QPageLayout::Portrait);
    const qreal upright = printer->pageLayout().paintRectPixels(printer->resolution()).width();
    printer->setPageOrientation(total > upright ? QPageLayout::Landscape : QPageLayout::Portrait);
}

GridPages::Layout GridPages::layout(QPrinter *printer) const
{
    Layout l;
    // Moved to the origin, since the painter's coordinates already start at the corner of the
    // printable area.
    l.page = QRectF(QPointF(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size());
    l.body = bodyFont();
    l.bold = l.body;
    l.bold.setBold(true);
    l.title = l.body;
    l.title.setPointSizeF(14);
    l.title.setBold(true);
    // Fonts in points scale with the device; measure on the printer.
    const QFontMetricsF fm(l.body, printer);
    const QFontMetricsF tm(l.title, printer);
    l.rowHeight = std::ceil(fm.height() * 1.35);
    const QList<qreal> natural = naturalWidths(m_table, m_rows, printer);
    const qreal total = std::accumulate(natural.begin(), natural.end(), 0.0);
    // Columns only shrink, all by the same factor: 8000 pixels wanted on a 6000 pixel page gives
    // 0.75, so a column of 1000 gets 750. A narrow table keeps its natural widths.
    const qreal scale = total > l.page.width() ? l.page.width() / total : 1.0;
    for (qreal w : natural)
        l.widths << w * scale;
    // The heights added here must match the steps of y in print(), or the heading would run into
    // the column headers.
    qreal y = tm.height() * 1.3; // title
    y += fm.height() * 1.3;      // date and operator
    if (!m_heading.filters.isEmpty())
        y += fm.height() * 1.3;
    l.headTop = y + fm.height() * 0.3;
    l.bodyTop = l.headTop + l.rowHeight;
    l.footTop = l.page.height() - fm.height() * 1.6;
    // A row that fits only partly is left to the next page. The minimum of 1 also keeps the
    // division below from dividing by zero.
    l.rowsPerPage = qMax(1, int((l.footTop - l.bodyTop) / l.rowHeight));
    // Rounds up: 101 rows at 40 a page give (101 + 39) / 40 = 3 pages. An empty table still gets
    // one page, with headings only.
    l.pages = qMax(1, (m_rows + l.rowsPerPage - 1) / l.rowsPerPage);
    return l;
}

// Measures afresh on each call, so the answer follows the printer's current paper and orientation.
int GridPages::pageCount(QPrinter *printer) const { return layout(printer).pages; }

// Returns false when the painter can't start or finish, a new page fails, or progress asks to
// stop; progress may be empty.
bool GridPages::print(QPrinter *printer, const std::function<bool(int, int)> &progress) const
{
    const Layout l = layout(printer);
    QPainter p;
    if (!p.begin(printer))
        return false;
    const QFontMetricsF fm(l.body, printer);
    const qreal pad = CellPadding * printer->resolution() / 72.0;
    const int cols = m_table.columnCount();
    QList<bool> right;
    for (int c = 0; c < cols; ++c)
        right << m_table.rightAligned(c);
    int records = m_rows; // the totals lines are not records
    // Counts back over the totals lines at the end: 12 rows of which the last two are totals make
    // 10 records.
    while (records > 0 && m_table.totalsRow(records - 1))
        --records;
    const QString info = QStringLiteral("打印日期：%1    操作员：%2")
                             .arg(m_heading.printed.toString(QStringLiteral("yyyy-MM-dd HH:mm")), m_heading.operatorName);
    for (int page = 0; page < l.pages; ++page) {
        // Asked before each page is drawn, with a page index from 0; a false answer aborts the
        // print job.
        if (progress && !progress(page, l.pages)) {
            printer->abort();
            p.end();
            return false;
        }
        // begin() has already opened the first page, so newPage() is needed only from the second
        // on.
        if (page > 0 && !printer->newPage()) {
            p.end();
            return false;
        }
        qreal y = 0;
        p.setFont(l.title);
        const QFontMetricsF tm(l.title, printer);
        p.drawText(QRectF(0, y, l.page.width(), tm.height() * 1.3), Qt::AlignHCenter | Qt::AlignVCenter, m_heading.title);
        y += tm.height() * 1.3;
        p.setFont(l.body);
        if (!m_heading.filters.isEmpty()) {
            p.drawText(QRectF(0, y, l.page.width(), fm.height() * 1.3), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(QStringLiteral("条件：") + m_heading.filters, Qt::ElideRight, l.page.width()));
            y += fm.height() * 1.3;
        }
        p.drawText(QRectF(0, y, l.page.width(), fm.height() * 1.3), Qt::AlignLeft | Qt::AlignVCenter, info);
        p.drawText(QRectF(0, y, l.page.width(), fm.height() * 1.3), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("共 %1 条记录").arg(records));

        // Column headers, repeated on every page.
        const int first = page * l.rowsPerPage;
        // The last page may be short: with 101 rows at 40 a page, page index 2 draws rows 80 to
        // 100.
        const int last = qMin(m_rows, first + l.rowsPerPage);
        const qreal width = std::accumulate(l.widths.begin(), l.widths.end(), 0.0);
        p.fillRect(QRectF(0, l.headTop, width, l.rowHeight), QColor(0xE8, 0xE8, 0xE8));
        p.setFont(l.bold);
        const QFontMetricsF bm(l.bold, printer);
        qreal x = 0;
        for (int c = 0; c < cols; ++c) {
            const QRectF cell(x + pad, l.headTop, l.widths[c] - 2 * pad, l.rowHeight);
            p.drawText(cell, Qt::AlignCenter, bm.elidedText(m_table.header(c), Qt::ElideRight, cell.width()));
            x += l.widths[c];
        }
        p.setFont(l.body);
        // Width 0 is a cosmetic pen, one pixel wide at any resolution.
        const QPen grid(QColor(0x90, 0x90, 0x90), 0);
        for (int r = first; r < last; ++r) {
            const qreal top = l.bodyTop + (r - first) * l.rowHeight;
            x = 0;
            const bool totals = m_table.totalsRow(r);
            p.setFont(totals ? l.bold : l.body);
            // The metrics must belong to the font just set, or the text would be shortened to the
            // wrong width.
            const QFontMetricsF &rm = totals ? bm : fm;
            for (int c = 0; c < cols; ++c) {
                const QRectF cell(x + pad, top, l.widths[c] - 2 * pad, l.rowHeight);
                p.drawText(cell, (right[c] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                           rm.elidedText(cellText(m_table, r, c), Qt::ElideRight, cell.width()));
                x += l.widths[c];
            }
        }
        // Rules: around the header and between the rows.
        p.setPen(grid);
        const qreal bottom = l.bodyTop + (last - first) * l.rowHeight;
        // The half pixel absorbs rounding in the repeated addition, which could otherwise lose the
        // bottom rule. Without rows, bottom equals bodyTop and just the header is framed.
        for (qreal yy = l.headTop; yy <= bottom + 0.5; yy += l.rowHeight)
            p.drawLine(QPointF(0, yy), QPointF(width, yy));
        x = 0;
        p.drawLine(QPointF(0, l.headTop), QPointF(0, bottom));
        for (int c = 0; c < cols; ++c) {
            x += l.widths[c];
            p.drawLine(QPointF(x, l.headTop), QPointF(x, bottom));
        }
        // Back to black, or the footer and the next page's text would come out in the grey of the
        // rules.
        p.setPen(Qt::black);
        p.drawText(QRectF(0, l.footTop, l.page.width(), l.page.height() - l.footTop), Qt::AlignCenter,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(page + 1).arg(l.pages));
    }
    if (progress)
        progress(l.pages, l.pages);
    // The painter has to finish the output before repairPrintedPdf() is called on it.
    if (!p.end())
        return false;
    repairPrintedPdf(printer);
    return true;
}

void printWithDialogs(QWidget *parent, const TableSource &table, const ui::PrintHeading &heading, bool preview)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(heading.title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    const GridPages gp(table, heading);
    // Only a starting choice: print() lays the pages out again from the printer's settings at that
    // moment, so a change made in a dialog is followed.
    gp.chooseOrientation(&printer);
    const auto run = [&](QPrinter *target) {
        QProgressDialog dlg(QStringLiteral("正在打印…"), QStringLiteral("取消"), 0, 100, parent);
        dlg.setWindowTitle(QStringLiteral("打印"));
        dlg.setWindowModality(Qt::WindowModal);
        // Short jobs finish without the progress window appearing.
        dlg.setMinimumDuration(800);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        gp.print(target, [&](int page, int pages) {
            // The page count is known only once print() has laid out the table, so the range is
            // set from here.
            dlg.setMaximum(pages);
            dlg.setValue(page);
            dlg.setLabelText(QStringLiteral("正在打印… 第 %1 页 / 共 %2 页").arg(page + 1).arg(pages));
            // Lets a click on the cancel button arrive before it is tested below.
            QApplication::processEvents();
            return !dlg.wasCanceled();
        });
        QApplication::restoreOverrideCursor();
    };
    if (preview) {
        QPrintPreviewDialog dlg(&printer, parent);
        dlg.setWindowTitle(QStringLiteral("打印预览 - ") + heading.title);
        dlg.resize(900, 700);
        // The preview asks for painting again whenever its page settings change, and each request
        // runs a full print. The captured locals outlive the dialog because it is shown modally.
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&](QPrinter *p) { run(p); });
        host().showModal(&dlg);
        return;
    }
    QPrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral("打印"));
    // Nothing is printed unless the dialog is accepted.
    if (host().showModal(&dlg) != QDialog::Accepted)
        return;
    run(&printer);
}

} // namespace output
