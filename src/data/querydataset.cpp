// Free SQL with named parameters, always bound.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "keyslices.h"

#include <QSqlQuery>

namespace vm {

QueryDataset::QueryDataset(Database *db, const QString &name, QObject *parent) : Dataset(db, name, parent) {}

void QueryDataset::SQL_Clear()
{
    if (Active())
        fail(QStringLiteral("Cannot change the SQL text of an open dataset"));
    m_lines.clear();
    m_keyTable.clear(); // a new text, perhaps from another table
    deriveParams();
}

void QueryDataset::SQL_Add(const QString &line)
{
    if (Active())
        fail(QStringLiteral("Cannot change the SQL text of an open dataset"));
    m_lines << line;
    deriveParams();
}

void QueryDataset::deriveParams()
{
    // Parameter names: a colon followed by a name, outside quotes, not part
    // of a "::" cast. Values already set for names that remain are kept.
    const QString text = SQLText();
    QStringList names;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        if ((i > 0 && text.at(i - 1) == QLatin1Char(':')) || (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(':'))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_')))
            ++j;
        if (j > i + 1) {
            const QString n = text.mid(i + 1, j - i - 1);
            if (!names.contains(n, Qt::CaseInsensitive))
                names << n;
        }
        i = j - 1;
    }
    m_paramNames = names;
    QHash<QString, QVariant> kept;
    for (const QString &n : names)
        if (m_params.contains(n.toLower()))
            kept.insert(n.toLower(), m_params.value(n.toLower()));
    m_params = kept;
}

void QueryDataset::SetParam(const QString &name, const QVariant &value)
{
    if (!m_paramNames.contains(name, Qt::CaseInsensitive))
        fail(QStringLiteral("Parameter '%1' not found").arg(name));
    m_params.insert(name.toLower(), value);
}

QVariant QueryDataset::Param(const QString &name) const { return m_params.value(name.toLower()); }

Params QueryDataset::boundParams() const
{
    Params params;
    for (const QString &n : m_paramNames) {
        const QVariant v = m_params.value(n.toLower());
        params.emplace_back(QLatin1Char(':') + n, v.isValid() ? v : QVariant(QMetaType(QMetaType::QString)));
    }
    return params;
}

void QueryDataset::SetKeyTable(const QString &table, Qt::SortOrder order)
{
    const TableDef *def = schema::table(table);
    m_keyTable = def && !def->keyColumn().isEmpty() ? def->name : QString();
    m_keyDescending = order == Qt::DescendingOrder;
}

void QueryDataset::readRows()
{
    const Params params = boundParams();
    try {
        if (m_sliceRows > 0 && !m_keyTable.isEmpty()) {
            readFirstSlice(params);
            return;
        }
        if (readNative(SQLText(), params, true, true) || readPg(SQLText(), params, true, false, true))
            return;
        readQt(SQLText(), params, true, true);
    } catch (const DataError &e) {
        setColumns({});
        fail(e.text());
    }
}

void QueryDataset::readFirstSlice(const Params &params)
{
    // Slices bounded by a range of keys rather than a number of rows: with a
    // filter that keeps few rows, a slice of so many rows could scan the whole
    // rest of the table between two events.
    const TableDef *def = schema::table(m_keyTable);
    auto r = std::make_unique<KeySlices>();
    r->key = def->keyColumn();
    r->select = QStringLiteral("SELECT * FROM (%1) AS velmora_rows").arg(SQLText());
    r->params = params;
    r->ownColumns = true;
    r->descending = m_keyDescending;
    // Each end on its own: SQLite finds one min() or max() in the key's index,
    // both together only by reading the whole table.
    QSqlQuery range = m_db->exec(QStringLiteral("SELECT (SELECT min(%1) FROM %2), (SELECT max(%1) FROM %2)").arg(r->key, def->name));
    if (range.next() && !range.isNull(0)) {
        r->minKey = range.value(0).toLongLong();
        r->maxKey = range.value(1).toLongLong();
        r->span = m_sliceRows;
    }
    if (!readSlice(*r, size_t(m_sliceRows), true))
        m_pending = std::move(r);
}


} // namespace vm
