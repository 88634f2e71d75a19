/*
 * Runs the dialog in which the current user changes the password. The constructor wires the
 * buttons and the closing to handlers run under ui::guarded(), so an error in one ends in a box,
 * and sends the controls' keys through eventFilter(). BitBtn1Click() works in a fixed order:
 * lengths, a fresh read of the stored password, the old password, the match of the two new
 * entries, then the change. The ADO_user dataset is opened at creation and closed by FormClose().
 */
#include "c_changepass.h"
#include "ui_c_changepass.h"

#include "datam.h"
#include "images.h"
#include "msgseam.h"
#include "passwordbox.h"
#include "passwordhash.h"
#include "publicvar.h"
#include "useraccess.h"
#include "windowgeometry.h"
#include "windowlook.h"

#include <QEvent>
#include <QKeyEvent>

using vm::dm;

Tcfrm_changepass::Tcfrm_changepass(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_changepass>())
{
    m_ui->setupUi(this);
    // The window is deleted after closing, so it must be created with new and its pointer not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 243, 170);
    move(465, 274);
    users::setWindowFont(this);
    for (QLineEdit *e : {m_ui->e_oldpass, m_ui->e_newpass, m_ui->e_passok})
        users::setPasswordBox(e);
    m_ui->e_newpass->setToolTip(users::passwordLimitText());
    m_ui->BitBtn1->setIcon(velmoraIcon(QStringLiteral("buttons/ok")));
    m_ui->BitBtn2->setIcon(velmoraIcon(QStringLiteral("buttons/cancel")));

    // The window sees each key before the control that has the focus.
    for (QWidget *w : {static_cast<QWidget *>(m_ui->e_oldpass), static_cast<QWidget *>(m_ui->e_newpass),
                       static_cast<QWidget *>(m_ui->e_passok), static_cast<QWidget *>(m_ui->BitBtn1),
                       static_cast<QWidget *>(m_ui->BitBtn2)})
        w->installEventFilter(this);

    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn2Click(); }); });
    // Closing a shown QDialog goes through reject(), which emits finished; so FormClose() runs for
    // the buttons, Esc and the title bar alike.
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });

    // An error while opening the dataset is shown in a box and doesn't escape the constructor; the
    // window is still built.
    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_changepass::~Tcfrm_changepass() = default;

void Tcfrm_changepass::FormCreate() { dm->ADO_user->Open(); }

void Tcfrm_changepass::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // Only the first activation: a message box closing activates the window
    // again, and the focus must stay where the handler put it.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        ui::guarded(this, [this] { FormActivate(); });
    }
}

void Tcfrm_changepass::FormActivate() { m_ui->e_oldpass->setFocus(Qt::OtherFocusReason); }

// Turns Enter into a move to the next control. Because the filter runs before the control and the
// dialog, Enter neither presses a focused button nor sets off the default one.
bool Tcfrm_changepass::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // FormKeyPress() takes the key by reference and nulls it to say that it was used;
            // returning true then stops the event from going further.
            QChar key(u'\r');
            ui::guarded(this, [&] { FormKeyPress(key); });
            if (key.isNull())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tcfrm_changepass::FormKeyPress(QChar &Key)
{
    if (Key != QChar(u'\r'))
        return;
    Key = QChar();
    focusNextChild();
}

void Tcfrm_changepass::BitBtn1Click()
{
    // Stops at the first box that is refused, before anything is read from the database.
    for (QLineEdit *e : {m_ui->e_oldpass, m_ui->e_newpass, m_ui->e_passok})
        if (!users::passwordLengthAccepted(this, e))
            return;
    vm::Database &db = dm->ADOConnection1;
    const auto notChanged = [this] {
        ui::MessageBox(this, QStringLiteral("当前用户已不存在，密码未修改！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
    };
    // Read afresh: a name that no row bears any more (renamed or deleted after
    // sign-in) must not pass with an empty present password.
    const std::optional<QString> stored = accounts::storedPassword(db, CurrentUser);
    if (!stored) {
        notChanged();
        return;
    }
    // Only the old password box is cleared, so the two new entries needn't be typed again.
    if (!vm::verifyPassword(m_ui->e_oldpass->text(), *stored)) {
        ui::MessageBox(this, QStringLiteral("原密码录入错，请重新录入！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        m_ui->e_oldpass->clear();
        m_ui->e_oldpass->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Compared only once the old password has proved right. Both boxes are cleared, since either
    // entry may hold the typing error.
    if (m_ui->e_newpass->text() != m_ui->e_passok->text()) {
        ui::MessageBox(this, QStringLiteral("新密码与确认密码不一致，请重新录入！"), QStringLiteral("提示"),
                       ui::MB_ICONWARNING);
        m_ui->e_newpass->clear();
        m_ui->e_passok->clear();
        m_ui->e_newpass->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Refused when the row went or its password changed since it was read.
    if (!accounts::changePassword(db, CurrentUser, *stored, m_ui->e_newpass->text())) {
        notChanged();
        return;
    }
    ui::MessageBox(this, QStringLiteral("密码修改成功！"), QStringLiteral("提示"), ui::MB_ICONINFORMATION);
    close();
}

void Tcfrm_changepass::BitBtn2Click() { close(); }

void Tcfrm_changepass::FormClose()
{
    // A second finished signal must not close the dataset again: ADO_user belongs to dm, not to
    // this window.
    if (m_closed)
        return;
    m_closed = true;
    dm->ADO_user->SetActive(false);
    // The window frees itself (WA_DeleteOnClose) once it has closed.
}

#include "moc_c_changepass.cpp"
