#include "c_sell.h"

Tcfrm_sell::Tcfrm_sell(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_sell"));
    setWindowTitle(QStringLiteral("商品销售"));
    setAttribute(Qt::WA_DeleteOnClose);
}
