/*
 * Builds the product window: five edits, six grid columns and the product texts are handed to a
 * RecordWindow that runs the toolbar, saving and deletion. The handlers forward to it, so it has
 * to exist before they are wired. A product with any inventory row is refused deletion, since the
 * texts name a stock key.
 */
#include "c_product.h"
#include "ui_c_product.h"

#include "datam.h"
#include "datasource.h"
#include "refwindow.h"
#include "windowgeometry.h"

Tcfrm_product::Tcfrm_product(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_product>())
{
    Ui::cfrm_product *u = m_ui.get();
    u->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 572, 497);
    move(366, 129);
    DataSource1 = new ui::DataSource(vm::dm ? vm::dm->ADO_product : nullptr, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    // The two lists given to bindEdits are matched by position, so DBEdit4 edits Min_s and DBEdit5
    // edits Max_s. ProductName must stay first, because okClick checks that edit for emptiness.
    // ProductID has a grid column but no edit.
    refdata::RecordControls controls{u->TButton1, u->TButton2, u->TButton3, u->TButton5, u->TButton6,
                                     u->DBNavigator1, u->DBGrid1, u->StatusBar1,
                                     refdata::bindEdits({u->DBEdit1, u->DBEdit2, u->DBEdit3, u->DBEdit4, u->DBEdit5},
                                                        {QStringLiteral("ProductName"), QStringLiteral("Spec"), QStringLiteral("Unit"),
                                                         QStringLiteral("Min_s"), QStringLiteral("Max_s")}),
                                     {{QStringLiteral("ProductID"), QStringLiteral("商品编号"), 64},
                                      {QStringLiteral("ProductName"), QStringLiteral("商品名称"), 120},
                                      {QStringLiteral("Spec"), QStringLiteral("商品规格"), 90},
                                      {QStringLiteral("Unit"), QStringLiteral("商品单位"), 64},
                                      {QStringLiteral("Min_s"), QStringLiteral("低线库存"), 70},
                                      {QStringLiteral("Max_s"), QStringLiteral("高线库存"), 70}},
                                     200};
    refdata::RecordTexts texts;
    texts.nameColumn = QStringLiteral("ProductName");
    texts.emptyNameMessage = QStringLiteral("商品名称不能为空,请重新录入！");
    texts.confirmPrefix = QStringLiteral("是否要删除商品< ");
    texts.countText = QStringLiteral("当前的商品总数为：");
    // Any key column other than DepotID makes deleteClick look among products, so this name
    // selects the product lookup.
    texts.stockKeyColumn = QStringLiteral("ProductID");
    // The name goes between prefix and suffix: for a product called A the user reads 商品： <A>
    // 已有库存信息，不能删除！
    texts.refusalPrefix = QStringLiteral("商品： <");
    texts.refusalSuffix = QStringLiteral("> 已有库存信息，不能删除！");
    // Both structures are moved into the RecordWindow and must not be read after this line.
    m_form = std::make_unique<refdata::RecordWindow>(this, DataSource1, std::move(controls), std::move(texts));
    refdata::wireHandlers(this, u);
}

Tcfrm_product::~Tcfrm_product()
{
    // DataSource1 is a child of the window and outlives this body, so the dataset can still be
    // reached and closed.
    m_form->formClose();
}

void Tcfrm_product::TButton1Click() { m_form->newClick(); }
void Tcfrm_product::TButton2Click() { m_form->editClick(); }
void Tcfrm_product::TButton3Click() { m_form->deleteClick(); }
void Tcfrm_product::TButton5Click() { m_form->okClick(); }
void Tcfrm_product::TButton6Click() { m_form->cancelClick(); }
void Tcfrm_product::FormCreate() { m_form->formCreate(); }
void Tcfrm_product::FormClose() { m_form->formClose(); }
void Tcfrm_product::RefreshCountPanel() { m_form->refreshCountPanel(); }

#include "moc_c_product.cpp"
