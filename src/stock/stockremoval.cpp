/*
 * Deletes records while undoing what they did to the stock, and deletes products or warehouses
 * once the inventory has no row for them. For a record, the stored row is read and locked, the
 * stock rows are locked, the record goes, and then its effect is taken back, all in one
 * transaction. A caller may pass its own function for the deletion itself; without one a plain
 * DELETE runs.
 */
#include "stock.h"

#include "stocksteps.h"
#include "stocktransaction.h"

#include <QSqlQuery>

// Deleting receipts, sales and transfers (what they moved taken back), and
// products and warehouses that no inventory row names.
namespace stock {

using namespace detail;

namespace {

Outcome removeTransfer(vm::Database &db, qlonglong id, const QString &key, const DeleteRow &removeRecord)
{
    return inTransaction(db, [&] {
        const std::optional<StoredTransfer> before = storedTransfer(db, id);
        if (!before)
            return gone();
        // A transfer with a missing key locks nothing, and takeBack() then leaves the stock alone.
        Locks l = lockTransfers(db, {before->valid ? &before->keys : nullptr});
        if (removeRecord) {
            removeRecord();
        } else if (db.exec(QStringLiteral("DELETE FROM Transfer WHERE TransferID = ?"), keys(id)).numRowsAffected() == 0) {
            return gone();
        }
        // Comes after the deletion, yet a failure here restores the record too, since the outcome
        // isn't saved.
        if (!takeBack(db, l, *before))
            return outOfRange(Figure::OnHand);
        Outcome o;
        o.key = key;
        return o;
    });
}

QString referenceTable(Reference which) { return which == Reference::Product ? QStringLiteral("Product") : QStringLiteral("Depot"); }

} // namespace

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
        Locks l;
        if (before->pairValid)
            l = lockStock(db, {before->pair.first}, {before->pair.second}, {before->pair});
        const Existing &exist = l.exist;
        std::map<Pair, double> &rows = l.rows;
        if (removeRecord) {
            removeRecord();
        } else {
            const QString table = recordTable(kind);
            if (db.exec(QStringLiteral("DELETE FROM %1 WHERE %1ID = ?").arg(table), keys(id)).numRowsAffected() == 0)
                return gone();
        }
        // Minus the effect: deleting a receipt of 5 takes 5 off, deleting a sale of 5 puts 5 back,
        // making the row again if the sale had emptied it.
        if (before->pairValid
            && !addToRow(db, rows, before->pair, -effect(kind, before->quantity), before->names, exist.has(before->pair)))
            return outOfRange(Figure::OnHand);
        Outcome o;
        o.key = key;
        return o;
    });
}

// Asks without a lock, so the answer may soon be out of date; removeReference() asks again inside
// its transaction. Text that is no number can't be held.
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
        // A row counts whatever its quantity, so one at zero or below still refuses the removal.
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
