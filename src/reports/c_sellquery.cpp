/*
 * Sets up the query window for the Sell table by describing it to a RecordQuery: grid columns,
 * boxes, reference tables and the date column. The handlers forward to that object. ComboBox3 is
 * paired with CompanyName of ADO_customer but with CustomerName for the query, so the two column
 * names must not be mixed up.
 */
#include "c_sellquery.h"
#include "ui_c_sellquery.h"

#include "datam.h"
#include "datasource.h"
#include "recordcolumns.h"
#include "recordquery.h"
#include "windowgeometry.h"

Tcfrm_sellquery::Tcfrm_sellquery(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_sellquery>())
{
    Ui::cfrm_sellquery *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 696, 480);
    // The reference tables below are given as pointers to members of vm::Tdm, so describing them
    // does not need an existing data module.
    move(223, 171);
    // The reference datasets stay open until the window closes.
    m_query = std::make_unique<reports::RecordQuery>(
        this, u->BitBtn1, u->BitBtn2, u->DBGrid1,
        reports::QueryKind{QStringLiteral("Sell"),
                           ui::sellColumns(),
                           {{u->ComboBox3, &vm::Tdm::ADO_customer, QStringLiteral("CompanyName")},
                            {u->ComboBox2, &vm::Tdm::ADO_depot, QStringLiteral("DepotName")},
                            {u->ComboBox1, &vm::Tdm::ADO_product, QStringLiteral("ProductName")}},
                           {},
                           {&vm::Tdm::ADO_customer, &vm::Tdm::ADO_product, &vm::Tdm::ADO_depot},
                           {{u->ComboBox1, QStringLiteral("ProductName"), QStringLiteral("NO")},
                            {u->ComboBox2, QStringLiteral("DepotName"), QStringLiteral("LNAME")},
                            {u->ComboBox3, QStringLiteral("CustomerName"), QStringLiteral("FNAME")}},
                           QStringLiteral("SellDate")});
    // The handlers use m_query, so it must be built first.
    reports::wireQueryHandlers(this, u);
}

Tcfrm_sellquery::~Tcfrm_sellquery() = default;

void Tcfrm_sellquery::FormCreate() { m_query->formCreate(); }
void Tcfrm_sellquery::FormClose() { m_query->formClose(); }
void Tcfrm_sellquery::BitBtn1Click() { m_query->queryClick(); }
void Tcfrm_sellquery::BitBtn2Click() { m_query->cancelClick(); }

#include "moc_c_sellquery.cpp"
