/*
 * Checks the text rules for numbers, GB2312 byte lengths and short dates, mostly with tables of
 * rows that a test function runs through one by one. The number rules are tried under the C locale
 * and under one with a decimal comma, with the same result expected from both. UnderLocale
 * switches the process-wide C locale for one row and then puts the earlier one back, so that rows
 * do not affect each other.
 */
#include "textrules.h"

#include <QtTest>
#include <clocale>
#include <cmath>

using namespace vm;

namespace {

// The locales the number rules are tried under: the C library's own, and one
// with a decimal comma (the program may be started under either).
const char *const numberLocales[] = {"C", "de_DE.UTF-8"};

// Sets the whole C locale, as the program does at start, for one test row;
// the row is skipped when the machine lacks the locale.
class UnderLocale {
public:
    // Passing null only asks for the current locale. The answer is copied into a QByteArray
    // because the C library may overwrite its own buffer at the next setlocale call, which is the
    // one in the constructor body.
    explicit UnderLocale(const QByteArray &name) : m_old(std::setlocale(LC_ALL, nullptr))
    {
        m_ok = std::setlocale(LC_ALL, name.constData()) != nullptr;
    }
    ~UnderLocale() { std::setlocale(LC_ALL, m_old.constData()); }
    bool ok() const { return m_ok; }
    static QByteArray missing(const QByteArray &name)
    {
        return "the locale " + name + " is not installed (scripts/setup --test makes it)";
    }

private:
    QByteArray m_old;
    bool m_ok = false;
};

} // namespace

// QtTest runs the private slots as tests, except that a slot ending in _data only fills the table
// for its namesake, which then runs once per row.
class tst_TextRules : public QObject {
    Q_OBJECT
private slots:
    void parseNumber_data();
    void parseNumber();
    void formatGeneral_data();
    void formatGeneral();
    void gb2312_data();
    void gb2312();
    void shortDates();
};

void tst_TextRules::parseNumber_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    for (const char *locale : numberLocales) {
        auto ok = [locale](const char *name, const QString &t, double v) {
            QTest::addRow("%s: %s", locale, name) << QByteArray(locale) << t << true << v;
        };
        // The 0.0 is only filler: parseNumber() does not compare the value column when valid is
        // false.
        auto bad = [locale](const char *name, const QString &t) {
            QTest::addRow("%s: %s", locale, name) << QByteArray(locale) << t << false << 0.0;
        };
        ok("integer", QStringLiteral("7"), 7);
        ok("blanks-around", QStringLiteral(" 7.5 "), 7.5);
        ok("negative-zero", QStringLiteral("-0"), 0);
        ok("exponent", QStringLiteral("1e3"), 1000);
        ok("exponent-signed", QStringLiteral("2.5E-2"), 0.025);
        ok("leading-point", QStringLiteral(".5"), 0.5);
        ok("trailing-point", QStringLiteral("5."), 5);
        ok("plus-sign", QStringLiteral("+2"), 2);
        ok("negative", QStringLiteral("-12.25"), -12.25);
        bad("empty", QString());
        bad("blanks-only", QStringLiteral("   "));
        bad("letters", QStringLiteral("abc"));
        bad("number-then-letters", QStringLiteral("12abc"));
        bad("out-of-range", QStringLiteral("1e309"));
        // The C library's strtod accepts nan, inf and infinity, as well as hexadecimal such as
        // 0x10; the rule here refuses them all.
        bad("nan", QStringLiteral("nan"));
        bad("inf", QStringLiteral("inf"));
        bad("infinity", QStringLiteral("-Infinity"));
        bad("full-width-digits", QStringLiteral("１２"));
        // Refused under de_DE.UTF-8 as well, where the C library itself would read 1,5 as one and
        // a half.
        bad("comma-decimal", QStringLiteral("1,5"));
        bad("two-points", QStringLiteral("1.2.3"));
        bad("sign-only", QStringLiteral("-"));
        bad("point-only", QStringLiteral("."));
        bad("exponent-without-digits", QStringLiteral("1e"));
        bad("hexadecimal", QStringLiteral("0x10"));
        bad("inner-blank", QStringLiteral("1 000"));
    }
}

void tst_TextRules::parseNumber()
{
    QFETCH(QByteArray, locale);
    // Has to be a named object: it lives to the end of the function, so the locale still holds
    // during the call under test and is restored after a failed comparison too.
    const UnderLocale under(locale);
    if (!under.ok())
        QSKIP(UnderLocale::missing(locale).constData());
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    double got = -99;
    QCOMPARE(vm::parseNumber(text, &got), valid);
    if (valid)
        QCOMPARE(got, value);
    else
        QCOMPARE(got, -99.0); // untouched on failure
}

