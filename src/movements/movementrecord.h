#pragma once
#include "inventoryledger.h"

#include <QIcon>
#include <QString>
#include <optional>

namespace vm {
class Database;
}
class QComboBox;

namespace movements {

// What a stock-in or sale record holds that moves the inventory.
struct Movement {
    QString productId;
    QString depotId;
    double quantity = 0;
    InventoryLedger::RowNames names;
};

// The record as the database holds it now, read with a row lock inside the
// caller's transaction: the effect that an edit or a deletion takes back.
// table is "Stock" or "Sell" (never operator input); nothing when the record
// is gone.
std::optional<Movement> storedMovement(vm::Database &db, const QString &table, const QString &key);

// Reads an operator's number; the error names the text as typed.
double toFloat(const QString &text);

// Replaces the list of a combo box and keeps the text that its box shows.
void setItems(QComboBox *box, const QStringList &items);

// A button picture with its greyed version ("x_disabled.png") where there is one.
QIcon picture(const QString &path);

} // namespace movements
