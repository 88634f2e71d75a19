#include "passwordbox.h"

#include "msgseam.h"

#include <QLineEdit>

namespace users {

void setPasswordBox(QLineEdit *box)
{
    box->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style's own mask.
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    box->setValidator(nullptr);
    box->setMaxLength(32767);
}

QString passwordLimitText() { return QStringLiteral("最长%1个字符").arg(MaxPasswordLength); }

bool passwordLengthAccepted(QWidget *window, QLineEdit *box)
{
    // Counted in characters as the operator sees them, not in UTF-16 units.
    if (box->text().toUcs4().size() <= MaxPasswordLength)
        return true;
    ui::MessageBox(window, QStringLiteral("密码不能超过%1个字符，请重新录入！").arg(MaxPasswordLength), QStringLiteral("提示"),
                   ui::MB_OK | ui::MB_ICONWARNING);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    return false;
}

} // namespace users
