#include "c_overproduct.h"

Tcfrm_overproduct::Tcfrm_overproduct(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_overproduct"));
    setWindowTitle(QStringLiteral("超储商品查询"));
    setAttribute(Qt::WA_DeleteOnClose);
}
