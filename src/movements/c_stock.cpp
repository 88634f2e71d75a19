#include "c_stock.h"

Tcfrm_stock::Tcfrm_stock(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_stock"));
    setWindowTitle(QStringLiteral("商品入库"));
    setAttribute(Qt::WA_DeleteOnClose);
}
