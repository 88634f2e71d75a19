/*
 * Runs the sale dialog on top of a MovementEditor, which does the work shared with other
 * movements. Choosing a depot fills the product list from that depot's inventory, and choosing a
 * product copies its names from the matching inventory row. OK passes through the required fields
 * and the quantity check before the save, whose outcome decides the message.
 */
#include "c_selledit.h"
#include "ui_c_selledit.h"

#include "datam.h"
#include "recordqueries.h"
#include "datasource.h"
#include "movementeditor.h"
#include "movementrecord.h"
#include "stock.h"
#include "windowgeometry.h"

Tcfrm_selledit::Tcfrm_selledit(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_selledit>())
{
    Ui::cfrm_selledit *u = m_form.get();
    u->setupUi(this);
    ui::setOuterSize(this, 575, 285);
    setAttribute(Qt::WA_DeleteOnClose);
    m_editor = std::make_unique<movements::MovementEditor>(
        this, movements::editorControls(u),
        movements::EditorKind{&vm::Tdm::ADO_sell, &vm::Tdm::ADO_customer, QStringLiteral("CustomerID"),
                              QStringLiteral("CustomerName"), QStringLiteral("Sell"),
                              QStringLiteral("客户编号不能为空,请重新录入！")});
    movements::wireEditorHandlers(this, u);
}

Tcfrm_selledit::~Tcfrm_selledit() = default;

void Tcfrm_selledit::SetMode(int tag) { m_editor->setMode(tag); }

void Tcfrm_selledit::FormCreate()
{
    m_editor->fillPartiesAndDepots();
    m_editor->startToday();
}

void Tcfrm_selledit::DBComboBox1Change() { m_editor->copyPartyName(); }

void Tcfrm_selledit::DBComboBox2Change()
{
    // Emptied before the depot is looked up, so that a failed lookup or an empty depot leaves no
    // products of the previous choice on offer.
    movements::setItems(m_form->DBComboBox3, {});
    const QString depotId = m_form->DBComboBox2->currentText();
    if (!m_editor->copyDepotName())
        return;

    // ADOQ_cx is shared through the data module, so its keys are copied into the list at once
    // instead of being read again later.
    vm::QueryDataset *q = vm::dm->ADOQ_cx;
    stock::openDepotStorage(q, depotId);
    if (q->RecordCount() == 0) {
        ui::PlainMessage(this, QStringLiteral("对不起，本仓库没有货品库存！"));
        return;
    }
    movements::setItems(m_form->DBComboBox3, movements::keysOf(q, QStringLiteral("ProductID")));
}

void Tcfrm_selledit::DBComboBox3Change()
{
    vm::Dataset *s = vm::dm->ADO_storage;
    s->Open();
    // Both keys are needed: product 7 kept in depots 1 and 2 has two inventory rows. Without a
    // match the names stay as they are.
    if (s->Locate(QStringLiteral("ProductID;DepotID"), {m_form->DBComboBox3->currentText(), m_form->DBComboBox2->currentText()}))
        m_editor->copyProductNames(s);
}

void Tcfrm_selledit::BitBtn1Click()
{
    if (!m_editor->checkRequired())
        return;
    // Taken once, so the quantity checked is the very one saved.
    const movements::Amounts amounts = m_editor->amounts();
    if (!m_editor->checkQuantity(amounts.quantity))
        return;
    // The stock check, the record and the inventory change in one
    // transaction: the stock is read under a lock and cannot change before
    // the sale takes from it. Messages come once it has ended, so that no
    // lock is held while the operator reads them.
    const stock::Outcome o = m_editor->save(stock::Kind::Sale, amounts);
    // Short stock is reported by this window itself; every other outcome goes through the editor.
    if (o.status == stock::Status::ShortStock)
        ui::PlainMessage(this, stock::outcomeText(o));
    else
        m_editor->tell(o);
}

void Tcfrm_selledit::BitBtn2Click() { m_editor->cancelClick(); }

void Tcfrm_selledit::FormClose() { m_editor->formClose(); }

#include "moc_c_selledit.cpp"
