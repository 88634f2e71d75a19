#pragma once
#include <QDate>
#include <QString>

namespace vm {

// Reads a number as the operator types it: optional blanks around, an optional
// sign, digits with one optional '.', an optional exponent. Only ASCII digits;
// infinities, NaN and values out of double range are refused.
bool parseNumber(const QString &text, double *value);

// The general number format: shortest text of at most 15 significant digits,
// no separators, no trailing zeros ("7", "7.5", "1E20", "1E-6").
QString formatGeneral(double value);

// Length of a text in the GB2312 code page: one byte for ASCII, two for any
// other UTF-16 unit (a character outside GB2312 is counted as two, too).
int gb2312Length(const QString &text);
// The longest prefix of text whose GB2312 length is at most maxBytes,
// never splitting a surrogate pair.
QString gb2312Truncate(const QString &text, int maxBytes);

// The short date format of the interface ("2026/12/16").
QString shortDateFormat();
QString formatShortDate(const QDate &date);
QDate parseShortDate(const QString &text); // also accepts ISO; invalid when neither

} // namespace vm
