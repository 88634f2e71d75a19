#include "useraccess.h"

#include "dataerror.h"
#include "datam.h"

bool isAdministrator(const QString &userName)
{
    if (!vm::dm)
        throw vm::DataError(QStringLiteral("数据库未连接"));
    // Read afresh, not from ADO_user: the rights must not depend on rows that
    // some window read earlier.
    const QVariant v = vm::dm->ADOConnection1.scalar(QStringLiteral("SELECT manager FROM cuser WHERE username = ?"),
                                                     {{QString(), userName}});
    return v.isValid() && !v.isNull() && v.toBool();
}
