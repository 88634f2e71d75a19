#include "dataset.h"
#include "database.h"
#include "dataerror.h"
#include "pgclient.h"
#include "textrules.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <charconv>
#include <sqlite3.h>

namespace vm {

// ---------------------------------------------------------------- ColumnStore

QVariant ColumnStore::get(size_t row) const
{
    switch (m_kind) {
    case FieldKind::Text: {
        const quint32 id = m_textIds[row];
        return id ? QVariant(m_dict[id]) : QVariant();
    }
    case FieldKind::Variant:
        return m_vars[row];
    default:
        break;
    }
    if (!m_null.empty() && m_null[row])
        return {};
    switch (m_kind) {
    case FieldKind::Number:
        return m_nums[row];
    case FieldKind::Date:
        return QDate::fromJulianDay(m_ints[row]);
    case FieldKind::Flag:
        return m_ints[row] != 0;
    default:
        return m_ints[row];
    }
}

const QString &ColumnStore::text(size_t row) const { return m_dict[m_textIds[row]]; }

bool ColumnStore::isNull(size_t row) const
{
    if (m_kind == FieldKind::Text)
        return m_textIds[row] == 0;
    if (m_kind == FieldKind::Variant)
        return m_vars[row].isNull();
    return !m_null.empty() && m_null[row];
}

quint32 ColumnStore::intern(const QString &s)
{
    if (m_idsStale) {
        m_ids.clear();
        m_ids.reserve(qsizetype(m_dict.size()));
        for (size_t i = 1; i < m_dict.size(); ++i)
            m_ids.insert(m_dict[i], quint32(i));
        m_idsStale = false;
    }
    finishLoad(); // texts added from here on are not in the UTF-8 index
    auto it = m_ids.constFind(s);
    if (it != m_ids.constEnd())
        return it.value();
    const quint32 id = quint32(m_dict.size());
    m_dict.push_back(s);
    m_ids.insert(s, id);
    return id;
}

static size_t utf8Hash(const char *bytes, size_t size) { return qHashBits(bytes, size, 0); }

quint32 ColumnStore::findUtf8(const char *bytes, size_t size) const
{
    if (m_utf8Slots.empty())
        return 0;
    const size_t mask = m_utf8Slots.size() - 1;
    for (size_t i = utf8Hash(bytes, size) & mask;; i = (i + 1) & mask) {
        const quint32 id = m_utf8Slots[i];
        if (!id)
            return 0;
        const auto &[offset, n] = m_utf8At[id];
        if (n == size && std::memcmp(m_utf8.data() + offset, bytes, size) == 0)
            return id;
    }
}

void ColumnStore::growUtf8Slots()
{
    std::vector<quint32> table(m_utf8Slots.empty() ? 256 : m_utf8Slots.size() * 2, 0);
    const size_t mask = table.size() - 1;
    for (quint32 id = 1; id < quint32(m_utf8At.size()); ++id) {
        const auto &[offset, n] = m_utf8At[id];
        size_t i = utf8Hash(m_utf8.data() + offset, n) & mask;
        while (table[i])
            i = (i + 1) & mask;
        table[i] = id;
    }
    m_utf8Slots.swap(table);
}

quint32 ColumnStore::addUtf8(const char *bytes, size_t size, const QString &text)
{
    if (m_utf8At.size() != m_dict.size()) {
        // Texts were added by value since the index was dropped: index them all.
        m_utf8.clear();
        m_utf8At.assign(1, {0, 0});
        for (size_t i = 1; i < m_dict.size(); ++i) {
            const QByteArray b = m_dict[i].toUtf8();
            m_utf8At.emplace_back(quint32(m_utf8.size()), quint32(b.size()));
            m_utf8.append(b.constData(), size_t(b.size()));
        }
        m_utf8Slots.clear();
    }
    const quint32 id = quint32(m_dict.size());
    m_dict.push_back(text);
    m_idsStale = true;
    m_utf8At.emplace_back(quint32(m_utf8.size()), quint32(size));
    m_utf8.append(bytes, size);
    if (m_utf8Slots.size() < 2 * m_utf8At.size())
        growUtf8Slots(); // indexes the new text too
    else {
        const size_t mask = m_utf8Slots.size() - 1;
        size_t i = utf8Hash(bytes, size) & mask;
        while (m_utf8Slots[i])
            i = (i + 1) & mask;
        m_utf8Slots[i] = id;
    }
    return id;
}

void ColumnStore::finishLoad()
{
    if (m_utf8At.size() <= 1 && m_utf8Slots.empty())
        return;
    std::string().swap(m_utf8);
    std::vector<std::pair<quint32, quint32>>{{0, 0}}.swap(m_utf8At);
    std::vector<quint32>().swap(m_utf8Slots);
}

void ColumnStore::appendNull()
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.push_back(0);
        return;
    case FieldKind::Variant:
        m_vars.emplace_back();
        return;
    case FieldKind::Number:
        m_nums.push_back(0.0);
        break;
    default:
        m_ints.push_back(0);
        break;
    }
    pushNullFlag(true);
}

