#pragma once
#include "schema.h"

#include <QVariant>
#include <cstddef>

namespace vm {

class ColumnStore;

// The one rule that turns a database value into a value of a column kind.
// Every reader goes through it: Qt's driver path with a QVariant, the direct
// SQLite and PostgreSQL readers with the value as it arrives (text bytes, an
// integer or a real). The fast forms below give exactly what the QVariant
// form gives; a value that they do not take goes through it.
QVariant convertToKind(const QVariant &v, FieldKind kind);

// Whether a value is a number (an integer or a real as the readers give
// them; a text of digits is not), and which. Sorting and exporting a
// computed column both go by it. Inline: the output module, which links
// none of our libraries, goes by it too.
inline bool numberValue(const QVariant &v, double *out)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *out = v.toDouble();
        return true;
    default:
        return false;
    }
}

// Appends a non-NULL value to a column of the given kind. Text bytes are
// UTF-8: PostgreSQL's text format, SQLite's TEXT values.
void appendTextValue(ColumnStore &store, FieldKind kind, const char *p, size_t n);
void appendIntegerValue(ColumnStore &store, FieldKind kind, qint64 v);
void appendRealValue(ColumnStore &store, FieldKind kind, double v);

// The Julian day of exactly "yyyy-MM-dd" naming a real day.
bool isoDay(const unsigned char *p, int n, qint64 *day);

} // namespace vm
