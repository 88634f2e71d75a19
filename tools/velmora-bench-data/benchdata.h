#pragma once
#include "connectionsetting.h"

#include <QString>
#include <QtGlobal>

// A large, realistic database for the benchmarks: suppliers, customers,
// products, warehouses, stock-in and sale records, and the inventory rows that
// those records imply. The same seed gives the same rows on every machine and
// on both backends (the generator carries its own random number generator).
namespace benchdata {

struct Scale {
    int products = 2000;
    int depots = 50;
    int providers = 1000;
    int customers = 5000;
    int stockRecords = 1000000;
    int sellRecords = 1000000;
    // Every text of every stock-in and sale record different (its own
    // supplier or customer, warehouse, product, product spec (规格) and unit
    // texts), as free-text notes or many one-off customers make them.
    bool uniqueTexts = false;
};

struct Report {
    qint64 storageRows = 0;
    double seconds = 0; // time spent writing
};

// Fills a database that has the schema and empty business tables (as
// `velmora-admin init` leaves it; the operator table is not touched), in one
// transaction. Keys come from the database in insertion order, so record i of
// a table gets key i + 1. For every product and warehouse the inventory row's
// quantity equals receipts minus sales; the sales never take more than the
// receipts before them covered, so no quantity is negative, and a pair whose
// goods were all sold has no row. SQLite is written with prepared statements,
// PostgreSQL with COPY through psql (which must be on the PATH).
// Throws vm::DataError.
Report fill(const vm::ConnectionSetting &setting, const Scale &scale, quint64 seed);

} // namespace benchdata
