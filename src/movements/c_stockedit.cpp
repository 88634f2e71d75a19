#include "c_stockedit.h"

Tcfrm_stockedit::Tcfrm_stockedit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_stockedit"));
    setWindowTitle(QStringLiteral("入库商品信息管理"));
    setAttribute(Qt::WA_DeleteOnClose);
}