void ColumnStore::appendInt(qint64 v)
{
    m_ints.push_back(v);
    if (!m_null.empty())
        m_null.push_back(false);
}

void ColumnStore::appendNumber(double v)
{
    m_nums.push_back(v);
    if (!m_null.empty())
        m_null.push_back(false);
}

size_t ColumnStore::valueCount() const { return m_kind == FieldKind::Number ? m_nums.size() : m_ints.size(); }

void ColumnStore::pushNullFlag(bool null)
{
    // No flags are kept until the first NULL: most columns never hold one.
    if (!null) {
        if (!m_null.empty())
            m_null.push_back(false);
        return;
    }
    if (m_null.empty())
        m_null.assign(valueCount() - 1, false);
    m_null.push_back(true);
}

void ColumnStore::append(const QVariant &v)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.push_back(v.isNull() ? 0 : intern(v.toString()));
        return;
    case FieldKind::Variant:
        m_vars.push_back(v);
        return;
    case FieldKind::Number:
        m_nums.push_back(v.isNull() ? 0.0 : v.toDouble());
        break;
    case FieldKind::Date:
        m_ints.push_back(v.isNull() ? 0 : v.toDate().toJulianDay());
        break;
    case FieldKind::Flag:
        m_ints.push_back(v.isNull() ? 0 : (v.toBool() ? 1 : 0));
        break;
    default:
        m_ints.push_back(v.isNull() ? 0 : v.toLongLong());
        break;
    }
    pushNullFlag(v.isNull());
}

void ColumnStore::set(size_t row, const QVariant &v)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds[row] = v.isNull() ? 0 : intern(v.toString());
        return;
    case FieldKind::Variant:
        m_vars[row] = v;
        return;
    case FieldKind::Number:
        m_nums[row] = v.isNull() ? 0.0 : v.toDouble();
        break;
    case FieldKind::Date:
        m_ints[row] = v.isNull() ? 0 : v.toDate().toJulianDay();
        break;
    case FieldKind::Flag:
        m_ints[row] = v.isNull() ? 0 : (v.toBool() ? 1 : 0);
        break;
    default:
        m_ints[row] = v.isNull() ? 0 : v.toLongLong();
        break;
    }
    if (v.isNull() && m_null.empty())
        m_null.assign(valueCount(), false);
    if (!m_null.empty())
        m_null[row] = v.isNull();
}

void ColumnStore::erase(size_t row)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.erase(m_textIds.begin() + qsizetype(row));
        return;
    case FieldKind::Variant:
        m_vars.erase(m_vars.begin() + qsizetype(row));
        return;
    case FieldKind::Number:
        m_nums.erase(m_nums.begin() + qsizetype(row));
        break;
    default:
        m_ints.erase(m_ints.begin() + qsizetype(row));
        break;
    }
    if (!m_null.empty())
        m_null.erase(m_null.begin() + qsizetype(row));
}

template <typename T>
static void permuteVector(std::vector<T> &v, const std::vector<int> &order)
{
    if (v.empty())
        return;
    std::vector<T> out;
    out.reserve(v.size());
    for (int i : order)
        out.push_back(v[size_t(i)]);
    v.swap(out);
}

void ColumnStore::permute(const std::vector<int> &order)
{
    permuteVector(m_ints, order);
    permuteVector(m_nums, order);
    permuteVector(m_textIds, order);
    permuteVector(m_vars, order);
    if (!m_null.empty()) {
        std::vector<bool> out;
        out.reserve(m_null.size());
        for (int i : order)
            out.push_back(m_null[size_t(i)]);
        m_null.swap(out);
    }
}

void ColumnStore::clear()
{
    *this = ColumnStore(m_kind);
}

void ColumnStore::reserve(size_t n)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.reserve(n);
        return;
    case FieldKind::Variant:
        m_vars.reserve(n);
        return;
    case FieldKind::Number:
        m_nums.reserve(n);
        break;
    default:
        m_ints.reserve(n);
        break;
    }
}

size_t ColumnStore::memoryBytes() const
{
    size_t b = m_ints.capacity() * sizeof(qint64) + m_nums.capacity() * sizeof(double)
        + m_textIds.capacity() * sizeof(quint32) + m_vars.capacity() * sizeof(QVariant) + m_null.capacity() / 8;
    for (const QString &s : m_dict)
        b += sizeof(QString) + size_t(s.capacity()) * 2 + 16;
    b += size_t(m_ids.capacity()) * (sizeof(QString) + sizeof(quint32) + 8);
    return b;
}

