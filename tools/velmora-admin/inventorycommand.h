#pragma once
#include <QTextStream>

namespace vm {
class Database;
}

// The inventory part of `velmora-admin check`: prints each pair whose
// inventory row differs from its expected figure (receipts minus sales,
// transfers in minus out, count adjustments) and each row whose
// product or warehouse is gone; with `repair`, sets the differing rows to
// their expected figures and prints each change. Returns 0 when the
// inventory is (now) consistent, 1 otherwise. Throws vm::DataError.
int checkInventoryCommand(vm::Database &db, bool repair, QTextStream &out);
