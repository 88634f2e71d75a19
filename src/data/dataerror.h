#pragma once
#include <QString>
#include <stdexcept>

namespace vm {

// The one error type of the data layer. Its text is what the operator sees in
// the error box: built once, where the failure happens, never logged.
class DataError : public std::runtime_error {
public:
    // Damaged: the database file is corrupt; nothing more may be written to it
    // and the program ends after telling the operator (see Database).
    enum class Kind { Failure, Damaged };
    explicit DataError(const QString &text, Kind kind = Kind::Failure)
        : std::runtime_error(text.toStdString()), m_text(text), m_kind(kind)
    {
    }
    const QString &text() const { return m_text; }
    Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind = Kind::Failure;
};

} // namespace vm
