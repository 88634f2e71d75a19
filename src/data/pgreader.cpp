// Results read straight from libpq into the columns: the values, their
// kinds and the failures as Qt's driver gives them, in one round trip.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "kindconversion.h"
#include "pgclient.h"

#include <QDate>
#include <QSqlError>
#include <charconv>
#include <optional>

namespace vm {

namespace {

// How a column's text values become what Qt's driver would have handed over,
// by the column's type.
enum class PgForm : unsigned char {
    Text,    // a QString (text, varchar, json, anything not below)
    Integer, // int2, int4, int8
    Real,    // float4, float8, numeric
    Bool,
    Date,
    Driver, // converted by the driver in ways of its own (times, byte strings, oids)
};

PgForm formOf(Oid type)
{
    switch (type) {
    case 16: // bool
        return PgForm::Bool;
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return PgForm::Integer;
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return PgForm::Real;
    case 1082: // date
        return PgForm::Date;
    case 17:   // bytea
    case 24:   // regproc
    case 26:   // oid
    case 28:   // xid
    case 29:   // cid
    case 1083: // time
    case 1114: // timestamp
    case 1184: // timestamptz
    case 1266: // timetz
        return PgForm::Driver;
    default:
        return PgForm::Text;
    }
}

// A column that the schema does not name takes its kind from its type, as the
// driver's types would give it.
FieldKind kindOfForm(PgForm form)
{
    return form == PgForm::Integer ? FieldKind::Integer : form == PgForm::Real ? FieldKind::Number : FieldKind::Variant;
}

void appendValue(ColumnStore &store, FieldKind kind, PgForm form, const char *p, size_t n)
{
    switch (form) {
    case PgForm::Integer:
        if (kind == FieldKind::Key || kind == FieldKind::Integer || kind == FieldKind::Number || kind == FieldKind::Flag) {
            qint64 v = 0;
            const auto [end, ec] = std::from_chars(p, p + n, v);
            if (ec == std::errc() && end == p + n) {
                appendIntegerValue(store, kind, v);
                return;
            }
        }
        store.append(convertToKind(QVariant(QString::fromLatin1(p, qsizetype(n)).toLongLong()), kind));
        return;
    case PgForm::Real: {
        // Shortest exact text (or a numeric's digits), read to the nearest
        // double as the driver reads it; NaN and the infinities too.
        double v = 0;
        const auto [end, ec] = std::from_chars(p, p + n, v);
        if (ec != std::errc() || end != p + n)
            v = QString::fromLatin1(p, qsizetype(n)).toDouble();
        appendRealValue(store, kind, v);
        return;
    }
    case PgForm::Bool:
        if (kind == FieldKind::Flag)
            store.appendInt(n > 0 && *p == 't' ? 1 : 0);
        else
            store.append(convertToKind(QVariant(n > 0 && *p == 't'), kind));
        return;
    case PgForm::Date:
        if (kind == FieldKind::Date) {
            qint64 day = 0;
            if (isoDay(reinterpret_cast<const unsigned char *>(p), int(n), &day)) {
                store.appendInt(day);
                return;
            }
        }
        store.append(convertToKind(QVariant(QDate::fromString(QString::fromLatin1(p, qsizetype(n)), Qt::ISODate)), kind));
        return;
    case PgForm::Text:
    case PgForm::Driver:
        break;
    }
    appendTextValue(store, kind, p, n);
}

bool asciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// A statement with values as the server is sent it: its placeholders
// numbered ($1, $2, ...) and a value in text form for each, or none for NULL.
struct Numbered {
    QByteArray text;
    std::vector<std::optional<QByteArray>> values;
};

// A value in the form that the driver writes it into the statement; nothing
// when this path does not pass it so (a double, a truth value, an invalid
// date: left to the driver).
std::optional<std::optional<QByteArray>> valueText(const QVariant &v)
{
    using Value = std::optional<QByteArray>;
    if (v.isNull())
        return Value();
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QString &s = *static_cast<const QString *>(v.constData());
        return s.isNull() ? Value() : Value(s.toUtf8());
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Value(v.toString().toLatin1());
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        if (!d.isValid())
            break;
        return Value(d.toString(Qt::ISODate).toLatin1());
    }
    default:
        break;
    }
    return std::nullopt;
}

