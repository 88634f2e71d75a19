// A field of the current row: reading and writing its value in the forms the windows use.
#include "dataset.h"
#include "textrules.h"

#include <cmath>

namespace vm {

// Gives the current row's value in the forms callers want and converts what they write back to the
// column's kind. A Field holds only the dataset and a column index, so each read goes through
// currentValue and sees whichever row is current at that moment. Writes end in setFieldValue. Text
// is converted before that call, so a text that does not convert throws with the field unchanged.
// Dataset::valueToText supplies the text form that AsString returns and that Locate and Lookup
// compare with.
QString Field::FieldName() const { return m_ds->m_cols.at(size_t(m_index)).name; }
FieldKind Field::kind() const { return m_ds->m_cols.at(size_t(m_index)).kind; }
QVariant Field::Value() const { return m_ds->currentValue(m_index); }
bool Field::IsNull() const { return Value().isNull(); }
QString Field::AsString() const { return Dataset::valueToText(kind(), Value()); }

double Field::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0.0;
    // The type is tested besides the kind because a Variant column can hold a string too; both are
    // parsed by parseNumber and raise an error when that fails.
    if (kind() == FieldKind::Text || v.typeId() == QMetaType::QString) {
        double d = 0;
        if (!parseNumber(v.toString(), &d))
            m_ds->fail(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    // A date counts as its Julian day number, so the difference of two dates is a number of days.
    if (kind() == FieldKind::Date)
        return double(v.toDate().toJulianDay());
    return v.toDouble();
}

bool Field::AsBoolean() const
{
    const QVariant v = Value();
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        // Any other text reads as false without an error, whereas SetAsString refuses words it
        // does not know.
        return s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("t");
    }
    return v.toBool();
}

qint64 Field::AsInteger() const
{
    const QVariant v = Value();
    return v.isNull() ? 0 : v.toLongLong();
}

QDateTime Field::AsDateTime() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    // A value of another type is read as a short date from its text; when that fails the result is
    // an invalid QDateTime, not an error.
    const QDate d = parseShortDate(v.toString());
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

void Field::SetAsString(const QString &text)
{
    const FieldKind k = kind();
    switch (k) {
    // These kinds take the text as it is, and before the test for empty text below, so an empty
    // string is not turned into null here.
    case FieldKind::Text:
    case FieldKind::Variant:
        m_ds->setFieldValue(m_index, text);
        return;
    default:
        break;
    }
    // For the other kinds, clearing the text of a control means null, not a failed conversion.
    if (text.isEmpty()) {
        m_ds->setFieldValue(m_index, QVariant());
        return;
    }
    switch (k) {
    case FieldKind::Number: {
        double d = 0;
        if (!parseNumber(text, &d))
            m_ds->fail(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        m_ds->setFieldValue(m_index, d);
        return;
    }
    case FieldKind::Date: {
        const QDate d = parseShortDate(text);
        if (!d.isValid())
            m_ds->fail(QStringLiteral("'%1' is not a valid date").arg(text));
        m_ds->setFieldValue(m_index, d);
        return;
    }
    case FieldKind::Flag: {
        const QString s = text.trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1"))
            m_ds->setFieldValue(m_index, true);
        else if (s == QLatin1String("false") || s == QLatin1String("0"))
            m_ds->setFieldValue(m_index, false);
        else
            m_ds->fail(QStringLiteral("'%1' is not a valid boolean value").arg(text));
        return;
    }
    default: {
        bool ok = false;
        const qlonglong n = text.trimmed().toLongLong(&ok);
        // Typed integers are held to the 32-bit range although they are passed on as 64-bit:
        // 2147483647 is accepted, 2147483648 is refused.
        if (!ok || n < -2147483648LL || n > 2147483647LL)
            m_ds->fail(QStringLiteral("'%1' is not a valid integer value").arg(text));
        m_ds->setFieldValue(m_index, n);
        return;
    }
    }
}

void Field::SetAsFloat(double value)
{
    // Infinity and NaN are refused before the kind is looked at, so they reach neither a number
    // column nor, as words, a text column.
    if (!std::isfinite(value))
        m_ds->fail(QStringLiteral("'%1' is not a valid floating point value").arg(formatGeneral(value)));
    if (kind() == FieldKind::Text)
        m_ds->setFieldValue(m_index, formatGeneral(value));
    else
        m_ds->setFieldValue(m_index, value);
}

void Field::SetAsBoolean(bool value) { m_ds->setFieldValue(m_index, value); }

// Only the date is kept and the time of day is dropped. In a column that is not text, an invalid
// value is written as null.
void Field::SetAsDateTime(const QDateTime &value)
{
    if (kind() == FieldKind::Text)
        m_ds->setFieldValue(m_index, formatShortDate(value.date()));
    else
        m_ds->setFieldValue(m_index, value.isValid() ? QVariant(value.date()) : QVariant());
}

void Field::SetValue(const QVariant &value)
{
    if (value.isNull()) {
        m_ds->setFieldValue(m_index, QVariant());
        return;
    }
    switch (kind()) {
    case FieldKind::Text:
        m_ds->setFieldValue(m_index, value.toString());
        break;
    case FieldKind::Number:
        // Strings go through SetAsString here, as for dates and integers, so that they are parsed
        // with the same checks and error texts as typed input.
        if (value.typeId() == QMetaType::QString)
            SetAsString(value.toString());
        else
            SetAsFloat(value.toDouble());
        break;
    case FieldKind::Date:
        if (value.typeId() == QMetaType::QString)
            SetAsString(value.toString());
        else
            m_ds->setFieldValue(m_index, value.toDate());
        break;
    case FieldKind::Flag:
        m_ds->setFieldValue(m_index, value.toBool());
        break;
    case FieldKind::Variant:
        m_ds->setFieldValue(m_index, value);
        break;
    default:
        if (value.typeId() == QMetaType::QString)
            SetAsString(value.toString());
        else
            m_ds->setFieldValue(m_index, value.toLongLong());
        break;
    }
}

void Field::Clear() { m_ds->setFieldValue(m_index, QVariant()); }

QString Dataset::valueToText(FieldKind kind, const QVariant &v)
{
    if (v.isNull())
        return {};
    // The type of the value decides first; the column's kind matters only for what is left after
    // the switch.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return formatGeneral(v.toDouble());
    case QMetaType::QDate:
        return formatShortDate(v.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Midnight is taken to mean a date without a time, so only other times are shown, as in
        // 9:05:00 after the date.
        if (dt.time() == QTime(0, 0))
            return formatShortDate(dt.date());
        return formatShortDate(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("H:mm:ss"));
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        break;
    }
    // A number column can also yield an integer type, which is formatted like a double. Strings
    // are left out because they too can convert to double, and their own text must be kept.
    if (kind == FieldKind::Number && v.canConvert<double>() && v.typeId() != QMetaType::QString)
        return formatGeneral(v.toDouble());
    return v.toString();
}

} // namespace vm
