#include "c_czy.h"

Tcfrm_czy::Tcfrm_czy(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_czy"));
    setWindowTitle(QStringLiteral("用户管理"));
    setAttribute(Qt::WA_DeleteOnClose);
}