void tst_TextRules::formatGeneral_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Apart from zero, values from 0.00001 up to below 1E15 are expected in plain notation, others
    // with an exponent, and all with at most 15 significant digits. The rounded value decides:
    // 999999999999999.5 is below 1E15 but rounds up to it at 15 digits, and so becomes 1E15.
    const struct {
        const char *name;
        double value;
        const char *text;
    } rows[] = {
        {"integer", 7.0, "7"},
        {"fraction", 7.5, "7.5"},
        {"binary-fraction-sum", 0.1 + 0.2, "0.3"},
        {"large", 1e20, "1E20"},
        {"small", 1e-6, "1E-6"},
        {"negative", -2.5, "-2.5"},
        {"fifteen-digits", 123456789012345.0, "123456789012345"},
        {"negative-integer", -42.0, "-42"},
        {"largest-below-1E15", 999999999999999.0, "999999999999999"},
        {"1E15", 1e15, "1E15"},
        {"sixteen-digits", 1234567890123456.0, "1.23456789012346E15"},
        {"zero", 0.0, "0"},
        {"negative-zero", -0.0, "0"},
        {"smallest-fixed", 0.00001, "0.00001"},
        {"below-fixed", 0.000009, "9E-6"},
        {"small-fixed-fifteen-digits", 0.0000123456789012345, "0.0000123456789012345"},
        {"rounds-up-to-sixteen-digits", 999999999999999.5, "1E15"},
        {"price-times-quantity", 19.9 * 3, "59.7"},
        {"largest-double", 1.7976931348623157e308, "1.79769313486231E308"},
    };
    for (const char *locale : numberLocales)
        for (const auto &r : rows)
            QTest::addRow("%s: %s", locale, r.name) << QByteArray(locale) << r.value << QString::fromLatin1(r.text);
}

void tst_TextRules::formatGeneral()
{
    QFETCH(QByteArray, locale);
    const UnderLocale under(locale);
    if (!under.ok())
        QSKIP(UnderLocale::missing(locale).constData());
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(vm::formatGeneral(value), text);
}

// An ASCII character counts one byte, a Chinese one two and a surrogate pair four. Truncation
// keeps whole characters only, so the result may be shorter than maxBytes: 商品名称 cut at 5 gives 商品
// with 4 bytes, as a third character would need 6.
void tst_TextRules::gb2312_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("truncated");
    QTest::newRow("ascii") << QStringLiteral("abc12") << 5 << 3 << QStringLiteral("abc");
    QTest::newRow("chinese") << QStringLiteral("商品名称") << 8 << 5 << QStringLiteral("商品");
    QTest::newRow("mixed") << QStringLiteral("a中b") << 4 << 3 << QStringLiteral("a中");
    QTest::newRow("mixed-cut-before-wide") << QStringLiteral("a中b") << 4 << 2 << QStringLiteral("a");
    QTest::newRow("fits") << QStringLiteral("中文") << 4 << 4 << QStringLiteral("中文");
    QTest::newRow("zero-bytes") << QStringLiteral("中") << 2 << 0 << QString();
    QTest::newRow("empty") << QString() << 0 << 6 << QString();
    QTest::newRow("surrogate-pair-kept-whole") << QStringLiteral("a😀b") << 6 << 3 << QStringLiteral("a");
    QTest::newRow("surrogate-pair-fits") << QStringLiteral("a😀b") << 6 << 5 << QStringLiteral("a😀");
}

void tst_TextRules::gb2312()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(int, maxBytes);
    QFETCH(QString, truncated);
    QCOMPARE(gb2312Length(text), length);
    const QString t = gb2312Truncate(text, maxBytes);
    QCOMPARE(t, truncated);
    QVERIFY(gb2312Length(t) <= maxBytes);
    QVERIFY(t.isEmpty() || !t.back().isHighSurrogate());
}

void tst_TextRules::shortDates()
{
    QCOMPARE(formatShortDate(QDate(2026, 12, 6)), QStringLiteral("2026/12/6"));
    QCOMPARE(formatShortDate(QDate()), QString());
    QCOMPARE(parseShortDate(formatShortDate(QDate(2024, 2, 29))), QDate(2024, 2, 29));
    QCOMPARE(parseShortDate(QStringLiteral("2024-03-05")), QDate(2024, 3, 5));
    // 2023 is not a leap year, so the day does not exist and the result must be an invalid date,
    // not one moved to 1 March.
    QVERIFY(!parseShortDate(QStringLiteral("2023/2/29")).isValid());
    QVERIFY(!parseShortDate(QStringLiteral("昨天")).isValid());
}

// These tests need no GUI application object. The moc include below is required because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_TextRules)
#include "tst_textrules.moc"
