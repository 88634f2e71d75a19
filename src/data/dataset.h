#pragma once
#include "columnstore.h"
#include "database.h"
#include "field.h"
#include "schema.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSqlQuery;
struct sqlite3_stmt;

namespace vm {

class Database;
class Dataset;

// A set of rows read into memory, with one current row shared by every
// control bound to it, and the states inactive, browse, edit and insert.
// All members are called from the user-interface thread only. Failures throw
// DataError; a refused Post keeps the pending row and its typed values.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum State { dsInactive, dsBrowse, dsEdit, dsInsert };
    Q_ENUM(State)

    Dataset(Database *db, const QString &name, QObject *parent = nullptr);
    ~Dataset() override;

    Database *database() const { return m_db; }
    QString name() const { return objectName(); }

    void Open();
    void Close();
    // For list windows over large tables: Open, except that only the first
    // rows are read at once and the rest in slices at the event loop's next
    // turns, in slices by key (tables with a key; anything else reads
    // everything at once). No statement stays open between slices. While rows remain
    // (Fetching()), RecordCount() counts the rows held so far, and whatever
    // needs every row (Next past the rows held, Last, Locate, Lookup,
    // SetSort, Append, Edit, Delete) reads the rest first. fetchProgress()
    // follows each slice; a failure on the way keeps the rows read and
    // raises fetchFailed().
    void OpenProgressively(int firstRows = 1000);
    bool Fetching() const { return m_pending != nullptr; }
    qint64 ExpectedRecordCount() const; // the total while fetching, when known
    void FetchAll();                    // reads the rest now
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    State state() const { return m_state; }

    void First();
    void Last();
    void Next();
    void Prior();
    void MoveTo(int row); // 0-based; clamped
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecNo() const { return m_cur; } // 0-based, -1 when empty
    int RecordCount() const { return int(m_count); }
    bool IsEmpty() const { return m_count == 0 && m_state != dsInsert; }

    int FieldCount() const { return int(m_cols.size()); }
    const ColumnDef &column(int index) const { return m_cols.at(size_t(index)); }
    int FieldIndex(const QString &name) const; // case-blind; -1 when absent
    Field FieldByName(const QString &name);    // throws when absent
    Field FieldByIndex(int index) { return Field(this, index); }

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const;

    // Post and Delete in two steps, so that a caller can write the row and
    // other rows in one transaction and change the rows held only after the
    // commit. Write* touches the database only; Commit* only memory.
    struct PendingWrite {
        bool valid = false;
        bool insert = false;
        std::vector<QVariant> values;
    };
    PendingWrite WritePost();
    void CommitPost(const PendingWrite &w);
    // The INSERT that WritePost() sends for a new row with every column but
    // the key given, so that it can be prepared ahead (Database::prepareKept()).
    QString insertText() const;
    void WriteDelete();
    void CommitDelete();

    // "A" or "A;B" with as many values; whole-value match of the text forms.
    bool Locate(const QString &fields, const QStringList &values);
    bool Locate(const QString &field, const QString &value) { return Locate(field, QStringList{value}); }
    QVariant Lookup(const QString &keyField, const QString &keyValue, const QString &resultField) const;
    void SetSort(const QString &field);
    QString Sort() const { return m_sort; }

    // Values of any row held (the pending row for the current one), for grids.
    int rowCountShown() const { return int(m_count) + (m_state == dsInsert ? 1 : 0); }
    QVariant value(int row, int column) const;
    QString displayText(int row, int column) const;

    // Controls that hold typed text register a flush that writes it into the
    // fields; Post calls them first (the platform's UpdateRecord).
    void registerEditor(QObject *owner, std::function<void()> flush);
    void unregisterEditor(QObject *owner);
    void UpdateRecord();

    // Live lists: takes in rows of a table that other copies changed. The
    // rows of the keys given are read again: a row gone (for a query: one
    // that no longer matches) is dropped, a changed row changes in place, a
    // new row is added at the end; the current record stays current. Rows
    // still to come from a progressive open are left to it. Nothing is done
    // while a record is being edited or added (done is false: try again
    // when the state is back to browse). Throws DataError.
    struct RefreshResult {
        bool done = true;
        int inserted = 0;
        int updated = 0;
        int removed = 0;
    };
    RefreshResult RefreshKeys(const QString &table, const QSet<qint64> &keys);
    // Reads every row again (a table whose changes carry no key, or changes
    // missed), keeping the current record when it is still there.
    RefreshResult RefreshAll();
    // Whether the rows held are rows of the table, found by its key (empty
    // when changes of that table do not concern this dataset).
    virtual QString liveKey(const QString &table) const;
    bool Refreshing() const { return m_refreshing; }
    // The table whose rows a table dataset holds; empty for a query.
    virtual QString tableName() const { return {}; }

    size_t memoryBytes() const;
    static QString valueToText(FieldKind kind, const QVariant &v);

signals:
    void layoutReset();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int row);
    void currentRowChanged();
    void recordChanged(int field); // -1: every field
    void stateChanged();
    void fetchProgress();
    void fetchFailed(const QString &text);
    // Around RefreshKeys and RefreshAll; between them rows move, and a grid
    // keeps its place.
    void refreshStarting();
    void refreshFinished();

