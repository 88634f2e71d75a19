#include "useraccess.h"

#include "database.h"
#include "passwordhash.h"

namespace accounts {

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
    const QString hash = vm::hashPassword(typed);
    if (stored.isEmpty())
        db.exec(QStringLiteral("UPDATE cuser SET pass = ? WHERE username = ? AND (pass IS NULL OR pass = '')"),
                {{QString(), hash}, {QString(), userName}});
    else
        db.exec(QStringLiteral("UPDATE cuser SET pass = ? WHERE username = ? AND pass = ?"),
                {{QString(), hash}, {QString(), userName}, {QString(), stored}});
}

} // namespace accounts
