#pragma once

class QDialog;
class QListWidget;

// What the short-stock and over-stock reports share: each product's total
// quantity over all warehouses held against one of its marks in Product.
// Called from the user-interface thread only; failures raise vm::DataError.
namespace reports {

enum class StockMark {
    Low,  // Min_s: listed when the mark is greater than the total
    High, // Max_s: listed when the total is greater than the mark
};

// The six side-by-side lists of a report window; line i of each belongs to
// the same product.
struct ReportLists {
    QListWidget *key;   // ListBox6
    QListWidget *name;  // ListBox1
    QListWidget *spec;  // ListBox2
    QListWidget *unit;  // ListBox3
    QListWidget *mark;  // ListBox4
    QListWidget *total; // ListBox5
};

// Reads the totals through the shared query dm->ADOQ_cx (left open on the
// result) and appends one line to every list for each product outside its
// mark. A product with no inventory row has no total and is never listed.
void buildStockReport(StockMark which, const ReportLists &lists);

// The window font and the red mark and total columns.
void styleReport(QDialog *window, const ReportLists &lists);

} // namespace reports
