#include "c_shortproduct.h"

Tcfrm_shortproduct::Tcfrm_shortproduct(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_shortproduct"));
    setWindowTitle(QStringLiteral("短线商品查询"));
    setAttribute(Qt::WA_DeleteOnClose);
}
