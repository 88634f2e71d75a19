/*
 * Builds a bar chart and two buttons inside a given dialog, and saves the chart as PNG or SVG or
 * prints it. addStockChart reads the table while it builds and returns the ChartInWindow that both
 * buttons call. Saving and printing render the view as it stands, so the result follows the
 * window's current proportions. The print dialog, the error message and the export notice go
 * through host(), which must have been set by then.
 */
#include "stockchart.h"

#include "host.h"
#include "msgseam.h"
#include "pdftext.h"
#include "tablesource.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

namespace output {

namespace {

// Keeps plain pointers to a dialog and a view it does not own, so it must not be used once they
// are gone.
class ChartInWindow : public ui::StockChart {
public:
    ChartInWindow(QDialog *window, QChartView *view) : m_window(window), m_view(view) {}
    bool saveImage(const QString &path) const override;
    bool print(QPrinter *printer) const override;
    void saveImageClick() const;
    void printClick() const;

private:
    QDialog *m_window;
    QChartView *m_view;
};

} // namespace

// The window must come without a layout, since one is installed here. The caller has to keep the
// returned object as long as the buttons can be clicked, because their slots hold a bare pointer
// to it.
std::unique_ptr<ui::StockChart> addStockChart(QDialog *window, const QString &title, const ui::TableSource &table, bool lowMark)
{
    // Columns are taken by position: 1 is the name, 0 tells equal names apart, 4 is the mark and 5
    // the length of the bar.
    const int rows = table.rowCount();
    // The first line of the lists at the top: category 0 is drawn lowest.
    auto *bars = new QBarSet(table.header(5));
    QStringList names;
    double top = 0;
    for (int i = 0; i < rows; ++i) {
        // Reads the rows backwards: of three rows, category 0 takes row 2 and category 2 takes row
        // 0, which ends up on top.
        const int r = rows - 1 - i;
        const double total = table.value(r, 5).toDouble();
        *bars << total;
        QString name = table.text(r, 1);
        // A second "A" whose column 0 reads 17 becomes "A [17]".
        if (name.isEmpty() || names.contains(name))
            name += QStringLiteral(" [%1]").arg(table.text(r, 0)); // categories must differ
        names << name;
        // Marks count as well as totals, so a mark beyond the longest bar still lies inside the
        // axis.
        top = qMax(top, qMax(total, table.value(r, 4).toDouble()));
    }
    bars->setColor(lowMark ? QColor(0xE0, 0x7B, 0x39) : QColor(0x3A, 0x7D, 0xC9));
    // Ownership passes upwards: the series takes the bar set, the chart the series and axes, the
    // view the chart, and the window the view.
    auto *series = new QHorizontalBarSeries;
    series->append(bars);
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    categories->append(names);
    auto *values = new QValueAxis;
    // Leaves a tenth of headroom, so a top of 50 gives 55 before rounding to nice numbers. Without
    // a positive value the range is 0 to 1, as it must not be empty.
    values->setRange(0, top > 0 ? top * 1.1 : 1);
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(categories, Qt::AlignLeft);
    chart->addAxis(values, Qt::AlignBottom);
    // A series can only be attached to an axis once the chart holds both, so the addSeries and
    // addAxis calls come first.
    series->attachAxis(categories);
    series->attachAxis(values);
    // Each mark is a short upright red line across its product's bar:
    // category i is centred on i of a hidden axis from -0.5 to rows - 0.5.
    auto *position = new QValueAxis;
    position->setRange(-0.5, rows - 0.5);
    position->setVisible(false);
    chart->addAxis(position, Qt::AlignRight);
    QPen markPen(Qt::red);
    markPen.setWidth(3);
    for (int i = 0; i < rows; ++i) {
        // The same reversed row as for the bars, or the marks would land on other products' bars.
        const double mark = table.value(rows - 1 - i, 4).toDouble();
        auto *line = new QLineSeries;
        line->setName(table.header(4));
        // Category 2 gets a line from 1.6 to 2.4, which keeps it within its own slot of 1.5 to
        // 2.5.
        line->append(mark, i - 0.4);
        line->append(mark, i + 0.4);
        line->setPen(markPen);
        chart->addSeries(line);
        line->attachAxis(values);
        line->attachAxis(position);
        // The legend has markers for a line only after addSeries. The line of category 0 keeps its
        // entry and stands for the rest.
        if (i > 0)
            chart->legend()->markers(line).constFirst()->setVisible(false); // one legend entry for them all
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto *view = new QChartView(chart, window);
    view->setObjectName(QStringLiteral("ChartView"));
    view->setRenderHint(QPainter::Antialiasing);
    auto shown = std::make_unique<ChartInWindow>(window, view);
    auto *lay = new QVBoxLayout(window);
    lay->addWidget(view);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("保存图片(&S)…"), window);
    save->setObjectName(QStringLiteral("SaveImage"));
    auto *printButton = new QPushButton(QStringLiteral("打印(&P)…"), window);
    printButton->setObjectName(QStringLiteral("PrintChart"));
    for (QPushButton *b : {save, printButton}) {
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then
        // press one of these.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    // The window owns the chart object and the buttons alike: no click
    // outlives it.
    const ChartInWindow *c = shown.get();
    QObject::connect(save, &QPushButton::clicked, window, [window, c] { host().guarded(window, [c] { c->saveImageClick(); }); });
    QObject::connect(printButton, &QPushButton::clicked, window, [window, c] { host().guarded(window, [c] { c->printClick(); }); });
    // The height grows by 28 per row within limits: 3 rows give 204, raised to 360; 10 rows give
    // 400; 40 rows give 1240, cut to 900.
    window->resize(720, qBound(360, 120 + rows * 28, 900));
    return shown;
}

bool ChartInWindow::saveImage(const QString &path) const
{
    const QSize size = m_view->size();
    // Only the suffix .svg, in either case, selects SVG. Any other name gets PNG data, whatever
    // its suffix says.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        // The view box equals the size, so one SVG unit is one pixel of the view.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(m_window->windowTitle());
        QPainter p;
        if (!p.begin(&svg))
            return false;
        m_view->render(&p);
        return p.end();
    }
    return m_view->grab().save(path, "PNG");
}

bool ChartInWindow::print(QPrinter *printer) const
{
    QPainter p;
    if (!p.begin(printer))
        return false;
    // The printable area in the printer's own pixels, which are the units the painter works in.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QSize view = m_view->size();
    // As large as the page allows, in the view's proportions.
    const QSize fitted = view.scaled(page.size(), Qt::KeepAspectRatio);
    m_view->render(&p, QRectF(QPointF(0, 0), QSizeF(fitted)), m_view->rect());
    // Ending the painter completes the file, so it has to come before the repair, which reads that
    // file back.
    if (!p.end())
        return false;
    repairPrintedPdf(printer);
    return true;
}

void ChartInWindow::saveImageClick() const
{
    const QString png = QStringLiteral("PNG 图片 (*.png)");
    const QString svg = QStringLiteral("SVG 图片 (*.svg)");
    // Goes in as the preselected filter and comes back as the one the user chose.
    QString filter = png;
    QString path = QFileDialog::getSaveFileName(m_window, QStringLiteral("保存图片"),
                                                QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                                                    .filePath(host().exportFileName(m_window->windowTitle(), QStringLiteral("png"))),
                                                png + QStringLiteral(";;") + svg, &filter);
    if (path.isEmpty())
        return;
    // The filter counts only for a name without a suffix: "chart" under the SVG filter becomes
    // "chart.svg", while a typed "chart.svg" stays SVG under the PNG filter.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    if (!saveImage(path)) {
        host().messageBox(m_window, QStringLiteral("无法写入文件“%1”。").arg(QDir::toNativeSeparators(path)), QStringLiteral("保存图片"),
                          ui::MB_ICONERROR);
        return;
    }
    host().showExportNotice(m_window, path);
}

void ChartInWindow::printClick() const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_window->windowTitle());
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Set before the dialog opens, so that A4 landscape is only a preset which the user can change
    // there.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dlg(&printer, m_window);
    dlg.setWindowTitle(QStringLiteral("打印"));
    if (host().showModal(&dlg) != QDialog::Accepted)
        return;
    print(&printer);
}

} // namespace output
