#pragma once
#include "schema.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace vm {

class Dataset;

// The named field of a dataset's current row (a light handle; copy freely).
// Reading: AsString (NULL gives ""), AsFloat (NULL gives 0), AsBoolean (NULL
// gives false). Writing only in edit or insert state; a text that does not
// convert raises DataError ("'x' is not a valid floating point value").
class Field {
public:
    Field(Dataset *ds, int index) : m_ds(ds), m_index(index) {}
    QString FieldName() const;
    FieldKind kind() const;
    int index() const { return m_index; }
    bool IsNull() const;
    QVariant Value() const;
    QString AsString() const;
    double AsFloat() const;
    bool AsBoolean() const;
    qint64 AsInteger() const;
    QDateTime AsDateTime() const;
    void SetAsString(const QString &text);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime &value);
    void SetValue(const QVariant &value); // typed value, or invalid QVariant for NULL
    void Clear();

private:
    Dataset *m_ds;
    int m_index;
};

} // namespace vm
