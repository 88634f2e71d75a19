/*
 * Keeps the Storage table in step with receipts and sales, by SQL on the connection and not
 * through the dataset. Each change turns the key texts into numbers, then updates the row of the
 * product and depot, creating or deleting it where needed, inside a transaction. A sale takes two
 * calls: StockForSale reads what is there, and ApplySale takes from it. Open views see the result
 * only after RefreshStorage.
 */
#include "inventoryledger.h"

#include "database.h"
#include "dataerror.h"
#include "datam.h"

#include <QSqlQuery>

namespace InventoryLedger {
namespace {

// Empty, non-numeric or out-of-range text gives false and sets the value to 0.
bool keyValue(const QString &text, qlonglong *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// The values are bound by position: product first, then depot, as in the WHERE clauses that use
// them.
vm::Params pairParams(qlonglong product, qlonglong depot)
{
    return {{QString(), product}, {QString(), depot}};
}

// Adds delta to the row of the pair; false when there is no such row.
bool addToRow(vm::Database &db, qlonglong product, qlonglong depot, double delta)
{
    // COALESCE makes an empty quantity count as 0; in SQL, NULL + 5 would stay NULL.
    QSqlQuery q = db.exec(QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + ? WHERE ProductID = ? AND DepotID = ?"),
                          {{QString(), delta}, {QString(), product}, {QString(), depot}});
    return q.numRowsAffected() > 0;
}

// Creates the row of the pair with the quantity given. Should another copy have
// created it meanwhile, the quantity is added to that row instead.
void insertRow(vm::Database &db, qlonglong product, qlonglong depot, double quantity, const RowNames &n)
{
    // On a conflict, a row already holding 4 and a quantity of 3 given here end as 7. The names in
    // the existing row are kept.
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT (ProductID, DepotID) DO UPDATE SET Quantity = COALESCE(Storage.Quantity, 0) + excluded.Quantity"),
            {{QString(), depot},
             {QString(), n.depotName},
             {QString(), product},
             {QString(), n.productName},
             {QString(), n.spec},
             {QString(), n.unit},
             {QString(), quantity}});
}

// A text that is not a key names no row, and no row can be made for it: a
// record without a product or warehouse moves nothing.
void changeOrCreate(vm::Database &db, const QString &productId, const QString &depotId, double delta, const RowNames &names)
{
    qlonglong product = 0, depot = 0;
    if (!keyValue(productId, &product) || !keyValue(depotId, &depot))
        return;
    // Leaving before the commit, by an exception too, undoes the change.
    vm::Transaction tx(db);
    if (!addToRow(db, product, depot, delta))
        insertRow(db, product, depot, delta, names);
    tx.commit();
}

} // namespace

// False means a text that is no key, or a failed insert; an error in the update or the commit is
// thrown on to the caller.
bool ApplyStockIn(vm::Database &db, const QString &productId, const QString &depotId, double quantity, const RowNames &names)
{
    qlonglong product = 0, depot = 0;
    if (!keyValue(productId, &product) || !keyValue(depotId, &depot))
        return false;
    vm::Transaction tx(db);
    if (!addToRow(db, product, depot, quantity)) {
        try {
            insertRow(db, product, depot, quantity, names);
        } catch (const vm::DataError &) {
            return false; // tx rolls back; the caller reports it
        }
    }
    tx.commit();
    return true;
}

// Opens no transaction itself: the caller must hold one for the lock to last until ApplySale.
double StockForSale(vm::Database &db, const QString &productId, const QString &depotId)
{
    qlonglong product = 0, depot = 0;
    if (!keyValue(productId, &product) || !keyValue(depotId, &depot))
        return 0.0;
    QString sql = QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = ? AND DepotID = ?");
    // PostgreSQL locks the row it reads this way; SQLite has no such clause.
    if (db.dialect() == vm::Dialect::PostgreSQL)
        sql += QStringLiteral(" FOR UPDATE");
    const QVariant v = db.scalar(sql, pairParams(product, depot));
    return v.isNull() ? 0.0 : v.toDouble();
}

// The caller works out remaining, which is only compared with zero and never stored. With 10 in
// stock, selling 10 leaves 0 and deletes the row, while selling 4 leaves 6 and subtracts 4.
void ApplySale(vm::Database &db, const QString &productId, const QString &depotId, double quantity, double remaining)
{
    qlonglong product = 0, depot = 0;
    if (!keyValue(productId, &product) || !keyValue(depotId, &depot))
        return;
    vm::Transaction tx(db);
    if (remaining == 0.0)
        db.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID = ? AND DepotID = ?"), pairParams(product, depot));
    else
        addToRow(db, product, depot, -quantity);
    tx.commit();
}

// Undoing a receipt of 5 adds -5; the names serve only if the row has to be created.
void ReverseStockIn(vm::Database &db, const QString &productId, const QString &depotId, double quantity, const RowNames &names)
{
    changeOrCreate(db, productId, depotId, -quantity, names);
}

// The sale may have emptied and deleted the row, so giving back 10 can mean creating it again with
// 10 and these names.
void ReverseSale(vm::Database &db, const QString &productId, const QString &depotId, double quantity, const RowNames &names)
{
    changeOrCreate(db, productId, depotId, quantity, names);
}

void RefreshStorage()
{
    vm::Dataset *ds = vm::dm ? vm::dm->ADO_storage : nullptr;
    if (!ds || !ds->Active())
        return;
    // Reopening loses the current position, so the row's key is remembered first.
    const QString current = ds->IsEmpty() ? QString() : ds->FieldByName(QStringLiteral("StorageID")).AsString();
    ds->Close();
    ds->Open();
    if (!current.isEmpty())
        ds->Locate(QStringLiteral("StorageID"), current);
}

} // namespace InventoryLedger
