#pragma once
#include "database.h"
#include "dataerror.h"
#include "conflicttexts.h"
#include "stock.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <utility>

// Private to the stock library: the steps that posting, taking back and
// removing share (stored records read under a lock, the rows locked, the
// inventory rows moved), and the outcomes they make.
namespace stock::detail {

using Pair = std::pair<qlonglong, qlonglong>; // product, warehouse

inline bool keyValue(const QString &text, qlonglong *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

inline bool pg(vm::Database &db) { return db.dialect() == vm::Dialect::PostgreSQL; }

inline vm::Params keys(qlonglong a) { return {{QString(), a}}; }
inline vm::Params keys(const Pair &p) { return {{QString(), p.first}, {QString(), p.second}}; }

inline Outcome status(Status s, const QString &reason = {})
{
    Outcome o;
    o.status = s;
    o.reason = reason;
    return o;
}

inline Outcome outOfRange(Figure f)
{
    Outcome o = status(Status::OutOfRange);
    o.figure = f;
    return o;
}

// What a movement does to its pair: a receipt adds, a sale takes off.
inline double effect(Kind kind, double quantity) { return kind == Kind::Receipt ? quantity : -quantity; }

inline Outcome gone() { return status(Status::Overtaken, vm::deletedMeanwhileText()); }

inline Outcome noDepot(Side side, const QString &key)
{
    Outcome o = status(Status::NoDepot);
    o.side = side;
    o.key = key.trimmed();
    return o;
}

// The record as stored, locked until the transaction ends.
struct Stored {
    Pair pair;
    bool pairValid = false; // both keys set
    double quantity = 0;
    RowNames names;
};

std::optional<Stored> storedRecord(vm::Database &db, Kind kind, qlonglong key);

// Which of the product and warehouse rows that a movement names exist.
struct Existing {
    std::set<qlonglong> products;
    std::set<qlonglong> depots;
    bool has(const Pair &p) const { return products.count(p.first) && depots.count(p.second); }
};

// Locks the product and warehouse rows that a movement names and the
// inventory rows of its pairs, in that order and each kind in ascending key
// order, so that copies never wait on each other in a circle; a deletion of a
// product or warehouse waits until this transaction ends. One statement: one
// round trip to a server. A pair without a row is absent from `rows`.
struct Locks {
    Existing exist;
    std::map<Pair, double> rows;
};

Locks lockStock(vm::Database &db, const std::set<qlonglong> &products, const std::set<qlonglong> &depots, const std::set<Pair> &pairs);

// The texts of the statements above, for preparing them ahead: the locks for
// so many products, warehouses and pairs; a row's change, its making and its
// removal.
QString lockText(bool server, size_t products, size_t depots, size_t pairs);
QString addText();
QString makeRowText();
QString removeRowText();

// Adds delta to the pair's row; a pair without one gets it, with the names
// given, when `create` allows. False, with nothing written, when the row
// would leave the range of stored numbers.
[[nodiscard]] bool addToRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p, double delta, const RowNames &n, bool create);

void removeRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p);

// A transfer's three keys.
struct TransferKeys {
    qlonglong product = 0;
    qlonglong from = 0;
    qlonglong to = 0;
    Pair fromPair() const { return {product, from}; }
    Pair toPair() const { return {product, to}; }
};

// The transfer as stored, locked until the transaction ends.
struct StoredTransfer {
    TransferKeys keys;
    bool valid = false; // all three keys set
    double quantity = 0;
    RowNames from; // the names each row takes when a take-back has to make it
    RowNames to;
};

std::optional<StoredTransfer> storedTransfer(vm::Database &db, qlonglong key);

// Locks the product, the warehouses and the inventory rows of both legs of
// each transfer given (see lockStock()).
Locks lockTransfers(vm::Database &db, std::initializer_list<const TransferKeys *> transfers);

// Takes back both legs of a stored transfer: the from-warehouse gets the
// quantity back as from a deleted sale, the to-warehouse gives it up as for
// a deleted receipt (below zero if it has been sold on). A row whose product
// or warehouse has gone is not made again.
[[nodiscard]] bool takeBack(vm::Database &db, Locks &l, const StoredTransfer &s);

} // namespace stock::detail
