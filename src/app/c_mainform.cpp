/*
 * Builds the main window and leads each menu entry or toolbar button to its command. addItem()
 * makes one QAction per command and sends its trigger through ui::guarded to a member handler;
 * addTool() only triggers such an action, so menu and toolbar run the same code. Handlers that
 * open a window pass it to command(), while the operation log and the backup have paths of their
 * own. Rights are asked when a command runs, from vm::dm and CurrentUser, so both must be set by
 * then. When the dialog finishes, FormClose() asks for the program's end.
 */
#include "c_mainform.h"

#include "appstate.h"
#include "c_about.h"
#include "c_changepass.h"
#include "c_customer.h"
#include "c_czy.h"
#include "c_depot.h"
#include "c_overproduct.h"
#include "c_product.h"
#include "datam.h"
#include "c_provider.h"
#include "c_sell.h"
#include "transferwindow.h"
#include "c_sellquery.h"
#include "c_shortproduct.h"
#include "c_stock.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "databasebackup.h"
#include "images.h"
#include "inventorycheckwindow.h"
#include "msgseam.h"
#include "operationlogwindow.h"
#include "recordhistory.h"
#include "publicvar.h"
#include "stockcardwindow.h"
#include "stockcountwindow.h"
#include "textrules.h"
#include "useraccess.h"
#include "windowgeometry.h"

#include <QDate>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The panel's picture, stretched to whatever size the panel has.
class StretchedImage : public QWidget {
public:
    // The picture is fetched once and kept, so a repaint only has to scale it.
    StretchedImage(const QString &path, QWidget *parent) : QWidget(parent), m_pixmap(velmoraPixmap(path)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Without a picture the panel stays plain and the labels on it still show. Drawing into
        // rect() fills the whole widget, so the picture's proportions follow the panel's.
        if (!m_pixmap.isNull())
            p.drawPixmap(rect(), m_pixmap);
    }

private:
    QPixmap m_pixmap;
};

// Qt takes the first family it finds, so the Noto CJK faces serve only systems without the
// calligraphic ones. The size is in pixels because the title label has a fixed height of 44: 35
// pixels fit it at any screen resolution, which a size in points would not promise.
QFont titleFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("华文行楷"), QStringLiteral("STXingkai"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(35);
    f.setItalic(true);
    return f;
}

