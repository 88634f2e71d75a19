#pragma once
#include "dbgrid.h"
#include "msgseam.h"
#include "recordqueries.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;

namespace vm {
class Dataset;
class QueryDataset;
class TableDataset;
class Tdm;
} // namespace vm
namespace ui {
class DataSource;
}

// What the three record query windows share: filling the filter boxes and
// rebuilding the shared query from them. All functions are called from the
// user-interface thread only; database failures raise vm::DataError.
namespace reports {

// One filter box and the column it narrows; the parameter receives the box's
// text as a LIKE pattern.
struct FilterBox {
    QComboBox *box;
    QString column; // "ProductName"
    QString param;  // "NO"
};

// Appends the field of every row of a reference dataset to the box's list, in
// the dataset's order, empty and repeated names included; opens the dataset.
void fillBox(QComboBox *box, vm::Dataset *ds, const QString &field);

// The box's list is not meant to preselect anything: the box starts empty.
void clearBoxText(QComboBox *box);

// The condition of every box that holds more than blanks and control
// characters, in the boxes' order: its column contains the text as typed.
QList<stock::RecordCondition> boxConditions(const QList<FilterBox> &boxes);

// True when nothing but blanks and control characters is in the text.
bool isBlankText(const QString &text);

// Common settings of the query and cancel buttons.
void setupButtons(QPushButton *query, QPushButton *cancel);

// A reference dataset of the data module.
using TableRef = vm::TableDataset *vm::Tdm::*;

// A box whose list holds one field of every row of a reference dataset.
struct BoxSource {
    QComboBox *box;
    TableRef table;
    QString field;
};

// What sets one record query window apart from the other two.
struct QueryKind {
    QString table; // "Stock": the records listed
    QList<ui::GridColumn> columns;
    QList<BoxSource> lists;         // filled by FormCreate, in this order
    QList<TableRef> closedAfterFill; // the reference datasets FormCreate closes again
    QList<TableRef> closedOnClose;   // closed with the shared query, before it
    QList<FilterBox> filters;
    // The date column of the records; when set, the window gains an optional
    // range (从 … 到 …) in the filter group's free corner.
    QString dateField = {};
};

// The pattern of a record query window: the grid over the shared query
// dm->ADOQ_cx, the boxes filled from the reference tables, 查询 and 取消, and
// closing what the window opened, once. A window owns one, built over its own
// controls, and its handlers call it. All members run on the user-interface
// thread.
class RecordQuery {
public:
    // Makes the window's "DataSource1" over the shared query.
    RecordQuery(QDialog *form, QPushButton *query, QPushButton *cancel, ui::DBGrid *grid, QueryKind kind);

    void formCreate();
    // Runs once, however the window closes; later calls do nothing.
    void formClose();
    void queryClick();
    void cancelClick();

    // The line below the grid: records found and the totals of quantity and
    // amount (those of the columns the records have); while the records are
    // still being read, how many are in so far.
    QString summaryText() const;
    // The same totals as the last row of exports and printouts: 合计 in the
    // first column, the sums under their columns.
    static QList<QVariant> totalsRow(const QList<ui::GridColumn> &columns);

private:
    void addDateRange(QDialog *form);
    void addSummary(ui::DBGrid *grid);
    void updateSummary();
    QString filterText() const;
    QueryKind m_kind;
    bool m_closed = false;
    QCheckBox *m_useDates = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
    QLabel *m_summary = nullptr;
    QDialog *m_form = nullptr;
};

// Connects a query window's buttons and its closing to its handlers, each run
// through the application's error guard; then runs FormCreate.
template <typename Form, typename Ui>
void wireQueryHandlers(Form *form, Ui *u)
{
    auto guard = [form](void (Form::*handler)()) {
        return [form, handler] { ui::guarded(form, [&] { (form->*handler)(); }); };
    };
    QObject::connect(u->BitBtn1, &QPushButton::clicked, form, guard(&Form::BitBtn1Click));
    QObject::connect(u->BitBtn2, &QPushButton::clicked, form, guard(&Form::BitBtn2Click));
    QObject::connect(form, &QDialog::finished, form, guard(&Form::FormClose));
    ui::guarded(form, [&] { form->FormCreate(); });
}

} // namespace reports
