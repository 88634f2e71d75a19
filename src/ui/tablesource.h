#pragma once
#include "schema.h"

#include <QString>
#include <QVariant>

namespace ui {

class DatasetModel;

// Rows and columns as exports and printouts read them: the typed value of a
// cell and its text as the screen shows it. Rows in the order shown.
class TableSource {
public:
    virtual ~TableSource() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString header(int column) const = 0;
    virtual vm::FieldKind kind(int column) const = 0; // Variant: look at each value
    virtual QVariant value(int row, int column) const = 0; // invalid or null: empty
    virtual QString text(int row, int column) const = 0;
    // A totals line (printed in bold; its first cell says 合计).
    virtual bool totalsRow(int row) const { Q_UNUSED(row); return false; }
    // Numbers and keys (inline: the output module links none of our libraries).
    bool rightAligned(int column) const
    {
        const vm::FieldKind k = kind(column);
        return k == vm::FieldKind::Number || k == vm::FieldKind::Integer || k == vm::FieldKind::Key;
    }
};

// The rows a grid shows: every row of its dataset (read to the end first),
// without a new record still being typed, in the grid's order.
// A window's totals below the grid come last, as a row of their own: its
// value per column (a sum or the mark 合计 in the first column; invalid:
// empty).
class DatasetTable : public TableSource {
public:
    explicit DatasetTable(const DatasetModel &model, QList<QVariant> totals = {});
    int rowCount() const override { return m_rows + (m_totals.isEmpty() ? 0 : 1); }
    int columnCount() const override;
    QString header(int column) const override;
    vm::FieldKind kind(int column) const override;
    QVariant value(int row, int column) const override;
    QString text(int row, int column) const override;
    bool totalsRow(int row) const override;

private:
    const DatasetModel &m_model;
    int m_rows = 0;
    QList<QVariant> m_totals;
};

} // namespace ui
