// velmora-bench-gridsort: how long a grid takes to sort a large receipts list
// by a header click, per kind of column. Makes its own database of N receipts
// (default a million) in a temporary folder, opens the Stock table as the
// stock-in list does and sorts it by amount, product name, date and key.
//
//   velmora-bench-gridsort [ROWS]
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "provisioning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    QTemporaryDir dir;
    vm::ConnectionSetting setting;
    setting.provider = vm::Dialect::SQLite;
    setting.dataSource = dir.filePath(QStringLiteral("bench.db"));
    QFile(setting.dataSource).open(QIODevice::WriteOnly); // opening needs the file
    try {
        vm::Database db;
        db.open(setting);
        vm::createSchema(db);
        QElapsedTimer t;
        t.start();
        // Product names of a few hundred kinds, Chinese and mixed, as in a shop.
        db.exec(QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Stock (ProviderID, ProviderName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                    "Quantity, UnitPrice, Payment, StockDate) "
                    "SELECT i % 50, '供货商' || (i % 50), i % 10, '第' || (i % 10) || '号仓库', i % 700, "
                    "substr('苹果香蕉白菜阿胶圆珠笔钢笔铅笔橡皮纸张文件夹', (i % 13) + 1, 2) || (i % 700), '规格', '个', "
                    "(i * 7919) % 1000, 1.5, ((i * 104729) % 100000) / 100.0, "
                    "date('2020-01-01', '+' || (i % 1500) || ' days') FROM n")
                    .arg(rows));
        std::printf("made %d receipts in %.1f s\n", rows, t.elapsed() / 1000.0);
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    vm::Database db;
    db.open(setting);
    vm::TableDataset ds(&db, QStringLiteral("ADO_stock"), QStringLiteral("Stock"));
    QElapsedTimer t;
    t.start();
    ds.Open();
    std::printf("opened %d rows in %.2f s\n", ds.RecordCount(), t.elapsed() / 1000.0);
    ui::DataSource source(&ds, nullptr);
    ui::DBGrid grid;
    grid.setColumns({{QStringLiteral("StockID"), QStringLiteral("编号")},
                     {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
                     {QStringLiteral("Payment"), QStringLiteral("付款总额")},
                     {QStringLiteral("StockDate"), QStringLiteral("入库时间")}});
    grid.setDataSource(&source);
    const struct {
        int column;
        Qt::SortOrder order;
        const char *what;
    } cases[] = {{2, Qt::AscendingOrder, "amount (number), ascending"},
                 {2, Qt::DescendingOrder, "amount (number), descending"},
                 {1, Qt::AscendingOrder, "product name (pinyin)"},
                 {3, Qt::AscendingOrder, "date"},
                 {0, Qt::DescendingOrder, "key, descending"}};
    for (const auto &c : cases) {
        t.restart();
        grid.sortByColumn(c.column, c.order);
        std::printf("sort by %-28s %.3f s\n", c.what, t.elapsed() / 1000.0);
    }
    return 0;
}
