#include "c_selledit.h"
#include "ui_c_selledit.h"

#include "dataerror.h"
#include "datam.h"
#include "datasource.h"
#include "inventoryledger.h"
#include "movementeditor.h"
#include "movementrecord.h"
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
    movements::setItems(m_form->DBComboBox3, {});
    const QString depotId = m_form->DBComboBox2->currentText();
    if (!m_editor->copyDepotName())
        return;

    vm::QueryDataset *q = vm::dm->ADOQ_cx;
    q->Close();
    q->SQL_Clear();
    q->SQL_Add(QStringLiteral("Select * from Storage where DepotID = :DepotID"));
    q->SetParam(QStringLiteral("DepotID"), depotId);
    q->Open();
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
    if (s->Locate(QStringLiteral("ProductID;DepotID"), {m_form->DBComboBox3->currentText(), m_form->DBComboBox2->currentText()}))
        m_editor->copyProductNames(s);
}

void Tcfrm_selledit::BitBtn1Click()
{
    if (!m_editor->checkRequired())
        return;
    const movements::Amounts amounts = m_editor->amounts();

    const movements::Target target = m_editor->target();
    vm::Dataset *ds = m_editor->record();
    const bool editing = m_editor->editMode();
    // A sale already in the database (being edited) first gives back what it took.
    const bool stored = ds->state() == vm::Dataset::dsEdit || (editing && ds->state() == vm::Dataset::dsBrowse && !ds->IsEmpty());
    const QString key = stored ? m_editor->recordKey() : QString();

    // Stock check, record and inventory change in one transaction: the stock
    // is read under a lock and cannot change before the sale takes from it.
    enum { Saved, ShortStock, PostFailed, Overtaken } outcome = Saved;
    vm::Database &db = vm::dm->ADOConnection1;
    vm::Dataset::PendingWrite written;
    {
        vm::Transaction tx(db);
        if (stored) {
            if (const auto before = movements::storedMovement(db, QStringLiteral("Sell"), key))
                InventoryLedger::ReverseSale(db, before->productId, before->depotId, before->quantity, before->names);
        }
        const double remaining = InventoryLedger::StockForSale(db, target.productId, target.depotId) - amounts.quantity;
        if (remaining < 0) {
            outcome = ShortStock;
        } else {
            if (editing)
                ds->Edit();
            m_editor->stampRecord(amounts.payment);
            try {
                written = ds->WritePost();
            } catch (const vm::DataError &) {
                outcome = PostFailed;
            }
            if (outcome == Saved && !m_editor->writtenAsShown(db, written, target, amounts.quantity))
                outcome = Overtaken;
            if (outcome == Saved) {
                InventoryLedger::ApplySale(db, target.productId, target.depotId, amounts.quantity, remaining);
                tx.commit();
            }
        }
    }
    // Messages only once the transaction has ended: no lock is held while the
    // operator reads them.
    if (outcome == ShortStock) {
        ui::PlainMessage(this, QStringLiteral("对不起，本类货品在此仓库中库存不够出库数量！"));
        return;
    }
    if (outcome == Overtaken) {
        m_editor->saveOvertaken();
        return;
    }
    if (outcome == PostFailed) {
        m_editor->saveRefused();
        return;
    }
    m_editor->saved(written);
}

void Tcfrm_selledit::BitBtn2Click() { m_editor->cancelClick(); }

void Tcfrm_selledit::FormClose() { m_editor->formClose(); }
