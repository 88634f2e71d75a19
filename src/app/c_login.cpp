/*
 * Signs the operator in and opens the main window. The constructor builds the controls and fills
 * the name box from the user dataset; BitBtn1Click then looks the typed name up in that dataset,
 * checks the password, logs the result and either counts a failure or hides this window and shows
 * the main one. The dataset must stay open until an attempt succeeds or the program ends, and the
 * ways out of the window go through RequestTerminate.
 */
#include "c_login.h"

#include "appstate.h"
#include "c_mainform.h"
#include "datam.h"
#include "images.h"
#include "msgseam.h"
#include "passwordbox.h"
#include "passwordhash.h"
#include "publicvar.h"
#include "useraccess.h"
#include "windowgeometry.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using vm::dm;

static void defaultShowMainWindow(QWidget *login)
{
    auto *main = new Tcfrm_mainform(login);
    ui::ShowModal(main);
}

// A replaceable pointer: another function set here runs after a sign-in instead of opening the
// main window.
void (*Tcfrm_login::showMainWindow)(QWidget *) = defaultShowMainWindow;

Tcfrm_login::Tcfrm_login(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cfrm_login"));
    setWindowTitle(QStringLiteral("用户登录"));
    setWindowIcon(velmoraIcon(QStringLiteral("app")));
    ui::setOuterSize(this, 320, 198);
    move(381, 254);

    GroupBox1 = new QGroupBox(QStringLiteral("请输入用户名和密码："), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 297, 121);
    Label1 = new QLabel(QStringLiteral("用户名："), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(40, 36);
    Label2 = new QLabel(QStringLiteral("密码："), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(40, 76);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(96, 32, 145, 22);
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    users::setPasswordBox(Edit1);
    Edit1->setGeometry(96, 72, 145, 22);
    Label1->setBuddy(ComboBox1);
    Label2->setBuddy(Edit1);
    BitBtn1 = new QPushButton(velmoraIcon(QStringLiteral("door_open")), QStringLiteral("登录"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(64, 136, 75, 25);
    BitBtn2 = new QPushButton(velmoraIcon(QStringLiteral("door_closed")), QStringLiteral("退出"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(184, 136, 75, 25);
    // Neither button is a default button; each answers Enter only while it
    // has the focus, as push buttons do.
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(true);
        b->setDefault(false);
    }
    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(ComboBox1, &QComboBox::editTextChanged, this, [this] { ui::guarded(this, [this] { ComboBox1Change(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn2Click(); }); });

    // Runs last because filling the name box can emit editTextChanged, whose handler uses Edit1.
    ui::guarded(this, [this] { FormCreate(); });
}

void Tcfrm_login::FormCreate()
{
    dm->ADO_user->Open();
    dm->ADO_user->SetSort(QStringLiteral("userID"));
    dm->ADO_user->First();
    while (!dm->ADO_user->Eof()) {
        ComboBox1->addItem(dm->ADO_user->FieldByName(QStringLiteral("username")).AsString());
        dm->ADO_user->Next();
    }
    // With no users the name box is left empty but can still be typed in.
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);
    else
        ComboBox1->setEditText(QString());
}

void Tcfrm_login::FormActivate() { Edit1->setFocus(); }

void Tcfrm_login::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Activation changes are reported on losing the focus too; only becoming active moves the
    // cursor to the password box.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tcfrm_login::ComboBox1Change()
{
    // A password typed for one name must not remain for another.
    Edit1->clear();
    Edit1->setFocus();
}

void Tcfrm_login::BitBtn1Click()
{
    // No stored password is longer: the text is refused unchecked, and it is
    // no failed attempt.
    if (!users::passwordLengthAccepted(this, Edit1))
        return;
    // Set before the check, so a refused attempt changes it as well; the failure log below takes
    // the name from here.
    CurrentUser = ComboBox1->currentText();
    const QVariant name = dm->ADO_user->Lookup(QStringLiteral("username"), CurrentUser, QStringLiteral("username"));
    bool right = false;
    QString stored;
    // The password is compared only for a name that was found. An unknown name would otherwise
    // leave `stored` empty, and an empty typed password would match it.
    if (name.isValid() && !name.isNull()) {
        stored = dm->ADO_user->Lookup(QStringLiteral("username"), CurrentUser, QStringLiteral("pass")).toString();
        right = vm::verifyPassword(Edit1->text(), stored);
    }
    if (!right) {
        ++FailCount;
        // A log that cannot be written is told, but never lets an attempt go uncounted.
        ui::guarded(this, [this] { accounts::noteFailedSignIn(dm->ADOConnection1, CurrentUser); });
        // Counting from 0, failures 1 and 2 allow another try and the third ends the program.
        if (FailCount >= 3) {
            ui::MessageBox(this, QStringLiteral("密码验证错误，拒绝访问！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
            RequestTerminate();
            // close() leads through closeEvent to FormClose, which asks for termination again; the
            // repeat does no harm.
            close();
            return;
        }
        ui::MessageBox(this, QStringLiteral("密码验证错误，重新录入！"), QStringLiteral("提示"), ui::MB_ICONQUESTION);
        Edit1->clear();
        Edit1->setFocus();
        return;
    }
    // If logging the sign-in throws, the lines below are skipped and the main window does not
    // open. The operator is set here, before the rehash writes to the database.
    accounts::noteSignIn(dm->ADOConnection1, CurrentUser);
    accounts::rehashAfterSignIn(dm->ADOConnection1, CurrentUser, Edit1->text(), stored);
    dm->ADO_user->Close();
    // Hidden, not closed: closing would run FormClose and end the program. The window is also
    // handed to the main window's constructor.
    hide();
    showMainWindow(this);
}

void Tcfrm_login::BitBtn2Click()
{
    dm->ADO_user->Close();
    RequestTerminate();
}

void Tcfrm_login::FormClose()
{
    // The data module may already be gone when the window closes.
    if (dm)
        dm->ADO_user->Close();
    RequestTerminate();
}

void Tcfrm_login::closeEvent(QCloseEvent *e)
{
    // The flag is set before FormClose runs, so a second close event, even one arriving meanwhile,
    // does not repeat it. The event is accepted even if FormClose fails.
    if (!m_closing) {
        m_closing = true;
        ui::guarded(this, [this] { FormClose(); });
    }
    e->accept();
}

#include "moc_c_login.cpp"
