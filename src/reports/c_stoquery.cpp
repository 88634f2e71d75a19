/*
 * Builds a dialog that shows the inventory table in a grid and leaves the querying to a
 * RecordQuery. The constructor describes the table, its columns, pick lists and filters once, and
 * the form's handlers only pass their events on to that object. setupUi has to run first, since
 * the description holds pointers to the widgets it creates. A double click on a row opens the
 * stock card of its product and warehouse.
 */
#include "c_stoquery.h"
#include "ui_c_stoquery.h"

#include "datam.h"
#include "datasource.h"
#include "recordquery.h"
#include "stockcardwindow.h"
#include "windowgeometry.h"

Tcfrm_stoquery::Tcfrm_stoquery(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_stoquery>())
{
    Ui::cfrm_stoquery *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 553, 415);
    move(309, 161);
    // Each box is both a pick list and a filter: ComboBox1 offers the DepotName values and
    // restricts that column through the parameter NO, ComboBox2 does the same for ProductName with
    // LNAME.
    m_query = std::make_unique<reports::RecordQuery>(
        this, u->BitBtn1, u->BitBtn2, u->DBGrid1,
        reports::QueryKind{QStringLiteral("Storage"),
                           {{QStringLiteral("StorageID"), QStringLiteral("编号")},
                            {QStringLiteral("DepotID"), QStringLiteral("仓库编号")},
                            {QStringLiteral("DepotName"), QStringLiteral("仓库名称")},
                            {QStringLiteral("ProductID"), QStringLiteral("商品编号")},
                            {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
                            {QStringLiteral("Spec"), QStringLiteral("商品规格")},
                            {QStringLiteral("Unit"), QStringLiteral("商品计量单位")},
                            {QStringLiteral("Quantity"), QStringLiteral("商品数量")}},
                           {{u->ComboBox1, &vm::Tdm::ADO_depot, QStringLiteral("DepotName")},
                            {u->ComboBox2, &vm::Tdm::ADO_product, QStringLiteral("ProductName")}},
                           {&vm::Tdm::ADO_product, &vm::Tdm::ADO_depot},
                           {&vm::Tdm::ADO_storage, &vm::Tdm::ADO_product, &vm::Tdm::ADO_depot},
                           {{u->ComboBox1, QStringLiteral("DepotName"), QStringLiteral("NO")},
                            {u->ComboBox2, QStringLiteral("ProductName"), QStringLiteral("LNAME")}}});
    reports::wireQueryHandlers(this, u);
    // A row's product in its warehouse, receipt by sale.
    connect(u->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        ui::guarded(this, [this] {
            vm::Dataset *q = vm::dm->ADOQ_cx;
            // The ids come from the query's current record, so without an open query or any record
            // there is no card to open.
            if (q->Active() && !q->IsEmpty())
                reports::openStockCard(this, q->FieldByName(QStringLiteral("ProductID")).AsString(),
                                       q->FieldByName(QStringLiteral("DepotID")).AsString());
        });
    });
}

// Defined here because the header only forward-declares the types held by the unique_ptrs, and
// deleting them needs their full definitions.
Tcfrm_stoquery::~Tcfrm_stoquery() = default;

void Tcfrm_stoquery::FormCreate() { m_query->formCreate(); }
void Tcfrm_stoquery::FormClose() { m_query->formClose(); }
void Tcfrm_stoquery::BitBtn1Click() { m_query->queryClick(); }
void Tcfrm_stoquery::BitBtn2Click() { m_query->cancelClick(); }

#include "moc_c_stoquery.cpp"
