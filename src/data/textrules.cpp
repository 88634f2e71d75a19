#include "textrules.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace vm {

bool parseNumber(const QString &text, double *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 400)
        return false;
    QByteArray ascii;
    ascii.reserve(t.size());
    int i = 0;
    const int n = int(t.size());
    auto at = [&](int k) { return k < n ? t.at(k).unicode() : char16_t(0); };
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (at(i) == u'+' || at(i) == u'-')
        ascii.append(char(t.at(i++).unicode()));
    int intDigits = 0, fracDigits = 0;
    while (digit(at(i))) {
        ascii.append(char(t.at(i++).unicode()));
        ++intDigits;
    }
    if (at(i) == u'.') {
        ascii.append('.');
        ++i;
        while (digit(at(i))) {
            ascii.append(char(t.at(i++).unicode()));
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0)
        return false;
    if (at(i) == u'e' || at(i) == u'E') {
        ascii.append('e');
        ++i;
        if (at(i) == u'+' || at(i) == u'-')
            ascii.append(char(t.at(i++).unicode()));
        int expDigits = 0;
        while (digit(at(i))) {
            ascii.append(char(t.at(i++).unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(ascii.constData(), &end);
    if (end != ascii.constData() + ascii.size() || !std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0))
        return false;
    if (value)
        *value = v;
    return true;
}

QString formatGeneral(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NAN") : (value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (value == 0)
        return QStringLiteral("0");
    // Shortest of up to 15 significant digits that reads back to the same
    // 15-digit rounding.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    QString s = QString::fromLatin1(buf);
    const double mag = std::fabs(value);
    const bool scientific = mag >= 1e15 || mag < 1e-5;
    if (scientific) {
        std::snprintf(buf, sizeof buf, "%.14e", value);
        QString m = QString::fromLatin1(buf);
        const qsizetype e = m.indexOf(QLatin1Char('e'));
        QString mant = m.left(e);
        int exp = m.mid(e + 1).toInt();
        if (mant.contains(QLatin1Char('.'))) {
            while (mant.endsWith(QLatin1Char('0')))
                mant.chop(1);
            if (mant.endsWith(QLatin1Char('.')))
                mant.chop(1);
        }
        return mant + QLatin1Char('E') + QString::number(exp);
    }
    if (s.contains(QLatin1Char('e'))) {
        std::snprintf(buf, sizeof buf, "%.15f", value);
        s = QString::fromLatin1(buf);
    }
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

int gb2312Length(const QString &text)
{
    int n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

QString gb2312Truncate(const QString &text, int maxBytes)
{
    int n = 0;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const int w = text.at(i).unicode() < 0x80 ? 1 : 2;
        if (n + w > maxBytes)
            break;
        n += w;
    }
    if (i > 0 && i < text.size() && text.at(i - 1).isHighSurrogate() && text.at(i).isLowSurrogate())
        --i;
    return text.left(i);
}

QString shortDateFormat() { return QStringLiteral("yyyy/M/d"); }

QString formatShortDate(const QDate &date) { return date.isValid() ? date.toString(shortDateFormat()) : QString(); }

QDate parseShortDate(const QString &text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, shortDateFormat());
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    return d;
}

} // namespace vm
