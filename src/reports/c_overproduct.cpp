/*
 * Sets up the window for products above their high mark and leaves the work to a StockReport
 * created with StockMark::High. The first show event fills the lists through FormShow. Later ones
 * skip it once filled() is true.
 */
#include "c_overproduct.h"
#include "ui_c_overproduct.h"

#include "stockreport.h"
#include "windowgeometry.h"

Tcfrm_overproduct::Tcfrm_overproduct(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_overproduct>())
{
    Ui::cfrm_overproduct *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 610, 404);
    move(280, 194);
    m_report = std::make_unique<reports::StockReport>(
        this, reports::StockMark::High, reports::ReportLists{u->ListBox6, u->ListBox1, u->ListBox2, u->ListBox3, u->ListBox4, u->ListBox5});
}

// Defined here because the unique_ptr members need their complete types to delete them.
Tcfrm_overproduct::~Tcfrm_overproduct() = default;

void Tcfrm_overproduct::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_report->filled())
        ui::guarded(this, [this] { FormShow(); });
}

void Tcfrm_overproduct::FormShow() { m_report->formShow(); }
void Tcfrm_overproduct::FormClose() { m_report->formClose(); }

#include "moc_c_overproduct.cpp"
