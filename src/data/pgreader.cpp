// Table rows read straight from libpq into the columns.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "kindconversion.h"
#include "pgclient.h"

#include <QSqlError>

namespace vm {

// One row of a PostgreSQL result (text format, UTF-8) into the columns,
// through the one kind conversion.
void Dataset::appendPgRow(const pg_result *res, int row)
{
    const pq::Client *lib = pq::client();
    for (size_t c = 0; c < m_cols.size(); ++c) {
        const int i = int(c);
        if (lib->getisnull(res, row, i)) {
            m_store[c].appendNull();
            continue;
        }
        const auto bytes = size_t(lib->getlength(res, row, i));
        m_bytesRead += bytes;
        appendTextValue(m_store[c], m_cols[c].kind, lib->getvalue(res, row, i), bytes);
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
    return true;
}

} // namespace vm
