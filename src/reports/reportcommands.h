#pragma once
#include "stockreport.h"
#include "tablesource.h"

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace reports {

// A report's six lists as one table for export and printing: line i of every
// list is row i; keys, marks and totals are numbers.
class ReportTable : public ui::TableSource {
public:
    ReportTable(const ReportLists &lists, const QStringList &headers);
    int rowCount() const override;
    int columnCount() const override { return 6; }
    QString header(int column) const override { return m_headers.value(column); }
    vm::FieldKind kind(int column) const override;
    QVariant value(int row, int column) const override;
    QString text(int row, int column) const override;

private:
    QListWidget *list(int column) const;
    ReportLists m_lists;
    QStringList m_headers;
};

// The table of a report window, headed by the lists' labels.
ReportTable reportTable(QDialog *window, const ReportLists &lists);

// Each listed product's total as a horizontal bar, its mark as a line.
class StockChartWindow : public QDialog {
    Q_OBJECT
public:
    StockChartWindow(const QString &title, const ReportTable &table, StockMark which, QWidget *parent = nullptr);
};

} // namespace reports
