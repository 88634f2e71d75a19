#include "c_depot.h"

Tcfrm_depot::Tcfrm_depot(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_depot"));
    setWindowTitle(QStringLiteral("仓库信息管理"));
    setAttribute(Qt::WA_DeleteOnClose);
}
