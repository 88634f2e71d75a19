#include "c_stoquery.h"
#include "ui_c_stoquery.h"

#include "datam.h"
#include "datasource.h"
#include "msgseam.h"
#include "recordquery.h"

using vm::dm;

static const QString kWholeTable = QStringLiteral("Select * from Storage");

Tcfrm_stoquery::Tcfrm_stoquery(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_stoquery>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    move(309, 161);
    reports::setupButtons(m_ui->BitBtn1, m_ui->BitBtn2);

    DataSource1 = new ui::DataSource(dm ? dm->ADOQ_cx : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    m_ui->DBGrid1->setColumns({
        {QStringLiteral("StorageID"), QStringLiteral("编号")},
        {QStringLiteral("DepotID"), QStringLiteral("仓库编号")},
        {QStringLiteral("DepotName"), QStringLiteral("仓库名称")},
        {QStringLiteral("ProductID"), QStringLiteral("商品编号")},
        {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
        {QStringLiteral("Spec"), QStringLiteral("商品规格")},
        {QStringLiteral("Unit"), QStringLiteral("商品计量单位")},
        {QStringLiteral("Quantity"), QStringLiteral("商品数量")}});
    m_ui->DBGrid1->setDataSource(DataSource1);

    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn2Click(); }); });
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });

    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_stoquery::~Tcfrm_stoquery() = default;

void Tcfrm_stoquery::FormCreate()
{
    reports::fillBox(m_ui->ComboBox1, dm->ADO_depot, QStringLiteral("DepotName"));
    reports::fillBox(m_ui->ComboBox2, dm->ADO_product, QStringLiteral("ProductName"));
    dm->ADO_product->Close();
    dm->ADO_depot->Close();
    reports::showWholeTable(dm->ADOQ_cx, kWholeTable);
}

void Tcfrm_stoquery::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    dm->ADO_storage->Close();
    dm->ADO_product->Close();
    dm->ADO_depot->Close();
    dm->ADOQ_cx->Close();
}

void Tcfrm_stoquery::BitBtn1Click()
{
    reports::runFilters(dm->ADOQ_cx, kWholeTable,
                        {{m_ui->ComboBox1, QStringLiteral(" And (DepotName like :NO)"), QStringLiteral("NO")},
                         {m_ui->ComboBox2, QStringLiteral(" And (ProductName like :LNAME)"), QStringLiteral("LNAME")}});
}

void Tcfrm_stoquery::BitBtn2Click() { reports::showWholeTable(dm->ADOQ_cx, kWholeTable); }
