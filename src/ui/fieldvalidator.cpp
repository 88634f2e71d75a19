/*
 * Judges the whole text of an edit box after each change, by the characters its field kind allows
 * and by its length in GB2312 bytes; a line edit does not take typed input that is judged Invalid.
 */
#include "fieldvalidator.h"

#include "textrules.h"

#include <QApplication>
#include <QLineEdit>

namespace ui {

FieldValidator::FieldValidator(int maxBytes, vm::FieldKind kind, QObject *parent)
    : QValidator(parent), m_max(maxBytes), m_kind(kind)
{
}

bool FieldValidator::isValidChar(vm::FieldKind kind, QChar c)
{
    const char16_t u = c.unicode();
    switch (kind) {
    case vm::FieldKind::Number:
        return (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.' || u == u'e' || u == u'E';
    case vm::FieldKind::Integer:
    case vm::FieldKind::Key:
        return (u >= u'0' && u <= u'9') || u == u'+' || u == u'-';
    default:
        return true;
    }
}

QValidator::State FieldValidator::validate(QString &input, int &) const
{
    bool ok = true;
    if (m_kind == vm::FieldKind::Number || m_kind == vm::FieldKind::Integer || m_kind == vm::FieldKind::Key) {
        for (QChar c : input)
            if (!isValidChar(m_kind, c)) {
                ok = false;
                break;
            }
    }
    // The limit counts bytes, not characters: a Chinese character takes two in GB2312, so a limit
    // of 6 holds three of them or six ASCII letters.
    if (ok && m_max > 0 && vm::gb2312Length(input) > m_max)
        ok = false;
    if (!ok) {
        QApplication::beep();
        return Invalid;
    }
    // Only the characters are checked, not the form of the number, so a half-typed "-" passes.
    return Acceptable;
}

void setGb2312MaxLength(QLineEdit *edit, int maxBytes)
{
    edit->setValidator(new FieldValidator(maxBytes, vm::FieldKind::Text, edit));
}

} // namespace ui

#include "moc_fieldvalidator.cpp"
