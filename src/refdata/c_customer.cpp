#include "c_customer.h"

Tcfrm_customer::Tcfrm_customer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_customer"));
    setWindowTitle(QStringLiteral("客户信息管理"));
    setAttribute(Qt::WA_DeleteOnClose);
}
