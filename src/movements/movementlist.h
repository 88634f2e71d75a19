#pragma once
#include "dbgrid.h"
#include "stock.h"
#include "msgseam.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QToolButton>
#include <functional>

namespace vm {
class Database;
class TableDataset;
class Tdm;
} // namespace vm
namespace ui {
class DataSource;
}

namespace movements {

// What sets the stock-in list apart from the sales list.
struct ListKind {
    vm::TableDataset *vm::Tdm::*records; // the list's dataset in the data module
    QString table;                       // "Stock" or "Sell"; the key column is table + "ID"
    QString questionPrefix;              // the deletion question before the key; ">" follows it
    QList<ui::GridColumn> columns;
    stock::Kind kind; // what a deleted record's effect is taken back as
    // A new editor over the list's current record, in the given mode (0 new, 1 edit).
    std::function<QDialog *(QWidget *parent, int mode)> editor;
};

struct ListControls {
    QToolButton *newButton;
    QToolButton *editButton;
    QToolButton *deleteButton;
    ui::DBNavigator *navigator;
    ui::DBGrid *grid;
};

// The pattern of a movement list: the grid over the data module's dataset,
// new and edit through the window's editor, and the confirmed deletion that
// takes the record's quantity back out of (or gives it back to) the inventory
// in the same transaction. A window owns one, built over its own controls, and
// its handlers call it. All members run on the user-interface thread.
class MovementList {
public:
    // Makes the window's "DataSource1", the source its editor binds to.
    MovementList(QDialog *form, ListControls controls, ListKind kind);

    ui::DataSource *source() const { return m_source; }

    void formCreate();
    void newClick();
    void editClick();
    void deleteClick();
    void formClose();

private:
    vm::TableDataset *records() const;
    void showEditor(int mode);

    QDialog *m_form;
    ui::DataSource *m_source;
    ListKind m_kind;
};

// The list's controls by their names in the window's form.
template <typename Ui>
ListControls listControls(Ui *u)
{
    return {u->TButton1, u->TButton2, u->TButton3, u->DBNavigator1, u->DBGrid1};
}

// ListKind::editor for an editor class built as `new Editor(parent)` with SetMode(int).
template <typename Editor>
std::function<QDialog *(QWidget *, int)> editorFactory()
{
    return [](QWidget *parent, int mode) -> QDialog * {
        auto *editor = new Editor(parent);
        editor->SetMode(mode);
        return editor;
    };
}

// Connects a list's toolbar and its closing to its handlers, each run through
// the application's error guard; then runs FormCreate.
template <typename Form, typename Ui>
void wireListHandlers(Form *form, Ui *u)
{
    auto connectClick = [form](QToolButton *b, void (Form::*handler)()) {
        QObject::connect(b, &QToolButton::clicked, form, [form, handler] { ui::guarded(form, [&] { (form->*handler)(); }); });
    };
    connectClick(u->TButton1, &Form::TButton1Click);
    connectClick(u->TButton2, &Form::TButton2Click);
    connectClick(u->TButton3, &Form::TButton3Click);
    QObject::connect(form, &QDialog::finished, form, [form] { ui::guarded(form, [&] { form->FormClose(); }); });
    ui::guarded(form, [&] { form->FormCreate(); });
}

} // namespace movements
