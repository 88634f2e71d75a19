// A whole table in key order.
#include "database.h"
#include "dataerror.h"
#include "keyslices.h"


namespace vm {

TableDataset::TableDataset(Database *db, const QString &name, const QString &table, QObject *parent)
    : Dataset(db, name, parent), m_table(table)
{
    if (const TableDef *def = schema::table(table)) {
        m_table = def->name;
        setColumns(def->columns);
    }
}

void TableDataset::readRows()
{
    const TableDef *def = schema::table(m_table);
    if (!def)
        fail(QStringLiteral("Unknown table '%1'").arg(m_table));
    setColumns(def->columns);
    QStringList cols;
    for (const ColumnDef &c : m_cols)
        cols << c.name;
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), m_table);
    const QString key = def->keyColumn();
    if (!key.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + key;
    try {
        if (m_sliceRows > 0 && !key.isEmpty()) {
            // Opened progressively: the first slice now, the rest later.
            auto r = std::make_unique<KeySlices>();
            r->select = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), m_table);
            r->key = key;
            r->keyIndex = size_t(FieldIndex(key));
            if (!readSlice(*r, size_t(m_sliceRows), true))
                m_pending = std::move(r);
            return;
        }
        if (readNative(sql, {}, false, true))
            return;
        if (readPg(sql, true, true))
            return;
        readQt(sql, {}, false, true);
    } catch (const DataError &e) {
        fail(e.text());
    }
}

void TableDataset::AppendRecord(const QVariantList &values)
{
    checkBrowseMode();
    Append();
    try {
        int c = 0;
        for (const QVariant &v : values) {
            while (c < FieldCount() && m_cols[size_t(c)].kind == FieldKind::Key)
                ++c;
            if (c >= FieldCount())
                break;
            FieldByIndex(c++).SetValue(v);
        }
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

} // namespace vm
