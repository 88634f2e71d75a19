#pragma once

namespace vm {

class Database;

// The upgrade step that brings the stock count's tables (StockCount,
// CountLine, Adjustment) and their index to a database made before them.
// Inside the upgrade's transaction; false when the database had them all.
bool addStockCountTables(Database &db);

} // namespace vm
