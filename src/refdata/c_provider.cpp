/*
 * Builds the supplier window over ADO_provider from the same nine edits and ten grid columns as
 * the customer window, with its own key column and texts. A RecordWindow holds the behaviour and
 * the handlers forward to it. With no stock key in the texts, a confirmed deletion goes straight
 * to the dataset.
 */
#include "c_provider.h"
#include "ui_c_provider.h"

#include "datam.h"
#include "datasource.h"
#include "refwindow.h"
#include "windowgeometry.h"

Tcfrm_provider::Tcfrm_provider(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_provider>())
{
    Ui::cfrm_provider *u = m_ui.get();
    u->setupUi(this);
    // The window deletes itself when closed, so it must be created with new and its pointer not
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 560, 528);
    move(293, 124);
    DataSource1 = new ui::DataSource(vm::dm ? vm::dm->ADO_provider : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    refdata::RecordControls controls = refdata::partyControls(u, QStringLiteral("ProviderID"));
    refdata::RecordTexts texts;
    texts.nameColumn = QStringLiteral("CompanyName");
    texts.emptyNameMessage = QStringLiteral("供货商名称不能为空,请重新录入！");
    texts.confirmPrefix = QStringLiteral("是否要删除供货商< ");
    texts.countText = QStringLiteral("当前的供货商总数为：");
    m_form = std::make_unique<refdata::RecordWindow>(this, DataSource1, std::move(controls), std::move(texts));
    refdata::wireHandlers(this, u);
}

Tcfrm_provider::~Tcfrm_provider()
{
    // Closes the dataset if the finished signal never did; formClose acts once.
    m_form->formClose();
}

void Tcfrm_provider::TButton1Click() { m_form->newClick(); }
void Tcfrm_provider::TButton2Click() { m_form->editClick(); }
void Tcfrm_provider::TButton3Click() { m_form->deleteClick(); }
void Tcfrm_provider::TButton5Click() { m_form->okClick(); }
void Tcfrm_provider::TButton6Click() { m_form->cancelClick(); }
void Tcfrm_provider::FormCreate() { m_form->formCreate(); }
void Tcfrm_provider::FormClose() { m_form->formClose(); }
void Tcfrm_provider::RefreshCountPanel() { m_form->refreshCountPanel(); }

#include "moc_c_provider.cpp"
