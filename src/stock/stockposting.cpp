/*
 * Posts new receipts, sales and transfers and edits stored ones, moving the inventory rows to
 * match. Each posting or edit first checks quantities and keys without touching the database, then
 * opens a transaction in which apply() or applyTransfer() does the work. Both lock the rows, take
 * back the earlier effect, check the stock, call the caller's write function and only then apply
 * the new effect. An outcome that isn't saved rolls all of this back, so a refusal may come after
 * rows have been written.
 */
#include "stock.h"

#include "schema.h"
#include "stocksteps.h"
#include "stocktransaction.h"
#include "textrules.h"

// New and edited receipts, sales and transfers.
namespace stock {

using namespace detail;

namespace {

// The steps that a new and an edited record share, inside the transaction:
// the references checked, the earlier effect (if any) taken back, the stock
// checked, the record written and the new effect applied.
Outcome apply(vm::Database &db, const Movement &m, const Pair &target, const std::optional<Stored> &before,
              const WriteRecord &write, qlonglong editedKey)
{
    std::set<qlonglong> products{target.first}, depots{target.second};
    std::set<Pair> pairs{target};
    // The old pair is locked together with the new one, in a single call, so that the key order
    // holds over both.
    if (before && before->pairValid) {
        products.insert(before->pair.first);
        depots.insert(before->pair.second);
        pairs.insert(before->pair);
    }
    Locks l = lockStock(db, products, depots, pairs);
    const Existing &exist = l.exist;
    std::map<Pair, double> &rows = l.rows;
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

    // The earlier effect goes back first. A row whose product or warehouse
    // has gone is not made again: no inventory row may name either.
    if (before && before->pairValid
        && !addToRow(db, rows, before->pair, -effect(m.kind, before->quantity), before->names, exist.has(before->pair)))
        return outOfRange(Figure::OnHand);

    // Stays 0 for a receipt, which is why the last step tests for a receipt before it looks at
    // remaining.
    double remaining = 0;
    if (m.kind == Kind::Sale) {
        const auto it = rows.find(target);
        const double onHand = it == rows.end() ? 0.0 : it->second;
        // Example of an edit: a sale of 5 left 2 on hand and becomes 7. The take-back raises the
        // row to 7, remaining is 0 and the row is removed below. Without the take-back the sale
        // would look 5 short.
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
        // The sale took everything. A row left at zero would still block removeReference() for its
        // product and warehouse.
        removeRow(db, rows, target);
    } else if (!addToRow(db, rows, target, -m.quantity, m.names, false)) {
        return outOfRange(Figure::OnHand);
    }

    Outcome o;
    o.key = key;
    return o;
}

// Checks what can be judged without the database and fills in target, which is complete only when
// the outcome is saved. Whether the product and warehouse exist is left to apply().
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
    // Text that isn't a whole number can't be a key, so it is answered like a product that doesn't
    // exist, with the trimmed text in the outcome.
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
    // A default outcome counts as saved, which callers read as passed.
    return {};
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
    // Compared as numbers, so "7" and " 07 " count as one warehouse. With equal keys both legs
    // would fall on the same inventory row.
    if (k->from == k->to)
        return status(Status::SameDepot);
    return {};
}

// The steps that a new and an edited transfer share, inside the transaction.
Outcome applyTransfer(vm::Database &db, const Transfer &t, const TransferKeys &k, const std::optional<StoredTransfer> &before,
                      const WriteRecord &write, qlonglong editedKey)
{
    // A null second entry, for a new transfer or one stored with a missing key, is skipped by
    // lockTransfers().
    Locks l = lockTransfers(db, {&k, before && before->valid ? &before->keys : nullptr});
    if (!l.exist.products.count(k.product)) {
        Outcome o = status(Status::NoProduct);
        o.key = t.productId.trimmed();
        return o;
    }
    if (!l.exist.depots.count(k.from))
        return noDepot(Side::From, t.fromDepotId);
    if (!l.exist.depots.count(k.to))
        return noDepot(Side::To, t.toDepotId);

    // Taken back before the stock is read: with 2 on hand after a transfer of 5, an edit to 6
    // finds 7 and leaves 1.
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
        // The statement below bypasses addToRow(), so the range of the growing row is checked
        // here.
        if (!vm::inNumberRange(to->second + t.quantity))
            return outOfRange(Figure::OnHand);
        // The CASE gives each leg its sign: moving 4 with 10 at the source and 3 at the target
        // leaves 6 and 7. The casts are needed because PostgreSQL takes a CASE of untyped
        // parameters for text.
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
        // Here the from-row is emptied, the to-row doesn't exist yet, or both, so each leg gets
        // its own statement.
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

} // namespace

Outcome post(vm::Database &db, const Movement &m, const WriteRecord &write)
{
    Pair target;
    if (Outcome o = checkedMovement(m, &target); !o.saved())
        return o;
    return inTransaction(db, [&] { return apply(db, m, target, std::nullopt, write, 0); });
}

// Prepares the texts a new posting sends, for one product, one warehouse and one pair, hence the
// three ones. They must equal the texts built later, so both come from the same functions. A
// receipt may have to make a row and a sale to remove one, so only the matching text is included.
void prepare(vm::Database &db, Kind kind, const QString &recordInsert)
{
    if (kind == Kind::Transfer)
        return;
    db.prepareKept({lockText(pg(db), 1, 1, 1), recordInsert, addText(), kind == Kind::Receipt ? makeRowText() : removeRowText()});
}

Outcome edit(vm::Database &db, const QString &key, const Movement &m, const WriteRecord &write)
{
    Pair target;
    if (Outcome o = checkedMovement(m, &target); !o.saved())
        return o;
    // A key that is no number gives the same outcome as a record deleted meanwhile.
    qlonglong id = 0;
    if (!keyValue(key, &id))
        return gone();
    return inTransaction(db, [&] {
        // Read inside the body, so that a retry starts from the record as it then is.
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
        // The stored transfer is locked before the stock rows, the same order as in
        // removeTransfer().
        const std::optional<StoredTransfer> before = storedTransfer(db, id);
        if (!before)
            return gone();
        return applyTransfer(db, t, k, before, write, id);
    });
}

} // namespace stock
