#pragma once
#include <QIODevice>
#include <QString>
#include <QStringDecoder>

namespace admin {

// Text that came from outside (names stored in the database, paths, the
// setting, a database's messages) as the tool prints it: every control
// character, the newline included, shown as \xHH, so that nothing printed can
// drive the terminal or start a line of its own.
QString printable(const QString &text);

// A database's message over several lines: each line printable(), the lines
// after the first indented, so that none can pass for a line of the tool's own.
QString printableLines(const QString &text, const QString &indent);

// Standard output or error for a QTextStream: writes through at once and shows
// every control character but the newline as printable() does. The streams'
// text is UTF-8.
class TerminalOutput : public QIODevice {
public:
    explicit TerminalOutput(int fd);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    int m_fd;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

} // namespace admin
