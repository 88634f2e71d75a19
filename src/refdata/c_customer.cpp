/*
 * Builds the customer window: a data source over ADO_customer, the shared party controls and the
 * customer texts go into one RecordWindow, which does the work. The click and form handlers just
 * pass control on to it. No stock key is set, so a deletion is confirmed by the user but not
 * checked against the inventory.
 */
#include "c_customer.h"
#include "ui_c_customer.h"

#include "datam.h"
#include "datasource.h"
#include "refwindow.h"
#include "windowgeometry.h"

Tcfrm_customer::Tcfrm_customer(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_customer>())
{
    Ui::cfrm_customer *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 601, 561);
    move(390, 112);
    DataSource1 = new ui::DataSource(vm::dm ? vm::dm->ADO_customer : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    refdata::RecordControls controls = refdata::partyControls(u, QStringLiteral("CustomerID"));
    refdata::RecordTexts texts;
    texts.nameColumn = QStringLiteral("CompanyName");
    texts.emptyNameMessage = QStringLiteral("客户名称不能为空,请重新录入！");
    texts.confirmPrefix = QStringLiteral("是否要删除客户< ");
    texts.countText = QStringLiteral("当前的客户总数为：");
    m_form = std::make_unique<refdata::RecordWindow>(this, DataSource1, std::move(controls), std::move(texts));
    // Comes last because it runs FormCreate at once, and that handler needs m_form.
    refdata::wireHandlers(this, u);
}

Tcfrm_customer::~Tcfrm_customer()
{
    // Covers a window destroyed without finishing; after a normal close this second call does
    // nothing.
    m_form->formClose();
}

void Tcfrm_customer::TButton1Click() { m_form->newClick(); }
void Tcfrm_customer::TButton2Click() { m_form->editClick(); }
void Tcfrm_customer::TButton3Click() { m_form->deleteClick(); }
void Tcfrm_customer::TButton5Click() { m_form->okClick(); }
void Tcfrm_customer::TButton6Click() { m_form->cancelClick(); }
void Tcfrm_customer::FormCreate() { m_form->formCreate(); }
void Tcfrm_customer::FormClose() { m_form->formClose(); }
void Tcfrm_customer::RefreshCountPanel() { m_form->refreshCountPanel(); }

#include "moc_c_customer.cpp"
