#pragma once
#include <QString>
#include <stdexcept>

namespace vm {

// The one error type of the data layer. Its text is what the operator sees in
// the error box: built once, where the failure happens, never logged.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

} // namespace vm
