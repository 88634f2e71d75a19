#pragma once
#include "stock.h"

#include <QString>
#include <vector>

namespace vm {
class Database;
}

namespace stock {

// A pair whose inventory row does not hold receipts minus sales plus
// transfers in minus transfers out.
struct Difference {
    QString productId;
    QString productName;
    QString depotId;
    QString depotName;
    bool hasRow = false; // a pair without a row counts as zero on hand
    double onHand = 0;
    double expected = 0; // receipts - sales + transfers in - transfers out + a count's gains - its losses
    qint64 receipts = 0; // records behind the expected figure
    qint64 sales = 0;
    qint64 transfers = 0; // in and out
    qint64 adjustments = 0; // a count's gains and losses
    double difference() const { return onHand - expected; }
};

// An inventory row whose product or warehouse no longer exists.
struct Orphan {
    QString productId;
    QString depotId;
    QString productName; // the row's own copies
    QString depotName;
    double quantity = 0;
    bool productMissing = false;
    bool depotMissing = false;
};

struct InventoryCheck {
    std::vector<Difference> differences;
    std::vector<Orphan> orphans;
    bool clean() const { return differences.empty() && orphans.empty(); }
};

// Compares every inventory row with the receipts, sales and transfers of its pair.
// Pairs whose product or warehouse is gone are not compared (their records
// stay, but no row may name them); rows that name one are orphans. Sums that
// differ only by rounding (relative 1e-9) count as equal; an infinite or NaN
// figure never does. Throws vm::DataError.
InventoryCheck checkInventory(vm::Database &db);

// Sets every differing row to its expected quantity (a missing row is made,
// named after its product and warehouse), found and changed in one
// transaction that keeps postings out meanwhile. `changed` lists each row
// changed, from what to what. Orphans, and pairs whose records sum to a
// figure out of range, are left for the operator.
Outcome repairInventory(vm::Database &db, std::vector<Difference> *changed);

} // namespace stock
