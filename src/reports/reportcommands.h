#pragma once
#include "stockreport.h"
#include "tablesource.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QListWidget;
class QPrinter;

namespace ui {
class StockChart;
}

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

// Each listed product's total as a horizontal bar, its mark as a line;
// 保存图片… writes it as PNG or SVG, 打印… prints it on one page. Drawn by
// the output module (outputmodule.h): the constructor throws ModuleMissing
// when it cannot be loaded.
class StockChartWindow : public QDialog {
    Q_OBJECT
public:
    StockChartWindow(const QString &title, const ReportTable &table, StockMark which, QWidget *parent = nullptr);
    ~StockChartWindow() override;
    // The chart as a picture: SVG when the name ends in .svg, else PNG.
    bool saveImage(const QString &path) const;
    // The chart on one page, as large as the page allows.
    bool print(QPrinter *printer) const;

private:
    std::unique_ptr<ui::StockChart> m_chart;
};

} // namespace reports
