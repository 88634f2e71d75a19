// Fuzzes the operator's number rule (parseNumber / formatGeneral) and the
// GB2312 length rule (gb2312Length / gb2312Truncate). The first byte picks how
// the rest becomes text (UTF-8, raw UTF-16 with any surrogates, Latin-1) and
// the byte limit for truncation. A broken property aborts the run.
#include "textrules.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Aborting lets the fuzzer keep the input as a crash, and since this does not return, each check
// can stand as a bare if.
[[noreturn]] void broken(const char *what, const QString &text)
{
    std::fprintf(stderr, "property broken: %s for \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

// QChar::isDigit would also take digits of other scripts, which strtod cannot read.
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The accepted form, written out on its own: sign, digits with at most one
// point (at least one digit), then an optional exponent with digits.
bool wellFormed(const QString &t)
{
    qsizetype i = 0, n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    int digits = 0;
    while (i < n && asciiDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && asciiDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    // "." and "+." end here with no digit, while "5." and ".5" pass.
    if (digits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        int exp = 0;
        while (i < n && asciiDigit(t[i])) {
            ++i;
            ++exp;
        }
        if (exp == 0)
            return false;
    }
    // Any rest makes the text ill-formed: "1e5x" stops at index 3 of 4.
    return i == n;
}

// Counts mantissa digits without leading and trailing zeros: "-0.00120" becomes "000120", then
// "12", so 2. Zeros at the end of a whole number are dropped too, so "1200" also counts 2.
int significantDigits(const QString &formatted)
{
    QString m = formatted.section(QLatin1Char('E'), 0, 0);
    m.remove(QLatin1Char('-'));
    m.remove(QLatin1Char('.'));
    while (m.startsWith(QLatin1Char('0')))
        m.remove(0, 1);
    while (m.endsWith(QLatin1Char('0')))
        m.chop(1);
    return int(m.size());
}

void checkNumber(const QString &text)
{
    double v = 0;
    const bool accepted = vm::parseNumber(text, &v);
    const QString t = text.trimmed();
    // The limit of 400 characters applies after trimming, so surrounding blanks do not count
    // towards it.
    const bool formed = wellFormed(t) && t.size() <= 400;
    double reference = 0;
    // strtod alone would also take "inf", "nan" and hexadecimal, so it runs only on a text of the
    // checked form, which is plain ASCII and survives toLatin1 unchanged.
    if (formed)
        reference = std::strtod(t.toLatin1().constData(), nullptr);
    if (accepted && !formed)
        broken("accepted a text that is not a number", text);
    // "1e999" is well formed but overflows to infinity in strtod, so parseNumber has to refuse it.
    if (formed && std::isfinite(reference) != accepted)
        broken("finite number refused, or overflow accepted", text);
    if (!accepted)
        return;
    if (!std::isfinite(v) || v != reference)
        broken("value differs from the C library's", text);

    // What is shown can be read back, to 15 significant digits, and shows the same.
    const QString shown = vm::formatGeneral(v);
    double back = 0;
    if (!vm::parseNumber(shown, &back))
        broken("the shown form is not accepted back", shown);
    // Rounding to 15 significant digits moves a value by at most 5 parts in 1e15, so this bound
    // leaves a factor of two. For zero it demands an exact zero back.
    if (std::fabs(back - v) > std::fabs(v) * 1e-14)
        broken("the shown form is not the value to 15 digits", shown);
    if (vm::formatGeneral(back) != shown)
        broken("showing the shown value again differs", shown);
    if (significantDigits(shown) > 15)
        broken("more than 15 significant digits shown", shown);
}

void checkLength(const QString &text, int maxBytes)
{
    const int length = vm::gb2312Length(text);
    if (length < text.size() || length > 2 * text.size())
        broken("length outside one to two bytes a unit", text);
    // The cut may fall inside a surrogate pair, so this holds only if each UTF-16 unit is counted
    // by itself.
    const qsizetype half = text.size() / 2;
    if (vm::gb2312Length(text.left(half)) + vm::gb2312Length(text.mid(half)) != length)
        broken("length of the parts does not add up", text);

    const QString cut = vm::gb2312Truncate(text, maxBytes);
    const qsizetype k = cut.size();
    if (!text.startsWith(cut))
        broken("truncation is not a prefix", text);
    // A negative limit counts as zero.
    if (vm::gb2312Length(cut) > std::max(maxBytes, 0))
        broken("truncation longer than the limit", text);
    if (k > 0 && k < text.size() && text[k - 1].isHighSurrogate() && text[k].isLowSurrogate())
        broken("truncation splits a surrogate pair", text);
    // Nothing more would have fitted.
    if (k < text.size()) {
        // The next piece that could have been kept is a whole pair or a single unit; with it
        // added, the length must exceed the limit.
        const bool pair = text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate();
        if (vm::gb2312Length(text.left(k + (pair ? 2 : 1))) <= maxBytes)
            broken("truncation stopped short", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // One byte sets both choices: 100 gives remainder 1, so raw UTF-16, and quotient 33, so a
    // limit of 31 bytes.
    const uint8_t control = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    QString text;
    switch (control % 3) {
    case 0:
        text = QString::fromUtf8(bytes, n);
        break;
    case 1: {
        // An odd last byte is dropped. The units are copied because the input bytes need not be
        // aligned for char16_t.
        std::vector<char16_t> units(size_t(n / 2));
        if (!units.empty())
            std::memcpy(units.data(), bytes, units.size() * 2);
        text = QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
        break;
    }
    default:
        text = QString::fromLatin1(bytes, n);
        break;
    }
    checkNumber(text);
    checkLength(text, int(control / 3) - 2); // -2 .. 82 bytes
    return 0;
}
