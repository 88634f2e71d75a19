#include "reportcommands.h"

#include "gridexport.h"
#include "gridprint.h"
#include "pdftext.h"
#include "msgseam.h"
#include "publicvar.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <functional>

namespace reports {

ReportTable::ReportTable(const ReportLists &lists, const QStringList &headers) : m_lists(lists), m_headers(headers) {}

QListWidget *ReportTable::list(int column) const
{
    switch (column) {
    case 0: return m_lists.key;
    case 1: return m_lists.name;
    case 2: return m_lists.spec;
    case 3: return m_lists.unit;
    case 4: return m_lists.mark;
    default: return m_lists.total;
    }
}

int ReportTable::rowCount() const { return m_lists.key ? m_lists.key->count() : 0; }

vm::FieldKind ReportTable::kind(int column) const
{
    switch (column) {
    case 0: return vm::FieldKind::Key;
    case 4:
    case 5: return vm::FieldKind::Number;
    default: return vm::FieldKind::Text;
    }
}

QString ReportTable::text(int row, int column) const
{
    const QListWidgetItem *item = list(column)->item(row);
    return item ? item->text() : QString();
}

QVariant ReportTable::value(int row, int column) const
{
    const QString t = text(row, column);
    if (t.isEmpty())
        return {};
    if (kind(column) == vm::FieldKind::Text)
        return t;
    bool ok = false;
    const double d = t.toDouble(&ok); // the lists show numbers in the C form
    return ok ? QVariant(d) : QVariant(t);
}

namespace {

QStringList headersOf(QDialog *window, const ReportLists &lists)
{
    QStringList out;
    for (QListWidget *l : {lists.key, lists.name, lists.spec, lists.unit, lists.mark, lists.total}) {
        QString h;
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->buddy() == l)
                h = label->text();
        while (h.endsWith(QLatin1Char(':')) || h.endsWith(QChar(0xFF1A)))
            h.chop(1);
        out << h;
    }
    return out;
}

} // namespace

ReportTable reportTable(QDialog *window, const ReportLists &lists) { return ReportTable(lists, headersOf(window, lists)); }

// Shortcuts for the whole window: the lists are its only content.
void addReportCommands(QDialog *window, StockMark which, const ReportLists &lists)
{
    const auto add = [window](const char *name, const QString &text, const QKeySequence &key, std::function<void()> run) {
        auto *a = new QAction(text, window);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(a, &QAction::triggered, window, [window, run] { ui::guarded(window, run); });
        window->addAction(a);
        return a;
    };
    const auto table = [window, lists] { return reportTable(window, lists); };
    const auto heading = [window] {
        return ui::PrintHeading{window->windowTitle(), QString(), CurrentUser, QDateTime::currentDateTime()};
    };
    QList<QAction *> actions;
    actions << add("ReportExport", QStringLiteral("导出(&E)…"), QKeySequence(Qt::CTRL | Qt::Key_E), [=] {
        const ReportTable t = table();
        ui::exportWithDialogs(window, t, window->windowTitle());
    });
    actions << add("ReportPrint", QStringLiteral("打印(&P)…"), QKeySequence::Print, [=] {
        const ReportTable t = table();
        ui::printWithDialogs(window, t, heading(), false);
    });
    actions << add("ReportPrintPreview", QStringLiteral("打印预览(&V)"), {}, [=] {
        const ReportTable t = table();
        ui::printWithDialogs(window, t, heading(), true);
    });
    actions << add("ReportChart", QStringLiteral("图表(&H)…"), {}, [=] {
        auto *w = new StockChartWindow(window->windowTitle(), table(), which, window);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    });
    for (QListWidget *l : {lists.key, lists.name, lists.spec, lists.unit, lists.mark, lists.total}) {
        l->setContextMenuPolicy(Qt::ActionsContextMenu);
        l->addActions(actions);
    }
}

