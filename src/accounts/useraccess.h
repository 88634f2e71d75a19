#pragma once
#include <QString>
#include <optional>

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

// The stored password of the operator of this name, read afresh (NULL reads
// as the empty text); nullopt when no row bears the name. Typed passwords are
// checked against it with vm::verifyPassword. Throws vm::DataError.
std::optional<QString> storedPassword(vm::Database &db, const QString &userName);

// Stores the hash of `newPassword` as the operator's password, but only while
// the row still holds `stored` (as read by storedPassword()): false, and
// nothing written, when the row is gone or another copy changed the password
// meanwhile. Throws vm::DataError (the hash cannot be made, the store fails).
bool changePassword(vm::Database &db, const QString &userName, const QString &stored, const QString &newPassword);

// After a successful sign-in: this connection, and every connection the
// program opens from now on, works as the operator of this name (number read
// from the database), and the sign-in is logged (operationlog.h). Call
// before anything the operator does is written. Throws vm::DataError.
void noteSignIn(vm::Database &db, const QString &userName);
// A refused attempt with the name as typed, logged with no operator.
void noteFailedSignIn(vm::Database &db, const QString &typedName);

} // namespace accounts
