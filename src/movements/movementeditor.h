#pragma once
#include "dataset.h"
#include "dbcontrols.h"
#include "stock.h"
#include "msgseam.h"

#include <QDateEdit>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vm {
class Tdm;
}
namespace ui {
class DataSource;
}

namespace movements {

// What sets the stock-in editor apart from the sale editor.
struct EditorKind {
    vm::TableDataset *vm::Tdm::*records; // the list's dataset
    vm::TableDataset *vm::Tdm::*parties; // suppliers or customers
    QString partyKey;                    // "ProviderID": the parties' key and the record's column
    QString partyName;                   // "ProviderName": the record's copy of the party's name
    QString table;                       // "Stock" or "Sell": the key is table + "ID", the date table + "Date"
    QString emptyPartyMessage;
    // The record's warehouse columns: a transfer's from-warehouse is the box
    // that a receipt's or sale's warehouse is.
    QString depotKey = QStringLiteral("DepotID");
    QString depotName = QStringLiteral("DepotName");
};

// The editor's controls; DBComboBox1..3, DBEdit1..7, DateTimePicker1, BitBtn1..2.
// An editor without parties or prices (a transfer) leaves those null; one
// with a second warehouse names its box in toDepot.
struct EditorControls {
    ui::DBComboBox *party;
    ui::DBComboBox *depot;
    ui::DBComboBox *product;
    ui::DBEdit *partyName;
    ui::DBEdit *depotName;
    ui::DBEdit *productName;
    ui::DBEdit *spec;
    ui::DBEdit *unit;
    ui::DBEdit *quantity;
    ui::DBEdit *price;
    QDateEdit *date;
    QPushButton *ok;
    QPushButton *cancel;
    ui::DBComboBox *toDepot = nullptr;
};

template <typename Ui>
EditorControls editorControls(Ui *u)
{
    return {u->DBComboBox1, u->DBComboBox2, u->DBComboBox3, u->DBEdit1, u->DBEdit2, u->DBEdit3, u->DBEdit4,
            u->DBEdit5,     u->DBEdit6,     u->DBEdit7,     u->DateTimePicker1, u->BitBtn1, u->BitBtn2};
}

struct Amounts {
    double quantity = 0;
    double payment = 0; // price times quantity
    double price = 0;
};

// The parts that the stock-in and sale editors share: binding to the list's
// current record, the reference lists, copying names into the record, the
// checks and messages of OK, and dropping a pending record on every way out.
// How OK moves the inventory stays with each editor. An editor owns one, built
// over its own controls. All members run on the user-interface thread.
class MovementEditor {
public:
    // Binds the controls to the parent list's "DataSource1" when it is over the
    // same dataset, else to a source of the editor's own.
    MovementEditor(QDialog *form, EditorControls controls, EditorKind kind);

    vm::Dataset *record() const;
    QString recordKey() const;
    // The mode, kept in OK's Tag: 0 a new record (appended by the list), 1 the current record.
    void setMode(int tag);
    bool editMode() const;

    // Opens the parties and warehouses and lists their keys.
    void fillPartiesAndDepots();
    // The date picker starts at today.
    void startToday();
    // Copies the chosen party's name into the record, when the party exists.
    void copyPartyName();
    // Copies the chosen warehouse's name; false when there is no such warehouse.
    bool copyDepotName();
    // Copies the product's name, spec and unit from the current row of `from`.
    void copyProductNames(vm::Dataset *from);

    ui::DataSource *source() const { return m_source; }

    // OK's first step: names the first empty box, focuses it and returns false.
    bool checkRequired();
    struct Required {
        QWidget *box;
        QString text;
        QString message;
    };
    bool checkRequired(const std::vector<Required> &boxes);
    // The numbers typed, the price read first; the error names the text.
    Amounts amounts() const;
    // OK's check after the numbers are read: a quantity that is not greater
    // than zero names its box, takes the focus and returns false.
    bool checkQuantity(double quantity);
    // What the record moves, as the boxes show it.
    stock::Movement movement(stock::Kind kind, const Amounts &amounts) const;
    // Writes the picker's day (at midnight) and the payment into the record.
    void stampRecord(double payment);
    // Saves the record as the boxes show it through the stock rules: the
    // record (new, or the current one in edit mode) is written and the
    // inventory moved in one transaction. A saved record closes the editor;
    // any other outcome is returned for the editor to tell, with the record
    // still pending as typed.
    stock::Outcome save(stock::Kind kind, const Amounts &amounts);
    // The same for any record: `post` is told whether the record is stored
    // (and its key) and gets the record's write; it runs the stock rules.
    using Post = std::function<stock::Outcome(vm::Database &, bool stored, const QString &key, const stock::WriteRecord &)>;
    stock::Outcome save(const Amounts &amounts, const Post &post);
    // Tells the operator an outcome that both editors tell alike; false for
    // one left to the editor (a short stock).
    bool tell(const stock::Outcome &outcome);

    void cancelClick();
    void formClose();

private:
    void closeReferences();
    void prepareStatements();
    // The outcome's text, a quantity refusal naming this editor's quantity box.
    QString quantityText(const stock::Outcome &o) const;
    // After the commit: the record's new state in memory, then close with OK.
    void saved(const vm::Dataset::PendingWrite &written);

    QDialog *m_form;
    EditorControls m_c;
    EditorKind m_kind;
    ui::DataSource *m_source = nullptr;
};

// Each key of a dataset, in its order.
QStringList keysOf(vm::Dataset *ds, const QString &field);

// Connects an editor's boxes, buttons and closing to its handlers, each run
// through the application's error guard; then runs FormCreate.
template <typename Form, typename Ui>
void wireEditorHandlers(Form *form, Ui *u)
{
    auto guard = [form](void (Form::*handler)()) {
        return [form, handler] { ui::guarded(form, [&] { (form->*handler)(); }); };
    };
    QObject::connect(u->DBComboBox1, &ui::DBComboBox::userChanged, form, guard(&Form::DBComboBox1Change));
    QObject::connect(u->DBComboBox2, &ui::DBComboBox::userChanged, form, guard(&Form::DBComboBox2Change));
    QObject::connect(u->DBComboBox3, &ui::DBComboBox::userChanged, form, guard(&Form::DBComboBox3Change));
    QObject::connect(u->BitBtn1, &QPushButton::clicked, form, guard(&Form::BitBtn1Click));
    QObject::connect(u->BitBtn2, &QPushButton::clicked, form, guard(&Form::BitBtn2Click));
    QObject::connect(form, &QDialog::finished, form, guard(&Form::FormClose));
    ui::guarded(form, [&] { form->FormCreate(); });
}

} // namespace movements
