#include "stock.h"

#include "conflicttexts.h"
#include "schema.h"
#include "textrules.h"

// What the operator is told of an outcome, and the record tables.
namespace stock {
namespace {

QString depotBox(Side side)
{
    switch (side) {
    case Side::Depot:
        break;
    case Side::From:
        return QStringLiteral("调出仓库");
    case Side::To:
        return QStringLiteral("调入仓库");
    }
    return QStringLiteral("仓库");
}

} // namespace

QString recordTable(Kind kind)
{
    switch (kind) {
    case Kind::Receipt:
        return QStringLiteral("Stock");
    case Kind::Sale:
        break;
    case Kind::Transfer:
        return QStringLiteral("Transfer");
    }
    return QStringLiteral("Sell");
}

QString outcomeText(const Outcome &o, const QString &refused)
{
    const QString limit = QString::number(vm::kNumberLimit, 'f', 0);
    switch (o.status) {
    case Status::Saved:
        return {};
    case Status::BadQuantity:
        return QStringLiteral("商品数量必须大于零,请重新录入！");
    case Status::OutOfRange:
        switch (o.figure) {
        case Figure::Quantity:
            return QStringLiteral("商品数量超出范围（须小于 %1）,请重新录入！").arg(limit);
        case Figure::UnitPrice:
            return QStringLiteral("商品单价超出范围（须小于 %1）,请重新录入！").arg(limit);
        case Figure::Payment:
            return QStringLiteral("金额超出范围（须小于 %1）,请重新录入！").arg(limit);
        case Figure::OnHand:
            break;
        }
        return QStringLiteral("库存数量将超出范围（须小于 %1），本次未保存。").arg(limit);
    case Status::NoProduct:
        return QStringLiteral("商品编号 %1 的商品不存在,请重新录入！").arg(o.key);
    case Status::NoDepot:
        return QStringLiteral("%1编号 %2 的仓库不存在,请重新录入！").arg(depotBox(o.side), o.key);
    case Status::ShortStock:
        if (o.side == Side::From)
            return QStringLiteral("对不起，调出仓库中本类货品的库存只有 %1，不够调拨数量！").arg(vm::formatGeneral(o.onHand));
        return QStringLiteral("对不起，本类货品在此仓库中库存不够出库数量！");
    case Status::SameDepot:
        return QStringLiteral("调出仓库和调入仓库不能相同,请重新选择！");
    case Status::InStock:
        return QStringLiteral("仍有库存，不能删除。");
    case Status::Overtaken:
        // One text whether the record was changed or deleted meanwhile; the
        // reason holds the database's words (a dataset's name among them).
        return vm::overtakenText();
    case Status::Busy:
        return QStringLiteral("其他用户正在处理同一库存，本次未保存。请稍后再试。");
    case Status::StockMoved:
        return QStringLiteral("盘点单打开后库存已有变动，账面数量已更新。请核对差异后重新过账。");
    case Status::CountPosted:
        return QStringLiteral("这张盘点单已经过账，不能再修改。");
    case Status::Refused:
        break;
    }
    // The window's first line as ever, then why: a full disk or a read-only
    // database is not mended by typing the record again.
    if (o.reason.isEmpty())
        return refused;
    return refused.isEmpty() ? o.reason : refused + QLatin1Char('\n') + o.reason;
}

} // namespace stock
