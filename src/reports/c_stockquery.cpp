#include "c_stockquery.h"

Tcfrm_stockquery::Tcfrm_stockquery(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_stockquery"));
    setWindowTitle(QStringLiteral("进货信息查询"));
    setAttribute(Qt::WA_DeleteOnClose);
}
