#include "stock.h"

#include "database.h"
#include "dataerror.h"
#include "conflicttexts.h"
#include "schema.h"
#include "stocktransaction.h"

#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace stock {
namespace {

using Pair = std::pair<qlonglong, qlonglong>; // product, warehouse

bool keyValue(const QString &text, qlonglong *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

bool pg(vm::Database &db) { return db.dialect() == vm::Dialect::PostgreSQL; }

vm::Params keys(qlonglong a) { return {{QString(), a}}; }
vm::Params keys(const Pair &p) { return {{QString(), p.first}, {QString(), p.second}}; }

// The record as stored, locked until the transaction ends.
struct Stored {
    Pair pair;
    bool pairValid = false; // both keys set
    double quantity = 0;
    RowNames names;
};

std::optional<Stored> storedRecord(vm::Database &db, Kind kind, qlonglong key)
{
    const QString table = recordTable(kind);
    QString sql = QStringLiteral("SELECT ProductID, DepotID, Quantity, DepotName, ProductName, Spec, unit FROM %1 WHERE %1ID = ?").arg(table);
    if (pg(db))
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = db.exec(sql, keys(key));
    if (!q.next())
        return std::nullopt;
    Stored s;
    s.pairValid = !q.value(0).isNull() && !q.value(1).isNull();
    s.pair = {q.value(0).toLongLong(), q.value(1).toLongLong()};
    s.quantity = q.value(2).isNull() ? 0.0 : q.value(2).toDouble();
    s.names = {q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
    return s;
}

// Locks the product and warehouse rows that a movement names, products first,
// each kind in ascending key order, so that copies never wait on each other
// in a circle; a deletion of one of them waits until this transaction ends.
// Returns which of them exist.
struct Existing {
    std::set<qlonglong> products;
    std::set<qlonglong> depots;
    bool has(const Pair &p) const { return products.count(p.first) && depots.count(p.second); }
};

Existing lockReferences(vm::Database &db, const std::set<qlonglong> &products, const std::set<qlonglong> &depots)
{
    const QString lock = pg(db) ? QStringLiteral(" FOR KEY SHARE") : QString();
    Existing e;
    for (qlonglong p : products)
        if (db.exec(QStringLiteral("SELECT ProductID FROM Product WHERE ProductID = ?") + lock, keys(p)).next())
            e.products.insert(p);
    for (qlonglong d : depots)
        if (db.exec(QStringLiteral("SELECT DepotID FROM Depot WHERE DepotID = ?") + lock, keys(d)).next())
            e.depots.insert(d);
    return e;
}

// The inventory rows of the pairs, locked in pair order; a pair without a row
// is absent from the map.
std::map<Pair, double> lockRows(vm::Database &db, const std::set<Pair> &pairs)
{
    const QString sql = QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = ? AND DepotID = ?")
        + (pg(db) ? QStringLiteral(" FOR UPDATE") : QString());
    std::map<Pair, double> rows;
    for (const Pair &p : pairs) {
        QSqlQuery q = db.exec(sql, keys(p));
        if (q.next())
            rows[p] = q.value(0).isNull() ? 0.0 : q.value(0).toDouble();
    }
    return rows;
}

// Adds delta to the pair's row; a pair without one gets it, with the names
// given, when `create` allows. False, with nothing written, when the row
// would leave the range of stored numbers.
[[nodiscard]] bool addToRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p, double delta, const RowNames &n, bool create)
{
    if (auto it = rows.find(p); it != rows.end()) {
        if (!vm::inNumberRange(it->second + delta))
            return false;
        db.exec(QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + ? WHERE ProductID = ? AND DepotID = ?"),
                {{QString(), delta}, {QString(), p.first}, {QString(), p.second}});
        it->second += delta;
        return true;
    }
    if (!create)
        return true;
    if (!vm::inNumberRange(delta))
        return false;
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) "
                           // Another copy may have made the row since it was looked for.
                           "ON CONFLICT (ProductID, DepotID) DO UPDATE SET Quantity = COALESCE(Storage.Quantity, 0) + excluded.Quantity"),
            {{QString(), p.second},
             {QString(), n.depotName},
             {QString(), p.first},
             {QString(), n.productName},
             {QString(), n.spec},
             {QString(), n.unit},
             {QString(), delta}});
    rows[p] = delta;
    return true;
}

void removeRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p)
{
    db.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID = ? AND DepotID = ?"), keys(p));
    rows.erase(p);
}

Outcome status(Status s, const QString &reason = {})
{
    Outcome o;
    o.status = s;
    o.reason = reason;
    return o;
}

Outcome outOfRange(Figure f)
{
    Outcome o = status(Status::OutOfRange);
    o.figure = f;
    return o;
}

using detail::inTransaction;

// What a movement does to its pair: a receipt adds, a sale takes off.
double effect(Kind kind, double quantity) { return kind == Kind::Receipt ? quantity : -quantity; }

// The steps that a new and an edited record share, inside the transaction:
// the references checked, the earlier effect (if any) taken back, the stock
// checked, the record written and the new effect applied.
Outcome apply(vm::Database &db, const Movement &m, const Pair &target, const std::optional<Stored> &before,
              const WriteRecord &write, qlonglong editedKey)
{
    std::set<qlonglong> products{target.first}, depots{target.second};
    std::set<Pair> pairs{target};
    if (before && before->pairValid) {
        products.insert(before->pair.first);
        depots.insert(before->pair.second);
        pairs.insert(before->pair);
    }
    const Existing exist = lockReferences(db, products, depots);
    if (!exist.products.count(target.first)) {
        Outcome o = status(Status::NoProduct);
        o.key = m.productId.trimmed();
        return o;
    }
    if (!exist.depots.count(target.second)) {
        Outcome o = status(Status::NoDepot);
        o.key = m.depotId.trimmed();
        return o;
    }
    std::map<Pair, double> rows = lockRows(db, pairs);

    // The earlier effect goes back first. A row whose product or warehouse
    // has gone is not made again: no inventory row may name either.
    if (before && before->pairValid
        && !addToRow(db, rows, before->pair, -effect(m.kind, before->quantity), before->names, exist.has(before->pair)))
        return outOfRange(Figure::OnHand);

    double remaining = 0;
    if (m.kind == Kind::Sale) {
        const auto it = rows.find(target);
        const double onHand = it == rows.end() ? 0.0 : it->second;
        remaining = onHand - m.quantity;
        if (remaining < 0) {
            Outcome o = status(Status::ShortStock);
            o.onHand = onHand;
            return o;
        }
    }

    const QString key = write();
    if (editedKey) {
        // An edit writes only the columns it changed: another copy's change
        // to a column this one left alone would stay in the record, which
        // then would not move what is applied here.
        const std::optional<Stored> now = storedRecord(db, m.kind, editedKey);
        if (!now || !now->pairValid || now->pair != target || now->quantity != m.quantity)
            return status(Status::Overtaken, vm::overtakenText());
    }

    if (m.kind == Kind::Receipt) {
        if (!addToRow(db, rows, target, m.quantity, m.names, true))
            return outOfRange(Figure::OnHand);
    } else if (remaining == 0.0) {
        removeRow(db, rows, target);
    } else if (!addToRow(db, rows, target, -m.quantity, m.names, false)) {
        return outOfRange(Figure::OnHand);
    }

    Outcome o;
    o.key = key;
    return o;
}

Outcome checkedMovement(const Movement &m, Pair *target)
{
    if (!quantityAccepted(m.quantity))
        return status(Status::BadQuantity);
    if (!vm::inNumberRange(m.quantity))
        return outOfRange(Figure::Quantity);
    if (!vm::inNumberRange(m.unitPrice))
        return outOfRange(Figure::UnitPrice);
    if (!vm::inNumberRange(m.payment))
        return outOfRange(Figure::Payment);
    if (!keyValue(m.productId, &target->first)) {
        Outcome o = status(Status::NoProduct);
        o.key = m.productId.trimmed();
        return o;
    }
    if (!keyValue(m.depotId, &target->second)) {
        Outcome o = status(Status::NoDepot);
        o.key = m.depotId.trimmed();
        return o;
    }
    return {};
}

