// Post and Delete: the INSERT, UPDATE and DELETE statements for the current
// row, and the rows held afterwards.
#include "database.h"
#include "dataerror.h"
#include "dataset.h"
#include "conflicttexts.h"

#include <QSqlQuery>

namespace vm {

namespace {

// Makes one question mark for each name, so the caller must bind its values in the order of the
// names: A and B give "(A, B) VALUES (?, ?)".
QString insertSql(const QString &table, const QStringList &names, const QString &returning)
{
    // SQL has no empty column list; this form serves a new row whose fields are all null.
    if (names.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table) + returning;
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))) + returning;
}

// Keeps the order of the columns, so that WritePost() can read result column c as the value of
// m_cols[c].
QString returningAll(const std::vector<ColumnDef> &cols)
{
    QStringList names;
    for (const ColumnDef &c : cols)
        names << c.name;
    return QStringLiteral(" RETURNING ") + names.join(QStringLiteral(", "));
}

} // namespace

// Names every column but the key, whereas WritePost() also leaves out the null ones. Empty when
// there is no table or no column.
QString Dataset::insertText() const
{
    if (tableName().isEmpty() || m_cols.empty())
        return {};
    QStringList names;
    for (const ColumnDef &c : m_cols)
        if (c.kind != FieldKind::Key)
            names << c.name;
    return insertSql(tableName(), names, returningAll(m_cols));
}

// Sends the edited or new row and returns the values the database answers with. The held rows wait
// for CommitPost(), so a caller can commit its transaction between the two. Outside an edit or
// insert the result stays invalid, and CommitPost() ignores it.
Dataset::PendingWrite Dataset::WritePost()
{
    checkActive();
    PendingWrite w;
    if (m_state != dsEdit && m_state != dsInsert)
        return w;
    UpdateRecord();
    const QString table = tableName();
    const TableDef *def = schema::table(table);
    const QString returning = returningAll(m_cols);
    const bool pg = m_db->dialect() == Dialect::PostgreSQL;
    Params params;
    QSqlQuery q;
    if (m_state == dsInsert) {
        QStringList names;
        for (size_t c = 0; c < m_cols.size(); ++c) {
            // A column left out takes the database's default. The key is left to the database too
            // and comes back through RETURNING.
            if (m_cols[c].kind == FieldKind::Key || m_buf[c].isNull())
                continue;
            names << m_cols[c].name;
            params.emplace_back(QString(), bindValue(m_cols[c].kind, m_buf[c]));
        }
        const QString sql = insertSql(table, names, returning);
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
            // A field set from 5 to 6 and back to 5 is marked modified but not sent. Nullness is
            // compared separately because a null and an empty QString compare equal.
            if (m_buf[c] == m_orig[c] && m_buf[c].isNull() == m_orig[c].isNull())
                continue;
            changed.push_back(c);
            sets << m_cols[c].name + QStringLiteral(" = ?");
            params.emplace_back(QString(), bindValue(m_cols[c].kind, m_buf[c]));
        }
        // Nothing to send: the original values are returned as valid, so that CommitPost() still
        // ends the edit.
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
        // Adds one condition on a column's original value. Null needs IS NULL, as "= NULL" matches
        // no row. The parameters follow those of SET, in the order of the marks: changing A from 5
        // to 6 in the row with key 7 binds 6, 7, 5.
        auto match = [&](size_t c) {
            if (m_orig[c].isNull()) {
                where << m_cols[c].name + QStringLiteral(" IS NULL");
            } else {
                where << m_cols[c].name + QStringLiteral(" = ?");
                params.emplace_back(QString(), bindValue(m_cols[c].kind, m_orig[c]));
            }
        };
        if (!key.isEmpty()) {
            // The key must be among the dataset's columns, since its index is used directly.
            match(size_t(FieldIndex(key)));
            for (size_t c : changed)
                match(c);
        } else {
            // With no key known, the whole original row has to identify it.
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
    // RETURNING gives a row for each one written, so no row after an UPDATE means that the WHERE
    // clause matched nothing.
    if (!q.next()) {
        if (w.insert)
            fail(QStringLiteral("数据库未返回新记录"));
        throw DataError(name() + QStringLiteral(": ") + overtakenText(), DataError::Reason::Conflict);
    }
    w.values.resize(m_cols.size());
    for (size_t c = 0; c < m_cols.size(); ++c)
        w.values[c] = readValue(q, int(c), m_cols[c].kind);
    // Reads to the end so that the statement finishes and does not stay active on the connection.
    while (q.next()) {
    }
    w.valid = true;
    return w;
}

// Brings the held rows in line with what WritePost() wrote. It acts only while the dataset is
// still in the state that the write started from.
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
        // The row was appended last: with 3 rows before, m_count is now 4 and the index 3.
        // Everything is set before the first signal, so slots find the new row in place.
        m_cur = int(m_count) - 1;
        emit rowChanged(m_cur);
        emit stateChanged();
        emit currentRowChanged();
        emit recordChanged(-1);
    } else if (!w.insert && m_state == dsEdit) {
        storeRow(size_t(m_cur), w.values);
        leaveEdit();
    }
}

void Dataset::Post()
{
    const PendingWrite w = WritePost();
    CommitPost(w);
}

// Deletes the current row in the database only; it stays among the held rows until CommitDelete().
void Dataset::WriteDelete()
{
    checkActive();
    FetchAll();
    // A row being inserted is not in the database yet; CommitDelete() cancels it.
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
        // With a key, only the key is compared, so another copy's change to other fields does not
        // stop the deletion. Without one, every column is.
        if (!key.isEmpty() && m_cols[c].name != key)
            continue;
        // Taken from the stored row, not the edit buffer, because unposted changes are unknown to
        // the database.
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
        throw DataError(name() + QStringLiteral(": ") + deletedMeanwhileText(), DataError::Reason::Conflict);
}

void Dataset::CommitDelete()
{
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_count == 0 || m_cur < 0)
        return;
    // Kept apart because setCurrent() below moves the current row.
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
    // The following row moves up into the freed index. Deleting the last of 3 rows, index 2,
    // leaves 2 and makes index 1 current; deleting the only row gives -1.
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

} // namespace vm
