/*
 * Sets up the sales window and leaves its work to a MovementList. The constructor describes what
 * is particular to sales in a ListKind: dataset, prompt, columns, stock direction and editor. The
 * button and form handlers then only forward to the list, so they need it built first.
 */
#include "c_sell.h"
#include "ui_c_sell.h"

#include "c_selledit.h"
#include "datam.h"
#include "datasource.h"
#include "recordcolumns.h"
#include "movementlist.h"
#include "windowgeometry.h"

Tcfrm_sell::Tcfrm_sell(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::cfrm_sell>())
{
    Ui::cfrm_sell *u = m_form.get();
    u->setupUi(this);
    // Closing deletes the dialog, so it must be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 694, 497);
    move(253, 156);

    // Deleting a sale gives its quantity back to the inventory.
    movements::ListKind kind{&vm::Tdm::ADO_sell,
                             QStringLiteral("Sell"),
                             QStringLiteral("是否要删除出库信息< "),
                             ui::sellColumns(),
                             stock::Kind::Sale,
                             movements::editorFactory<Tcfrm_selledit>()};
    m_list = std::make_unique<movements::MovementList>(this, movements::listControls(u), std::move(kind));
    DataSource1 = m_list->source();
    movements::wireListHandlers(this, u);
}

// Defined here because the header only forward-declares the types its unique_ptr members must
// delete.
Tcfrm_sell::~Tcfrm_sell() = default;

void Tcfrm_sell::FormCreate() { m_list->formCreate(); }
void Tcfrm_sell::TButton1Click() { m_list->newClick(); }
void Tcfrm_sell::TButton2Click() { m_list->editClick(); }
void Tcfrm_sell::TButton3Click() { m_list->deleteClick(); }
void Tcfrm_sell::FormClose() { m_list->formClose(); }

#include "moc_c_sell.cpp"