// ---------------------------------------------------------------- Field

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
    if (kind() == FieldKind::Text || v.typeId() == QMetaType::QString) {
        double d = 0;
        if (!parseNumber(v.toString(), &d))
            m_ds->fail(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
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
    const QDate d = parseShortDate(v.toString());
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

void Field::SetAsString(const QString &text)
{
    const FieldKind k = kind();
    switch (k) {
    case FieldKind::Text:
    case FieldKind::Variant:
        m_ds->setFieldValue(m_index, text);
        return;
    default:
        break;
    }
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
        if (!ok || n < -2147483648LL || n > 2147483647LL)
            m_ds->fail(QStringLiteral("'%1' is not a valid integer value").arg(text));
        m_ds->setFieldValue(m_index, n);
        return;
    }
    }
}

void Field::SetAsFloat(double value)
{
    if (!std::isfinite(value))
        m_ds->fail(QStringLiteral("'%1' is not a valid floating point value").arg(formatGeneral(value)));
    if (kind() == FieldKind::Text)
        m_ds->setFieldValue(m_index, formatGeneral(value));
    else
        m_ds->setFieldValue(m_index, value);
}

void Field::SetAsBoolean(bool value) { m_ds->setFieldValue(m_index, value); }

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

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(Database *db, const QString &name, QObject *parent) : QObject(parent), m_db(db)
{
    setObjectName(name);
}


void Dataset::fail(const QString &text) const { throw DataError(name() + QStringLiteral(": ") + text); }

