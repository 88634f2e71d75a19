#include "workerkit.h"

#include "c_stock.h"
#include "child.h"
#include "datam.h"
#include "dataerror.h"
#include "datasource.h"
#include "dbgrid.h"
#include "gridexport.h"
#include "gridprint.h"
#include "movementlist.h"
#include "recordcolumns.h"
#include "tablesource.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>

namespace bench {

namespace {

// The first rows of a table, for exports of a given size from one list.
class FirstRows : public ui::TableSource {
public:
    FirstRows(const ui::TableSource &all, int rows) : m_all(all), m_rows(std::min(rows, all.rowCount())) {}
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return m_all.columnCount(); }
    QString header(int column) const override { return m_all.header(column); }
    vm::FieldKind kind(int column) const override { return m_all.kind(column); }
    QVariant value(int row, int column) const override { return m_all.value(row, column); }
    QString text(int row, int column) const override { return m_all.text(row, column); }

private:
    const ui::TableSource &m_all;
    int m_rows;
};

// The stock-in list as its window shows it, every row held, in a grid
// sorted by amount (the order a header click gives); `work` gets the grid's
// rows as 导出… and 打印… read them.
template <typename Work>
int onStockList(Work work)
{
    auto module = openModule();
    vm::Dataset *ds = vm::dm->ADO_stock;
    ds->Open();
    ui::DataSource source(ds, nullptr);
    ui::DBGrid grid;
    grid.setColumns(ui::stockColumns());
    grid.setDataSource(&source);
    grid.sortByColumn(11, Qt::DescendingOrder);
    const ui::DatasetTable all(*grid.datasetModel());
    return work(all);
}

} // namespace

// Exports the first `rows` rows of the list to CSV or XLSX: ms= the export
// alone. The peak resident memory is reset just before it (clear_refs), so
// that export_peak_kb - list_kb is what the export itself took.
int exportList(bool xlsx, int rows)
{
    return onStockList([&](const ui::TableSource &all) {
        const FirstRows table(all, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(xlsx ? QStringLiteral("list.xlsx") : QStringLiteral("list.csv"));
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        reset.close();
        const qint64 held = ownRssKb();
        Clock c;
        const ui::ExportOutcome out = xlsx ? ui::exportXlsx(table, path) : ui::exportCsv(table, path);
        const double ms = c.ms();
        const double cpu = c.cpuMs();
        if (out.status != ui::ExportOutcome::Written)
            throw vm::DataError(QStringLiteral("export failed: ") + out.error);
        report(ms, QStringLiteral("cpu_ms=%1 rows=%2 bytes=%3 list_kb=%4 export_peak_kb=%5")
                       .arg(cpu, 0, 'f', 0)
                       .arg(table.rowCount())
                       .arg(QFileInfo(path).size())
                       .arg(held)
                       .arg(ownPeakRssKb()));
        return 0;
    });
}

// Prints the first `rows` rows of the list to a PDF as 打印… does: ms= the
// layout and every page.
int printList(int rows)
{
    return onStockList([&](const ui::TableSource &all) {
        const FirstRows table(all, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.pdf"));
        Clock c;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        const ui::GridPrinter gp(table, {QStringLiteral("商品入库"), QString(), QStringLiteral("bench"), QDateTime::currentDateTime()});
        gp.chooseOrientation(&printer);
        const int pages = gp.pageCount(&printer);
        if (!gp.print(&printer))
            throw vm::DataError(QStringLiteral("printing failed"));
        const double ms = c.ms();
        report(ms, QStringLiteral("cpu_ms=%1 rows=%2 pages=%3 bytes=%4")
                       .arg(c.cpuMs(), 0, 'f', 0)
                       .arg(table.rowCount())
                       .arg(pages)
                       .arg(QFileInfo(path).size()));
        return 0;
    });
}

} // namespace bench
