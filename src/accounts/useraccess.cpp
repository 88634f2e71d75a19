#include "useraccess.h"

#include "database.h"
#include "operationlog.h"
#include "passwordhash.h"

#include <QSqlQuery>

namespace accounts {

namespace {

// Replaces the password only where the row still holds `stored`, so that a
// change made meanwhile by another copy is not overwritten. An empty `stored`
// stands for NULL as well. Returns whether the row was written.
bool replacePassword(vm::Database &db, const QString &userName, const QString &stored, const QString &hash)
{
    if (stored.isEmpty())
        return db.exec(QStringLiteral("UPDATE cuser SET pass = ? WHERE username = ? AND (pass IS NULL OR pass = '')"),
                       {{QString(), hash}, {QString(), userName}})
                   .numRowsAffected() > 0;
    return db.exec(QStringLiteral("UPDATE cuser SET pass = ? WHERE username = ? AND pass = ?"),
                   {{QString(), hash}, {QString(), userName}, {QString(), stored}})
               .numRowsAffected() > 0;
}

} // namespace

bool isAdministrator(vm::Database &db, const QString &userName)
{
    // Read afresh, not from a dataset: the rights must not depend on rows that
    // some window read earlier.
    const QVariant v = db.scalar(QStringLiteral("SELECT manager FROM cuser WHERE username = ?"), {{QString(), userName}});
    return v.isValid() && !v.isNull() && v.toBool();
}

void rehashAfterSignIn(vm::Database &db, const QString &userName, const QString &typed, const QString &stored)
{
    if (vm::isPasswordHash(stored))
        return;
    replacePassword(db, userName, stored, vm::hashPassword(typed));
}

std::optional<QString> storedPassword(vm::Database &db, const QString &userName)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT pass FROM cuser WHERE username = ?"), {{QString(), userName}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

bool changePassword(vm::Database &db, const QString &userName, const QString &stored, const QString &newPassword)
{
    return replacePassword(db, userName, stored, vm::hashPassword(newPassword));
}

void noteSignIn(vm::Database &db, const QString &userName)
{
    const QString number = db.scalar(QStringLiteral("SELECT userID FROM cuser WHERE username = ?"), {{QString(), userName}}).toString();
    vm::Database::setProgramOperator(number, userName);
    db.setOperator(number, userName);
    vm::oplog::note(db, QStringLiteral("cuser"), number, vm::oplog::signedIn());
}

void noteFailedSignIn(vm::Database &db, const QString &typedName)
{
    const QVariant number = db.scalar(QStringLiteral("SELECT userID FROM cuser WHERE username = ?"), {{QString(), typedName}});
    vm::oplog::note(db, QStringLiteral("cuser"), number.toString(), vm::oplog::signInFailed(), {{QStringLiteral("username"), typedName}});
}

} // namespace accounts