Outcome gone() { return status(Status::Overtaken, vm::deletedMeanwhileText()); }

QString referenceTable(Reference which) { return which == Reference::Product ? QStringLiteral("Product") : QStringLiteral("Depot"); }

} // namespace

QString recordTable(Kind kind) { return kind == Kind::Receipt ? QStringLiteral("Stock") : QStringLiteral("Sell"); }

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
        return QStringLiteral("仓库编号 %1 的仓库不存在,请重新录入！").arg(o.key);
    case Status::ShortStock:
        return QStringLiteral("对不起，本类货品在此仓库中库存不够出库数量！");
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

Outcome post(vm::Database &db, const Movement &m, const WriteRecord &write)
{
    Pair target;
    if (Outcome o = checkedMovement(m, &target); !o.saved())
        return o;
    return inTransaction(db, [&] { return apply(db, m, target, std::nullopt, write, 0); });
}

Outcome edit(vm::Database &db, const QString &key, const Movement &m, const WriteRecord &write)
{
    Pair target;
    if (Outcome o = checkedMovement(m, &target); !o.saved())
        return o;
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return gone();
    return inTransaction(db, [&] {
        const std::optional<Stored> before = storedRecord(db, m.kind, id);
        if (!before)
            return gone();
        return apply(db, m, target, before, write, id);
    });
}

Outcome remove(vm::Database &db, Kind kind, const QString &key, const DeleteRow &removeRecord)
{
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return gone();
    return inTransaction(db, [&] {
        const std::optional<Stored> before = storedRecord(db, kind, id);
        if (!before)
            return gone();
        Existing exist;
        std::map<Pair, double> rows;
        if (before->pairValid) {
            exist = lockReferences(db, {before->pair.first}, {before->pair.second});
            rows = lockRows(db, {before->pair});
        }
        if (removeRecord) {
            removeRecord();
        } else {
            const QString table = recordTable(kind);
            if (db.exec(QStringLiteral("DELETE FROM %1 WHERE %1ID = ?").arg(table), keys(id)).numRowsAffected() == 0)
                return gone();
        }
        if (before->pairValid
            && !addToRow(db, rows, before->pair, -effect(kind, before->quantity), before->names, exist.has(before->pair)))
            return outOfRange(Figure::OnHand);
        Outcome o;
        o.key = key;
        return o;
    });
}

bool held(vm::Database &db, Reference which, const QString &key)
{
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return false;
    const QString column = referenceTable(which) + QStringLiteral("ID");
    return db.exec(QStringLiteral("SELECT 1 FROM Storage WHERE %1 = ? LIMIT 1").arg(column), keys(id)).next();
}

Outcome removeReference(vm::Database &db, Reference which, const QString &key, const DeleteRow &removeRow)
{
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return gone();
    const QString table = referenceTable(which);
    return inTransaction(db, [&] {
        // The row locked first: a posting that names it waits for this
        // transaction, and one that got there before is seen by the check.
        if (pg(db) && !db.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %1ID = ? FOR UPDATE").arg(table), keys(id)).next())
            return gone();
        if (db.exec(QStringLiteral("SELECT 1 FROM Storage WHERE %1ID = ? LIMIT 1").arg(table), keys(id)).next())
            return status(Status::InStock);
        if (removeRow)
            removeRow();
        else if (db.exec(QStringLiteral("DELETE FROM %1 WHERE %1ID = ?").arg(table), keys(id)).numRowsAffected() == 0)
            return gone();
        Outcome o;
        o.key = key;
        return o;
    });
}

} // namespace stock
