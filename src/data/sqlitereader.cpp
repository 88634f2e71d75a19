// Results read straight from the SQLite library into the columns.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "kindconversion.h"

#include <QSqlError>
#include <sqlite3.h>

namespace vm {

namespace {

// Notes damage (corrupt, not a database) as every statement's error does.
QString sqliteError(sqlite3 *db, const char *driverText) { return Database::sqliteErrorText(db, driverText); }

// A value bound as Qt's SQLite driver binds it.
int bindSqlite(sqlite3_stmt *st, int index, const QVariant &v)
{
    if (v.isNull())
        return sqlite3_bind_null(st, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(st, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    default:
        break;
    }
    QString text;
    if (v.typeId() == QMetaType::QDateTime)
        text = v.toDateTime().toString(Qt::ISODateWithMs);
    else if (v.typeId() == QMetaType::QTime)
        text = v.toTime().toString(Qt::ISODateWithMs);
    else
        text = v.toString();
    return sqlite3_bind_text16(st, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// A value as Qt's SQLite driver gives it.
QVariant sqliteVariant(sqlite3_stmt *st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(st, i)), sqlite3_column_bytes16(st, i) / 2);
    }
}

// The kind of a result column that the schema does not name, from the type
// that Qt's driver would report for it.
FieldKind sqliteColumnKind(sqlite3_stmt *st, int i, bool haveRow)
{
    const char *decl = sqlite3_column_decltype(st, i);
    int type = haveRow ? sqlite3_column_type(st, i) : 0;
    if (decl && *decl) {
        const QByteArray t = QByteArray(decl).toLower();
        if (t == "integer" || t == "int")
            type = SQLITE_INTEGER;
        else if (t == "double" || t == "float" || t == "real" || t.startsWith("numeric"))
            type = SQLITE_FLOAT;
        else
            type = 0;
    }
    return type == SQLITE_INTEGER ? FieldKind::Integer : type == SQLITE_FLOAT ? FieldKind::Number : FieldKind::Variant;
}

struct StatementCloser {
    sqlite3_stmt *stmt = nullptr;
    ~StatementCloser() { sqlite3_finalize(stmt); }
};


} // namespace

bool Dataset::readNative(const QString &sql, const Params &params, bool ownColumns, bool dropOnError)
{
    sqlite3 *h = m_db->sqliteHandle();
    if (!h)
        return false;
    StatementCloser st;
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    // What this path does not take (an error, no statement, more than one)
    // goes through Qt's driver, which reports it in its own words.
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st.stmt, &tail) != SQLITE_OK || !st.stmt
        || !QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty())
        return false;
    int pos = 0;
    for (const auto &[name, value] : params) {
        const int index = name.isEmpty()
            ? ++pos
            : sqlite3_bind_parameter_index(st.stmt, (name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name).toUtf8().constData());
        if (index <= 0 || bindSqlite(st.stmt, index, value) != SQLITE_OK)
            return false;
    }
    const int n = sqlite3_column_count(st.stmt);
    if (!ownColumns && size_t(n) < m_cols.size())
        return false;
    m_db->willSend(sql, params);
    int rc = sqlite3_step(st.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DataError(sqliteError(h, "Unable to fetch row"));
    if (ownColumns) {
        std::vector<ColumnDef> cols;
        for (int i = 0; i < n; ++i) {
            ColumnDef c;
            c.name = QString::fromUtf8(sqlite3_column_name(st.stmt, i)).remove(QLatin1Char('"'));
            c.kind = schema::kindOfColumn(c.name);
            if (c.kind == FieldKind::Variant)
                c.kind = sqliteColumnKind(st.stmt, i, rc == SQLITE_ROW);
            c.width = schema::widthOfColumn(c.name);
            cols.push_back(c);
        }
        setColumns(cols);
    }
    while (rc == SQLITE_ROW) {
        appendSqliteRow(st.stmt);
        rc = sqlite3_step(st.stmt);
    }
    if (rc != SQLITE_DONE) {
        const QString error = sqliteError(h, "Unable to fetch row");
        if (dropOnError)
            setColumns(m_cols); // no half-read rows
        throw DataError(error);
    }
    return true;
}

// The current row of a statement into the columns: SQLite's own integers,
// reals and texts through the one kind conversion; NULLs, blobs and columns
// of no known kind as Qt's driver gives them.
void Dataset::appendSqliteRow(sqlite3_stmt *st)
{
    m_bytesRead += 8 * m_cols.size();
    for (size_t c = 0; c < m_cols.size(); ++c) {
        ColumnStore &store = m_store[c];
        const int i = int(c);
        const int type = sqlite3_column_type(st, i);
        const FieldKind kind = m_cols[c].kind;
        if (kind == FieldKind::Variant) {
            store.append(convertToKind(sqliteVariant(st, i), kind));
            continue;
        }
        switch (type) {
        case SQLITE_NULL:
            store.appendNull();
            break;
        case SQLITE_INTEGER:
            appendIntegerValue(store, kind, sqlite3_column_int64(st, i));
            break;
        case SQLITE_FLOAT:
            appendRealValue(store, kind, sqlite3_column_double(st, i));
            break;
        case SQLITE_TEXT: {
            const auto bytes = size_t(sqlite3_column_bytes(st, i));
            m_bytesRead += bytes;
            appendTextValue(store, kind, reinterpret_cast<const char *>(sqlite3_column_text(st, i)), bytes);
            break;
        }
        default:
            store.append(convertToKind(sqliteVariant(st, i), kind));
            break;
        }
    }
    ++m_count;
}

} // namespace vm
