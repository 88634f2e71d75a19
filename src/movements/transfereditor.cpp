/*
 * Drives the dialog that enters or changes one movement of goods between two warehouses. A shared
 * MovementEditor, built in the constructor from the dialog's controls and a description of the
 * dataset, does the record handling, and most slots pass straight to it. The code here adds the
 * destination warehouse and the posting itself. Picking a number in a combo box looks up the names
 * and puts them in the pending record; OK then checks the input, gathers it into a stock::Transfer
 * and has MovementEditor save it through a callback.
 */
#include "transfereditor.h"
#include "ui_transfereditor.h"

#include "datam.h"
#include "datasource.h"
#include "movementeditor.h"
#include "movementrecord.h"
#include "stock.h"
#include "windowgeometry.h"

namespace movements {

TransferEditor::TransferEditor(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::TransferEditor>())
{
    Ui::TransferEditor *u = m_form.get();
    u->setupUi(this);
    ui::setOuterSize(this, 546, 297);
    // The dialog deletes itself when closed, so it has to live on the heap and callers must not
    // use the pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // No party and no price; the from-warehouse takes the warehouse's place.
    EditorControls c{nullptr,     u->DBComboBox2, u->DBComboBox1,     nullptr,    u->DBEdit4, u->DBEdit1, u->DBEdit2,
                     u->DBEdit3, u->DBEdit6,     nullptr,            u->DateTimePicker1, u->BitBtn1, u->BitBtn2, u->DBComboBox3};
    EditorKind kind{&vm::Tdm::ADO_transfer, nullptr, QString(), QString(), QStringLiteral("Transfer"), QString()};
    // With the From fields named here, copyDepotName() serves the source warehouse; the
    // destination is handled in DBComboBox3Change().
    kind.depotKey = QStringLiteral("FromDepotID");
    kind.depotName = QStringLiteral("FromDepotName");
    m_editor = std::make_unique<MovementEditor>(this, c, kind);
    // These binds need the data source that m_editor supplies, so they follow its creation.
    u->DBComboBox3->bind(m_editor->source(), QStringLiteral("ToDepotID"));
    u->DBEdit5->bind(m_editor->source(), QStringLiteral("ToDepotName"));
    u->DBEdit7->bind(m_editor->source(), QStringLiteral("Note"));
    u->DBEdit8->bind(m_editor->source(), QStringLiteral("Operator"));
    wireEditorHandlers(this, u);
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares those types.
TransferEditor::~TransferEditor() = default;

void TransferEditor::SetMode(int tag) { m_editor->setMode(tag); }

void TransferEditor::FormCreate()
{
    m_editor->fillPartiesAndDepots();
    // The destination offers the same warehouse numbers as ADO_depot holds, filled separately from
    // the source's list.
    setItems(m_form->DBComboBox3, keysOf(vm::dm->ADO_depot, QStringLiteral("DepotID")));
    // Read afresh: products added since the last transfer must be offered.
    vm::dm->ADO_product->Close();
    vm::dm->ADO_product->Open();
    setItems(m_form->DBComboBox1, keysOf(vm::dm->ADO_product, QStringLiteral("ProductID")));
    m_editor->startToday();
}

// Locate moves the current row of the shared product dataset, and the names are copied from that
// row. A number that isn't found changes nothing.
void TransferEditor::DBComboBox1Change()
{
    vm::Dataset *p = vm::dm->ADO_product;
    if (p->Locate(QStringLiteral("ProductID"), m_form->DBComboBox1->currentText()))
        m_editor->copyProductNames(p);
}

void TransferEditor::DBComboBox2Change() { m_editor->copyDepotName(); }

void TransferEditor::DBComboBox3Change()
{
    vm::Dataset *d = vm::dm->ADO_depot;
    // The name goes into the pending record, not into the edit box; DBEdit5 is bound to that
    // field.
    if (d->Locate(QStringLiteral("DepotID"), m_form->DBComboBox3->currentText()))
        m_editor->record()->FieldByName(QStringLiteral("ToDepotName")).SetAsString(d->FieldByName(QStringLiteral("DepotName")).AsString());
}

void TransferEditor::BitBtn1Click()
{
    Ui::TransferEditor *u = m_form.get();
    if (!m_editor->checkRequired({
            {u->DBComboBox1, u->DBComboBox1->currentText(), QStringLiteral("商品编号不能为空,请重新录入！")},
            {u->DBComboBox2, u->DBComboBox2->currentText(), QStringLiteral("调出仓库编号不能为空,请重新录入！")},
            {u->DBComboBox3, u->DBComboBox3->currentText(), QStringLiteral("调入仓库编号不能为空,请重新录入！")},
            {u->DBEdit6, u->DBEdit6->text(), QStringLiteral("调拨数量不能为空,请重新录入！")},
        }))
        return;
    // Read once, so the quantity that passes the check is the same one that goes into the transfer
    // and to save().
    const Amounts amounts = m_editor->amounts();
    if (!m_editor->checkQuantity(amounts.quantity))
        return;
    const stock::Transfer t{u->DBComboBox1->currentText(),
                            u->DBComboBox2->currentText(),
                            u->DBComboBox3->currentText(),
                            amounts.quantity,
                            {u->DBEdit5->text(), u->DBEdit1->text(), u->DBEdit2->text(), u->DBEdit3->text()}};
    // The stock check, the record and both legs in one transaction; the
    // message comes once it has ended, so that no lock is held meanwhile.
    const stock::Outcome o = m_editor->save(amounts, [&t](vm::Database &db, bool stored, const QString &key, const stock::WriteRecord &write) {
        // A record already stored is edited under its key; a new one is posted and has no key to
        // pass.
        return stored ? stock::editTransfer(db, key, t, write) : stock::postTransfer(db, t, write);
    });
    // Short stock puts the operator back in the quantity box to correct it; every other outcome,
    // success included, goes to tell().
    if (o.status == stock::Status::ShortStock) {
        ui::MessageBox(this, stock::outcomeText(o), QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
        u->DBEdit6->setFocus();
    } else {
        m_editor->tell(o);
    }
}

void TransferEditor::BitBtn2Click() { m_editor->cancelClick(); }

void TransferEditor::FormClose() { m_editor->formClose(); }

} // namespace movements

#include "moc_transfereditor.cpp"
