/*
 * Shows one product's stock movements as a ledger with a running balance, between an opening row
 * and a totals row. The constructor builds the controls, fills the two choice boxes and, when
 * given a product, shows its card at once. showCard() turns the current choices into a filter, has
 * stock::stockCard() work out the lines and replaces the rows of the in-memory dataset behind the
 * grid. A reported change to the stock tables marks the card stale, and reloadIfStale() reads it
 * again once the window is in front.
 */
#include "stockcardwindow.h"

#include "changefeed.h"
#include "datam.h"
#include "datasource.h"
#include "daterange.h"
#include "dbgrid.h"
#include "memorydataset.h"
#include "msgseam.h"
#include "recordhistory.h"
#include "stockcard.h"
#include "textrules.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace reports {
namespace {

// The card's columns, scoped: other windows of this library number theirs too.
namespace cardcol {
// The order must match cardColumns(), since rows are filled by these numbers; ColumnCount gives
// each row its width.
enum Column { Date, KindColumn, Record, Party, Depot, In, Out, Price, Balance, ColumnCount };
}

QList<ui::ComputedColumn> cardColumns()
{
    using K = vm::FieldKind; // in the order above
    return {{QStringLiteral("日期"), K::Date},       {QStringLiteral("类别"), K::Text},     {QStringLiteral("单据编号"), K::Integer},
            {QStringLiteral("往来单位"), K::Text},   {QStringLiteral("仓库"), K::Text},     {QStringLiteral("入库数量"), K::Number},
            {QStringLiteral("出库数量"), K::Number}, {QStringLiteral("单价"), K::Number},   {QStringLiteral("结存"), K::Number}};
}

// Each row of a reference dataset as "key  name", the key as the item's data.
// The dataset is left as it was found: open (another window uses it) or closed.
void fillFrom(QComboBox *box, vm::Dataset *ds, const QString &keyField, const QString &nameField)
{
    const bool wasOpen = ds->Active();
    ds->Open();
    // First() is needed because a dataset that another window holds open may stand on any row.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString key = ds->FieldByName(keyField).AsString();
        box->addItem(key + QStringLiteral("  ") + ds->FieldByName(nameField).AsString(), key);
    }
    if (!wasOpen)
        ds->Close();
}

} // namespace

StockCardWindow::StockCardWindow(QWidget *parent, const QString &productId, const QString &depotId) : QDialog(parent)
{
    setObjectName(QStringLiteral("StockCardWindow"));
    setWindowTitle(QStringLiteral("库存明细账"));
    // The window deletes itself on closing, so it has to be created with new, as openStockCard()
    // does.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(860, 520);

    m_product = new QComboBox(this);
    m_product->setObjectName(QStringLiteral("productBox"));
    m_product->setMinimumContentsLength(16);
    m_depot = new QComboBox(this);
    m_depot->setObjectName(QStringLiteral("depotBox"));
    m_depot->setMinimumContentsLength(10);
    m_dates = ui::DateRange::make(this);
    m_show = new QPushButton(QStringLiteral("查询"), this);
    m_show->setObjectName(QStringLiteral("showButton"));
    m_show->setDefault(true);

    auto *productLabel = new QLabel(QStringLiteral("商品："), this);
    productLabel->setBuddy(m_product);
    auto *depotLabel = new QLabel(QStringLiteral("仓库："), this);
    depotLabel->setBuddy(m_depot);
    auto *filters = new QHBoxLayout;
    filters->addWidget(productLabel);
    filters->addWidget(m_product, 2);
    filters->addWidget(depotLabel);
    filters->addWidget(m_depot, 1);
    m_dates.addTo(filters);
    filters->addWidget(m_show);

    m_grid = new ui::DBGrid(this);
    m_grid->setObjectName(QStringLiteral("cardTable"));
    m_lines = ui::showComputedRows(m_grid, QStringLiteral("StockCardLines"), cardColumns());
    m_grid->datasetModel()->setFixedRows(1, 1); // the opening balance and the totals
    m_grid->setFilterText([this] { return filterText(); });
    // A line's record: 入库 a receipt, 出库 a sale.
    ui::addRecordHistory(m_grid, [this]() -> std::pair<QString, QString> {
        // Only receipts and sales lead to a record: a receipt line with record 57 gives "Stock"
        // and "57". The opening and totals rows, transfers and count adjustments carry other words
        // in the kind column and give an empty pair. The range check covers a grid that has no
        // rows yet.
        const int row = m_lines->RecNo();
        if (!m_lines->Active() || row < 0 || row >= m_lines->RecordCount())
            return {};
        const QString kind = m_lines->displayText(row, cardcol::KindColumn);
        const QString table = kind == QLatin1String("入库") ? QStringLiteral("Stock") : kind == QLatin1String("出库") ? QStringLiteral("Sell") : QString();
        return {table, table.isEmpty() ? QString() : m_lines->value(row, cardcol::Record).toString()};
    });
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_summary);

    connect(m_show, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { showCard(); }); });
    // Without a data module, or with live lists switched off, there is no feed and the card
    // changes only through the query button.
    if (vm::ChangeFeed *feed = vm::dm && ui::DBGrid::liveLists() ? vm::ChangeFeed::of(&vm::dm->ADOConnection1) : nullptr) {
        connect(feed, &vm::ChangeFeed::changed, this, [this](const vm::Changes &c) {
            // A count's adjustments change the inventory rows too.
            if (c.touches(QStringLiteral("Stock")) || c.touches(QStringLiteral("Sell")) || c.touches(QStringLiteral("Transfer"))
                || c.touches(QStringLiteral("Storage"))) {
                // The mark is set before trying, so that a reload which has to wait is still
                // remembered.
                m_stale = true;
                reloadIfStale();
            }
        });
    }
    // Both steps share one guard: if the choices cannot be read, the card is not attempted either.
    ui::guarded(this, [&] {
        fillChoices(productId, depotId);
        if (!productId.isEmpty())
            showCard();
    });
}

