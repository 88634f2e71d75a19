#include "textrules.h"

#include <QtTest>
#include <cmath>

using namespace vm;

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
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    auto ok = [](const char *name, const QString &t, double v) { QTest::newRow(name) << t << true << v; };
    auto bad = [](const char *name, const QString &t) { QTest::newRow(name) << t << false << 0.0; };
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
    bad("nan", QStringLiteral("nan"));
    bad("inf", QStringLiteral("inf"));
    bad("infinity", QStringLiteral("-Infinity"));
    bad("full-width-digits", QStringLiteral("１２"));
    bad("comma-decimal", QStringLiteral("1,5"));
    bad("two-points", QStringLiteral("1.2.3"));
    bad("sign-only", QStringLiteral("-"));
    bad("point-only", QStringLiteral("."));
    bad("exponent-without-digits", QStringLiteral("1e"));
    bad("hexadecimal", QStringLiteral("0x10"));
    bad("inner-blank", QStringLiteral("1 000"));
}

void tst_TextRules::parseNumber()
{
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
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << 7.0 << QStringLiteral("7");
    QTest::newRow("fraction") << 7.5 << QStringLiteral("7.5");
    QTest::newRow("binary-fraction-sum") << 0.1 + 0.2 << QStringLiteral("0.3");
    QTest::newRow("large") << 1e20 << QStringLiteral("1E20");
    QTest::newRow("small") << 1e-6 << QStringLiteral("1E-6");
    QTest::newRow("negative") << -2.5 << QStringLiteral("-2.5");
    QTest::newRow("fifteen-digits") << 123456789012345.0 << QStringLiteral("123456789012345");
    QTest::newRow("sixteen-digits") << 1234567890123456.0 << QStringLiteral("1.23456789012346E15");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    QTest::newRow("negative-zero") << -0.0 << QStringLiteral("0");
    QTest::newRow("smallest-fixed") << 0.00001 << QStringLiteral("0.00001");
    QTest::newRow("below-fixed") << 0.000009 << QStringLiteral("9E-6");
    QTest::newRow("small-fixed-fifteen-digits") << 0.0000123456789012345 << QStringLiteral("0.0000123456789012345");
    QTest::newRow("rounds-up-to-sixteen-digits") << 999999999999999.5 << QStringLiteral("1E15");
    QTest::newRow("price-times-quantity") << 19.9 * 3 << QStringLiteral("59.7");
}

void tst_TextRules::formatGeneral()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(vm::formatGeneral(value), text);
}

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
    QVERIFY(!parseShortDate(QStringLiteral("2023/2/29")).isValid());
    QVERIFY(!parseShortDate(QStringLiteral("昨天")).isValid());
}

QTEST_GUILESS_MAIN(tst_TextRules)
#include "tst_textrules.moc"
