#include "c_provider.h"

Tcfrm_provider::Tcfrm_provider(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_provider"));
    setWindowTitle(QStringLiteral("供货商信息管理"));
    setAttribute(Qt::WA_DeleteOnClose);
}
