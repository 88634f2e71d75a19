#pragma once
#include "stock.h"

#include <QDate>
#include <QString>
#include <vector>

namespace vm {
class Database;
}

namespace stock {

// One product's receipts, sales, transfers and count adjustments in date
// order, with the running balance. A transfer is an out line (调出) on its
// from-warehouse and an in line (调入) on its to-warehouse; the party is the
// other warehouse.
struct CardFilter {
    QString productId;
    QString depotId; // empty: every warehouse
    QDate from;      // null: from the first record
    QDate to;        // null: to the last
};

struct CardLine {
    Kind kind = Kind::Receipt; // an adjustment: Receipt for a gain (盘盈), Sale for a loss (盘亏)
    qint64 recordKey = 0;      // StockID, SellID, or an adjustment's AdjustID
    bool adjustment = false;   // a count's adjustment
    qint64 countKey = 0;       // its count
    QDate date;      // null when the record has none
    QString party;   // supplier or customer name, as the record holds it; a transfer's other warehouse
    QString depotId;
    QString depotName;
    double in = 0;
    double out = 0;
    double price = 0;
    double balance = 0; // after this line, over the whole history up to it
};

struct Card {
    double opening = 0; // the balance before the first line (before `from`)
    std::vector<CardLine> lines;
    double totalIn = 0;  // of the lines shown
    double totalOut = 0;
    double closing = 0;  // the balance after the last line shown
};

// The card of a product (and warehouse), read in the database: on one date
// receipts come before transfers, transfers before sales, then a count's
// adjustments, each by record key; the balance runs over the
// whole history whatever the filters, so a range starts from the right
// opening balance. Throws vm::DataError (a read for showing).
Card stockCard(vm::Database &db, const CardFilter &filter);

} // namespace stock
