#include "c_stock.h"
#include "ui_c_stock.h"

#include "c_stockedit.h"
#include "datam.h"
#include "datasource.h"
#include "inventoryledger.h"
#include "movementrecord.h"
#include "msgseam.h"

Tcfrm_stock::Tcfrm_stock(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_stock>())
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    move(229, 147);

    DataSource1 = new ui::DataSource(vm::dm ? vm::dm->ADO_stock : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    m_form->TButton1->setIcon(movements::picture(QStringLiteral(":/images/movements/new.png")));
    m_form->TButton2->setIcon(movements::picture(QStringLiteral(":/images/movements/edit.png")));
    m_form->TButton3->setIcon(movements::picture(QStringLiteral(":/images/movements/delete.png")));
    m_form->DBNavigator1->setDataSource(DataSource1);
    m_form->DBGrid1->setDataSource(DataSource1);
    m_form->DBGrid1->setColumns({
        {QStringLiteral("StockID"), QStringLiteral("编号")},
        {QStringLiteral("ProviderID"), QStringLiteral("供货商编号")},
        {QStringLiteral("ProviderName"), QStringLiteral("供货商名称")},
        {QStringLiteral("DepotID"), QStringLiteral("仓库编号")},
        {QStringLiteral("DepotName"), QStringLiteral("仓库名称")},
        {QStringLiteral("ProductID"), QStringLiteral("商品编号")},
        {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
        {QStringLiteral("Spec"), QStringLiteral("商品规格")},
        {QStringLiteral("unit"), QStringLiteral("商品计量单位")},
        {QStringLiteral("Quantity"), QStringLiteral("商品数量")},
        {QStringLiteral("UnitPrice"), QStringLiteral("商品单价")},
        {QStringLiteral("Payment"), QStringLiteral("付款总额")},
        {QStringLiteral("StockDate"), QStringLiteral("入库时间")},
    });

    connect(m_form->TButton1, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { TButton1Click(); }); });
    connect(m_form->TButton2, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { TButton2Click(); }); });
    connect(m_form->TButton3, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { TButton3Click(); }); });
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });

    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_stock::~Tcfrm_stock() = default;

void Tcfrm_stock::FormCreate() { vm::dm->ADO_stock->Open(); }

void Tcfrm_stock::TButton1Click()
{
    vm::dm->ADO_stock->Append();
    auto *editor = new Tcfrm_stockedit(this);
    editor->SetMode(0);
    ui::ShowModal(editor);
}

void Tcfrm_stock::TButton2Click()
{
    auto *editor = new Tcfrm_stockedit(this);
    editor->SetMode(1);
    ui::ShowModal(editor);
}

void Tcfrm_stock::TButton3Click()
{
    vm::Dataset *ds = vm::dm->ADO_stock;
    const QString key = ds->FieldByName(QStringLiteral("StockID")).AsString();
    if (ui::MessageBox(this, QStringLiteral("是否要删除入库信息< ") + key + QStringLiteral(">"), QStringLiteral("等待确认"),
                       ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2)
        != ui::IDOK)
        return;
    // The record and the inventory change go together. What is taken back is
    // the record as the database holds it, whatever this copy has cached.
    vm::Database &db = vm::dm->ADOConnection1;
    {
        vm::Transaction tx(db);
        const std::optional<movements::Movement> m = movements::storedMovement(db, QStringLiteral("Stock"), key);
        ds->WriteDelete();
        if (m)
            InventoryLedger::ReverseStockIn(db, m->productId, m->depotId, m->quantity, m->names);
        tx.commit();
    }
    ds->CommitDelete();
    InventoryLedger::RefreshStorage();
}

void Tcfrm_stock::FormClose() { vm::dm->ADO_stock->Close(); }
