#pragma once
#include "passwordhash.h"
#include <QString>

class QLineEdit;
class QWidget;

namespace users {

// Every password box takes up to vm::MaxPasswordLength characters. A longer
// text is refused on OK with a message, never cut while typing.
using vm::MaxPasswordLength;

// Makes an edit box a password box: every character shown as "*", no limit
// while typing.
void setPasswordBox(QLineEdit *box);

// "最长64个字符", for a box's tooltip.
QString passwordLimitText();

// When the box holds more than MaxPasswordLength characters: tells the
// operator (title "提示", OK, warning icon), selects the box's whole text,
// focuses it and returns false. The text stays as typed.
bool passwordLengthAccepted(QWidget *window, QLineEdit *box);

} // namespace users
