/*
 * Shows the list of transfers and hands its buttons to a shared MovementList. The constructor
 * describes this list in a ListKind: the dataset, the delete question, the columns, the kind of
 * stock movement and a factory for the editor dialog. The slots then only forward to m_list, so it
 * must exist before any of them runs.
 */
#include "transferwindow.h"
#include "ui_transferwindow.h"

#include "datam.h"
#include "datasource.h"
#include "movementlist.h"
#include "transfereditor.h"
#include "windowgeometry.h"

namespace movements {
namespace {

// Pairs a dataset field name with the heading shown for it; the field names must match those of
// the transfer dataset.
QList<ui::GridColumn> transferColumns()
{
    return {
        {QStringLiteral("TransferID"), QStringLiteral("编号")},
        {QStringLiteral("ProductID"), QStringLiteral("商品编号")},
        {QStringLiteral("ProductName"), QStringLiteral("商品名称")},
        {QStringLiteral("Spec"), QStringLiteral("商品规格")},
        {QStringLiteral("unit"), QStringLiteral("商品计量单位")},
        {QStringLiteral("FromDepotID"), QStringLiteral("调出仓库编号")},
        {QStringLiteral("FromDepotName"), QStringLiteral("调出仓库名称")},
        {QStringLiteral("ToDepotID"), QStringLiteral("调入仓库编号")},
        {QStringLiteral("ToDepotName"), QStringLiteral("调入仓库名称")},
        {QStringLiteral("Quantity"), QStringLiteral("调拨数量")},
        {QStringLiteral("TransferDate"), QStringLiteral("调拨日期")},
        {QStringLiteral("Note"), QStringLiteral("备注")},
        {QStringLiteral("Operator"), QStringLiteral("经办人")},
    };
}

} // namespace

TransferWindow::TransferWindow(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Ui::TransferWindow>())
{
    Ui::TransferWindow *u = m_form.get();
    u->setupUi(this);
    // Closing destroys the window, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 760, 514);

    ListKind kind{&vm::Tdm::ADO_transfer,
                  QStringLiteral("Transfer"),
                  QStringLiteral("是否要删除调拨信息< "),
                  transferColumns(),
                  stock::Kind::Transfer,
                  editorFactory<TransferEditor>()};
    // kind is moved from here and must not be read afterwards.
    m_list = std::make_unique<MovementList>(this, listControls(u), std::move(kind));
    // Null until this point; it is borrowed from m_list, so don't use it once the window is gone.
    DataSource1 = m_list->source();
    wireListHandlers(this, u);
}

// Placed where both member types are complete, as unique_ptr requires.
TransferWindow::~TransferWindow() = default;

void TransferWindow::FormCreate() { m_list->formCreate(); }
void TransferWindow::TButton1Click() { m_list->newClick(); }
void TransferWindow::TButton2Click() { m_list->editClick(); }
void TransferWindow::TButton3Click() { m_list->deleteClick(); }
void TransferWindow::FormClose() { m_list->formClose(); }

} // namespace movements

#include "moc_transferwindow.cpp"
