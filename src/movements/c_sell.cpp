#include "c_sell.h"
#include "ui_c_sell.h"

#include "c_selledit.h"
#include "datam.h"
#include "datasource.h"
#include "inventoryledger.h"
#include "movementrecord.h"
#include "msgseam.h"

Tcfrm_sell::Tcfrm_sell(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_sell>())
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    move(253, 156);

    DataSource1 = new ui::DataSource(vm::dm ? vm::dm->ADO_sell : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    m_form->TButton1->setIcon(movements::picture(QStringLiteral(":/images/movements/new.png")));
    m_form->TButton2->setIcon(movements::picture(QStringLiteral(":/images/movements/edit.png")));
    m_form->TButton3->setIcon(movements::picture(QStringLiteral(":/images/movements/delete.png")));
    m_form->DBNavigator1->setDataSource(DataSource1);
    m_form->DBGrid1->setDataSource(DataSource1);
    m_form->DBGrid1->setColumns({
        {QStringLiteral("SellID"), QStringLiteral("编号")},
        {QStringLiteral("CustomerID"), QStringLiteral("客户编号")},
        {QStringLiteral("CustomerName"), QStringLiteral("客户名称")},
        {QStringLiteral("DepotID"), QStringLiteral("仓库编号")},
        {QStringLiteral("DepotName"), QStringLiteral("仓库名称")},
        {QStringLiteral("ProductID"), QStringLiteral("商品编号")},
        {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
        {QStringLiteral("Spec"), QStringLiteral("商品规格")},
        {QStringLiteral("unit"), QStringLiteral("商品计量单位")},
        {QStringLiteral("Quantity"), QStringLiteral("商品数量")},
        {QStringLiteral("UnitPrice"), QStringLiteral("商品单价")},
        {QStringLiteral("Payment"), QStringLiteral("总付款")},
        {QStringLiteral("SellDate"), QStringLiteral("销售日期")},
    });

    connect(m_form->TButton1, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { TButton1Click(); }); });
    connect(m_form->TButton2, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { TButton2Click(); }); });
    connect(m_form->TButton3, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { TButton3Click(); }); });
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });

    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_sell::~Tcfrm_sell() = default;

void Tcfrm_sell::FormCreate() { vm::dm->ADO_sell->Open(); }

void Tcfrm_sell::TButton1Click()
{
    vm::dm->ADO_sell->Append();
    auto *editor = new Tcfrm_selledit(this);
    editor->SetMode(0);
    ui::ShowModal(editor);
}

void Tcfrm_sell::TButton2Click()
{
    auto *editor = new Tcfrm_selledit(this);
    editor->SetMode(1);
    ui::ShowModal(editor);
}

void Tcfrm_sell::TButton3Click()
{
    vm::Dataset *ds = vm::dm->ADO_sell;
    const QString key = ds->FieldByName(QStringLiteral("SellID")).AsString();
    if (ui::MessageBox(this, QStringLiteral("是否要删除出库信息< ") + key + QStringLiteral(">"), QStringLiteral("等待确认"),
                       ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2)
        != ui::IDOK)
        return;
    // The record and the inventory change go together. What is given back is
    // the sale as the database holds it, whatever this copy has cached.
    vm::Database &db = vm::dm->ADOConnection1;
    {
        vm::Transaction tx(db);
        const std::optional<movements::Movement> m = movements::storedMovement(db, QStringLiteral("Sell"), key);
        ds->WriteDelete();
        if (m)
            InventoryLedger::ReverseSale(db, m->productId, m->depotId, m->quantity, m->names);
        tx.commit();
    }
    ds->CommitDelete();
    InventoryLedger::RefreshStorage();
}

void Tcfrm_sell::FormClose() { vm::dm->ADO_sell->Close(); }
