#pragma once
#include <QString>

namespace vm {
class Database;
}

// The inventory rules: how receipts, sales and their deletion move the
// quantity on hand of a product in a warehouse (table Storage, one row per
// pair of ProductID and DepotID).
//
// Every operation works in SQL on the given connection and joins the caller's
// transaction, so that a record and the inventory change that it causes commit
// together or not at all. Quantities are read and changed in the database
// (Quantity = Quantity + ?), never from a cached copy; StockForSale locks the
// row it reads (PostgreSQL: FOR UPDATE; SQLite holds the write lock from
// BEGIN IMMEDIATE), so copies sharing one database never lose an update.
// Arithmetic is double precision and the tests for zero are exact.
//
// Keys are texts that read as the integer key they name; a text that does not
// names no row (and no row is made for it). Failures throw
// vm::DataError with the database's text, except where noted.
namespace InventoryLedger {

// The copies of names that a new inventory row takes.
struct RowNames {
    QString depotName;
    QString productName;
    QString spec;
    QString unit;
};

// Adds a receipt. An existing row gains the quantity and keeps its names; a
// missing row is created with the names given. Returns false when the new row
// cannot be created (the caller shows its own message and rolls back).
bool ApplyStockIn(vm::Database &db, const QString &productId, const QString &depotId, double quantity,
                  const RowNames &names);

// The row's quantity, locked until the caller's transaction ends; 0 when the
// pair has no row (or a key that names no row).
double StockForSale(vm::Database &db, const QString &productId, const QString &depotId);

// Takes a sale whose stock check gave `remaining` (= StockForSale - quantity,
// not below zero): the row is removed when remaining is exactly zero, else it
// loses the quantity. A pair without a row is left alone.
void ApplySale(vm::Database &db, const QString &productId, const QString &depotId, double quantity, double remaining);

// Take back a deleted (or edited) receipt or sale. The row loses (receipt) or
// regains (sale) the record's quantity, whatever the result, and is never
// removed; a pair without a row gets one, named after the record, so that the
// quantity on hand stays receipts minus sales.
void ReverseStockIn(vm::Database &db, const QString &productId, const QString &depotId, double quantity,
                    const RowNames &names);
void ReverseSale(vm::Database &db, const QString &productId, const QString &depotId, double quantity,
                 const RowNames &names);

// Re-reads the data module's cached inventory dataset, when it is open, so that
// it shows the committed state; the current row stays on the same inventory
// row where that row still exists. Call after the transaction has committed.
void RefreshStorage();

} // namespace InventoryLedger
