#pragma once
#include <QString>

namespace vm {
class Database;
}

namespace accounts {

// Whether the operator of this name is a system administrator (the manager
// flag of the cuser row), read afresh from the database; false when no row
// bears the name. Throws vm::DataError when the database cannot be read.
bool isAdministrator(vm::Database &db, const QString &userName);

// After a successful sign-in with `typed`: a password that an older database
// kept in clear text (or none, `stored` empty) is replaced by its hash. The
// old value must still be there, so that a change made meanwhile by another
// copy is not overwritten. Does nothing when `stored` is a hash already.
void rehashAfterSignIn(vm::Database &db, const QString &userName, const QString &typed, const QString &stored);

} // namespace accounts