void Dataset::checkActive() const
{
    if (m_state == dsInactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

QString Dataset::valueToText(FieldKind kind, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return formatGeneral(v.toDouble());
    case QMetaType::QDate:
        return formatShortDate(v.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return formatShortDate(dt.date());
        return formatShortDate(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("H:mm:ss"));
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        break;
    }
    if (kind == FieldKind::Number && v.canConvert<double>() && v.typeId() != QMetaType::QString)
        return formatGeneral(v.toDouble());
    return v.toString();
}

int Dataset::FieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_cols.size(); ++i)
        if (m_cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

Field Dataset::FieldByName(const QString &name)
{
    checkActive();
    const int i = FieldIndex(name);
    if (i < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, i);
}

void Dataset::setColumns(std::vector<ColumnDef> cols)
{
    m_cols = std::move(cols);
    m_store.clear();
    m_store.reserve(m_cols.size());
    for (const ColumnDef &c : m_cols)
        m_store.emplace_back(c.kind);
    m_count = 0;
}

QVariant Dataset::readValue(const QSqlQuery &q, int i, FieldKind kind) const { return convertValue(q.value(i), kind); }

QVariant Dataset::convertValue(const QVariant &v, FieldKind kind)
{
    if (v.isNull())
        return {};
    switch (kind) {
    case FieldKind::Key:
    case FieldKind::Integer:
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            const qlonglong n = v.toString().toLongLong(&ok);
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

namespace {

QString sqliteError(sqlite3 *db, const char *driverText)
{
    return Database::errorText(QSqlError(QString::fromLatin1(driverText), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError));
}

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

// The Julian day of exactly "yyyy-MM-dd" naming a real day.
bool isoDay(const unsigned char *p, int n, qint64 *day)
{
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
    const QDate d(v[0], v[1], v[2]);
    if (!d.isValid())
        return false;
    *day = d.toJulianDay();
    return true;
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

} // namespace

// The rest of a table opened progressively: read in slices by its key, each
// slice the rows after the last key read, in key order. Each slice is one
// statement run to its end, so that no statement (and on SQLite no read
// snapshot) stays open while the operator works between slices.
struct Dataset::KeySlices {
    QString select; // "SELECT <columns> FROM <table>"
    QString key;
    size_t keyIndex = 0;
    qint64 lastKey = 0;
    bool started = false;
};

Dataset::~Dataset() = default;

namespace {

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
    m_db->willSend(sql);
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
    for (ColumnStore &store : m_store)
        store.finishLoad();
    return true;
}

bool Dataset::readSlice(KeySlices &r, size_t maxRows, bool dropOnError)
{
    QString sql = r.select;
    Params params;
    if (r.started) {
        sql += QStringLiteral(" WHERE ") + r.key + QStringLiteral(" > ?");
        params.emplace_back(QString(), r.lastKey);
    }
    sql += QStringLiteral(" ORDER BY ") + r.key;
    if (maxRows != size_t(-1))
        sql += QStringLiteral(" LIMIT ") + QString::number(maxRows);
    const size_t before = m_count;
    auto finish = [&] {
        r.started = true;
        if (m_count > before)
            r.lastKey = m_store[r.keyIndex].get(m_count - 1).toLongLong();
        return m_count - before < maxRows;
    };
    if (readNative(sql, params, false, dropOnError))
        return finish();
    // The key is one of our own integers: written into the text. A slice
    // comes whole; the rest of the table row by row, so that it is not held
    // twice at its end.
    if (readPg(r.started ? QString(sql).replace(QStringLiteral(" > ?"), QStringLiteral(" > ") + QString::number(r.lastKey)) : sql,
               maxRows == size_t(-1), dropOnError))
        return finish();
    QSqlQuery q;
    try {
        q = m_db->exec(sql, params);
    } catch (const DataError &) {
        if (dropOnError)
            setColumns(m_cols);
        throw;
    }
    std::vector<int> map(m_cols.size());
    std::iota(map.begin(), map.end(), 0);
    while (q.next())
        appendRowFromQuery(q, map);
    return finish();
}

// The current row of a statement into the columns, as Qt's driver and
// convertValue would give it.
void Dataset::appendSqliteRow(sqlite3_stmt *st)
{
    for (size_t c = 0; c < m_cols.size(); ++c) {
        ColumnStore &store = m_store[c];
        const int i = int(c);
        const int type = sqlite3_column_type(st, i);
        const FieldKind kind = m_cols[c].kind;
        if (type == SQLITE_NULL && kind != FieldKind::Variant) {
            store.appendNull();
            continue;
        }
        switch (kind) {
        case FieldKind::Text:
            if (type == SQLITE_TEXT) {
                const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                const int size = sqlite3_column_bytes(st, i);
                store.appendUtf8(p, size_t(size), [&] { return QString::fromUtf8(p, size); });
                continue;
            }
            break;
        case FieldKind::Key:
        case FieldKind::Integer:
            if (type == SQLITE_INTEGER) {
                store.appendInt(sqlite3_column_int64(st, i));
                continue;
            }
            break;
        case FieldKind::Number:
            if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
                store.appendNumber(sqlite3_column_double(st, i));
                continue;
            }
            break;
        case FieldKind::Date:
            if (type == SQLITE_TEXT) {
                qint64 day = 0;
                if (isoDay(sqlite3_column_text(st, i), sqlite3_column_bytes(st, i), &day)) {
                    store.appendInt(day);
                    continue;
                }
            }
            break;
        case FieldKind::Flag:
            if (type == SQLITE_INTEGER) {
                store.appendInt(sqlite3_column_int64(st, i) != 0 ? 1 : 0);
                continue;
            }
            break;
        case FieldKind::Variant:
            break;
        }
        // Anything else as Qt's driver gives it, converted as on that path.
        store.append(convertValue(sqliteVariant(st, i), kind));
    }
    ++m_count;
}

// One row of a PostgreSQL result (text format, UTF-8) into the columns, as
// Qt's driver and convertValue would give it.
void Dataset::appendPgRow(const pg_result *res, int row)
{
    const pq::Client *lib = pq::client();
    for (size_t c = 0; c < m_cols.size(); ++c) {
        ColumnStore &store = m_store[c];
        const int i = int(c);
        if (lib->getisnull(res, row, i)) {
            store.appendNull();
            continue;
        }
        const char *p = lib->getvalue(res, row, i);
        const int size = lib->getlength(res, row, i);
        const FieldKind kind = m_cols[c].kind;
        switch (kind) {
        case FieldKind::Text:
            store.appendUtf8(p, size_t(size), [&] { return QString::fromUtf8(p, size); });
            continue;
        case FieldKind::Key:
        case FieldKind::Integer: {
            qint64 v = 0;
            const auto [end, ec] = std::from_chars(p, p + size, v);
            if (ec == std::errc() && end == p + size) {
                store.appendInt(v);
                continue;
            }
            break;
        }
        case FieldKind::Number: {
            double v = 0;
            const auto [end, ec] = std::from_chars(p, p + size, v);
            if (ec == std::errc() && end == p + size) {
                store.appendNumber(v);
                continue;
            }
            break;
        }
        case FieldKind::Date: {
            qint64 day = 0;
            if (isoDay(reinterpret_cast<const unsigned char *>(p), size, &day)) {
                store.appendInt(day);
                continue;
            }
            break;
        }
        case FieldKind::Flag:
            if (size == 1 && (*p == 't' || *p == 'f')) {
                store.appendInt(*p == 't' ? 1 : 0);
                continue;
            }
            break;
        case FieldKind::Variant:
            break;
        }
        store.append(convertValue(QString::fromUtf8(p, size), kind));
    }
    ++m_count;
}

bool Dataset::readPg(const QString &sql, bool rowByRow, bool dropOnError)
{
    PGconn *c = m_db->pgHandle();
    const pq::Client *lib = pq::client();
    if (!c || !lib)
        return false;
    const QByteArray text = sql.toUtf8();
    // A statement that cannot be sent goes through Qt's driver, which reports
    // it in its own words (and checks the connection). Once sent, it is never
    // sent again: inside a transaction the second try would only be told that
    // the transaction is aborted.
    if (!lib->sendQuery(c, text.constData()))
        return false;
    m_db->willSend(sql);
    // When single-row mode is refused the rows come in one result instead.
    if (rowByRow)
        lib->setSingleRowMode(c);
    QString error;
    const size_t before = m_count;
    while (PGresult *res = lib->getResult(c)) {
        const ExecStatusType st = lib->resultStatus(res);
        if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
            if (error.isEmpty() && size_t(lib->nfields(res)) < m_cols.size())
                error = QStringLiteral("Unable to fetch row\nthe result has %1 columns, not %2").arg(lib->nfields(res)).arg(m_cols.size());
            if (error.isEmpty()) {
                const int n = lib->ntuples(res);
                for (int row = 0; row < n; ++row)
                    appendPgRow(res, row);
            }
        } else if (error.isEmpty()) {
            // As Qt's driver words it: the server's message and its code.
            const char *code = lib->resultErrorField(res, PG_DIAG_SQLSTATE);
            QString message = QString::fromUtf8(lib->resultErrorMessage(res));
            if (message.trimmed().isEmpty())
                message = QString::fromUtf8(lib->errorMessage(c));
            if (code && *code)
                message += QStringLiteral("(%1)").arg(QString::fromLatin1(code));
            error = Database::errorText(QSqlError(m_count == before ? QStringLiteral("Unable to create query") : QStringLiteral("Unable to fetch row"),
                                                  message, QSqlError::StatementError));
        }
        lib->clear(res);
    }
    if (!error.isEmpty()) {
        m_db->readFailed();
        if (dropOnError)
            setColumns(m_cols); // no half-read rows
        throw DataError(error);
    }
    for (ColumnStore &store : m_store)
        store.finishLoad();
    return true;
}

void Dataset::OpenProgressively(int firstRows)
{
    if (m_state != dsInactive)
        return;
    m_sliceRows = std::max(1, firstRows);
    m_expected = -1;
    try {
        Open();
    } catch (...) {
        m_sliceRows = 0;
        throw;
    }
    m_sliceRows = 0;
    if (!m_pending)
        return;
    if (const TableDef *def = schema::table(tableName())) {
        // The total, for the progress shown; a copy that adds rows meanwhile
        // makes it a little short, which only the progress shows.
        try {
            m_expected = m_db->scalar(QStringLiteral("SELECT count(*) FROM ") + def->name).toLongLong();
        } catch (const DataError &) {
            m_expected = -1;
        }
    }
    emit fetchProgress();
    QTimer::singleShot(0, this, [this] { fetchMore(); });
}

void Dataset::fetchMore()
{
    if (!m_pending)
        return;
    // Slices short enough that the interface stays responsive between them
    // (PostgreSQL's rows take longer to arrive than SQLite's).
    const size_t kSlice = m_db->dialect() == Dialect::SQLite ? 20000 : 5000;
    const int first = int(m_count);
    QString error;
    bool done = false;
    try {
        done = readSlice(*m_pending, kSlice, false);
    } catch (const DataError &e) {
        error = name() + QStringLiteral(": ") + e.text();
        done = true;
    }
    if (done)
        m_pending.reset();
    if (int(m_count) > first)
        emit rowsInserted(first, int(m_count) - 1);
    if (!done)
        QTimer::singleShot(0, this, [this] { fetchMore(); });
    emit fetchProgress();
    if (!error.isEmpty())
        emit fetchFailed(error);
}

void Dataset::FetchAll()
{
    if (!m_pending)
        return;
    const int first = int(m_count);
    std::unique_ptr<KeySlices> r = std::move(m_pending);
    QString error;
    try {
        readSlice(*r, size_t(-1), false);
    } catch (const DataError &e) {
        error = e.text(); // the rows read so far stay
    }
    if (int(m_count) > first)
        emit rowsInserted(first, int(m_count) - 1);
    emit fetchProgress();
    if (!error.isEmpty())
        fail(error);
}

qint64 Dataset::ExpectedRecordCount() const { return m_pending && m_expected > qint64(m_count) ? m_expected : qint64(m_count); }

void Dataset::appendRowFromQuery(const QSqlQuery &q, const std::vector<int> &map)
{
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_store[c].append(readValue(q, map[c], m_cols[c].kind));
    ++m_count;
}

void Dataset::storeRow(size_t row, const std::vector<QVariant> &values)
{
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_store[c].set(row, values[c]);
}

void Dataset::Open()
{
    if (m_state != dsInactive)
        return;
    m_buf.clear();
    m_modified.clear();
    readRows();
    if (!m_sort.isEmpty() && FieldIndex(m_sort) < 0)
        m_sort.clear();
    m_state = dsBrowse;
    m_cur = m_count ? 0 : -1;
    m_bof = true;
    m_eof = m_count == 0;
    emit layoutReset();
    emit stateChanged();
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::Close()
{
    m_pending.reset();
    if (m_state == dsInactive)
        return;
    m_state = dsInactive;
    for (ColumnStore &s : m_store)
        s.clear();
    m_count = 0;
    m_cur = -1;
    m_bof = m_eof = true;
    m_buf.clear();
    m_orig.clear();
    m_modified.clear();
    m_sort.clear();
    emit layoutReset();
    emit stateChanged();
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void Dataset::setCurrent(int row)
{
    if (m_count == 0) {
        m_cur = -1;
    } else {
        m_cur = std::clamp(row, 0, int(m_count) - 1);
    }
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::checkBrowseMode()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert) {
        UpdateRecord();
        if (Modified())
            Post();
        else
            Cancel();
    }
}

void Dataset::First()
{
    checkBrowseMode();
    m_bof = true;
    m_eof = m_count == 0;
    setCurrent(0);
}

void Dataset::Last()
{
    checkBrowseMode();
    FetchAll();
    m_eof = true;
    m_bof = m_count == 0;
    setCurrent(int(m_count) - 1);
}

void Dataset::Next()
{
    checkBrowseMode();
    if (m_pending && m_cur + 1 >= int(m_count))
        FetchAll();
    if (m_cur + 1 >= int(m_count)) {
        m_eof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setCurrent(m_cur + 1);
}

void Dataset::Prior()
{
    checkBrowseMode();
    if (m_cur <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setCurrent(m_cur - 1);
}

void Dataset::MoveTo(int row)
{
    checkBrowseMode();
    if (m_count == 0)
        return;
    row = std::clamp(row, 0, int(m_count) - 1);
    m_bof = m_eof = false;
    if (row == m_cur)
        return;
    setCurrent(row);
}

QVariant Dataset::currentValue(int index) const
{
    if (index < 0 || size_t(index) >= m_cols.size())
        return {};
    if ((m_state == dsEdit || m_state == dsInsert) && !m_buf.empty())
        return m_buf[size_t(index)];
    if (m_cur < 0 || size_t(m_cur) >= m_count)
        return {};
    return m_store[size_t(index)].get(size_t(m_cur));
}

QVariant Dataset::value(int row, int column) const
{
    if (column < 0 || size_t(column) >= m_cols.size() || row < 0)
        return {};
    if ((m_state == dsEdit && row == m_cur) || (m_state == dsInsert && row == int(m_count)))
        return m_buf.empty() ? QVariant() : m_buf[size_t(column)];
    if (size_t(row) >= m_count)
        return {};
    return m_store[size_t(column)].get(size_t(row));
}

QString Dataset::displayText(int row, int column) const
{
    if (column < 0 || size_t(column) >= m_cols.size())
        return {};
    if (m_cols[size_t(column)].kind == FieldKind::Text && size_t(row) < m_count && !(m_state == dsEdit && row == m_cur))
        return m_store[size_t(column)].text(size_t(row));
    return valueToText(m_cols[size_t(column)].kind, value(row, column));
}

void Dataset::setFieldValue(int index, const QVariant &v)
{
    if (m_state != dsEdit && m_state != dsInsert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_cols[size_t(index)].kind == FieldKind::Key)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(m_cols[size_t(index)].name));
    m_buf[size_t(index)] = v;
    m_modified[size_t(index)] = true;
    emit recordChanged(index);
    emit rowChanged(m_state == dsInsert ? int(m_count) : m_cur);
}

bool Dataset::Modified() const
{
    return std::any_of(m_modified.begin(), m_modified.end(), [](bool b) { return b; });
}

void Dataset::Append()
{
    checkBrowseMode();
    FetchAll();
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    m_curBeforeInsert = m_cur;
    m_buf.assign(m_cols.size(), QVariant());
    m_orig.assign(m_cols.size(), QVariant());
    m_modified.assign(m_cols.size(), false);
    m_state = dsInsert;
    m_eof = true;
    emit rowsInserted(int(m_count), int(m_count));
    emit stateChanged();
    emit currentRowChanged();
    emit recordChanged(-1);
}

void Dataset::Edit()
{
    checkActive();
    FetchAll();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_count == 0) {
        Append();
        return;
    }
    m_buf.resize(m_cols.size());
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_buf[c] = m_store[c].get(size_t(m_cur));
    m_orig = m_buf;
    m_modified.assign(m_cols.size(), false);
    setState(dsEdit);
}

void Dataset::Cancel()
{
    if (m_state == dsInsert) {
        m_buf.clear();
        m_modified.clear();
        m_state = dsBrowse;
        m_eof = m_count == 0; // back on a row that exists
        emit rowsRemoved(int(m_count), int(m_count));
        emit stateChanged();
        setCurrent(m_curBeforeInsert < 0 ? int(m_count) - 1 : m_curBeforeInsert);
    } else if (m_state == dsEdit) {
        m_buf.clear();
        m_modified.clear();
        m_state = dsBrowse;
        emit rowChanged(m_cur);
        emit stateChanged();
        emit recordChanged(-1);
    }
}

void Dataset::registerEditor(QObject *owner, std::function<void()> flush)
{
    unregisterEditor(owner);
    m_editors.emplace_back(owner, std::move(flush));
}

void Dataset::unregisterEditor(QObject *owner)
{
    m_editors.erase(std::remove_if(m_editors.begin(), m_editors.end(), [&](const auto &e) { return e.first == owner; }),
                    m_editors.end());
}

void Dataset::UpdateRecord()
{
    if ((m_state != dsEdit && m_state != dsInsert) || m_flushing)
        return;
    m_flushing = true;
    struct Reset { bool &b; ~Reset() { b = false; } } reset{m_flushing};
    const auto editors = m_editors; // a flush may not add or remove editors
    for (const auto &e : editors)
        e.second();
}

Dataset::PendingWrite Dataset::WritePost()
{
    checkActive();
    PendingWrite w;
    if (m_state != dsEdit && m_state != dsInsert)
        return w;
    UpdateRecord();
    const QString table = tableName();
    const TableDef *def = schema::table(table);
    QStringList cols;
    for (const ColumnDef &c : m_cols)
        cols << c.name;
    const QString returning = QStringLiteral(" RETURNING ") + cols.join(QStringLiteral(", "));
    const bool pg = m_db->dialect() == Dialect::PostgreSQL;
    Params params;
    QSqlQuery q;
    if (m_state == dsInsert) {
        QStringList names, marks;
        for (size_t c = 0; c < m_cols.size(); ++c) {
            if (m_cols[c].kind == FieldKind::Key || m_buf[c].isNull())
                continue;
            names << m_cols[c].name;
            marks << QStringLiteral("?");
            params.emplace_back(QString(), bindValue(m_cols[c].kind, m_buf[c]));
        }
        const QString sql = names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table) + returning
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))) + returning;
        try {
            q = m_db->exec(sql, params);
        } catch (const DataError &e) {
            fail(e.text());
        }
        w.insert = true;
    } else {
        QStringList sets;
        std::vector<size_t> changed;
        for (size_t c = 0; c < m_cols.size(); ++c) {
            if (!m_modified[c] || m_cols[c].kind == FieldKind::Key)
                continue;
            if (m_buf[c] == m_orig[c] && m_buf[c].isNull() == m_orig[c].isNull())
                continue;
            changed.push_back(c);
            sets << m_cols[c].name + QStringLiteral(" = ?");
            params.emplace_back(QString(), bindValue(m_cols[c].kind, m_buf[c]));
        }
        if (changed.empty()) {
            w.valid = true;
            w.values = m_orig;
            return w;
        }
        // The row is found by its key and by the values that this change
        // overwrites: a row that another copy changed or deleted meanwhile
        // is not touched.
        QStringList where;
        const QString key = def ? def->keyColumn() : QString();
        auto match = [&](size_t c) {
            if (m_orig[c].isNull()) {
                where << m_cols[c].name + QStringLiteral(" IS NULL");
            } else {
                where << m_cols[c].name + QStringLiteral(" = ?");
                params.emplace_back(QString(), bindValue(m_cols[c].kind, m_orig[c]));
            }
        };
        if (!key.isEmpty()) {
            match(size_t(FieldIndex(key)));
            for (size_t c : changed)
                match(c);
        } else {
            for (size_t c = 0; c < m_cols.size(); ++c)
                match(c);
        }
        Q_UNUSED(pg);
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))) + returning;
        try {
            q = m_db->exec(sql, params);
        } catch (const DataError &e) {
            fail(e.text());
        }
    }
    if (!q.next()) {
        if (w.insert)
            fail(QStringLiteral("数据库未返回新记录"));
        fail(QStringLiteral("记录已被其他用户修改或删除，未能保存。请关闭窗口后重新打开。"));
    }
    w.values.resize(m_cols.size());
    for (size_t c = 0; c < m_cols.size(); ++c)
        w.values[c] = readValue(q, int(c), m_cols[c].kind);
    while (q.next()) {
    }
    w.valid = true;
    return w;
}

