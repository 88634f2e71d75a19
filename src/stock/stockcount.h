#pragma once
#include "stock.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace vm {
class Database;
}

// Stock counts: a count sheet lists every product of one warehouse with the
// quantity on hand it showed (its book figure) and, once the operator has
// entered it, the quantity counted. What every operation here promises:
// - opening a sheet, saving one counted quantity and posting are each one
//   transaction (stock.h's rules: outcomes, not exceptions; bounded waits;
//   retries of what the server aborted). A saved quantity is in the database
//   at once, so a sheet survives a restart as a draft;
// - posting compares each counted line with the quantity on hand at that
//   moment, under the locks of a sale (products in key order, then the
//   warehouse, then the inventory rows in product order). When any of them
//   differs from the sheet's book figure, nothing is posted: the sheet's book
//   figures are brought up to date and the operator is asked again
//   (StockMoved). Otherwise every line whose count differs from the quantity
//   on hand gets one adjustment (Adjustment: a gain above zero, a loss below)
//   and its inventory row is set to the count (made, named after the product
//   and warehouse, when there is none; removed when the count is exactly
//   zero), and the sheet is marked posted;
// - a posted sheet and its adjustments are never changed again: a later
//   count reverses what one did.
// Reads for showing throw vm::DataError.
namespace stock {

struct CountLine {
    QString productId;
    QString productName;
    QString spec;
    QString unit;
    double book = 0;               // on hand when the sheet was opened or brought up to date
    std::optional<double> counted; // empty: not counted, changes nothing
    // What posting would change, as far as the sheet knows.
    bool differs() const { return counted && *counted != book; }
    double difference() const { return counted ? *counted - book : 0.0; }
};

struct CountSheet {
    QString countId;
    QString depotId;
    QString depotName;
    QString openedAt; // 'yyyy-MM-dd HH:mm:ss'
    QString openedBy;
    bool posted = false;
    QString postedAt;
    QString postedBy;
    std::vector<CountLine> lines; // by product key
};

// A sheet in a list of them.
struct CountSummary {
    QString countId;
    QString depotId;
    QString depotName;
    QString openedAt;
    QString openedBy;
    bool posted = false;
    QString postedAt;
    qint64 lines = 0;
    qint64 counted = 0;
};

// Opens a sheet for the warehouse: every product, its book figure the
// quantity on hand there (zero without an inventory row), nothing counted.
// The outcome's key is the new sheet's. NoDepot when the warehouse is gone.
Outcome openCount(vm::Database &db, const QString &depotId, const QString &operatorName);

// Saves (or with no value, clears) the counted quantity of one product on a
// draft sheet. BadQuantity below zero, OutOfRange beyond the stored range,
// CountPosted on a posted sheet, Overtaken when the sheet or line is gone.
Outcome saveCounted(vm::Database &db, const QString &countId, const QString &productId, std::optional<double> counted);

// Several counted quantities at once (a file's), all or none.
struct CountEntry {
    QString productId;
    double counted = 0;
};
Outcome saveCounted(vm::Database &db, const QString &countId, const std::vector<CountEntry> &entries);

// A line whose book figure was brought up to date.
struct MovedLine {
    QString productId;
    QString productName;
    double before = 0; // the figure the sheet showed
    double now = 0;    // on hand now
    std::optional<double> counted;
};

// Brings every book figure of a draft sheet to the quantity on hand now;
// `moved` (may be null) gets the lines that changed.
Outcome refreshCount(vm::Database &db, const QString &countId, std::vector<MovedLine> *moved = nullptr);

// Posts a draft sheet (see above). On StockMoved the sheet has been brought
// up to date and `moved` holds the lines that changed; the operator looks
// again before posting anew. `adjustments` (may be null) gets how many were
// written.
Outcome postCount(vm::Database &db, const QString &countId, const QString &operatorName,
                  std::vector<MovedLine> *moved = nullptr, int *adjustments = nullptr);

// Reads a sheet; nullopt when there is none of that key.
std::optional<CountSheet> readCount(vm::Database &db, const QString &countId);
// Every sheet, newest first.
std::vector<CountSummary> listCounts(vm::Database &db);

// What an adjustment is called (盘盈 for a gain, 盘亏 for a loss).
QString adjustmentKind(double quantity);

} // namespace stock
