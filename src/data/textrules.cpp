#include "textrules.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace vm {

namespace {

// The program may start under any locale (Qt adopts the environment's), and
// strtod and printf follow its decimal mark: "7.5" must read and show the
// same under a locale with a decimal comma. Switches this thread to the C
// number rules for the guard's lifetime.
class CNumbers {
public:
    CNumbers()
    {
        static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
        m_old = c ? uselocale(c) : locale_t(nullptr);
    }
    ~CNumbers()
    {
        if (m_old)
            uselocale(m_old);
    }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    locale_t m_old = nullptr;
};

} // namespace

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
    const CNumbers cNumbers;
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
    // Whole numbers below 1E15 are exact and shown in full: the common case
    // (quantities, keys), without the rounding below.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value)
        return QString::number(qint64(value));
    auto chopZeros = [](QString &s) {
        if (!s.contains(QLatin1Char('.')))
            return;
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    };
    // Round to 15 significant digits first: the exponent after rounding
    // decides between fixed and scientific form (999999999999999.5 -> 1E15).
    const CNumbers cNumbers;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // Next to the largest double, rounding to 15 digits goes past it and the
    // text would not read back: cut the digits there instead.
    if (std::isinf(std::strtod(buf, nullptr))) {
        char longer[64];
        std::snprintf(longer, sizeof longer, "%.16e", value);
        const int keep = (value < 0 ? 1 : 0) + 16; // sign, "d." and 14 digits
        std::snprintf(buf, sizeof buf, "%.*s%s", keep, longer, std::strchr(longer, 'e'));
    }
    const QString m = QString::fromLatin1(buf);
    const qsizetype e = m.indexOf(QLatin1Char('e'));
    QString mant = m.left(e);
    const int exp = m.mid(e + 1).toInt();
    if (exp >= 15 || std::fabs(value) < 1e-5) {
        chopZeros(mant);
        return mant + QLatin1Char('E') + QString::number(exp);
    }
    // Fixed form: the same 15 digits with the point placed by the exponent.
    const bool negative = mant.startsWith(QLatin1Char('-'));
    QString digits = mant;
    digits.remove(QLatin1Char('-'));
    digits.remove(QLatin1Char('.'));
    QString s = exp >= 0 ? digits.left(exp + 1) + QLatin1Char('.') + digits.mid(exp + 1)
                         : QStringLiteral("0.") + QString(-exp - 1, QLatin1Char('0')) + digits;
    chopZeros(s);
    return negative ? QLatin1Char('-') + s : s;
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