void Dataset::CommitPost(const PendingWrite &w)
{
    if (!w.valid)
        return;
    if (w.insert && m_state == dsInsert) {
        for (size_t c = 0; c < m_cols.size(); ++c)
            m_store[c].append(w.values[c]);
        ++m_count;
        m_buf.clear();
        m_modified.clear();
        m_state = dsBrowse;
        m_eof = false; // the new row is current
        m_cur = int(m_count) - 1;
        emit rowChanged(m_cur);
        emit stateChanged();
        emit currentRowChanged();
        emit recordChanged(-1);
    } else if (!w.insert && m_state == dsEdit) {
        storeRow(size_t(m_cur), w.values);
        m_buf.clear();
        m_modified.clear();
        m_state = dsBrowse;
        emit rowChanged(m_cur);
        emit stateChanged();
        emit recordChanged(-1);
    }
}

void Dataset::Post()
{
    const PendingWrite w = WritePost();
    CommitPost(w);
}

void Dataset::WriteDelete()
{
    checkActive();
    FetchAll();
    if (m_state == dsInsert)
        return;
    if (m_count == 0 || m_cur < 0)
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (!canModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    const QString table = tableName();
    const TableDef *def = schema::table(table);
    const QString key = def ? def->keyColumn() : QString();
    QStringList where;
    Params params;
    for (size_t c = 0; c < m_cols.size(); ++c) {
        if (!key.isEmpty() && m_cols[c].name != key)
            continue;
        const QVariant v = m_store[c].get(size_t(m_cur));
        if (v.isNull()) {
            where << m_cols[c].name + QStringLiteral(" IS NULL");
        } else {
            where << m_cols[c].name + QStringLiteral(" = ?");
            params.emplace_back(QString(), bindValue(m_cols[c].kind, v));
        }
    }
    QSqlQuery q;
    try {
        q = m_db->exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where.join(QStringLiteral(" AND "))), params);
    } catch (const DataError &e) {
        fail(e.text());
    }
    if (q.numRowsAffected() == 0)
        fail(QStringLiteral("记录已被其他用户删除。请关闭窗口后重新打开。"));
}

