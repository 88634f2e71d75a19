#include "c_stoquery.h"

Tcfrm_stoquery::Tcfrm_stoquery(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_stoquery"));
    setWindowTitle(QStringLiteral("库存查询"));
    setAttribute(Qt::WA_DeleteOnClose);
}
