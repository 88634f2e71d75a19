#include "inventorycheckwindow.h"

#include "datam.h"
#include "msgseam.h"
#include "stockcardwindow.h"
#include "textrules.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace reports {
namespace {

QStandardItem *cell(const QString &text, bool number = false)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QString number(double v) { return vm::formatGeneral(v); }

// A busy cursor for as long as the check reads.
struct WaitCursor {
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

    m_model = new QStandardItemModel(0, 10, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("仓库编号"),
                                        QStringLiteral("仓库名称"), QStringLiteral("库存数量"), QStringLiteral("应有数量"),
                                        QStringLiteral("差额"), QStringLiteral("入库笔数"), QStringLiteral("出库笔数"),
                                        QStringLiteral("说明")});
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("checkTable"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_recheck = new QPushButton(QStringLiteral("重新核对"), this);
    m_recheck->setObjectName(QStringLiteral("recheckButton"));
    m_repair = new QPushButton(QStringLiteral("修正库存…"), this);
    m_repair->setObjectName(QStringLiteral("repairButton"));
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
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_recheck, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { runCheck(); }); });
    connect(m_repair, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { repairClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { ui::guarded(this, [&] { openCard(i.row()); }); });
    ui::guarded(this, [this] { runCheck(); });
}

void InventoryCheckWindow::runCheck()
{
    m_model->removeRows(0, m_model->rowCount());
    m_check = {};
    m_repair->setEnabled(false);
    {
        WaitCursor wait;
        m_check = stock::checkInventory(vm::dm->ADOConnection1);
    }
    for (const stock::Difference &d : m_check.differences)
        m_model->appendRow({cell(d.productId, true), cell(d.productName), cell(d.depotId, true), cell(d.depotName),
                            cell(d.hasRow ? number(d.onHand) : QStringLiteral("（无记录）"), true), cell(number(d.expected), true),
                            cell(number(d.difference()), true), cell(QString::number(d.receipts), true),
                            cell(QString::number(d.sales), true), cell(QStringLiteral("库存与进出记录不符"))});
    for (const stock::Orphan &o : m_check.orphans) {
        const QString why = o.productMissing && o.depotMissing ? QStringLiteral("商品和仓库都已删除")
            : o.productMissing                                  ? QStringLiteral("商品已删除")
                                                                : QStringLiteral("仓库已删除");
        m_model->appendRow({cell(o.productId, true), cell(o.productName), cell(o.depotId, true), cell(o.depotName),
                            cell(number(o.quantity), true), cell(QString()), cell(QString()), cell(QString()), cell(QString()),
                            cell(why)});
    }
    m_table->resizeColumnsToContents();
    if (m_check.clean())
        m_summary->setText(QStringLiteral("库存与进出记录一致。"));
    else
        m_summary->setText(QStringLiteral("%1 处库存与进出记录不符，%2 条库存记录的商品或仓库已不存在。")
                               .arg(m_check.differences.size())
                               .arg(m_check.orphans.size()));
    m_repair->setEnabled(m_administrator && !m_check.differences.empty());
}

void InventoryCheckWindow::repairClick()
{
    if (!m_administrator) {
        ui::MessageBox(this, QStringLiteral("只有系统管理员可以修正库存！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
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
    if (!o.saved()) {
        ui::MessageBox(this,
                       (o.status == stock::Status::Busy ? stock::busyText() : QStringLiteral("库存未能修正。"))
                           + QLatin1Char('\n') + o.reason,
                       QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    QStringList lines;
    for (const stock::Difference &d : changed)
        lines << QStringLiteral("商品 %1（%2）在仓库 %3（%4）：%5 → %6")
                     .arg(d.productId, d.productName, d.depotId, d.depotName,
                          d.hasRow ? number(d.onHand) : QStringLiteral("无记录"), number(d.expected));
    ui::MessageBox(this,
                   lines.isEmpty() ? QStringLiteral("没有需要修正的库存。")
                                   : QStringLiteral("已修正 %1 处库存：\n").arg(lines.size()) + lines.join(QLatin1Char('\n')),
                   QStringLiteral("提示"), ui::MB_ICONINFORMATION);
    runCheck();
}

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