protected:
    friend class Field;
    // Fills m_cols and the rows; called by Open.
    virtual void readRows() = 0;
    virtual bool canModify() const { return false; }

    void setColumns(std::vector<ColumnDef> cols);
    void appendRowFromQuery(const QSqlQuery &q, const std::vector<int> &map);
    QVariant readValue(const QSqlQuery &q, int sqlIndex, FieldKind kind) const;
    // Reads every row of a statement straight from SQLite into the columns
    // (ownColumns: the result's columns, else those set); false when this
    // connection or statement is left to Qt's driver. The statement is done
    // when it returns. Throws DataError; dropOnError: with no row kept.
    bool readNative(const QString &sql, const Params &params, bool ownColumns, bool dropOnError);
    void appendSqliteRow(sqlite3_stmt *st);
    // The same from PostgreSQL, a statement that reads (SELECT), with its
    // values in one round trip; rowByRow: in single-row mode, so that a large
    // result is not held twice. False when it is left to Qt's driver: values
    // of types passed only there, columns of types that only it converts
    // (read again through it). Once the statement is sent, a failure throws
    // DataError with the server's words, as the driver words them.
    bool readPg(const QString &sql, const Params &params, bool ownColumns, bool rowByRow, bool dropOnError);
    // Any statement through Qt's driver, which words its failures as the
    // operator sees them elsewhere.
    void readQt(const QString &sql, const Params &params, bool ownColumns, bool dropOnError);
    struct KeySlices;
    bool readSlice(KeySlices &r, size_t maxRows, bool dropOnError); // true when the table is read to its end
    void fetchMore();
    void scheduleFetch();
    void sizeNextSlice(size_t rows, size_t bytes); // from what the last slice read
    void estimateRest(); // m_expected from the keys still to come
    quint64 m_fetchGeneration = 0;
    void finishLoad(); // every row read: drops what only reading needs
    std::unique_ptr<KeySlices> m_pending; // rows still to read after OpenProgressively
    int m_sliceRows = 0;                   // while opening progressively: rows to read at once
    qint64 m_expected = -1;
    size_t m_bytesRead = 0; // the values' bytes read so far: the work of a slice
    QVariant bindValue(FieldKind kind, const QVariant &v) const;
    [[noreturn]] void fail(const QString &text) const;
    void checkActive() const;
    void checkBrowseMode();
    void setCurrent(int row);
    void setState(State s);
    void leaveEdit(); // the edited row's buffer dropped, back to browsing it
    void setFieldValue(int index, const QVariant &v);
    QVariant currentValue(int index) const;
    void storeRow(size_t row, const std::vector<QVariant> &values);
    // The statement that reads the rows of the keys listed in its text.
    virtual QString keyedSelect(const QString &key, const QString &keyList) const;
    virtual Params keyedParams() const { return {}; }
    size_t readKeyed(const QString &sql, const Params &params, std::vector<ColumnStore> &out);
    qint64 keyAt(size_t column, size_t row) const;
    bool m_refreshing = false;

    Database *m_db;
    std::vector<ColumnDef> m_cols;
    std::vector<ColumnStore> m_store;
    size_t m_count = 0;
    int m_cur = -1;
    int m_curBeforeInsert = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = dsInactive;
    std::vector<QVariant> m_buf;
    std::vector<QVariant> m_orig;
    std::vector<bool> m_modified;
    QString m_sort;
    std::vector<std::pair<QObject *, std::function<void()>>> m_editors;
    bool m_flushing = false;
};

// A whole table, read in key order.
class TableDataset : public Dataset {
    Q_OBJECT
public:
    TableDataset(Database *db, const QString &name, const QString &table, QObject *parent = nullptr);
    QString tableName() const override { return m_table; }

    // Adds a row whose first columns take the given values, posted at once;
    // when the database refuses it nothing is added and DataError is raised.
    void AppendRecord(const QVariantList &values);
    QString liveKey(const QString &table) const override;

protected:
    void readRows() override;
    bool canModify() const override { return true; }
    QString keyedSelect(const QString &key, const QString &keyList) const override;

private:
    void reserveRows(const QString &key);
    QString m_table;
};

// Free SQL with named parameters (":NO"), always bound, never spliced.
class QueryDataset : public Dataset {
    Q_OBJECT
public:
    QueryDataset(Database *db, const QString &name, QObject *parent = nullptr);

    void SQL_Clear();
    void SQL_Add(const QString &line);
    QString SQLText() const { return m_lines.join(QLatin1Char('\n')); }
    QStringList ParamNames() const { return m_paramNames; }
    void SetParam(const QString &name, const QVariant &value); // ParamByName(name).Value
    QVariant Param(const QString &name) const;
    // A query over one table (its text reads "from <table>") that returns
    // the table's key holds that table's rows.
    QString liveKey(const QString &table) const override;
    // The rows of the query are rows of this table, its key among their
    // columns: OpenProgressively then reads them in slices of its key, in key
    // order, largest first when `order` is descending (the query's own order,
    // if any, is not kept). Without it, or for a table without a key,
    // OpenProgressively reads everything at once.
    void SetKeyTable(const QString &table, Qt::SortOrder order = Qt::AscendingOrder);
    QString KeyTable() const { return m_keyTable; }

protected:
    void readRows() override;
    QString keyedSelect(const QString &key, const QString &keyList) const override;
    Params keyedParams() const override;

private:
    void deriveParams();
    Params boundParams() const;
    void readFirstSlice(const Params &params);
    QString m_keyTable;
    bool m_keyDescending = false;
    QStringList m_lines;
    QStringList m_paramNames;
    QHash<QString, QVariant> m_params; // keyed by lower-case name
};

} // namespace vm
