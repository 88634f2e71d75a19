#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace ui {

class TableSource;

// What stands above the rows of a printed list.
struct PrintHeading {
    QString title;
    QString filters;  // the conditions the rows were chosen by; empty: none
    QString operatorName;
    QDateTime printed;
};

// Prints a table's rows in its order: the heading and the column
// headers on every page, "第 N 页 / 共 M 页" at the foot, whole rows only
// (a long value is cut with an ellipsis, never wrapped onto a second page).
// Landscape when the columns do not fit upright. The same code draws the
// preview, the printer's pages and the PDF; it lives in the output module
// (outputmodule.h), loaded on the first use: each call throws ModuleMissing
// when the module cannot be loaded.
class GridPrinter {
public:
    GridPrinter(const TableSource &table, PrintHeading heading);
    // Sets the orientation the columns need; call before the page count.
    void chooseOrientation(QPrinter *printer) const;
    int pageCount(QPrinter *printer) const;
    // progress(page, pages) returns false to stop; false when stopped or
    // when the printer failed.
    bool print(QPrinter *printer, const std::function<bool(int, int)> &progress = {}) const;

private:
    const TableSource &m_table;
    PrintHeading m_heading;
};

// 打印… and 打印预览: the printer dialog or the preview, with a progress
// dialog that can stop long lists.
void printWithDialogs(QWidget *parent, const TableSource &table, const PrintHeading &heading, bool preview);

} // namespace ui
