/*
 * Sets up the query window for the Stock table: a RecordQuery receives the grid columns, the three
 * boxes, the reference tables and the StockDate column, and the handlers forward to it. ComboBox3
 * is paired with CompanyName of ADO_provider on one side and with ProviderName on the other.
 */
#include "c_stockquery.h"
#include "ui_c_stockquery.h"

#include "datam.h"
#include "datasource.h"
#include "recordcolumns.h"
#include "recordquery.h"
#include "windowgeometry.h"

Tcfrm_stockquery::Tcfrm_stockquery(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_stockquery>())
{
    Ui::cfrm_stockquery *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 696, 480);
    move(212, 90);
    // Passed twice below, for two separate members of QueryKind, so a change here affects both.
    const QList<reports::TableRef> references{&vm::Tdm::ADO_provider, &vm::Tdm::ADO_product, &vm::Tdm::ADO_depot};
    m_query = std::make_unique<reports::RecordQuery>(
        this, u->BitBtn1, u->BitBtn2, u->DBGrid1,
        reports::QueryKind{QStringLiteral("Stock"),
                           ui::stockColumns(),
                           {{u->ComboBox3, &vm::Tdm::ADO_provider, QStringLiteral("CompanyName")},
                            {u->ComboBox2, &vm::Tdm::ADO_depot, QStringLiteral("DepotName")},
                            {u->ComboBox1, &vm::Tdm::ADO_product, QStringLiteral("ProductName")}},
                           references,
                           references,
                           {{u->ComboBox1, QStringLiteral("ProductName"), QStringLiteral("NO")},
                            {u->ComboBox2, QStringLiteral("DepotName"), QStringLiteral("LNAME")},
                            {u->ComboBox3, QStringLiteral("ProviderName"), QStringLiteral("FNAME")}},
                           QStringLiteral("StockDate")});
    // Wired after m_query exists, since each handler dereferences it.
    reports::wireQueryHandlers(this, u);
}

// Kept in this file because deleting the unique_ptr members takes the full types, which the
// headers included above provide.
Tcfrm_stockquery::~Tcfrm_stockquery() = default;

void Tcfrm_stockquery::FormCreate() { m_query->formCreate(); }
void Tcfrm_stockquery::FormClose() { m_query->formClose(); }
void Tcfrm_stockquery::BitBtn1Click() { m_query->queryClick(); }
void Tcfrm_stockquery::BitBtn2Click() { m_query->cancelClick(); }

#include "moc_c_stockquery.cpp"