void Dataset::CommitDelete()
{
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_count == 0 || m_cur < 0)
        return;
    const int row = m_cur;
    for (ColumnStore &s : m_store)
        s.erase(size_t(row));
    --m_count;
    m_buf.clear();
    m_modified.clear();
    const bool wasEdit = m_state == dsEdit;
    m_state = dsBrowse;
    emit rowsRemoved(row, row);
    if (wasEdit)
        emit stateChanged();
    m_eof = m_count == 0;
    setCurrent(row < int(m_count) ? row : int(m_count) - 1);
}

void Dataset::Delete()
{
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    WriteDelete();
    CommitDelete();
}

bool Dataset::Locate(const QString &fields, const QStringList &values)
{
    checkBrowseMode();
    FetchAll();
    const QStringList names = fields.split(QLatin1Char(';'));
    if (names.size() != values.size())
        fail(QStringLiteral("Locate: %1 field(s) but %2 value(s)").arg(names.size()).arg(values.size()));
    std::vector<int> idx;
    for (const QString &n : names) {
        const int i = FieldIndex(n.trimmed());
        if (i < 0)
            fail(QStringLiteral("Field '%1' not found").arg(n.trimmed()));
        idx.push_back(i);
    }
    for (size_t r = 0; r < m_count; ++r) {
        bool all = true;
        for (size_t k = 0; k < idx.size() && all; ++k) {
            const ColumnStore &s = m_store[size_t(idx[k])];
            const QString t = s.kind() == FieldKind::Text ? s.text(r) : valueToText(s.kind(), s.get(r));
            all = t == values[qsizetype(k)];
        }
        if (all) {
            m_bof = m_eof = false;
            if (int(r) != m_cur)
                setCurrent(int(r));
            return true;
        }
    }
    return false;
}

