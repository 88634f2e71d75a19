#pragma once
#include <QString>
#include <stdexcept>

namespace vm {

// The one error type of the data layer. Its text is what the operator sees in
// the error box: built once, where the failure happens, never logged.
class DataError : public std::runtime_error {
public:
    // What kind of failure it was, for callers that answer some kinds in
    // their own way (wait and retry, tell the operator who is in the way).
    enum class Reason {
        Other,
        Busy,      // a lock was not granted within the wait (SQLite busy, PostgreSQL lock_timeout)
        Retry,     // the server aborted the transaction (deadlock, serialization); running it again may work
        Conflict,  // the row was changed or deleted by another copy meanwhile
        Damaged,   // the file is corrupt: nothing more is written, the program ends after telling the operator
    };

    explicit DataError(const QString &text, Reason reason = Reason::Other)
        : std::runtime_error(text.toStdString()), m_text(text), m_reason(reason)
    {
    }
    const QString &text() const { return m_text; }
    Reason reason() const { return m_reason; }

private:
    QString m_text;
    Reason m_reason;
};

} // namespace vm
