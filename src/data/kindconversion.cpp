// The one rule from a database value to a column kind (read), and from a
// column value to what the driver binds (write).
#include "kindconversion.h"
#include "columnstore.h"
#include "dataset.h"

#include <QSqlQuery>
#include <charconv>

namespace vm {

// Converts values between the database and the column kinds, in both directions. Values read as a
// QVariant go through convertToKind. The append functions take raw text, integers or reals and put
// the common forms straight into a ColumnStore, falling back on convertToKind for the rest, so
// both routes follow one rule. bindValue is the way back, giving each kind the type that the
// connection's dialect is sent.
QVariant Dataset::readValue(const QSqlQuery &q, int i, FieldKind kind) const { return convertToKind(q.value(i), kind); }

QVariant convertToKind(const QVariant &v, FieldKind kind)
{
    if (v.isNull())
        return {};
    switch (kind) {
    case FieldKind::Key:
    case FieldKind::Integer:
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            const qlonglong n = v.toString().toLongLong(&ok);
            // Text that is not a whole integer becomes null; without the check, "12x" would be
            // stored as 0.
            return ok ? QVariant(n) : QVariant();
        }
        return v.toLongLong();
    case FieldKind::Number:
        return v.toDouble();
    case FieldKind::Text:
        return v.toString();
    case FieldKind::Date:
        if (v.typeId() == QMetaType::QDate)
            return v;
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        // The first ten characters are enough for a date followed by a time: "2024-03-05 14:30:00"
        // gives 5 March 2024.
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    case FieldKind::Flag:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().toLower();
            return s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1");
        }
        return v.toBool();
    case FieldKind::Variant:
        break;
    }
    return v;
}

// A null is bound with the type that the column's other values have, not as an untyped one. Dates
// and flags depend on the dialect: PostgreSQL gets a date and a bool, otherwise they are sent as
// ISO text such as "2024-03-05" and as 1 or 0.
QVariant Dataset::bindValue(FieldKind kind, const QVariant &v) const
{
    const bool pg = m_db->dialect() == Dialect::PostgreSQL;
    switch (kind) {
    case FieldKind::Key:
    case FieldKind::Integer:
        return v.isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(v.toLongLong());
    case FieldKind::Number:
        return v.isNull() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(v.toDouble());
    case FieldKind::Text:
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.toString());
    case FieldKind::Date:
        if (v.isNull())
            return pg ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(QMetaType(QMetaType::QString));
        return pg ? QVariant(v.toDate()) : QVariant(v.toDate().toString(Qt::ISODate));
    case FieldKind::Flag:
        if (v.isNull())
            return pg ? QVariant(QMetaType(QMetaType::Bool)) : QVariant(QMetaType(QMetaType::Int));
        return pg ? QVariant(v.toBool()) : QVariant(v.toBool() ? 1 : 0);
    case FieldKind::Variant:
        break;
    }
    return v;
}

// Reads exactly YYYY-MM-DD from the bytes without building a string; "2000-01-01" gives day
// 2451545. The day is written only on success.
bool isoDay(const unsigned char *p, int n, qint64 *day)
{
    // The length is tested first, so that the fixed positions read here and below lie within the
    // text.
    if (n != 10 || p[4] != '-' || p[7] != '-')
        return false;
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
    for (int k = 0; k < 3; ++k)
        for (int i = from[k]; i < to[k]; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            v[k] = v[k] * 10 + (p[i] - '0');
        }
    // The digits alone do not make a date: QDate turns down 30 February, for instance.
    const QDate d(v[0], v[1], v[2]);
    if (!d.isValid())
        return false;
    *day = d.toJulianDay();
    return true;
}

void appendTextValue(ColumnStore &store, FieldKind kind, const char *p, size_t n)
{
    switch (kind) {
    case FieldKind::Text:
        store.appendUtf8(p, n, [&] { return QString::fromUtf8(p, qsizetype(n)); });
        return;
    case FieldKind::Key:
    case FieldKind::Integer: {
        qint64 v = 0;
        const auto [end, ec] = std::from_chars(p, p + n, v);
        // from_chars also succeeds on a leading number, reading 12 from "12x", so the end must be
        // the end of the text. Otherwise the general conversion decides.
        if (ec == std::errc() && end == p + n) {
            store.appendInt(v);
            return;
        }
        break;
    }
    case FieldKind::Number: {
        double v = 0;
        const auto [end, ec] = std::from_chars(p, p + n, v);
        if (ec == std::errc() && end == p + n) {
            store.appendNumber(v);
            return;
        }
        break;
    }
    case FieldKind::Date: {
        qint64 day = 0;
        if (isoDay(reinterpret_cast<const unsigned char *>(p), int(n), &day)) {
            store.appendInt(day);
            return;
        }
        break;
    }
    case FieldKind::Flag:
        if (n == 1 && (*p == 't' || *p == 'f')) {
            store.appendInt(*p == 't' ? 1 : 0);
            return;
        }
        break;
    case FieldKind::Variant:
        break;
    }
    // Reached by each form not handled above. A date with a time fails isoDay on its length, for
    // example, and is cut to its first ten characters by convertToKind.
    store.append(convertToKind(QString::fromUtf8(p, qsizetype(n)), kind));
}

void appendIntegerValue(ColumnStore &store, FieldKind kind, qint64 v)
{
    switch (kind) {
    case FieldKind::Key:
    case FieldKind::Integer:
        store.appendInt(v);
        return;
    case FieldKind::Number:
        store.appendNumber(double(v));
        return;
    case FieldKind::Flag:
        store.appendInt(v != 0 ? 1 : 0);
        return;
    default:
        break;
    }
    // For the remaining kinds the integer is converted as a QVariant, so a text column receives 42
    // as "42".
    store.append(convertToKind(QVariant(qlonglong(v)), kind));
}

void appendRealValue(ColumnStore &store, FieldKind kind, double v)
{
    if (kind == FieldKind::Number)
        store.appendNumber(v);
    else
        store.append(convertToKind(QVariant(v), kind));
}

} // namespace vm
