#pragma once
#include "connectionsetting.h"
#include "database.h"

#include <QString>

namespace vm {

struct FirstAdministrator {
    QString number = QStringLiteral("01");
    QString name;
    QString passwordHash; // already hashed by the caller; never the clear text
};

// Whether the database that the setting names exists (an SQLite file, or a
// catalog on the PostgreSQL server).
bool databaseExists(const ConnectionSetting &setting);

// Creates a new database: the schema, the first administrator and, if asked,
// a few sample suppliers, customers, products and warehouses, in one
// transaction. Refuses (DataError) when the database exists already.
void createDatabase(const ConnectionSetting &setting, const FirstAdministrator &admin, bool sampleData);

// The parts of createDatabase, for tests and tools that have a connection.
// The program's tables that the database lacks (all of them when it cannot
// be read): SQLite's file read directly, PostgreSQL's catalog on the server.
// Only the tables that every version had: what later versions added, an
// older database gains by the upgrade.
QStringList missingTables(const ConnectionSetting &setting);
// The same on an open connection.
QStringList missingTables(Database &db);
// The tables, indexes and the program's schema version, in one transaction.
void createSchema(Database &db);
void addSampleData(Database &db);

} // namespace vm
