// Results read through Qt's driver: what the native readers do not take.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <numeric>

namespace vm {

namespace {

// The kind of a result column that the schema does not name, from the type
// that the driver reports for it.
FieldKind driverColumnKind(const QSqlField &field)
{
    switch (field.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldKind::Number;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return FieldKind::Integer;
    default:
        return FieldKind::Variant;
    }
}

} // namespace

void Dataset::readQt(const QString &sql, const Params &params, bool ownColumns, bool dropOnError)
{
    QSqlQuery q;
    try {
        q = m_db->exec(sql, params);
    } catch (const DataError &) {
        if (dropOnError)
            setColumns(ownColumns ? std::vector<ColumnDef>{} : m_cols);
        throw;
    }
    if (ownColumns) {
        const QSqlRecord rec = q.record();
        std::vector<ColumnDef> cols;
        for (int i = 0; i < rec.count(); ++i) {
            ColumnDef c;
            c.name = rec.fieldName(i);
            c.kind = schema::kindOfColumn(c.name);
            if (c.kind == FieldKind::Variant)
                c.kind = driverColumnKind(rec.field(i));
            c.width = schema::widthOfColumn(c.name);
            cols.push_back(c);
        }
        setColumns(cols);
    }
    std::vector<int> map(m_cols.size());
    std::iota(map.begin(), map.end(), 0);
    while (q.next()) {
        appendRowFromQuery(q, map);
        m_bytesRead += 16 * m_cols.size(); // a guess: the driver does not say
    }
}

} // namespace vm
