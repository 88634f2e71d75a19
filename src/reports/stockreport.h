#pragma once
#include "msgseam.h"
#include "recordqueries.h"

#include <QDialog>

class QListWidget;

// What the short-stock and over-stock reports share: each product's total
// quantity over all warehouses held against one of its marks in Product.
// Called from the user-interface thread only; failures raise vm::DataError.
namespace reports {

using stock::StockMark;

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
// A double click on any line opens its product's stock card.
void openCardOnDoubleClick(QDialog *window, const ReportLists &lists);

// 导出…, 打印…, 打印预览 and 图表… in the lists' context menu (reportcommands.cpp).
void addReportCommands(QDialog *window, StockMark which, const ReportLists &lists);

// The pattern of a report window: styled lists, filled once on the first
// showing, and the product dataset closed once, however the window closes.
// A window owns one and its handlers call it; the constructor connects the
// window's closing to its FormClose through the application's error guard.
class StockReport {
public:
    template <typename Form>
    StockReport(Form *form, StockMark which, const ReportLists &lists) : m_which(which), m_lists(lists)
    {
        styleReport(form, lists);
        openCardOnDoubleClick(form, lists);
        addReportCommands(form, which, lists);
        QObject::connect(form, &QDialog::finished, form, [form] { ui::guarded(form, [form] { form->FormClose(); }); });
        watchLive(form);
    }

    // Whether FormShow has run: a window shown again is not filled twice.
    bool filled() const { return m_filled; }
    void formShow();
    void formClose();
    // Builds the lists again (live lists: another copy changed the
    // inventory or the products), keeping the line chosen and the scroll.
    void refresh();

private:
    void watchLive(QDialog *form);
    QDialog *m_form = nullptr;
    bool m_stale = false;
    StockMark m_which;
    ReportLists m_lists;
    bool m_filled = false;
    bool m_closed = false;
};

} // namespace reports
