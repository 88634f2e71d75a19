#pragma once

namespace vm {

class Database;

// The upgrade step that brings the stock count's tables (StockCount,
// CountLine, Adjustment) and their index to a database made before them,
// with the adjustments' guard. Inside the upgrade's transaction; false when
// the database had them all.
bool addStockCountTables(Database &db);

// Adjustments are records of their own: a count's adjustment is never edited
// or deleted, only set right by a later count. Triggers refuse UPDATE and
// DELETE of Adjustment (and TRUNCATE on PostgreSQL) with a text that says so.
// Installs what is missing, in the caller's transaction when one is open;
// whether anything was. Called for new databases (createSchema), by the
// upgrade step above, after the steps of any upgrade, and when a database of
// the present version is opened (upgradeDatabase), so that files made before
// the guard get it too, whatever version a later upgrade starts from.
bool installAdjustmentGuard(Database &db);
bool adjustmentGuardInstalled(Database &db);

} // namespace vm
