/*
 * Builds the column lists, field names with their titles, of the receipt grid and the sale grid
 * from one template. stockColumns() and sellColumns() pass in the parts that differ, and
 * recordColumns() joins them, so both lists keep the same column order.
 */
#include "recordcolumns.h"

namespace ui {
namespace {

// The thirteen columns of a receipt or a sale; only the party, the payment
// title and the date differ.
QList<ui::GridColumn> recordColumns(const QString &table, const QString &party, const QString &partyTitle,
                                    const QString &paymentTitle, const QString &dateTitle)
{
    // The prefixes are joined into field names: "Stock" with "Provider" gives StockID, ProviderID,
    // ProviderName and, last, StockDate, while "Sell" with "Customer" gives SellID, CustomerID,
    // CustomerName and SellDate. A column added or moved here changes both grids.
    return {
        {table + QStringLiteral("ID"), QStringLiteral("编号")},
        {party + QStringLiteral("ID"), partyTitle + QStringLiteral("编号")},
        {party + QStringLiteral("Name"), partyTitle + QStringLiteral("名称")},
        {QStringLiteral("DepotID"), QStringLiteral("仓库编号")},
        {QStringLiteral("DepotName"), QStringLiteral("仓库名称")},
        {QStringLiteral("ProductID"), QStringLiteral("商品编号")},
        {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
        {QStringLiteral("Spec"), QStringLiteral("商品规格")},
        {QStringLiteral("unit"), QStringLiteral("商品计量单位")},
        {QStringLiteral("Quantity"), QStringLiteral("商品数量")},
        {QStringLiteral("UnitPrice"), QStringLiteral("商品单价")},
        {QStringLiteral("Payment"), paymentTitle},
        {table + QStringLiteral("Date"), dateTitle},
    };
}

} // namespace

QList<ui::GridColumn> stockColumns()
{
    return recordColumns(QStringLiteral("Stock"), QStringLiteral("Provider"), QStringLiteral("供货商"),
                         QStringLiteral("付款总额"), QStringLiteral("入库时间"));
}

QList<ui::GridColumn> sellColumns()
{
    return recordColumns(QStringLiteral("Sell"), QStringLiteral("Customer"), QStringLiteral("客户"), QStringLiteral("总付款"),
                         QStringLiteral("销售日期"));
}

} // namespace ui
