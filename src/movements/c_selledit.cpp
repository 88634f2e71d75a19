#include "c_selledit.h"
#include "ui_c_selledit.h"

#include "dataerror.h"
#include "datam.h"
#include "datasource.h"
#include "inventoryledger.h"
#include "movementrecord.h"
#include "msgseam.h"
#include "textrules.h"

namespace {

QStringList keysOf(vm::Dataset *ds, const QString &field)
{
    QStringList keys;
    for (ds->First(); !ds->Eof(); ds->Next())
        keys << ds->FieldByName(field).AsString();
    return keys;
}

} // namespace

Tcfrm_selledit::Tcfrm_selledit(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_selledit>())
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    // The list window's data source, so that this edits the list's current row.
    m_source = parent ? parent->findChild<ui::DataSource *>(QStringLiteral("DataSource1"), Qt::FindDirectChildrenOnly) : nullptr;
    if (!m_source || !vm::dm || m_source->dataSet() != vm::dm->ADO_sell)
        m_source = new ui::DataSource(vm::dm ? vm::dm->ADO_sell : nullptr, this);

    m_form->DBComboBox1->bind(m_source, QStringLiteral("CustomerID"));
    m_form->DBEdit1->bind(m_source, QStringLiteral("CustomerName"));
    m_form->DBComboBox2->bind(m_source, QStringLiteral("DepotID"));
    m_form->DBEdit2->bind(m_source, QStringLiteral("DepotName"));
    m_form->DBComboBox3->bind(m_source, QStringLiteral("ProductID"));
    m_form->DBEdit3->bind(m_source, QStringLiteral("ProductName"));
    m_form->DBEdit4->bind(m_source, QStringLiteral("Spec"));
    m_form->DBEdit5->bind(m_source, QStringLiteral("unit"));
    m_form->DBEdit6->bind(m_source, QStringLiteral("Quantity"));
    m_form->DBEdit7->bind(m_source, QStringLiteral("UnitPrice"));
    m_form->DateTimePicker1->setDisplayFormat(vm::shortDateFormat());
    m_form->BitBtn1->setIcon(movements::picture(QStringLiteral(":/images/buttons/ok.png")));
    m_form->BitBtn2->setIcon(movements::picture(QStringLiteral(":/images/buttons/cancel.png")));
    SetMode(0);

    connect(m_form->DBComboBox1, &ui::DBComboBox::userChanged, this, [this] { ui::guarded(this, [this] { DBComboBox1Change(); }); });
    connect(m_form->DBComboBox2, &ui::DBComboBox::userChanged, this, [this] { ui::guarded(this, [this] { DBComboBox2Change(); }); });
    connect(m_form->DBComboBox3, &ui::DBComboBox::userChanged, this, [this] { ui::guarded(this, [this] { DBComboBox3Change(); }); });
    connect(m_form->BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(m_form->BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn2Click(); }); });
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });

    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_selledit::~Tcfrm_selledit() = default;

vm::Dataset *Tcfrm_selledit::record() const { return m_source->dataSet(); }

void Tcfrm_selledit::SetMode(int tag) { m_form->BitBtn1->setProperty("Tag", tag); }

void Tcfrm_selledit::FormCreate()
{
    vm::dm->ADO_customer->Open();
    movements::setItems(m_form->DBComboBox1, keysOf(vm::dm->ADO_customer, QStringLiteral("CustomerID")));
    vm::dm->ADO_depot->Open();
    movements::setItems(m_form->DBComboBox2, keysOf(vm::dm->ADO_depot, QStringLiteral("DepotID")));
    m_form->DateTimePicker1->setDate(QDate::currentDate());
}

void Tcfrm_selledit::DBComboBox1Change()
{
    vm::Dataset *c = vm::dm->ADO_customer;
    if (c->Locate(QStringLiteral("CustomerID"), m_form->DBComboBox1->currentText()))
        record()->FieldByName(QStringLiteral("CustomerName")).SetAsString(c->FieldByName(QStringLiteral("CompanyName")).AsString());
}

void Tcfrm_selledit::DBComboBox2Change()
{
    movements::setItems(m_form->DBComboBox3, {});
    const QString depotId = m_form->DBComboBox2->currentText();
    vm::Dataset *d = vm::dm->ADO_depot;
    if (!d->Locate(QStringLiteral("DepotID"), depotId))
        return;
    record()->FieldByName(QStringLiteral("DepotName")).SetAsString(d->FieldByName(QStringLiteral("DepotName")).AsString());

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
    movements::setItems(m_form->DBComboBox3, keysOf(q, QStringLiteral("ProductID")));
}

