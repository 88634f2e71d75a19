#include "c_selledit.h"

Tcfrm_selledit::Tcfrm_selledit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_selledit"));
    setWindowTitle(QStringLiteral("商品销售"));
    setAttribute(Qt::WA_DeleteOnClose);
}
