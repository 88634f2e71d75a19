/*
 * Builds the warehouse window by describing its three edits, four grid columns and message texts
 * to a RecordWindow, to which the handlers forward. The data source over ADO_depot feeds both
 * edits and grid. Because a stock key is named, a warehouse that still has inventory rows cannot
 * be deleted here.
 */
#include "c_depot.h"
#include "ui_c_depot.h"

#include "datam.h"
#include "datasource.h"
#include "refwindow.h"
#include "windowgeometry.h"

Tcfrm_depot::Tcfrm_depot(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_depot>())
{
    Ui::cfrm_depot *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 467, 445);
    move(341, 172);
    // Without a data module the source gets no dataset, and formCreate ends in the DataError of
    // dataset(), raised inside the guard of wireHandlers.
    DataSource1 = new ui::DataSource(vm::dm ? vm::dm->ADO_depot : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    // DepotName leads the edits because okClick tests the first one for emptiness; Enter in the
    // last, Manager, presses 确定. DepotID is shown in the grid but has no edit. The closing 150
    // replaces the default count panel width of 250.
    refdata::RecordControls controls{u->TButton1, u->TButton2, u->TButton3, u->TButton5, u->TButton6,
                                     u->DBNavigator1, u->DBGrid1, u->StatusBar1,
                                     refdata::bindEdits({u->DBEdit1, u->DBEdit2, u->DBEdit3},
                                                        {QStringLiteral("DepotName"), QStringLiteral("Address"), QStringLiteral("Manager")}),
                                     {{QStringLiteral("DepotID"), QStringLiteral("仓库编号"), 64},
                                      {QStringLiteral("DepotName"), QStringLiteral("仓库名称"), 120},
                                      {QStringLiteral("Address"), QStringLiteral("地址"), 150},
                                      {QStringLiteral("Manager"), QStringLiteral("负责人"), 70}},
                                     150};
    refdata::RecordTexts texts;
    texts.nameColumn = QStringLiteral("DepotName");
    texts.emptyNameMessage = QStringLiteral("仓库名称不能为空,请重新录入！");
    texts.confirmPrefix = QStringLiteral("是否要删除仓库< ");
    texts.countText = QStringLiteral("当前的仓库总数为：");
    // deleteClick compares this name with "DepotID" to choose the depot lookup, then reads the key
    // from the same column.
    texts.stockKeyColumn = QStringLiteral("DepotID");
    texts.refusalPrefix = QStringLiteral("仓库： <");
    texts.refusalSuffix = QStringLiteral("> 中有库存信息，不能删除！");
    m_form = std::make_unique<refdata::RecordWindow>(this, DataSource1, std::move(controls), std::move(texts));
    refdata::wireHandlers(this, u);
}

Tcfrm_depot::~Tcfrm_depot()
{
    m_form->formClose();
}

void Tcfrm_depot::TButton1Click() { m_form->newClick(); }
void Tcfrm_depot::TButton2Click() { m_form->editClick(); }
void Tcfrm_depot::TButton3Click() { m_form->deleteClick(); }
void Tcfrm_depot::TButton5Click() { m_form->okClick(); }
void Tcfrm_depot::TButton6Click() { m_form->cancelClick(); }
void Tcfrm_depot::FormCreate() { m_form->formCreate(); }
void Tcfrm_depot::FormClose() { m_form->formClose(); }
void Tcfrm_depot::RefreshCountPanel() { m_form->refreshCountPanel(); }

#include "moc_c_depot.cpp"
