/*
 * Fills a test database with receipts that are awkward to export, opens a dataset over them and
 * shows it in a grid sorted by amount. Tests take shown() as the reference and hand the grid's
 * model to an exporter. The rows go in before the dataset opens, and the dataset closes before any
 * member is destroyed.
 */
#pragma once
#include "fixture.h"
#include "gridchecks.h"

#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"

#include <QDate>

namespace gt {

// A receipts list in a grid, sorted by amount (descending), as an operator
// would export it.
struct ReceiptsGrid {
    fx::TestDatabase db;
    vm::Tdm *d = nullptr;
    ui::DataSource source;
    ui::DBGrid grid;

    explicit ReceiptsGrid(int extraRows = 0)
    {
        const auto add = [this](const QString &provider, const QString &product, double qty, double payment, const QDate &date) {
            db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, ProductName, Quantity, Payment, StockDate) "
                                   "VALUES (?, ?, ?, ?, ?, ?)"),
                    {{QString(), 7},
                     {QString(), provider},
                     {QString(), product},
                     {QString(), qty},
                     {QString(), payment},
                     {QString(), date.isValid() ? QVariant(date) : QVariant(QMetaType(QMetaType::QDate))}});
        };
        // Amounts 1.25, 1234567.5, 0 and 99 give the order 北京商行, @公司, 上海, -负号 once sorted. Export
        // tests address rows by these positions, so a changed amount moves them.
        add(QStringLiteral("上海\"东方\",贸易"), QStringLiteral("=HYPERLINK(\"x\")"), 2, 1.25, QDate(2024, 3, 1));
        add(QStringLiteral("北京商行"), QStringLiteral("面积 m² 与 µg"), 1e6, 1234567.5, QDate(2023, 12, 31));
        add(QStringLiteral("-负号"), QStringLiteral("两行\n文字"), -3, 0, QDate());
        add(QStringLiteral("@公司"), QStringLiteral("+86 电话"), 0.1, 99, QDate(2000, 2, 29));
        // The recursion starts at 0 and stops at extraRows - 1, so 2000 adds amounts 0 to 1999 and
        // makes 2004 rows in all.
        if (extraRows > 0) // in one statement: thousands of single inserts are slow
            db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "INSERT INTO Stock (ProviderID, ProviderName, ProductName, Quantity, Payment, StockDate) "
                                   "SELECT 7, '批量', '商品' || i, i, i, '2024-01-01' FROM n"),
                    {{QString(), extraRows - 1}});
        d = db.createDm();
        VERIFY_DATA(d->ADO_stock->Open());
        source.setDataSet(d->ADO_stock);
        grid.setColumns({{QStringLiteral("StockID"), QStringLiteral("编号")},
                         {QStringLiteral("ProviderName"), QStringLiteral("供货商名称")},
                         {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
                         {QStringLiteral("Quantity"), QStringLiteral("商品数量")},
                         {QStringLiteral("Payment"), QStringLiteral("付款总额")},
                         {QStringLiteral("StockDate"), QStringLiteral("入库时间")}});
        grid.setDataSource(&source);
        grid.sortByColumn(4, Qt::DescendingOrder);
    }
    // The body runs before the members are destroyed, so the dataset closes while the grid, source
    // and database still exist.
    ~ReceiptsGrid() { d->ADO_stock->Close(); }

    QList<QStringList> shown() const { return shownRows(grid.model()); }
};

} // namespace gt
