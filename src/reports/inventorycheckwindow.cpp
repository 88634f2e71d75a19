/*
 * Checks the stock on hand against the recorded movements and shows one grid row per finding. A
 * check runs when the window opens, on the recheck button and after a saved repair; it replaces
 * the stored result, the grid rows, the summary and the state of the repair button. The stored
 * result stays the reference afterwards: the repair prompt takes its count from it, and a double
 * click finds its product and warehouse by position in it. The rows must therefore be built in the
 * order of its two lists.
 */
#include "inventorycheckwindow.h"

#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "memorydataset.h"
#include "msgseam.h"
#include "stockcardwindow.h"
#include "textrules.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace reports {
namespace {

// A key as a number, so that it sorts and exports as one; null when empty.
QVariant key(const QString &id)
{
    bool ok = false;
    // "12" gives the number 12; an empty id, or one that is not a whole number such as "A1",
    // leaves ok false and gives a null cell.
    const qint64 v = id.toLongLong(&ok);
    return ok ? QVariant(v) : QVariant();
}

// The check's columns, scoped: other windows of this library number theirs too.
namespace checkcol {
// The values are cell positions and must match the column list given to showComputedRows.
// ColumnCount, 12 here, is the width of a row, so a new column goes before it and at the same
// place in that list.
enum Column { ProductId, ProductName, DepotId, DepotName, OnHand, Expected, Difference, Receipts, Sales, Transfers, Adjustments, Why, ColumnCount };
}

// A busy cursor for as long as the check reads.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each set needs its restore. Doing that in the
    // destructor brings the old cursor back even when the check or the repair throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

InventoryCheckWindow::InventoryCheckWindow(QWidget *parent, bool administrator) : QDialog(parent), m_administrator(administrator)
{
    setObjectName(QStringLiteral("InventoryCheckWindow"));
    setWindowTitle(QStringLiteral("库存核对"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 480);

    m_grid = new ui::DBGrid(this);
    m_grid->setObjectName(QStringLiteral("checkTable"));
    // In the order of the Column enum.
    using K = vm::FieldKind;
    // The grid shows rows held in memory, not a database query; runCheck fills them through
    // m_findings.
    m_findings = ui::showComputedRows(
        m_grid, QStringLiteral("InventoryCheckFindings"),
        {{QStringLiteral("商品编号"), K::Integer}, {QStringLiteral("商品名称"), K::Text}, {QStringLiteral("仓库编号"), K::Integer},
         {QStringLiteral("仓库名称"), K::Text}, {QStringLiteral("库存数量"), K::Number}, {QStringLiteral("应有数量"), K::Number},
         {QStringLiteral("差额"), K::Number}, {QStringLiteral("入库笔数"), K::Integer}, {QStringLiteral("出库笔数"), K::Integer},
         {QStringLiteral("调拨笔数"), K::Integer}, {QStringLiteral("盘点调整笔数"), K::Integer}, {QStringLiteral("说明"), K::Text}});
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_recheck = new QPushButton(QStringLiteral("重新核对"), this);
    m_recheck->setObjectName(QStringLiteral("recheckButton"));
    m_repair = new QPushButton(QStringLiteral("修正库存…"), this);
    m_repair->setObjectName(QStringLiteral("repairButton"));
    // The tooltip tells other operators why the button stays disabled for them.
    m_repair->setToolTip(administrator ? QStringLiteral("把不一致的库存数量改为应有数量")
                                       : QStringLiteral("只有系统管理员可以修正库存"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_recheck);
    buttons->addWidget(m_repair);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    connect(m_recheck, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { runCheck(); }); });
    connect(m_repair, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { repairClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        // The clicked row is translated to the dataset's own row, because openCard counts in the
        // order in which runCheck added the findings, not in the order on the screen.
        ui::guarded(this, [&] { openCard(m_grid->datasetModel()->datasetRow(i.row())); });
    });
    // Runs last, since the check writes to the grid, the summary and the repair button created
    // above.
    ui::guarded(this, [this] { runCheck(); });
}

void InventoryCheckWindow::runCheck()
{
    // The old findings go before the new check starts. If reading throws, the grid is empty,
    // openCard finds no rows and the repair button stays off, so nobody acts on an outdated
    // result.
    m_findings->setRows({});
    m_check = {};
    m_repair->setEnabled(false);
    {
        WaitCursor wait;
        m_check = stock::checkInventory(vm::dm->ADOConnection1);
    }
    // One row per finding, differences first; empty cells stay null.
    std::vector<std::vector<QVariant>> rows;
    // One allocation is enough, as each difference and each orphan adds exactly one row.
    rows.reserve(m_check.differences.size() + m_check.orphans.size());
    // Fills the cells both kinds of finding share and returns the new row for the rest. The
    // reference points into rows, so it is to be used before the next call adds another row.
    const auto pairRow = [&rows](const auto &f, const QString &why) -> std::vector<QVariant> & {
        std::vector<QVariant> &row = rows.emplace_back(checkcol::ColumnCount);
        row[checkcol::ProductId] = key(f.productId);
        row[checkcol::ProductName] = f.productName;
        row[checkcol::DepotId] = key(f.depotId);
        row[checkcol::DepotName] = f.depotName;
        row[checkcol::Why] = why;
        return row;
    };
    for (const stock::Difference &d : m_check.differences) {
        // A pair without an inventory row has no quantity on hand to show.
        std::vector<QVariant> &row = pairRow(d, d.hasRow ? QStringLiteral("库存与进出记录不符")
                                                         : QStringLiteral("库存与进出记录不符（无库存记录）"));
        // A missing inventory row leaves the cell empty, which keeps it distinct from a row whose
        // quantity is 0.
        if (d.hasRow)
            row[checkcol::OnHand] = d.onHand;
        row[checkcol::Expected] = d.expected;
        row[checkcol::Difference] = d.difference();
        row[checkcol::Receipts] = d.receipts;
        row[checkcol::Sales] = d.sales;
        row[checkcol::Transfers] = d.transfers;
        row[checkcol::Adjustments] = d.adjustments;
    }
    // An orphan gets only its quantity and the reason. Both flags are tested together first;
    // otherwise a row that lost product and warehouse would be reported as lacking the product
    // alone.
    for (const stock::Orphan &o : m_check.orphans)
        pairRow(o, o.productMissing && o.depotMissing ? QStringLiteral("商品和仓库都已删除")
                   : o.productMissing                ? QStringLiteral("商品已删除")
                                                     : QStringLiteral("仓库已删除"))[checkcol::OnHand] = o.quantity;
    m_findings->setRows(std::move(rows));
    if (m_check.clean())
        m_summary->setText(QStringLiteral("库存与进出记录一致。"));
    else
        m_summary->setText(QStringLiteral("%1 处库存与进出记录不符，%2 条库存记录的商品或仓库已不存在。")
                               .arg(m_check.differences.size())
                               .arg(m_check.orphans.size()));
    // Orphans do not enable the repair: with 0 differences and 2 orphans the button stays off,
    // even for an administrator.
    m_repair->setEnabled(m_administrator && !m_check.differences.empty());
}

void InventoryCheckWindow::repairClick()
{
    // Tested again here because the method is public and can be called without going through the
    // disabled button.
    if (!m_administrator) {
        ui::MessageBox(this, QStringLiteral("只有系统管理员可以修正库存！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    // Cancel is the default button, so pressing Enter by habit changes nothing. The number shown
    // is that of the last check; the repair itself receives only the connection and reports what
    // it changed.
    if (ui::MessageBox(this, QStringLiteral("是否将 %1 处库存数量改为应有数量？").arg(m_check.differences.size()),
                       QStringLiteral("等待确认"), ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2)
        != ui::IDOK)
        return;
    std::vector<stock::Difference> changed;
    stock::Outcome o;
    {
        WaitCursor wait;
        o = stock::repairInventory(vm::dm->ADOConnection1, &changed);
    }
    // Leaves the findings on the screen as they were, since no new check runs on this path.
    if (!o.saved()) {
        ui::MessageBox(this, stock::outcomeText(o, QStringLiteral("库存未能修正。")), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    QStringList lines;
    // One arg call with all six texts replaces the markers in a single pass, so a product name
    // that itself contains "%3" is not filled in by a later value.
    for (const stock::Difference &d : changed)
        lines << QStringLiteral("商品 %1（%2）在仓库 %3（%4）：%5 → %6")
                     .arg(d.productId, d.productName, d.depotId, d.depotName,
                          d.hasRow ? vm::formatGeneral(d.onHand) : QStringLiteral("无记录"), vm::formatGeneral(d.expected));
    ui::MessageBox(this,
                   lines.isEmpty() ? QStringLiteral("没有需要修正的库存。")
                                   : QStringLiteral("已修正 %1 处库存：\n").arg(lines.size()) + lines.join(QLatin1Char('\n')),
                   QStringLiteral("提示"), ui::MB_ICONINFORMATION);
    // Reads everything again, so that the list, the summary and the button reflect the repaired
    // stock.
    runCheck();
}

// Maps a row to its finding: the differences come first, the orphans follow. With 3 differences
// and 2 orphans, row 1 is the second difference, row 4 is orphan 1 (4 - 3), and row 5 is past the
// end and opens nothing.
void InventoryCheckWindow::openCard(int row)
{
    const int differences = int(m_check.differences.size());
    if (row < 0)
        return;
    if (row < differences)
        openStockCard(this, m_check.differences[size_t(row)].productId, m_check.differences[size_t(row)].depotId);
    else if (row - differences < int(m_check.orphans.size()))
        openStockCard(this, m_check.orphans[size_t(row - differences)].productId, m_check.orphans[size_t(row - differences)].depotId);
}

} // namespace reports

#include "moc_inventorycheckwindow.cpp"