// Numbers the placeholders as the driver does when it prepares: each ":name"
// (ASCII letters, digits and '_', not after another ':') or each "?" outside
// quotes is one placeholder, a name used twice two of them. False when a
// placeholder has no value, a value is left, or a value is not passed here.
bool numberPlaceholders(const QString &sql, const Params &params, Numbered *out)
{
    const bool named = !params.front().first.isEmpty();
    for (const auto &p : params)
        if (p.first.isEmpty() == named)
            return false;
    QString text;
    text.reserve(sql.size() + 8);
    QChar quote;
    size_t positional = 0;
    std::vector<bool> used(params.size());
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            text += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            text += c;
            continue;
        }
        size_t index = params.size();
        if (named && c == QLatin1Char(':') && (i == 0 || sql.at(i - 1) != QLatin1Char(':')) && i + 1 < sql.size()
            && asciiWordChar(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < sql.size() && asciiWordChar(sql.at(j)))
                ++j;
            const QStringView name = QStringView(sql).mid(i, j - i);
            for (size_t k = 0; k < params.size(); ++k) {
                const QString &given = params[k].first;
                if (given.startsWith(QLatin1Char(':')) ? name == given : name.mid(1) == given)
                    index = k;
            }
            if (index == params.size())
                return false;
            i = j - 1;
        } else if (c == QLatin1Char('?')) {
            if (named || positional >= params.size())
                return false;
            index = positional++;
        } else {
            text += c;
            continue;
        }
        const auto value = valueText(params[index].second);
        if (!value)
            return false;
        used[index] = true;
        out->values.push_back(*value);
        text += QLatin1Char('$') + QString::number(out->values.size());
    }
    for (const bool u : used)
        if (!u)
            return false;
    out->text = text.toUtf8();
    return true;
}