void StockCardWindow::fillChoices(const QString &productId, const QString &depotId)
{
    // This entry has to come first, because index 0 is chosen below when no warehouse is given.
    // Its empty key reaches the card filter as the warehouse.
    m_depot->addItem(QStringLiteral("全部仓库"), QString());
    fillFrom(m_product, vm::dm->ADO_product, QStringLiteral("ProductID"), QStringLiteral("ProductName"));
    fillFrom(m_depot, vm::dm->ADO_depot, QStringLiteral("DepotID"), QStringLiteral("DepotName"));
    // A key that names nothing (the product was deleted since) still has a card.
    if (!productId.isEmpty() && m_product->findData(productId) < 0)
        m_product->addItem(productId, productId);
    if (!depotId.isEmpty() && m_depot->findData(depotId) < 0)
        m_depot->addItem(depotId, depotId);
    // With no product given the box stays on its first item, which QComboBox selects by itself
    // when an empty box receives one.
    if (!productId.isEmpty())
        m_product->setCurrentIndex(m_product->findData(productId));
    m_depot->setCurrentIndex(depotId.isEmpty() ? 0 : m_depot->findData(depotId));
}

void StockCardWindow::showCard()
{
    // The old card goes first, so that a failed reading or an empty product box does not leave
    // figures that no longer match the choices.
    m_lines->setRows({});
    m_summary->clear();
    if (m_product->currentIndex() < 0)
        return;
    stock::CardFilter f;
    f.productId = m_product->currentData().toString();
    f.depotId = m_depot->currentData().toString();
    f.from = m_dates.fromDate();
    f.to = m_dates.toDate();
    const stock::Card card = stock::stockCard(vm::dm->ADOConnection1, f);

    // Empty cells stay null, so that they export as empty cells, not as text.
    const auto blank = [] { return std::vector<QVariant>(cardcol::ColumnCount); };
    std::vector<std::vector<QVariant>> rows;
    // Two rows more than the card has lines, for the opening balance and the totals: 3 lines make
    // 5 rows.
    rows.reserve(card.lines.size() + 2);
    std::vector<QVariant> opening = blank();
    opening[cardcol::KindColumn] = QStringLiteral("期初结存");
    opening[cardcol::Balance] = card.opening;
    rows.push_back(std::move(opening));
    for (const stock::CardLine &l : card.lines) {
        const bool transfer = l.kind == stock::Kind::Transfer;
        // A transfer's direction is read from its quantities: one with nothing going out counts as
        // incoming. With in 5 and out 0 it is shown as 调入 with 5 under 入库数量; with out 5 it is
        // shown as 调出 with 5 under 出库数量.
        const bool receipt = transfer ? l.out == 0 : l.kind == stock::Kind::Receipt;
        std::vector<QVariant> row = blank();
        if (l.date.isValid())
            row[cardcol::Date] = l.date;
        row[cardcol::KindColumn] = transfer ? (receipt ? QStringLiteral("调入") : QStringLiteral("调出"))
                                            : (receipt ? QStringLiteral("入库") : QStringLiteral("出库"));
        row[cardcol::Record] = l.recordKey;
        row[cardcol::Party] = l.party;
        // An adjustment replaces the kind and party set above: a surplus reads 盘盈, a shortage 盘亏,
        // and the party cell names the count, such as 盘点单 8 for count key 8.
        if (l.adjustment) {
            row[cardcol::KindColumn] = receipt ? QStringLiteral("盘盈") : QStringLiteral("盘亏");
            row[cardcol::Party] = QStringLiteral("盘点单 %1").arg(l.countKey);
        }
        row[cardcol::Depot] = l.depotName;
        // Only the side that moved is filled; the other quantity stays null, not zero.
        row[receipt ? cardcol::In : cardcol::Out] = receipt ? l.in : l.out;
        if (!l.adjustment && !transfer) // a transfer or adjustment has no price: the cell stays empty
            row[cardcol::Price] = l.price;
        row[cardcol::Balance] = l.balance;
        rows.push_back(std::move(row));
    }
    std::vector<QVariant> totals = blank();
    // One date limit is enough to make these the totals of a period.
    totals[cardcol::KindColumn] = f.from.isValid() || f.to.isValid() ? QStringLiteral("本期合计") : QStringLiteral("合计");
    totals[cardcol::In] = card.totalIn;
    totals[cardcol::Out] = card.totalOut;
    totals[cardcol::Balance] = card.closing;
    rows.push_back(std::move(totals));
    m_lines->setRows(std::move(rows));
    // The number of entries comes from the card and not from the grid, so the opening and totals
    // rows are not counted.
    m_summary->setText(QStringLiteral("共 %1 笔：入库 %2，出库 %3，期末结存 %4")
                           .arg(card.lines.size())
                           .arg(vm::formatGeneral(card.totalIn), vm::formatGeneral(card.totalOut), vm::formatGeneral(card.closing)));
}

