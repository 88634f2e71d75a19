/*
 * Sets up the stock-in window and leaves its work to a MovementList. The ListKind built in the
 * constructor ties the list to the receipts dataset, the receipt direction of stock and the
 * stock-in editor. Each handler below forwards one click or form event to that list.
 */
#include "c_stock.h"
#include "ui_c_stock.h"

#include "c_stockedit.h"
#include "datam.h"
#include "datasource.h"
#include "recordcolumns.h"
#include "movementlist.h"
#include "windowgeometry.h"

Tcfrm_stock::Tcfrm_stock(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_stock>())
{
    Ui::cfrm_stock *u = m_form.get();
    u->setupUi(this);
    // The dialog frees itself on closing, so it may not live on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 654, 514);
    move(229, 147);

    // Deleting a receipt takes its quantity back out of the inventory.
    movements::ListKind kind{&vm::Tdm::ADO_stock,
                             QStringLiteral("Stock"),
                             QStringLiteral("是否要删除入库信息< "),
                             ui::stockColumns(),
                             stock::Kind::Receipt,
                             movements::editorFactory<Tcfrm_stockedit>()};
    // The handlers dereference this list without a check, so it must exist before they are wired.
    m_list = std::make_unique<movements::MovementList>(this, movements::listControls(u), std::move(kind));
    DataSource1 = m_list->source();
    movements::wireListHandlers(this, u);
}

// The unique_ptr members need the complete types, which the header does not have.
Tcfrm_stock::~Tcfrm_stock() = default;

void Tcfrm_stock::FormCreate() { m_list->formCreate(); }
void Tcfrm_stock::TButton1Click() { m_list->newClick(); }
void Tcfrm_stock::TButton2Click() { m_list->editClick(); }
void Tcfrm_stock::TButton3Click() { m_list->deleteClick(); }
void Tcfrm_stock::FormClose() { m_list->formClose(); }

#include "moc_c_stock.cpp"