// Shared by the menu entry, which passes an empty table and key, and by the opener registered for
// the lists. The rights are checked here and not in the callers, so that neither way in can skip
// the check.
void openOperationLog(QWidget *parent, const QString &table, const QString &key)
{
    // Only administrators read who did what.
    if (!accounts::isAdministrator(vm::dm->ADOConnection1, CurrentUser)) {
        ui::MessageBox(parent, QStringLiteral("只有系统管理员可以查看操作日志！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    ui::ShowModal(new reports::OperationLogWindow(parent, table, key));
}

} // namespace

// The order of the steps matters: the menus come first because the toolbar buttons are built from
// their actions, and FormCreate() comes last because it writes to the status bar labels.
Tcfrm_mainform::Tcfrm_mainform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("cfrm_mainform"));
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(velmoraIcon(QStringLiteral("app")));
    // setWindowFlags() replaces the whole set, so the title, system menu and close button have to
    // be named along with the minimize and maximize buttons that this window adds to a usual
    // dialog.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    // Closing deletes the window, so it must be made with new, and a plain pointer to it must not
    // be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 520, 428);
    move(288, 159);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    lay->setMenuBar(MainMenu1);

    QMenu *sys = MainMenu1->addMenu(QStringLiteral("系统管理"));
    sys->setObjectName(QStringLiteral("N1"));
    // The returned action is kept only where a toolbar button needs it further down.
    QAction *n2 = addItem(sys, "N2", QStringLiteral("用户管理"), &Tcfrm_mainform::N2Click);
    addItem(sys, "N3", QStringLiteral("修改密码"), &Tcfrm_mainform::N3Click);
    sys->addSeparator();
    addItem(sys, "backupDatabase", QStringLiteral("备份数据库(&B)…"), &Tcfrm_mainform::backupDatabase);
    sys->addSeparator();
    addItem(sys, "operationLogAction", QStringLiteral("操作日志(&L)"), &Tcfrm_mainform::operationLogClick);
    QMenu *parties = MainMenu1->addMenu(QStringLiteral("客户管理"));
    parties->setObjectName(QStringLiteral("N4"));
    QAction *n5 = addItem(parties, "N5", QStringLiteral("供货商信息管理"), &Tcfrm_mainform::N5Click);
    QAction *n6 = addItem(parties, "N6", QStringLiteral("顾客信息管理"), &Tcfrm_mainform::N6Click);
    // A null menu makes the action without placing it. n7 and n8 go straight into the menu bar
    // below, once the menu they stand before exists.
    QAction *n7 = addItem(nullptr, "N7", QStringLiteral("商品管理"), &Tcfrm_mainform::N7Click);
    QAction *n8 = addItem(nullptr, "N8", QStringLiteral("仓库管理"), &Tcfrm_mainform::N8Click);
    QMenu *trade = MainMenu1->addMenu(QStringLiteral("营销管理"));
    trade->setObjectName(QStringLiteral("N11"));
    QAction *n9 = addItem(trade, "N9", QStringLiteral("进货管理"), &Tcfrm_mainform::N9Click);
    QAction *n10 = addItem(trade, "N10", QStringLiteral("销售管理"), &Tcfrm_mainform::N10Click);
    trade->addSeparator();
    addItem(trade, "transferAction", QStringLiteral("库存调拨"), &Tcfrm_mainform::transferClick);
    addItem(trade, "stockCountAction", QStringLiteral("库存盘点"), &Tcfrm_mainform::stockCountClick);
    QMenu *query = MainMenu1->addMenu(QStringLiteral("查询统计"));
    query->setObjectName(QStringLiteral("N13"));
    addItem(query, "N14", QStringLiteral("库存查询"), &Tcfrm_mainform::N14Click);
    addItem(query, "N12", QStringLiteral("进货查询"), &Tcfrm_mainform::N12Click);
    addItem(query, "N15", QStringLiteral("销售查询"), &Tcfrm_mainform::N15Click);
    QAction *n18 = addItem(query, "N18", QStringLiteral("短线商品"), &Tcfrm_mainform::N18Click);
    QAction *n19 = addItem(query, "N19", QStringLiteral("超储商品"), &Tcfrm_mainform::N19Click);
    query->addSeparator();
    addItem(query, "stockCardAction", QStringLiteral("库存明细账(&D)"), &Tcfrm_mainform::stockCardClick);
    addItem(query, "inventoryCheckAction", QStringLiteral("库存核对(&K)"), &Tcfrm_mainform::inventoryCheckClick);
    QMenu *help = MainMenu1->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("N16"));
    addItem(help, "N17", QStringLiteral("关于..."), &Tcfrm_mainform::N17Click);
    // Menu-bar order: the two plain commands sit between 客户管理 and 营销管理.
    MainMenu1->insertAction(trade->menuAction(), n7);
    // insertAction() puts an action directly before the given one, so inserting n7 and then n8
    // reads 商品管理, 仓库管理, 营销管理. Swapping the two calls would swap the entries.
    MainMenu1->insertAction(trade->menuAction(), n8);
    // 操作记录… in the lists opens the log on their record.
    ui::setRecordHistoryOpener(openOperationLog);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(49);
    ToolBar1->setIconSize(QSize(30, 30));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setMovable(false);
    lay->addWidget(ToolBar1);
    // The number selects the picture, not the position: 进货管理 stands before 销售管理 but uses picture
    // 6, while 销售管理 uses picture 5.
    addTool("ToolButton1", 0, n2);
    addSeparator("ToolButton2");
    addTool("ToolButton3", 1, n5);
    addTool("ToolButton4", 2, n6);
    addSeparator("ToolButton5");
    addTool("ToolButton6", 3, n7);
    addSeparator("ToolButton7");
    addTool("ToolButton8", 4, n8);
    addSeparator("ToolButton10");
    addTool("ToolButton11", 6, n9);
    addTool("ToolButton9", 5, n10);
    addSeparator("ToolButton12");
    addTool("ToolButton13", 7, n18);
    addTool("ToolButton14", 8, n19);

    auto *Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *panelLay = new QVBoxLayout(Panel1);
    panelLay->setContentsMargins(1, 1, 1, 1);
    auto *Image1 = new StretchedImage(QStringLiteral(":/images/background.jpg"), Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    panelLay->addWidget(Image1);
    // The only row with a stretch factor: the toolbar and the status bar have fixed heights, so
    // the picture takes up all the change when the window is resized.
    lay->addWidget(Panel1, 1);

    // The three labels are children of the picture without a layout. They keep their pixel
    // positions from its top left corner whatever size it is stretched to, and are painted over
    // it.
    auto *Label1 = new QLabel(QStringLiteral("Velmora"), Image1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(titleFont());
    Label1->setStyleSheet(QStringLiteral("color: palette(window); background: transparent;"));
    Label1->setGeometry(264, 16, 210, 44);
    auto *Label2 = new QLabel(QStringLiteral("Version 1.0.1"), Image1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setStyleSheet(QStringLiteral("color: #ff00ff; background: transparent;"));
    Label2->move(352, 64);
    auto *Label3 = new QLabel(QStringLiteral("© 2026 Velmora"), Image1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(QStringLiteral("color: #ff00ff; background: transparent;"));
    Label3->move(384, 88);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    m_panel0 = new QLabel(StatusBar1);
    m_panel0->setObjectName(QStringLiteral("Panel0"));
    m_panel0->setFixedWidth(250);
    m_panel1 = new QLabel(StatusBar1);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar1->addWidget(m_panel0);
    // The stretch factor gives the operator's name the width left over by the 250 pixels of the
    // date.
    StatusBar1->addWidget(m_panel1, 1);
    lay->addWidget(StatusBar1);

    // The close button, accept() and reject() all end in QDialog's finished signal, so this one
    // connection covers each of them.
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });
    ui::guarded(this, [this] { FormCreate(); });
}

// The action belongs to the window, not to the menu, so it lives as long as the window even when
// no menu is given. The name becomes the object name, by which the action can be found with
// findChild().
QAction *Tcfrm_mainform::addItem(QMenu *menu, const char *name, const QString &text, void (Tcfrm_mainform::*handler)())
{
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    // The member pointer is captured by value, since the parameter is gone when the action fires.
    // Going through ui::guarded here covers the handlers in one place, for menu and toolbar alike.
    connect(a, &QAction::triggered, this, [this, handler] { ui::guarded(this, [this, handler] { (this->*handler)(); }); });
    if (menu)
        menu->addAction(a);
    return a;
}

// Text, tooltip and accessible name are copied from the action when the button is made. A later
// change to the action's text or shortcut does not reach the button, so set those before calling
// this.
QToolButton *Tcfrm_mainform::addTool(const char *name, int image, QAction *action)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(41, 39);
    b->setIconSize(QSize(30, 30));
    b->setIcon(velmoraIcon(QStringLiteral("toolbar/%1").arg(image)));
    b->setAutoRaise(true);
    // No text on the button: the tooltip names it with the menu's words.
    b->setToolTip(action->shortcut().isEmpty() ? action->text()
                                               : QStringLiteral("%1 (%2)").arg(action->text(), action->shortcut().toString(QKeySequence::NativeText)));
    b->setAccessibleName(action->text());
    // The click fires the action instead of calling a handler, so a button has no command code of
    // its own to keep in step.
    connect(b, &QToolButton::clicked, action, &QAction::trigger);
    ToolBar1->addWidget(b);
    return b;
}

