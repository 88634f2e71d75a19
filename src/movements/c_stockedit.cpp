#include "c_stockedit.h"
#include "ui_c_stockedit.h"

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

Tcfrm_stockedit::Tcfrm_stockedit(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_stockedit>())
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    // The list window's data source, so that this edits the list's current row.
    m_source = parent ? parent->findChild<ui::DataSource *>(QStringLiteral("DataSource1"), Qt::FindDirectChildrenOnly) : nullptr;
    if (!m_source || !vm::dm || m_source->dataSet() != vm::dm->ADO_stock)
        m_source = new ui::DataSource(vm::dm ? vm::dm->ADO_stock : nullptr, this);

    m_form->DBComboBox1->bind(m_source, QStringLiteral("ProviderID"));
    m_form->DBEdit1->bind(m_source, QStringLiteral("ProviderName"));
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

Tcfrm_stockedit::~Tcfrm_stockedit() = default;

vm::Dataset *Tcfrm_stockedit::record() const { return m_source->dataSet(); }

void Tcfrm_stockedit::SetMode(int tag) { m_form->BitBtn1->setProperty("Tag", tag); }

void Tcfrm_stockedit::FormCreate()
{
    vm::dm->ADO_provider->Open();
    movements::setItems(m_form->DBComboBox1, keysOf(vm::dm->ADO_provider, QStringLiteral("ProviderID")));
    vm::dm->ADO_depot->Open();
    movements::setItems(m_form->DBComboBox2, keysOf(vm::dm->ADO_depot, QStringLiteral("DepotID")));
    // Read afresh: products added since the last receipt must be offered.
    vm::dm->ADO_product->Close();
    vm::dm->ADO_product->Open();
    movements::setItems(m_form->DBComboBox3, keysOf(vm::dm->ADO_product, QStringLiteral("ProductID")));
    m_form->DateTimePicker1->setDate(QDate::currentDate());
}

void Tcfrm_stockedit::DBComboBox1Change()
{
    vm::Dataset *p = vm::dm->ADO_provider;
    if (p->Locate(QStringLiteral("ProviderID"), m_form->DBComboBox1->currentText()))
        record()->FieldByName(QStringLiteral("ProviderName")).SetAsString(p->FieldByName(QStringLiteral("CompanyName")).AsString());
}

void Tcfrm_stockedit::DBComboBox2Change()
{
    vm::Dataset *d = vm::dm->ADO_depot;
    if (d->Locate(QStringLiteral("DepotID"), m_form->DBComboBox2->currentText()))
        record()->FieldByName(QStringLiteral("DepotName")).SetAsString(d->FieldByName(QStringLiteral("DepotName")).AsString());
}

void Tcfrm_stockedit::DBComboBox3Change()
{
    vm::Dataset *p = vm::dm->ADO_product;
    if (!p->Locate(QStringLiteral("ProductID"), m_form->DBComboBox3->currentText()))
        return;
    vm::Dataset *r = record();
    r->FieldByName(QStringLiteral("ProductName")).SetAsString(p->FieldByName(QStringLiteral("ProductName")).AsString());
    r->FieldByName(QStringLiteral("Spec")).SetAsString(p->FieldByName(QStringLiteral("Spec")).AsString());
    r->FieldByName(QStringLiteral("unit")).SetAsString(p->FieldByName(QStringLiteral("Unit")).AsString());
}

void Tcfrm_stockedit::BitBtn1Click()
{
    const struct {
        QWidget *box;
        QString text;
        const char *message;
    } required[] = {
        {m_form->DBEdit6, m_form->DBEdit6->text(), "商品数量不能为空,请重新录入！"},
        {m_form->DBEdit7, m_form->DBEdit7->text(), "商品单价不能为空,请重新录入！"},
        {m_form->DBComboBox1, m_form->DBComboBox1->currentText(), "供货商编号不能为空,请重新录入！"},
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

    vm::Dataset *ds = record();
    if (m_form->BitBtn1->property("Tag").toInt() == 1)
        ds->Edit();
    // The picker's date read back through the short date text: midnight.
    const QDate day = vm::parseShortDate(vm::formatShortDate(m_form->DateTimePicker1->date()));
    ds->FieldByName(QStringLiteral("StockDate")).SetAsDateTime(QDateTime(day, QTime(0, 0)));
    ds->FieldByName(QStringLiteral("Payment")).SetAsFloat(payment);

    const QString productId = m_form->DBComboBox3->currentText();
    const QString depotId = m_form->DBComboBox2->currentText();
    const InventoryLedger::RowNames names{m_form->DBEdit2->text(), m_form->DBEdit3->text(), m_form->DBEdit4->text(),
                                          m_form->DBEdit5->text()};

    // The record and its inventory change commit together; on any failure
    // both stay as they were and the record stays pending here.
    vm::Database &db = vm::dm->ADOConnection1;
    vm::Dataset::PendingWrite written;
    bool saved = false;
    {
        vm::Transaction tx(db);
        std::optional<movements::Movement> before;
        if (ds->state() == vm::Dataset::dsEdit)
            before = movements::storedMovement(db, QStringLiteral("Stock"), ds->FieldByName(QStringLiteral("StockID")).AsString());
        try {
            written = ds->WritePost();
            saved = true;
        } catch (const vm::DataError &) {
        }
        if (saved) {
            if (before)
                InventoryLedger::ReverseStockIn(db, before->productId, before->depotId, before->quantity, before->names);
            saved = InventoryLedger::ApplyStockIn(db, productId, depotId, quantity, names);
        }
        if (saved)
            tx.commit();
    }
    if (!saved) {
        ui::MessageBox(this, QStringLiteral("输入数据有误,请重新录入！"), QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
        m_form->DBComboBox1->setFocus();
        return;
    }
    ds->CommitPost(written);
    InventoryLedger::RefreshStorage();
    accept();
}

void Tcfrm_stockedit::BitBtn2Click()
{
    record()->Cancel();
    vm::dm->ADO_provider->Close();
    vm::dm->ADO_depot->Close();
    vm::dm->ADO_storage->Close();
    reject();
}

void Tcfrm_stockedit::FormClose()
{
    // Closed without OK (title bar, Esc): the half-entered record must not stay
    // pending in the list.
    if (vm::Dataset *ds = record(); ds && (ds->state() == vm::Dataset::dsEdit || ds->state() == vm::Dataset::dsInsert))
        ds->Cancel();
    vm::dm->ADO_provider->Close();
    vm::dm->ADO_depot->Close();
    vm::dm->ADO_storage->Close();
}
