#include "c_sellquery.h"
#include "ui_c_sellquery.h"

#include "datam.h"
#include "datasource.h"
#include "msgseam.h"
#include "recordquery.h"

using vm::dm;

static const QString kWholeTable = QStringLiteral("Select * from Sell");

Tcfrm_sellquery::Tcfrm_sellquery(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_sellquery>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    move(223, 171);
    reports::setupButtons(m_ui->BitBtn1, m_ui->BitBtn2);

    DataSource1 = new ui::DataSource(dm ? dm->ADOQ_cx : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    m_ui->DBGrid1->setColumns({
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
        {QStringLiteral("SellDate"), QStringLiteral("销售日期")}});
    m_ui->DBGrid1->setDataSource(DataSource1);

    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn2Click(); }); });
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });

    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_sellquery::~Tcfrm_sellquery() = default;

void Tcfrm_sellquery::FormCreate()
{
    reports::fillBox(m_ui->ComboBox3, dm->ADO_customer, QStringLiteral("CompanyName"));
    reports::fillBox(m_ui->ComboBox2, dm->ADO_depot, QStringLiteral("DepotName"));
    reports::fillBox(m_ui->ComboBox1, dm->ADO_product, QStringLiteral("ProductName"));
    // The reference datasets stay open until the window closes.
    reports::showWholeTable(dm->ADOQ_cx, kWholeTable);
}

void Tcfrm_sellquery::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    dm->ADO_customer->Close();
    dm->ADO_product->Close();
    dm->ADO_depot->Close();
    dm->ADOQ_cx->Close();
}

void Tcfrm_sellquery::BitBtn1Click()
{
    reports::runFilters(dm->ADOQ_cx, kWholeTable,
                        {{m_ui->ComboBox1, QStringLiteral(" And (ProductName like :NO)"), QStringLiteral("NO")},
                         {m_ui->ComboBox2, QStringLiteral(" And (DepotName like :LNAME)"), QStringLiteral("LNAME")},
                         {m_ui->ComboBox3, QStringLiteral(" And (CustomerName like :FNAME)"), QStringLiteral("FNAME")}});
}

void Tcfrm_sellquery::BitBtn2Click() { reports::showWholeTable(dm->ADOQ_cx, kWholeTable); }
