// Free SQL with named parameters, always bound.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <numeric>

namespace vm {

QueryDataset::QueryDataset(Database *db, const QString &name, QObject *parent) : Dataset(db, name, parent) {}

void QueryDataset::SQL_Clear()
{
    if (Active())
        fail(QStringLiteral("Cannot change the SQL text of an open dataset"));
    m_lines.clear();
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

void QueryDataset::readRows()
{
    Params params;
    for (const QString &n : m_paramNames) {
        const QVariant v = m_params.value(n.toLower());
        params.emplace_back(QLatin1Char(':') + n, v.isValid() ? v : QVariant(QMetaType(QMetaType::QString)));
    }
    QSqlQuery q;
    try {
        if (readNative(SQLText(), params, true, true))
            return;
        q = m_db->exec(SQLText(), params);
    } catch (const DataError &e) {
        setColumns({});
        fail(e.text());
    }
    const QSqlRecord rec = q.record();
    std::vector<ColumnDef> cols;
    for (int i = 0; i < rec.count(); ++i) {
        ColumnDef c;
        c.name = rec.fieldName(i);
        c.kind = schema::kindOfColumn(c.name);
        if (c.kind == FieldKind::Variant) {
            switch (rec.field(i).metaType().id()) {
            case QMetaType::Double:
            case QMetaType::Float:
                c.kind = FieldKind::Number;
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                c.kind = FieldKind::Integer;
                break;
            default:
                break;
            }
        }
        c.width = schema::widthOfColumn(c.name);
        cols.push_back(c);
    }
    setColumns(cols);
    std::vector<int> map(m_cols.size());
    std::iota(map.begin(), map.end(), 0);
    while (q.next())
        appendRowFromQuery(q, map);
}

} // namespace vm
