#pragma once
#include <QString>

namespace vm {

// Passwords are stored as hashes, so their length is not bound by a column:
// every way of setting one (the password boxes, velmora-admin init) takes up
// to this many characters, and refuses a longer one rather than cut it.
constexpr int MaxPasswordLength = 64;

// Stored passwords are Argon2id hashes ("$argon2id$..."). A stored value that
// is not a hash is a clear-text password left by an older database.
// Throws DataError when hashing fails, or when the text holds half of a
// surrogate pair (which has no UTF-8 form to hash).
QString hashPassword(const QString &password);
bool isPasswordHash(const QString &stored);
// Compares a typed password with a stored value, hash or legacy clear text.
// An empty (or NULL) stored value means the empty password.
bool verifyPassword(const QString &typed, const QString &stored);

} // namespace vm
