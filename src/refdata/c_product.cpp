#include "c_product.h"

Tcfrm_product::Tcfrm_product(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_product"));
    setWindowTitle(QStringLiteral("商品信息管理"));
    setAttribute(Qt::WA_DeleteOnClose);
}