StockChartWindow::StockChartWindow(const QString &title, const ReportTable &table, StockMark which, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("StockChartWindow"));
    setWindowTitle(title + QStringLiteral(" - 图表"));
    const int rows = table.rowCount();
    // The first line of the lists at the top: category 0 is drawn lowest.
    auto *bars = new QBarSet(table.header(5));
    QStringList names;
    double top = 0;
    for (int i = 0; i < rows; ++i) {
        const int r = rows - 1 - i;
        const double total = table.value(r, 5).toDouble();
        *bars << total;
        QString name = table.text(r, 1);
        if (name.isEmpty() || names.contains(name))
            name += QStringLiteral(" [%1]").arg(table.text(r, 0)); // categories must differ
        names << name;
        top = qMax(top, qMax(total, table.value(r, 4).toDouble()));
    }
    bars->setColor(which == StockMark::Low ? QColor(0xE0, 0x7B, 0x39) : QColor(0x3A, 0x7D, 0xC9));
    auto *series = new QHorizontalBarSeries;
    series->append(bars);
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    categories->append(names);
    auto *values = new QValueAxis;
    values->setRange(0, top > 0 ? top * 1.1 : 1);
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(categories, Qt::AlignLeft);
    chart->addAxis(values, Qt::AlignBottom);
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
        const double mark = table.value(rows - 1 - i, 4).toDouble();
        auto *line = new QLineSeries;
        line->setName(table.header(4));
        line->append(mark, i - 0.4);
        line->append(mark, i + 0.4);
        line->setPen(markPen);
        chart->addSeries(line);
        line->attachAxis(values);
        line->attachAxis(position);
        if (i > 0)
            chart->legend()->markers(line).constFirst()->setVisible(false); // one legend entry for them all
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto *view = new QChartView(chart, this);
    view->setObjectName(QStringLiteral("ChartView"));
    view->setRenderHint(QPainter::Antialiasing);
    m_view = view;
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(view);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("保存图片(&S)…"), this);
    save->setObjectName(QStringLiteral("SaveImage"));
    auto *printButton = new QPushButton(QStringLiteral("打印(&P)…"), this);
    printButton->setObjectName(QStringLiteral("PrintChart"));
    for (QPushButton *b : {save, printButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { saveImageClick(); }); });
    connect(printButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { printClick(); }); });
    resize(720, qBound(360, 120 + rows * 28, 900));
}

bool StockChartWindow::saveImage(const QString &path) const
{
    const QSize size = m_view->size();
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(windowTitle());
        QPainter p;
        if (!p.begin(&svg))
            return false;
        m_view->render(&p);
        return p.end();
    }
    return m_view->grab().save(path, "PNG");
}

bool StockChartWindow::print(QPrinter *printer) const
{
    QPainter p;
    if (!p.begin(printer))
        return false;
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QSize view = m_view->size();
    // As large as the page allows, in the view's proportions.
    const QSize fitted = view.scaled(page.size(), Qt::KeepAspectRatio);
    m_view->render(&p, QRectF(QPointF(0, 0), QSizeF(fitted)), m_view->rect());
    if (!p.end())
        return false;
    ui::repairPrintedPdf(printer);
    return true;
}

void StockChartWindow::saveImageClick()
{
    const QString png = QStringLiteral("PNG 图片 (*.png)");
    const QString svg = QStringLiteral("SVG 图片 (*.svg)");
    QString filter = png;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                                QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                                                    .filePath(ui::exportFileName(windowTitle(), QStringLiteral("png"))),
                                                png + QStringLiteral(";;") + svg, &filter);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    if (!saveImage(path)) {
        ui::MessageBox(this, QStringLiteral("无法写入文件“%1”。").arg(QDir::toNativeSeparators(path)), QStringLiteral("保存图片"),
                       ui::MB_ICONERROR);
        return;
    }
    ui::showExportNotice(this, path);
}

void StockChartWindow::printClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dlg(&printer, this);
    dlg.setWindowTitle(QStringLiteral("打印"));
    if (ui::ShowModal(&dlg) != QDialog::Accepted)
        return;
    print(&printer);
}

} // namespace reports

#include "moc_reportcommands.cpp"
