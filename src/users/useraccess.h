#pragma once
#include <QString>

// Whether the operator of this name is a system administrator (the manager
// flag of the cuser row). Reads the database through the data module's
// connection; false when no row bears the name. Throws vm::DataError when the
// database cannot be read. User-interface thread only.
bool isAdministrator(const QString &userName);
