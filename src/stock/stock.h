#pragma once
#include <QString>
#include <functional>

namespace vm {
class Database;
}

// The rules of stock: every change of a quantity on hand goes through here.
//
// Table Storage holds one row per pair of product and warehouse with the
// quantity on hand. A receipt adds to its pair's row (creating it, with the
// names given, when there is none); a sale is checked against its pair's
// quantity and refused when it would go below zero, takes the quantity off,
// and removes the row when exactly zero is left. Editing a record first takes
// back its earlier effect; deleting one takes it back. Arithmetic is double
// precision and the tests for zero are exact.
//
// A transfer moves a quantity of a product from one warehouse to another as
// one record whose two legs move together: the from-warehouse's row is
// checked and lowered as by a sale (and removed at exactly zero), the
// to-warehouse's row raised as by a receipt (and made when there is none).
// Its rows are locked in the same one order as everything else (products,
// then warehouses by key, whichever side each is on), so that two opposite
// transfers wait for each other rather than deadlock.
//
// Each operation runs in a transaction of its own on the given connection:
// the record and the inventory change it causes commit together or not at
// all. Every quantity a decision depends on is read inside that transaction
// under a lock (PostgreSQL: row locks taken in one order, product then
// warehouse; SQLite: the write lock of BEGIN IMMEDIATE). An operation with
// all its waits and retries ends within vm::kWaitLimitMs; a transaction that
// the server aborted for a deadlock or a serialization failure is run again,
// up to kAttempts times in all. Nothing here shows a window or throws: the
// outcome says what happened.
namespace stock {

// How often an operation is tried when the server aborts it (deadlock,
// serialization) before the operator hears that the stock is busy.
inline constexpr int kAttempts = 4;

enum class Kind { Receipt, Sale, Transfer };

// A receipt or sale of nothing, or of less than nothing, would move the
// inventory against its records: the quantity must be greater than zero.
inline bool quantityAccepted(double quantity) { return quantity > 0; }

// The copies of names that a new inventory row takes.
struct RowNames {
    QString depotName;
    QString productName;
    QString spec;
    QString unit;
};

// What a record moves: its pair (keys as text) and quantity; and what it
// costs, which is only checked.
struct Movement {
    Kind kind = Kind::Receipt;
    QString productId;
    QString depotId;
    double quantity = 0;
    RowNames names; // for a row the movement has to create
    double unitPrice = 0;
    double payment = 0;
};

// Which figure is out of range (vm::kNumberLimit), in an OutOfRange outcome.
enum class Figure { Quantity, UnitPrice, Payment, OnHand };

enum class Status {
    Saved,
    BadQuantity, // the quantity is not greater than zero (a counted one: below zero)
    OutOfRange,  // `figure` is not finite, or beyond vm::kNumberLimit
    NoProduct,   // `key` names no product
    NoDepot,     // `key` names no warehouse
    ShortStock,  // the sale is more than `onHand`
    InStock,     // the product or warehouse still has inventory rows
    SameDepot,   // a transfer names one warehouse on both sides
    Overtaken,   // another copy changed or deleted the record meanwhile
    Busy,        // another copy holds the same stock past the wait
    Refused,     // the database refused; `reason` says why
    StockMoved,  // a count: stock moved since the sheet showed its book figures
    CountPosted, // a count: posted already (by this or another copy)
};

// Which warehouse box an outcome names: a receipt's or sale's one, or a
// transfer's from- or to-warehouse.
enum class Side { Depot, From, To };

struct Outcome {
    Status status = Status::Saved;
    Side side = Side::Depot; // NoDepot, ShortStock
    double onHand = 0; // ShortStock: the quantity on hand the sale was checked against
    QString key;       // NoProduct, NoDepot: the key that names nothing
    QString reason;    // Refused, Overtaken, Busy: the database's words
    Figure figure = Figure::Quantity; // OutOfRange
    bool saved() const { return status == Status::Saved; }
};

// Writes the record itself (its INSERT or UPDATE) inside the operation's
// transaction and returns the record's key. It throws vm::DataError when the
// database refuses the row; a write that finds the record changed by another
// copy throws with the reason Conflict. It may be called more than once
// when the transaction is run again, so it must not change anything held in
// memory; the caller applies the write after a saved outcome.
using WriteRecord = std::function<QString()>;
// Deletes the record inside the operation's transaction; throws as above.
using DeleteRow = std::function<void()>;

// A new receipt or sale: checks the quantity, price and amount, that the
// product and the warehouse exist, and for a sale the stock; then writes the
// record and moves the inventory, unless that would take the quantity on hand
// out of range.
Outcome post(vm::Database &db, const Movement &m, const WriteRecord &write);

// Prepares on the connection the statements that posting a new receipt or
// sale of one pair sends, `recordInsert` (the record's own INSERT) with
// them, so that the first posting after the start does not wait for their
// compiling (vm::Database::prepareKept()): for an editor that opens. It
// reads and locks nothing, and leaves a failure to the posting.
void prepare(vm::Database &db, Kind kind, const QString &recordInsert);

// An edited receipt or sale (`key` names the record): takes back what the
// record as stored moved, then posts it anew as `m`, all in one transaction.
// A record that is gone, or whose write then does not show `m`, is Overtaken.
Outcome edit(vm::Database &db, const QString &key, const Movement &m, const WriteRecord &write);

// Deletes a receipt or sale and takes back what it moved as stored. Without
// `remove` the record is deleted by its key.
Outcome remove(vm::Database &db, Kind kind, const QString &key, const DeleteRow &remove = {});

enum class Reference { Product, Depot };

// Whether any inventory row names the product or warehouse: a read for
// showing (the answer may change before a deletion runs).
bool held(vm::Database &db, Reference which, const QString &key);

// Deletes a product or warehouse unless an inventory row names it (InStock),
// the check and the deletion in one transaction, so that no posting can
// create a row for it in between. Without `remove` the row is deleted by key.
Outcome removeReference(vm::Database &db, Reference which, const QString &key, const DeleteRow &remove = {});

// A transfer as its record states it: keys as text, and the names that the
// to-warehouse's row takes when it has to be made.
struct Transfer {
    QString productId;
    QString fromDepotId;
    QString toDepotId;
    double quantity = 0;
    RowNames names; // depotName: the to-warehouse's
};

// A new transfer: checks the quantity, that the two warehouses differ, that
// the product and both warehouses exist and that the from-warehouse holds the
// quantity (ShortStock with side From and its quantity on hand); then writes
// the record and moves both legs.
Outcome postTransfer(vm::Database &db, const Transfer &t, const WriteRecord &write);

// An edited transfer (`key` names the record): takes back both legs of the
// record as stored, then posts it anew as `t`, all in one transaction.
Outcome editTransfer(vm::Database &db, const QString &key, const Transfer &t, const WriteRecord &write);

// Deleting a transfer is remove(db, Kind::Transfer, key): both legs are
// taken back as stored, the to-warehouse's as a deleted receipt's is.

// The record table of a kind: "Stock", "Sell" or "Transfer".
QString recordTable(Kind kind);

// What the operator is told of an outcome that saved nothing (empty for
// Saved). A Refused outcome is told as `refused`, the window's own first
// line, followed by the database's words. InStock has the reference
// windows' own texts.
QString outcomeText(const Outcome &o, const QString &refused = QString());

} // namespace stock
