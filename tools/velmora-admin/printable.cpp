/*
 * Makes control characters visible as \xHH, so that ESC comes out as \x1B. printable() escapes
 * newlines as well, printableLines() splits on them first, and TerminalOutput keeps them while
 * filtering whatever a stream writes to its file descriptor. All of them go through escaped(), so
 * isControl() alone decides what counts as a control character.
 */
#include "printable.h"

#include <cerrno>
#include <unistd.h>

namespace admin {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

QString escaped(const QString &text, bool keepNewline)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (isControl(u) && !(keepNewline && u == u'\n'))
            out += QStringLiteral("\\x") + QString::number(uint(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QString printable(const QString &text) { return escaped(text, false); }

QString printableLines(const QString &text, const QString &indent)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        l = printable(l);
    return lines.join(QLatin1Char('\n') + indent);
}

TerminalOutput::TerminalOutput(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

qint64 TerminalOutput::writeData(const char *data, qint64 size)
{
    // The decoder keeps a character split between two writes for the next.
    const QString text = m_decoder.decode(QByteArrayView(data, size));
    const QByteArray bytes = escaped(text, true).toUtf8();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += n;
    }
    // Reports the caller's bytes as taken, not the bytes written, since escaping can make the
    // output longer than size.
    return size;
}

} // namespace admin
