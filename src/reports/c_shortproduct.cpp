#include "c_shortproduct.h"
#include "ui_c_shortproduct.h"

#include "datam.h"
#include "msgseam.h"
#include "stockreport.h"

using vm::dm;

Tcfrm_shortproduct::Tcfrm_shortproduct(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_shortproduct>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    move(240, 156);
    reports::styleReport(this, {m_ui->ListBox6, m_ui->ListBox1, m_ui->ListBox2, m_ui->ListBox3, m_ui->ListBox4, m_ui->ListBox5});
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });
}

Tcfrm_shortproduct::~Tcfrm_shortproduct() = default;

void Tcfrm_shortproduct::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_filled)
        ui::guarded(this, [this] { FormShow(); });
}

void Tcfrm_shortproduct::FormShow()
{
    m_filled = true;
    reports::buildStockReport(reports::StockMark::Low,
                              {m_ui->ListBox6, m_ui->ListBox1, m_ui->ListBox2, m_ui->ListBox3, m_ui->ListBox4, m_ui->ListBox5});
}

void Tcfrm_shortproduct::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    dm->ADO_product->Close();
}
