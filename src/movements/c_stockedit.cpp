/*
 * Runs the stock-in dialog on top of a MovementEditor set up for receipts and providers.
 * FormCreate fills the choices and the date, the combo box handlers copy names into the record,
 * and OK checks the entries before it saves. Unlike a sale, a receipt offers the whole product
 * table, whatever the depot.
 */
#include "c_stockedit.h"
#include "ui_c_stockedit.h"

#include "datam.h"
#include "datasource.h"
#include "movementeditor.h"
#include "movementrecord.h"
#include "stock.h"
#include "windowgeometry.h"

Tcfrm_stockedit::Tcfrm_stockedit(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_stockedit>())
{
    Ui::cfrm_stockedit *u = m_form.get();
    u->setupUi(this);
    ui::setOuterSize(this, 546, 297);
    setAttribute(Qt::WA_DeleteOnClose);
    // Must come before the handlers are wired, since each of them uses m_editor unchecked.
    m_editor = std::make_unique<movements::MovementEditor>(
        this, movements::editorControls(u),
        movements::EditorKind{&vm::Tdm::ADO_stock, &vm::Tdm::ADO_provider, QStringLiteral("ProviderID"),
                              QStringLiteral("ProviderName"), QStringLiteral("Stock"),
                              QStringLiteral("供货商编号不能为空,请重新录入！")});
    movements::wireEditorHandlers(this, u);
}

Tcfrm_stockedit::~Tcfrm_stockedit() = default;

void Tcfrm_stockedit::SetMode(int tag) { m_editor->setMode(tag); }

void Tcfrm_stockedit::FormCreate()
{
    m_editor->fillPartiesAndDepots();
    // Read afresh: products added since the last receipt must be offered.
    vm::dm->ADO_product->Close();
    vm::dm->ADO_product->Open();
    movements::setItems(m_form->DBComboBox3, movements::keysOf(vm::dm->ADO_product, QStringLiteral("ProductID")));
    m_editor->startToday();
}

void Tcfrm_stockedit::DBComboBox1Change() { m_editor->copyPartyName(); }

// Only the name is copied; the product list does not depend on the depot, so it is left alone.
void Tcfrm_stockedit::DBComboBox2Change() { m_editor->copyDepotName(); }

void Tcfrm_stockedit::DBComboBox3Change()
{
    vm::Dataset *p = vm::dm->ADO_product;
    // Relies on FormCreate having opened the product dataset. The product key alone is enough, as
    // the names come from the product table and not from an inventory row. An unknown key, such as
    // a half-typed one, copies nothing.
    if (p->Locate(QStringLiteral("ProductID"), m_form->DBComboBox3->currentText()))
        m_editor->copyProductNames(p);
}

void Tcfrm_stockedit::BitBtn1Click()
{
    if (!m_editor->checkRequired())
        return;
    // The same amounts are checked and saved, so the two cannot differ.
    const movements::Amounts amounts = m_editor->amounts();
    if (!m_editor->checkQuantity(amounts.quantity))
        return;
    // The record and its inventory change commit together; on any other
    // outcome both stay as they were and the record stays pending here.
    m_editor->tell(m_editor->save(stock::Kind::Receipt, amounts));
}

void Tcfrm_stockedit::BitBtn2Click() { m_editor->cancelClick(); }

void Tcfrm_stockedit::FormClose() { m_editor->formClose(); }

#include "moc_c_stockedit.cpp"