QVariant Dataset::Lookup(const QString &keyField, const QString &keyValue, const QString &resultField) const
{
    checkActive();
    const_cast<Dataset *>(this)->FetchAll(); // reads the rest of the rows, which the result depends on
    const int k = FieldIndex(keyField);
    const int res = FieldIndex(resultField);
    if (k < 0)
        fail(QStringLiteral("Field '%1' not found").arg(keyField));
    if (res < 0)
        fail(QStringLiteral("Field '%1' not found").arg(resultField));
    const ColumnStore &s = m_store[size_t(k)];
    for (size_t r = 0; r < m_count; ++r) {
        const QString t = s.kind() == FieldKind::Text ? s.text(r) : valueToText(s.kind(), s.get(r));
        if (t == keyValue)
            return m_store[size_t(res)].get(r);
    }
    return {};
}

void Dataset::SetSort(const QString &field)
{
    checkBrowseMode();
    FetchAll();
    m_sort = field;
    if (field.isEmpty())
        return;
    const int k = FieldIndex(field);
    if (k < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field));
    const ColumnStore &s = m_store[size_t(k)];
    std::vector<int> order(m_count);
    std::iota(order.begin(), order.end(), 0);
    auto less = [&](int a, int b) {
        const bool na = s.isNull(size_t(a)), nb = s.isNull(size_t(b));
        if (na || nb)
            return na && !nb;
        switch (s.kind()) {
        case FieldKind::Text:
            return s.text(size_t(a)) < s.text(size_t(b));
        case FieldKind::Number:
            return s.get(size_t(a)).toDouble() < s.get(size_t(b)).toDouble();
        default:
            return QVariant::compare(s.get(size_t(a)), s.get(size_t(b))) == QPartialOrdering::Less;
        }
    };
    std::stable_sort(order.begin(), order.end(), less);
    int newCur = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == m_cur)
            newCur = int(i);
    for (ColumnStore &c : m_store)
        c.permute(order);
    m_cur = newCur;
    emit layoutReset();
    emit currentRowChanged();
    emit recordChanged(-1);
}

size_t Dataset::memoryBytes() const
{
    size_t b = 0;
    for (const ColumnStore &s : m_store)
        b += s.memoryBytes();
    return b;
}

// ---------------------------------------------------------------- TableDataset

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
    QSqlQuery q;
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
        q = m_db->exec(sql);
    } catch (const DataError &e) {
        fail(e.text());
    }
    std::vector<int> map(m_cols.size());
    std::iota(map.begin(), map.end(), 0);
    while (q.next())
        appendRowFromQuery(q, map);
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

// ---------------------------------------------------------------- QueryDataset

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
