#pragma once
#include <QString>

class QLineEdit;
class QWidget;

namespace users {

// Passwords are stored as hashes, so their length is not bound by a column:
// every password box takes up to this many characters. A longer text is
// refused on OK with a message, never cut while typing.
constexpr int MaxPasswordLength = 64;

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