// An empty widget 8 pixels wide makes the gap, so it has an exact width and an object name like
// the buttons.
void Tcfrm_mainform::addSeparator(const char *name)
{
    auto *sep = new QWidget(ToolBar1);
    sep->setObjectName(QString::fromLatin1(name));
    sep->setFixedWidth(8);
    ToolBar1->addWidget(sep);
}

void Tcfrm_mainform::keyPressEvent(QKeyEvent *e)
{
    // Closing the main window ends the program: Escape must not do it by accident.
    if (e->key() == Qt::Key_Escape) {
        // QDialog would answer Escape with reject(), which emits finished and so leads to
        // FormClose(). Returning before the base class is called prevents that; other keys keep
        // their usual meaning.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Both texts are taken at the moment of the call: the date shown does not move on at midnight by
// itself, and CurrentUser must already hold the name of the operator.
void Tcfrm_mainform::FormCreate()
{
    m_panel0->setText(QStringLiteral("当前日期：") + vm::formatShortDate(QDate::currentDate()));
    m_panel1->setText(QStringLiteral("当前用户：") + CurrentUser);
}

// Runs from the finished signal, so it only asks for the end and leaves the closing of this window
// to Qt.
void Tcfrm_mainform::FormClose() { RequestTerminate(); }


void Tcfrm_mainform::operationLogClick() { openOperationLog(this, QString(), QString()); }

// The common way for windows opened from the menu, apart from the operation log, which also serves
// the lists, and the backup, which runs its own dialogs.
void Tcfrm_mainform::command(QDialog *window) { ui::ShowModal(window); }

// The check comes before the window is constructed and is repeated at each click, so a refused
// operator never gets as far as creating it.
void Tcfrm_mainform::N2Click()
{
    // Only administrators keep the list of operators.
    if (!accounts::isAdministrator(vm::dm->ADOConnection1, CurrentUser)) {
        ui::MessageBox(this, QStringLiteral("只有系统管理员可以管理操作员！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    command(new Tcfrm_czy(this));
}
void Tcfrm_mainform::N3Click() { command(new Tcfrm_changepass(this)); }
void Tcfrm_mainform::N5Click() { command(new Tcfrm_provider(this)); }
void Tcfrm_mainform::N6Click() { command(new Tcfrm_customer(this)); }
void Tcfrm_mainform::N7Click() { command(new Tcfrm_product(this)); }
void Tcfrm_mainform::N8Click() { command(new Tcfrm_depot(this)); }
void Tcfrm_mainform::N9Click() { command(new Tcfrm_stock(this)); }
void Tcfrm_mainform::N10Click() { command(new Tcfrm_sell(this)); }
void Tcfrm_mainform::N14Click() { command(new Tcfrm_stoquery(this)); }
void Tcfrm_mainform::N12Click() { command(new Tcfrm_stockquery(this)); }
void Tcfrm_mainform::N15Click() { command(new Tcfrm_sellquery(this)); }
void Tcfrm_mainform::N18Click() { command(new Tcfrm_shortproduct(this)); }
void Tcfrm_mainform::N19Click() { command(new Tcfrm_overproduct(this)); }
void Tcfrm_mainform::N17Click() { command(new TAboutBox(this)); }
// No check of rights here: backupDatabaseInteractively() makes it itself before it shows a file
// dialog.
void Tcfrm_mainform::backupDatabase() { backupDatabaseInteractively(this); }
void Tcfrm_mainform::transferClick() { command(new movements::TransferWindow(this)); }
void Tcfrm_mainform::stockCountClick() { command(new movements::StockCountWindow(this)); }
void Tcfrm_mainform::stockCardClick() { command(new reports::StockCardWindow(this)); }
// Nobody is refused here. The window opens for any operator and is told through its second
// argument whether this one is an administrator.
void Tcfrm_mainform::inventoryCheckClick() { command(new reports::InventoryCheckWindow(this, accounts::isAdministrator(vm::dm->ADOConnection1, CurrentUser))); }

#include "moc_c_mainform.cpp"
