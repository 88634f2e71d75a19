/*
 * Sets up the window for products below their low mark, with a StockReport created for
 * StockMark::Low doing the work. The show event calls FormShow until the report counts as filled.
 * The handlers forward to the report.
 */
#include "c_shortproduct.h"
#include "ui_c_shortproduct.h"

#include "stockreport.h"
#include "windowgeometry.h"

Tcfrm_shortproduct::Tcfrm_shortproduct(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_shortproduct>())
{
    Ui::cfrm_shortproduct *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 612, 412);
    move(240, 156);
    // ReportLists is filled by position, and ListBox6 comes first, ahead of ListBox1 to ListBox5.
    m_report = std::make_unique<reports::StockReport>(
        this, reports::StockMark::Low, reports::ReportLists{u->ListBox6, u->ListBox1, u->ListBox2, u->ListBox3, u->ListBox4, u->ListBox5});
}

Tcfrm_shortproduct::~Tcfrm_shortproduct() = default;

void Tcfrm_shortproduct::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_report->filled())
        ui::guarded(this, [this] { FormShow(); });
}

void Tcfrm_shortproduct::FormShow() { m_report->formShow(); }
void Tcfrm_shortproduct::FormClose() { m_report->formClose(); }

#include "moc_c_shortproduct.cpp"
