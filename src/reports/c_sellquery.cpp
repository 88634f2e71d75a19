#include "c_sellquery.h"

Tcfrm_sellquery::Tcfrm_sellquery(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_sellquery"));
    setWindowTitle(QStringLiteral("销售信息查询"));
    setAttribute(Qt::WA_DeleteOnClose);
}
