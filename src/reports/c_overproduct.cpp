#include "c_overproduct.h"
#include "ui_c_overproduct.h"

#include "datam.h"
#include "msgseam.h"
#include "stockreport.h"

using vm::dm;

Tcfrm_overproduct::Tcfrm_overproduct(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_overproduct>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    move(280, 194);
    reports::styleReport(this, {m_ui->ListBox6, m_ui->ListBox1, m_ui->ListBox2, m_ui->ListBox3, m_ui->ListBox4, m_ui->ListBox5});
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });
}

Tcfrm_overproduct::~Tcfrm_overproduct() = default;

void Tcfrm_overproduct::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_filled)
        ui::guarded(this, [this] { FormShow(); });
}

void Tcfrm_overproduct::FormShow()
{
    m_filled = true;
    reports::buildStockReport(reports::StockMark::High,
                              {m_ui->ListBox6, m_ui->ListBox1, m_ui->ListBox2, m_ui->ListBox3, m_ui->ListBox4, m_ui->ListBox5});
}

void Tcfrm_overproduct::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    dm->ADO_product->Close();
}
