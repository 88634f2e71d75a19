#pragma once
#include "schema.h"

#include <QValidator>

class QLineEdit;

namespace ui {

// What an edit box accepts: at most maxBytes GB2312 bytes (0: no limit) and,
// for number and integer fields, only the characters that can make one. A
// refused key beeps.
class FieldValidator : public QValidator {
    Q_OBJECT
public:
    FieldValidator(int maxBytes, vm::FieldKind kind, QObject *parent = nullptr);
    void setMaxBytes(int n) { m_max = n; }
    void setKind(vm::FieldKind k) { m_kind = k; }
    State validate(QString &input, int &pos) const override;

    static bool isValidChar(vm::FieldKind kind, QChar c);

private:
    int m_max;
    vm::FieldKind m_kind;
};

// Gives an edit box a maximum length in GB2312 bytes.
void setGb2312MaxLength(QLineEdit *edit, int maxBytes);

} // namespace ui
