#include "stock.h"

#include "database.h"
#include "dataerror.h"
#include "conflicttexts.h"
#include "schema.h"
#include "stocktransaction.h"
#include "textrules.h"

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

// "?, ?, ?" for n values.
QString marks(size_t n)
{
    QStringList m;
    for (size_t i = 0; i < n; ++i)
        m << QStringLiteral("?");
    return m.join(QStringLiteral(", "));
}

// One statement per kind, whatever the number of keys (a transfer names two
// warehouses): each statement a round trip to a server. The server locks the
// rows in the order the statement returns them.
Existing lockReferences(vm::Database &db, const std::set<qlonglong> &products, const std::set<qlonglong> &depots)
{
    const QString lock = pg(db) ? QStringLiteral(" FOR KEY SHARE") : QString();
    Existing e;
    auto present = [&](const QString &table, const std::set<qlonglong> &wanted, std::set<qlonglong> &found) {
        if (wanted.empty())
            return;
        vm::Params params;
        for (qlonglong k : wanted)
            params.push_back({QString(), k});
        QSqlQuery q = db.exec(QStringLiteral("SELECT %1ID FROM %1 WHERE %1ID IN (%2) ORDER BY %1ID").arg(table, marks(wanted.size())) + lock, params);
        while (q.next())
            found.insert(q.value(0).toLongLong());
    };
    present(QStringLiteral("Product"), products, e.products);
    present(QStringLiteral("Depot"), depots, e.depots);
    return e;
}

// The inventory rows of the pairs, locked in pair order; a pair without a row
// is absent from the map.
std::map<Pair, double> lockRows(vm::Database &db, const std::set<Pair> &pairs)
{
    std::map<Pair, double> rows;
    if (pairs.empty())
        return rows;
    QStringList each;
    vm::Params params;
    for (const Pair &p : pairs) {
        each << QStringLiteral("(ProductID = ? AND DepotID = ?)");
        params.push_back({QString(), p.first});
        params.push_back({QString(), p.second});
    }
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, DepotID, Quantity FROM Storage WHERE %1 ORDER BY ProductID, DepotID")
                              .arg(each.join(QStringLiteral(" OR ")))
                              + (pg(db) ? QStringLiteral(" FOR UPDATE") : QString()),
                          params);
    while (q.next())
        rows[{q.value(0).toLongLong(), q.value(1).toLongLong()}] = q.value(2).isNull() ? 0.0 : q.value(2).toDouble();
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
    // A transfer has two warehouses: postTransfer and editTransfer.
    if (m.kind == Kind::Transfer)
        return status(Status::Refused, QStringLiteral("a transfer is not a receipt or sale"));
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

// A transfer's three keys.
struct TransferKeys {
    qlonglong product = 0;
    qlonglong from = 0;
    qlonglong to = 0;
    Pair fromPair() const { return {product, from}; }
    Pair toPair() const { return {product, to}; }
};

Outcome noDepot(Side side, const QString &key)
{
    Outcome o = status(Status::NoDepot);
    o.side = side;
    o.key = key.trimmed();
    return o;
}

Outcome checkedTransfer(const Transfer &t, TransferKeys *k)
{
    if (!quantityAccepted(t.quantity))
        return status(Status::BadQuantity);
    if (!vm::inNumberRange(t.quantity))
        return outOfRange(Figure::Quantity);
    if (!keyValue(t.productId, &k->product)) {
        Outcome o = status(Status::NoProduct);
        o.key = t.productId.trimmed();
        return o;
    }
    if (!keyValue(t.fromDepotId, &k->from))
        return noDepot(Side::From, t.fromDepotId);
    if (!keyValue(t.toDepotId, &k->to))
        return noDepot(Side::To, t.toDepotId);
    if (k->from == k->to)
        return status(Status::SameDepot);
    return {};
}

// The transfer as stored, locked until the transaction ends.
struct StoredTransfer {
    TransferKeys keys;
    bool valid = false; // all three keys set
    double quantity = 0;
    RowNames from; // the names each row takes when a take-back has to make it
    RowNames to;
};

