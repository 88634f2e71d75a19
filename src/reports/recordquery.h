#pragma once
#include <QIcon>
#include <QList>
#include <QString>

class QComboBox;
class QPushButton;

namespace vm {
class Dataset;
class QueryDataset;
} // namespace vm

// What the three record query windows share: filling the filter boxes and
// rebuilding the shared query from them. All functions are called from the
// user-interface thread only; database failures raise vm::DataError.
namespace reports {

// One filter box and the condition it feeds; the condition line names the
// parameter that receives the box's text as a LIKE pattern.
struct FilterBox {
    QComboBox *box;
    QString line;  // " And (ProductName like :NO)"
    QString param; // "NO"
};

// Appends the field of every row of a reference dataset to the box's list, in
// the dataset's order, empty and repeated names included; opens the dataset.
void fillBox(QComboBox *box, vm::Dataset *ds, const QString &field);

// The box's list is not meant to preselect anything: the box starts empty.
void clearBoxText(QComboBox *box);

// Replaces the query's text by the whole-table text alone and opens it.
void showWholeTable(vm::QueryDataset *query, const QString &wholeTable);

// Replaces the query's text by the whole-table text, "where (1=1) " and one
// condition line per box that holds more than blanks and control characters,
// each with its parameter set to "%" + the text as typed + "%", and opens it.
// The typed text only ever travels as a bound value, so "%" and "_" in it act
// as pattern characters while the SQL text itself stays fixed.
void runFilters(vm::QueryDataset *query, const QString &wholeTable, const QList<FilterBox> &boxes);

// True when nothing but blanks and control characters is in the text.
bool isBlankText(const QString &text);

// The picture of a query window button, with its greyed twin when disabled.
QIcon buttonIcon(const QString &name);
// Common settings of the query and cancel buttons.
void setupButtons(QPushButton *query, QPushButton *cancel);

} // namespace reports