void Tcfrm_selledit::DBComboBox3Change()
{
    vm::Dataset *s = vm::dm->ADO_storage;
    s->Open();
    if (!s->Locate(QStringLiteral("ProductID;DepotID"), {m_form->DBComboBox3->currentText(), m_form->DBComboBox2->currentText()}))
        return;
    vm::Dataset *r = record();
    r->FieldByName(QStringLiteral("ProductName")).SetAsString(s->FieldByName(QStringLiteral("ProductName")).AsString());
    r->FieldByName(QStringLiteral("Spec")).SetAsString(s->FieldByName(QStringLiteral("Spec")).AsString());
    r->FieldByName(QStringLiteral("unit")).SetAsString(s->FieldByName(QStringLiteral("Unit")).AsString());
}

void Tcfrm_selledit::BitBtn1Click()
{
    const struct {
        QWidget *box;
        QString text;
        const char *message;
    } required[] = {
        {m_form->DBEdit6, m_form->DBEdit6->text(), "商品数量不能为空,请重新录入！"},
        {m_form->DBEdit7, m_form->DBEdit7->text(), "商品单价不能为空,请重新录入！"},
        {m_form->DBComboBox1, m_form->DBComboBox1->currentText(), "客户编号不能为空,请重新录入！"},
        {m_form->DBComboBox2, m_form->DBComboBox2->currentText(), "仓库编号不能为空,请重新录入！"},
        {m_form->DBComboBox3, m_form->DBComboBox3->currentText(), "商品编号不能为空,请重新录入！"},
    };
    for (const auto &r : required) {
        if (r.text.isEmpty()) {
            ui::MessageBox(this, QString::fromUtf8(r.message), QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
            r.box->setFocus();
            return;
        }
    }
    const double price = movements::toFloat(m_form->DBEdit7->text());
    const double quantity = movements::toFloat(m_form->DBEdit6->text());
    const double payment = price * quantity;

    const QString productId = m_form->DBComboBox3->currentText();
    const QString depotId = m_form->DBComboBox2->currentText();
    vm::Dataset *ds = record();
    const bool editing = m_form->BitBtn1->property("Tag").toInt() == 1;
    // A sale already in the database (being edited) first gives back what it took.
    const bool stored = ds->state() == vm::Dataset::dsEdit || (editing && ds->state() == vm::Dataset::dsBrowse && !ds->IsEmpty());
    const QString key = stored ? ds->FieldByName(QStringLiteral("SellID")).AsString() : QString();

    // Stock check, record and inventory change in one transaction: the stock
    // is read under a lock and cannot change before the sale takes from it.
    enum { Saved, ShortStock, PostFailed } outcome = Saved;
    vm::Database &db = vm::dm->ADOConnection1;
    vm::Dataset::PendingWrite written;
    {
        vm::Transaction tx(db);
        if (stored) {
            if (const auto before = movements::storedMovement(db, QStringLiteral("Sell"), key))
                InventoryLedger::ReverseSale(db, before->productId, before->depotId, before->quantity, before->names);
        }
        const double remaining = InventoryLedger::StockForSale(db, productId, depotId) - quantity;
        if (remaining < 0) {
            outcome = ShortStock;
        } else {
            if (editing)
                ds->Edit();
            // The picker's date read back through the short date text: midnight.
            const QDate day = vm::parseShortDate(vm::formatShortDate(m_form->DateTimePicker1->date()));
            ds->FieldByName(QStringLiteral("SellDate")).SetAsDateTime(QDateTime(day, QTime(0, 0)));
            ds->FieldByName(QStringLiteral("Payment")).SetAsFloat(payment);
            try {
                written = ds->WritePost();
            } catch (const vm::DataError &) {
                outcome = PostFailed;
            }
            if (outcome == Saved) {
                InventoryLedger::ApplySale(db, productId, depotId, quantity, remaining);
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
    if (outcome == PostFailed) {
        ui::MessageBox(this, QStringLiteral("输入数据有误,请重新录入！"), QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
        m_form->DBComboBox1->setFocus();
        return;
    }
    ds->CommitPost(written);
    InventoryLedger::RefreshStorage();
    accept();
}

void Tcfrm_selledit::BitBtn2Click()
{
    record()->Cancel();
    vm::dm->ADO_customer->Close();
    vm::dm->ADO_depot->Close();
    vm::dm->ADO_storage->Close();
    reject();
}

void Tcfrm_selledit::FormClose()
{
    // Closed without OK (title bar, Esc): the half-entered record must not stay
    // pending in the list.
    if (vm::Dataset *ds = record(); ds && (ds->state() == vm::Dataset::dsEdit || ds->state() == vm::Dataset::dsInsert))
        ds->Cancel();
    vm::dm->ADO_customer->Close();
    vm::dm->ADO_depot->Close();
    vm::dm->ADO_storage->Close();
}
