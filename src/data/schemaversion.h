#pragma once
#include <QString>

namespace vm {

class Database;

// The schema version that a database records (kSchemaVersion in schema.h is
// the program's own). SQLite keeps it in the file's header (PRAGMA
// user_version), PostgreSQL in a table of one row, velmora_schema. A
// database made before versions were recorded has neither and counts as
// version 1.
namespace schemaversion {

int read(Database &db);
// The version an SQLite file records, read on a read-only connection of its
// own that reports nothing (for checks of a file that may be damaged).
// Throws DataError when the file cannot be read.
int readFile(const QString &path);
// Records the version; call it inside the transaction that made the layout
// it names, so that the two commit together. Throws DataError.
void write(Database &db, int version);

} // namespace schemaversion
} // namespace vm