bool selects(const QString &sql)
{
    return QStringView(sql).trimmed().left(6).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool Dataset::readPg(const QString &sql, const Params &params, bool ownColumns, bool rowByRow, bool dropOnError)
{
    const pq::Client *lib = pq::client();
    if (!lib || m_db->dialect() != Dialect::PostgreSQL)
        return false;
    // A result that this path leaves to the driver is read again through it:
    // only a statement that reads may run twice.
    if (!selects(sql))
        return false;
    Numbered numbered;
    const bool withValues = !params.empty();
    if (withValues && (!lib->sendPrepare || !numberPlaceholders(sql, params, &numbered)))
        return false;
    PGconn *c = m_db->pgHandle();
    if (!c)
        return false;
    m_db->willSend(sql, params);
    if (withValues) {
        // Prepared (unnamed) and run in one round trip; a failure to prepare
        // is told apart from one in running, as the driver's two steps are.
        std::vector<const char *> values;
        for (const auto &v : numbered.values)
            values.push_back(v ? v->constData() : nullptr);
        if (!lib->enterPipelineMode(c))
            return false;
        if (!lib->sendPrepare(c, "", numbered.text.constData(), int(values.size()), nullptr)) {
            lib->exitPipelineMode(c);
            return false;
        }
        if (!lib->sendQueryPrepared(c, "", int(values.size()), values.data(), nullptr, nullptr, 0) || !lib->pipelineSync(c)) {
            const QString message = QString::fromUtf8(lib->errorMessage(c)).trimmed();
            while (PGresult *res = lib->getResult(c))
                lib->clear(res);
            lib->exitPipelineMode(c);
            m_db->readFailed();
            throw DataError(Database::errorText(QSqlError(QStringLiteral("QPSQL: Unable to send query"), message, QSqlError::StatementError)));
        }
    } else {
        // A statement that cannot be sent goes through the driver, which
        // reports it in its own words (and checks the connection). Once sent,
        // it is never sent again: inside a transaction the second try would
        // only be told that the transaction is aborted.
        const QByteArray text = sql.toUtf8();
        if (!lib->sendQuery(c, text.constData()))
            return false;
        // When single-row mode is refused the rows come in one result instead.
        if (rowByRow)
            lib->setSingleRowMode(c);
    }
    QSqlError error;
    bool described = false, leftToDriver = false;
    std::vector<PgForm> forms;
    const size_t before = m_count;
    // With values: first the preparing's result, then the rows', then the end
    // of the round trip.
    enum { Preparing, Rows, Sync } step = withValues ? Preparing : Rows;
    for (;;) {
        PGresult *res = lib->getResult(c);
        if (!res) {
            if (step == Preparing) {
                step = Rows;
                if (rowByRow)
                    lib->setSingleRowMode(c);
                continue;
            }
            if (step == Rows && withValues) {
                step = Sync;
                continue;
            }
            break;
        }
        const ExecStatusType st = lib->resultStatus(res);
        if (st == PGRES_PIPELINE_SYNC) {
            lib->clear(res);
            break;
        }
        if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
            const int fields = lib->nfields(res);
            if (!described && error.type() == QSqlError::NoError) {
                described = true;
                if (!ownColumns && size_t(fields) < m_cols.size())
                    error = QSqlError(QStringLiteral("Unable to fetch row"),
                                      QStringLiteral("the result has %1 columns, not %2").arg(fields).arg(m_cols.size()),
                                      QSqlError::StatementError);
                const int used = ownColumns ? fields : int(m_cols.size());
                for (int i = 0; i < used && error.type() == QSqlError::NoError; ++i) {
                    forms.push_back(formOf(lib->ftype(res, i)));
                    leftToDriver = leftToDriver || forms.back() == PgForm::Driver;
                }
                if (ownColumns && !leftToDriver && error.type() == QSqlError::NoError) {
                    std::vector<ColumnDef> cols;
                    for (int i = 0; i < fields; ++i) {
                        ColumnDef col;
                        col.name = QString::fromUtf8(lib->fname(res, i));
                        col.kind = schema::kindOfColumn(col.name);
                        if (col.kind == FieldKind::Variant)
                            col.kind = kindOfForm(forms[size_t(i)]);
                        col.width = schema::widthOfColumn(col.name);
                        cols.push_back(col);
                    }
                    setColumns(cols);
                }
            }
            if (!leftToDriver && error.type() == QSqlError::NoError) {
                const int n = lib->ntuples(res);
                const size_t columns = m_cols.size();
                for (int row = 0; row < n; ++row) {
                    for (size_t col = 0; col < columns; ++col) {
                        const int i = int(col);
                        if (lib->getisnull(res, row, i)) {
                            m_store[col].appendNull();
                            continue;
                        }
                        const auto bytes = size_t(lib->getlength(res, row, i));
                        m_bytesRead += bytes;
                        appendValue(m_store[col], m_cols[col].kind, forms[col], lib->getvalue(res, row, i), bytes);
                    }
                    ++m_count;
                }
            }
        } else if (st != PGRES_COMMAND_OK && st != PGRES_PIPELINE_ABORTED && error.type() == QSqlError::NoError) {
            // As the driver words it: the server's message and its code.
            const QString code = QString::fromLatin1(lib->resultErrorField(res, PG_DIAG_SQLSTATE));
            QString message = QString::fromUtf8(lib->resultErrorMessage(res));
            if (message.trimmed().isEmpty())
                message = QString::fromUtf8(lib->errorMessage(c));
            if (!code.isEmpty())
                message += QStringLiteral("(%1)").arg(code);
            const QString what = step == Preparing ? QStringLiteral("QPSQL: Unable to prepare statement")
                : m_count == before                ? QStringLiteral("QPSQL: Unable to create query")
                                                   : QStringLiteral("QPSQL: Unable to get result");
            error = QSqlError(what, message, QSqlError::StatementError, code);
        }
        lib->clear(res);
    }
    if (withValues && !lib->exitPipelineMode(c)) {
        while (PGresult *res = lib->getResult(c))
            lib->clear(res);
        lib->exitPipelineMode(c);
    }
    if (error.type() != QSqlError::NoError) {
        m_db->readFailed();
        if (dropOnError)
            setColumns(ownColumns ? std::vector<ColumnDef>{} : m_cols); // no half-read rows
        throw DataError(Database::errorText(error), m_db->errorReason(error));
    }
    return !leftToDriver;
}

} // namespace vm
