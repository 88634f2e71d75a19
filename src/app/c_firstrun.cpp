/*
 * Asks for the first administrator's number, name and password and creates the database at the
 * path given to the constructor. The OK button leads to BitBtn1Click, which checks the boxes,
 * hashes the password and creates the database, and only then accepts the dialog. A failed check
 * or an exception leaves the dialog open with the entries, so the user can correct them and try
 * again. Cancel rejects the dialog and creates nothing.
 */
#include "c_firstrun.h"

#include "connectionsetting.h"
#include "fieldvalidator.h"
#include "images.h"
#include "msgseam.h"
#include "passwordbox.h"
#include "passwordhash.h"
#include "provisioning.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tcfrm_firstrun::Tcfrm_firstrun(const QString &databaseFile, QWidget *parent) : QDialog(parent), m_file(databaseFile)
{
    setObjectName(QStringLiteral("cfrm_firstrun"));
    setWindowTitle(QStringLiteral("首次使用：创建数据库"));
    setWindowIcon(velmoraIcon(QStringLiteral("app")));
    auto *lay = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("尚未找到数据库，将在下面的位置新建：\n%1\n\n请设置第一位系统管理员。").arg(databaseFile), this);
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    lay->addWidget(intro);
    auto *form = new QFormLayout;
    e_id = new QLineEdit(QStringLiteral("01"), this);
    e_id->setObjectName(QStringLiteral("e_id"));
    ui::setGb2312MaxLength(e_id, 2);
    e_name = new QLineEdit(this);
    e_name->setObjectName(QStringLiteral("e_name"));
    ui::setGb2312MaxLength(e_name, 8);
    e_pass = new QLineEdit(this);
    e_pass->setObjectName(QStringLiteral("e_pass"));
    users::setPasswordBox(e_pass);
    e_pass->setToolTip(users::passwordLimitText());
    e_passok = new QLineEdit(this);
    e_passok->setObjectName(QStringLiteral("e_passok"));
    users::setPasswordBox(e_passok);
    form->addRow(QStringLiteral("编号："), e_id);
    form->addRow(QStringLiteral("姓名："), e_name);
    form->addRow(QStringLiteral("密码："), e_pass);
    form->addRow(QStringLiteral("确认密码："), e_passok);
    lay->addLayout(form);
    CheckBox1 = new QCheckBox(QStringLiteral("添加示例数据（几家供货商、客户、商品和仓库）"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    lay->addWidget(CheckBox1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BitBtn1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BitBtn2"));
    lay->addWidget(buttons);
    // OK is not wired to accept() directly: the dialog may close as accepted only once the
    // database exists. The guard catches what BitBtn1Click throws.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The width is fixed first; the height follows from what the layout asks for.
    resize(420, sizeHint().height());
}

void Tcfrm_firstrun::BitBtn1Click()
{
    // Text of spaces alone counts as empty. The focus goes to the number box if that is empty,
    // otherwise to the name box.
    if (e_id->text().trimmed().isEmpty() || e_name->text().trimmed().isEmpty()) {
        ui::MessageBox(this, QStringLiteral("编号和姓名均不能为空，请重新录入！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        (e_id->text().trimmed().isEmpty() ? e_id : e_name)->setFocus();
        return;
    }
    // The second box is checked only if the first one passes.
    if (!users::passwordLengthAccepted(this, e_pass) || !users::passwordLengthAccepted(this, e_passok))
        return;
    // Both boxes are cleared on a mismatch, since hidden text does not show which of them holds
    // the typing error.
    if (e_pass->text() != e_passok->text()) {
        ui::MessageBox(this, QStringLiteral("密码与确认密码不一致，请重新录入！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        e_pass->clear();
        e_passok->clear();
        e_pass->setFocus();
        return;
    }
    // Only the file path differs from the default connection setting.
    vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
    s.dataSource = m_file;
    vm::FirstAdministrator admin;
    admin.number = e_id->text();
    admin.name = e_name->text();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors are stacked, so the one set above must be taken off on both ways out. The
    // exception is passed on after that, and the guard around the handler gets it with the normal
    // cursor back.
    try {
        // Hashing comes first: if it throws, createDatabase has not been called.
        admin.passwordHash = vm::hashPassword(e_pass->text());
        vm::createDatabase(s, admin, CheckBox1->isChecked());
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    accept();
}

#include "moc_c_firstrun.cpp"