std::optional<StoredTransfer> storedTransfer(vm::Database &db, qlonglong key)
{
    QString sql = QStringLiteral("SELECT ProductID, FromDepotID, ToDepotID, Quantity, FromDepotName, ToDepotName, ProductName, Spec, unit "
                                 "FROM Transfer WHERE TransferID = ?");
    if (pg(db))
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = db.exec(sql, keys(key));
    if (!q.next())
        return std::nullopt;
    StoredTransfer s;
    s.valid = !q.value(0).isNull() && !q.value(1).isNull() && !q.value(2).isNull();
    s.keys = {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    s.quantity = q.value(3).isNull() ? 0.0 : q.value(3).toDouble();
    s.from = {q.value(4).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    s.to = {q.value(5).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    return s;
}

// Locks the product, the warehouses and the inventory rows of both legs of
// each transfer given, in the one order (see lockReferences, lockRows).
struct TransferLocks {
    Existing exist;
    std::map<Pair, double> rows;
};

TransferLocks lockTransfers(vm::Database &db, std::initializer_list<const TransferKeys *> transfers)
{
    std::set<qlonglong> products, depots;
    std::set<Pair> pairs;
    for (const TransferKeys *k : transfers) {
        if (!k)
            continue;
        products.insert(k->product);
        depots.insert(k->from);
        depots.insert(k->to);
        pairs.insert(k->fromPair());
        pairs.insert(k->toPair());
    }
    TransferLocks l;
    l.exist = lockReferences(db, products, depots);
    l.rows = lockRows(db, pairs);
    return l;
}

// Takes back both legs of a stored transfer: the from-warehouse gets the
// quantity back as from a deleted sale, the to-warehouse gives it up as for
// a deleted receipt (below zero if it has been sold on). A row whose product
// or warehouse has gone is not made again.
[[nodiscard]] bool takeBack(vm::Database &db, TransferLocks &l, const StoredTransfer &s)
{
    if (!s.valid)
        return true;
    const TransferKeys &k = s.keys;
    return addToRow(db, l.rows, k.fromPair(), s.quantity, s.from, l.exist.has(k.fromPair()))
        && addToRow(db, l.rows, k.toPair(), -s.quantity, s.to, l.exist.has(k.toPair()));
}

// The steps that a new and an edited transfer share, inside the transaction.
Outcome applyTransfer(vm::Database &db, const Transfer &t, const TransferKeys &k, const std::optional<StoredTransfer> &before,
                      const WriteRecord &write, qlonglong editedKey)
{
    TransferLocks l = lockTransfers(db, {&k, before && before->valid ? &before->keys : nullptr});
    if (!l.exist.products.count(k.product)) {
        Outcome o = status(Status::NoProduct);
        o.key = t.productId.trimmed();
        return o;
    }
    if (!l.exist.depots.count(k.from))
        return noDepot(Side::From, t.fromDepotId);
    if (!l.exist.depots.count(k.to))
        return noDepot(Side::To, t.toDepotId);

    if (before && !takeBack(db, l, *before))
        return outOfRange(Figure::OnHand);

    const auto it = l.rows.find(k.fromPair());
    const double onHand = it == l.rows.end() ? 0.0 : it->second;
    const double remaining = onHand - t.quantity;
    if (remaining < 0) {
        Outcome o = status(Status::ShortStock);
        o.side = Side::From;
        o.onHand = onHand;
        return o;
    }

    const QString key = write();
    if (editedKey) {
        // As for an edited receipt or sale: what is applied must be what the
        // record now holds.
        const std::optional<StoredTransfer> now = storedTransfer(db, editedKey);
        if (!now || !now->valid || now->keys.product != k.product || now->keys.from != k.from || now->keys.to != k.to
            || now->quantity != t.quantity)
            return status(Status::Overtaken, vm::overtakenText());
    }

    // Both rows there and the from-row staying: both legs in one statement,
    // so that a transfer costs a server little more than a sale.
    if (const auto to = l.rows.find(k.toPair()); remaining != 0.0 && to != l.rows.end()) {
        if (!vm::inNumberRange(to->second + t.quantity))
            return outOfRange(Figure::OnHand);
        db.exec(QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + CASE DepotID WHEN ? THEN CAST(? AS DOUBLE PRECISION) "
                               "ELSE CAST(? AS DOUBLE PRECISION) END WHERE ProductID = ? AND DepotID IN (?, ?)"),
                {{QString(), k.from},
                 {QString(), -t.quantity},
                 {QString(), t.quantity},
                 {QString(), k.product},
                 {QString(), k.from},
                 {QString(), k.to}});
        l.rows[k.fromPair()] = remaining;
        to->second += t.quantity;
    } else {
        if (remaining == 0.0)
            removeRow(db, l.rows, k.fromPair());
        else if (!addToRow(db, l.rows, k.fromPair(), -t.quantity, t.names, false))
            return outOfRange(Figure::OnHand);
        if (!addToRow(db, l.rows, k.toPair(), t.quantity, t.names, true))
            return outOfRange(Figure::OnHand);
    }

    Outcome o;
    o.key = key;
    return o;
}

Outcome removeTransfer(vm::Database &db, qlonglong id, const QString &key, const DeleteRow &removeRecord)
{
    return inTransaction(db, [&] {
        const std::optional<StoredTransfer> before = storedTransfer(db, id);
        if (!before)
            return gone();
        TransferLocks l = lockTransfers(db, {before->valid ? &before->keys : nullptr});
        if (removeRecord) {
            removeRecord();
        } else if (db.exec(QStringLiteral("DELETE FROM Transfer WHERE TransferID = ?"), keys(id)).numRowsAffected() == 0) {
            return gone();
        }
        if (!takeBack(db, l, *before))
            return outOfRange(Figure::OnHand);
        Outcome o;
        o.key = key;
        return o;
    });
}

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

QString referenceTable(Reference which) { return which == Reference::Product ? QStringLiteral("Product") : QStringLiteral("Depot"); }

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

Outcome postTransfer(vm::Database &db, const Transfer &t, const WriteRecord &write)
{
    TransferKeys k;
    if (Outcome o = checkedTransfer(t, &k); !o.saved())
        return o;
    return inTransaction(db, [&] { return applyTransfer(db, t, k, std::nullopt, write, 0); });
}

Outcome editTransfer(vm::Database &db, const QString &key, const Transfer &t, const WriteRecord &write)
{
    TransferKeys k;
    if (Outcome o = checkedTransfer(t, &k); !o.saved())
        return o;
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return gone();
    return inTransaction(db, [&] {
        const std::optional<StoredTransfer> before = storedTransfer(db, id);
        if (!before)
            return gone();
        return applyTransfer(db, t, k, before, write, id);
    });
}

Outcome remove(vm::Database &db, Kind kind, const QString &key, const DeleteRow &removeRecord)
{
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return gone();
    if (kind == Kind::Transfer)
        return removeTransfer(db, id, key, removeRecord);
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
