// A whole table in key order.
#include "database.h"
#include "dataerror.h"
#include "keyslices.h"

#include <QSqlQuery>
#include <algorithm>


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
        reserveRows(key);
        if (readNative(sql, {}, false, true))
            return;
        if (readPg(sql, {}, false, true, true))
            return;
        readQt(sql, {}, false, true);
    } catch (const DataError &e) {
        fail(e.text());
    }
}

void TableDataset::reserveRows(const QString &key)
{
    // Room for every row before the first is read: a column that doubled its
    // storage as it went would copy what it holds each time and touch twice
    // the memory. The span of the keys, found in the key's index, bounds the
    // count; room never written to costs no memory.
    if (key.isEmpty())
        return;
    // Each end on its own, found in the key's index (together SQLite would
    // read the whole table for them).
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT (SELECT max(%1) FROM %2) - (SELECT min(%1) FROM %2) + 1").arg(key, m_table));
    if (!q.next() || q.isNull(0))
        return;
    const qint64 span = q.value(0).toLongLong();
    constexpr qint64 kMostRows = qint64(1) << 22;
    // With room for the rows the operator adds, so that the first of them
    // does not copy every column.
    if (span > 1024)
        for (ColumnStore &store : m_store)
            store.reserve(size_t(std::min(span, kMostRows) + span / 64 + 256));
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
