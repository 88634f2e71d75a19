#pragma once
#include "dbgrid.h"
#include "msgseam.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>

class QLabel;
class QStatusBar;

namespace vm {
class TableDataset;
}
namespace ui {
class DataSource;
class DBEdit;
class DBNavigator;
}

namespace refdata {

// What sets one reference window apart from the other three.
struct RecordTexts {
    QString nameColumn;       // the column whose edit (the first) must not be empty
    QString emptyNameMessage;
    QString confirmPrefix;    // the deletion question before the name; ">" follows it
    QString countText;        // panel 0, before the number of records
    // Products and warehouses: the column looked up in the inventory table
    // before a deletion, and the refusal around the name. Empty: no check.
    QString stockKeyColumn;
    QString refusalPrefix;
    QString refusalSuffix;
};

struct EditBinding {
    ui::DBEdit *edit;
    QString field;
};

// Pairs each edit with its column, in order.
QList<EditBinding> bindEdits(const QList<ui::DBEdit *> &edits, const QStringList &fields);
// The nine columns that customers and suppliers share, in edit order, and
// their grid columns after the given key column.
QStringList partyFields();
QList<ui::GridColumn> partyColumns(const QString &keyColumn);

struct RecordControls {
    QToolButton *newButton;
    QToolButton *editButton;
    QToolButton *deleteButton;
    QToolButton *okButton;     // carries the pending operation in its "Tag"
    QToolButton *cancelButton;
    ui::DBNavigator *navigator;
    ui::DBGrid *grid;
    QStatusBar *statusBar;
    QList<EditBinding> edits; // the name edit first
    QList<ui::GridColumn> columns;
    int countPanelWidth = 250;
};

// The browse/editing pattern of a reference window: toolbar states, the
// pending operation (0 new, 1 edit) in the "Tag" of 确定, the checked and
// guarded save, the confirmed (and for products and warehouses,
// inventory-checked) deletion and the record count. A window owns one, built
// over its own controls, and its handlers call it. All members run on the
// user-interface thread.
class RecordWindow {
public:
    RecordWindow(QDialog *form, ui::DataSource *source, RecordControls controls, RecordTexts texts);

    void formCreate();
    void newClick();
    void editClick();
    void cancelClick();
    void okClick();
    void deleteClick();
    // Runs once, however the window closes; later calls do nothing.
    void formClose();
    void refreshCountPanel();

    QLabel *countPanel() const { return m_count; }
    QLabel *userPanel() const { return m_user; }

private:
    vm::TableDataset *dataset() const;
    void setEditing(bool editing);
    void saveRefused(const QString &reason);

    QDialog *m_form;
    QPointer<ui::DataSource> m_source;
    RecordControls m_c;
    RecordTexts m_t;
    QLabel *m_count;
    QLabel *m_user;
    bool m_closed = false;
};

// The controls of a supplier or customer window: the same nine edits and ten
// grid columns, keyed by its own key column.
template <typename Ui>
RecordControls partyControls(Ui *u, const QString &keyColumn)
{
    return {u->TButton1, u->TButton2, u->TButton3, u->TButton5, u->TButton6, u->DBNavigator1, u->DBGrid1, u->StatusBar1,
            bindEdits({u->DBEdit1, u->DBEdit2, u->DBEdit3, u->DBEdit4, u->DBEdit5, u->DBEdit6, u->DBEdit7, u->DBEdit8, u->DBEdit9},
                      partyFields()),
            partyColumns(keyColumn), 250};
}

// Connects a window's toolbar and its closing to its handlers, each run
// through the application's error guard; then runs FormCreate.
template <typename Form, typename Ui>
void wireHandlers(Form *form, Ui *u)
{
    auto connectClick = [form](QToolButton *b, void (Form::*handler)()) {
        QObject::connect(b, &QToolButton::clicked, form, [form, handler] { ui::guarded(form, [&] { (form->*handler)(); }); });
    };
    connectClick(u->TButton1, &Form::TButton1Click);
    connectClick(u->TButton2, &Form::TButton2Click);
    connectClick(u->TButton3, &Form::TButton3Click);
    connectClick(u->TButton5, &Form::TButton5Click);
    connectClick(u->TButton6, &Form::TButton6Click);
    QObject::connect(form, &QDialog::finished, form, [form] { ui::guarded(form, [&] { form->FormClose(); }); });
    ui::guarded(form, [&] { form->FormCreate(); });
}

} // namespace refdata