// What a printout of the card names above its rows.
QString StockCardWindow::filterText() const
{
    // The text is built from the controls as they stand when it is asked for; the product is left
    // out when none is chosen.
    QStringList parts;
    if (m_product->currentIndex() >= 0)
        parts << QStringLiteral("商品：") + m_product->currentText();
    parts << QStringLiteral("仓库：") + m_depot->currentText();
    parts << m_dates.described();
    return parts.join(QStringLiteral("  "));
}

void StockCardWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Put off until the event loop runs again, so that the show event is finished before the
    // database is read. The window is the timer's context, so nothing runs once it is destroyed.
    QTimer::singleShot(0, this, [this] { reloadIfStale(); }); // caught up when shown again
}

void StockCardWindow::reloadIfStale()
{
    // A grid without rows shows no card, so there is nothing to bring up to date.
    if (!m_stale || m_grid->model()->rowCount() == 0)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    // The card is not replaced while the window is hidden or minimized, behind another modal
    // window or under an open menu. A visible window, which includes a minimized one, tries again
    // every half second; a hidden one waits for showEvent().
    if (!isVisible() || isMinimized() || (modal && modal != this) || QApplication::activePopupWidget()) {
        if (isVisible())
            QTimer::singleShot(500, this, [this] { reloadIfStale(); });
        return;
    }
    // Cleared before reading, so that a change reported during the reading sets it again and is
    // not lost. A failed reading is therefore not repeated until the next change.
    m_stale = false;
    // The card is small: read again, keeping the line chosen and the scroll.
    const int row = m_grid->currentIndex().row();
    const int scroll = m_grid->verticalScrollBar()->value();
    ui::guarded(this, [this] { showCard(); });
    // The line is kept by its position, not by its record; if the card has become too short for
    // it, no line is selected again.
    if (row >= 0 && row < m_grid->model()->rowCount())
        m_grid->selectRow(row);
    // Set after the selection, which may itself scroll the grid; the scroll bar limits the value
    // to its new range.
    m_grid->verticalScrollBar()->setValue(scroll);
}

void openStockCard(QWidget *parent, const QString &productId, const QString &depotId)
{
    ui::ShowModal(new StockCardWindow(parent, productId, depotId));
}

} // namespace reports

#include "moc_stockcardwindow.cpp"
