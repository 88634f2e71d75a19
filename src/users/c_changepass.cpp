#include "c_changepass.h"

Tcfrm_changepass::Tcfrm_changepass(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_changepass"));
    setWindowTitle(QStringLiteral("修改密码"));
    setAttribute(Qt::WA_DeleteOnClose);
}
