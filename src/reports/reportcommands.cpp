/*
 * Presents a report window's six parallel lists as one table and gives the window export, print,
 * preview and chart commands. The table holds pointers to the lists and reads their lines at each
 * call, so it must not outlive them. Each command builds its table when triggered and runs through
 * the application's error guard. The chart window passes its table to the output module and keeps
 * the chart it gets back for saving and printing.
 */
#include "reportcommands.h"

#include "gridexport.h"
#include "gridprint.h"
#include "msgseam.h"
#include "outputmodule.h"
#include "publicvar.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <functional>

namespace reports {

ReportTable::ReportTable(const ReportLists &lists, const QStringList &headers) : m_lists(lists), m_headers(headers) {}

// The column numbers follow the order in which headersOf() walks the lists; changing one order
// without the other would put headers over the wrong columns.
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

// The key list alone sets the number of rows; without one the table is empty.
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
    // A list shorter than the key list returns no item for the row, which reads as empty text.
    const QListWidgetItem *item = list(column)->item(row);
    return item ? item->text() : QString();
}

QVariant ReportTable::value(int row, int column) const
{
    const QString t = text(row, column);
    // An empty cell becomes a null value. In the key, mark and total columns "12.5" becomes the
    // number 12.5, while a key such as "A01" does not parse and stays text.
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
        // A list's header is the text of the label whose buddy it is, less any trailing colons,
        // ASCII or full-width: "单位：" gives "单位". A list without such a label gets an empty header,
        // so the columns keep their places.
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
    // The lists and the window are captured by value because the actions run long after this
    // function has returned.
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
        // If the constructor throws, nothing has been shown and the guard around the action
        // handles the error.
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
    m_chart = ui::outputModule().addStockChart(this, title, table, which == StockMark::Low);
}

// Defined here because the header only declares ui::StockChart, and the unique_ptr needs the whole
// type to delete it.
StockChartWindow::~StockChartWindow() = default;

bool StockChartWindow::saveImage(const QString &path) const { return m_chart->saveImage(path); }

bool StockChartWindow::print(QPrinter *printer) const { return m_chart->print(printer); }

} // namespace reports

#include "moc_reportcommands.cpp"
