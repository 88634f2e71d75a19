/*
 * Shows the operator rows of dm->ADO_user in a grid and lets the user add, change or delete one.
 * The window is either browsing, with the boxes locked and following the grid's current row, or in
 * an entry, which BitBtn1Click and BitBtn2Click start by holding the grid's live updates and
 * freeing the boxes. BitBtn3Click writes the entry, and entering the grid (DBGrid1Enter) ends it.
 * The dataset belongs to the data module: FormCreate opens it, FormClose closes it, and
 * showCurrentRow copies its current row to the boxes.
 */
#include "c_czy.h"
#include "ui_c_czy.h"

#include "buttonkeys.h"
#include "datam.h"
#include "images.h"
#include "datasource.h"
#include "fieldvalidator.h"
#include "msgseam.h"
#include "windowgeometry.h"
#include "windowlook.h"

#include <QEvent>
#include <QPixmap>
#include <exception>

using vm::dm;

namespace {
const char *const kTag = "Tag";
}

Tcfrm_czy::Tcfrm_czy(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::cfrm_czy>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui::setOuterSize(this, 349, 253);
    move(386, 252);
    users::setWindowFont(this);
    for (QWidget *l : {static_cast<QWidget *>(m_ui->Label1), static_cast<QWidget *>(m_ui->Label2),
                       static_cast<QWidget *>(m_ui->Label4)})
        users::setLabelFont(l);

    m_ui->Image1->setPixmap(velmoraPixmap(QStringLiteral(":/images/admin_badge.png")));
    ui::setGb2312MaxLength(m_ui->e_id, 2);
    ui::setGb2312MaxLength(m_ui->e_name, 8);
    m_ui->BitBtn1->setIcon(velmoraIcon(QStringLiteral("buttons/new")));
    m_ui->BitBtn2->setIcon(velmoraIcon(QStringLiteral("buttons/edit")));
    m_ui->BitBtn3->setIcon(velmoraIcon(QStringLiteral("buttons/save")));
    m_ui->BitBtn4->setIcon(velmoraIcon(QStringLiteral("buttons/delete")));
    // No operation is pending yet. BitBtn3Click tests for 1, so any other value leads to its
    // branch that changes the current row.
    m_ui->BitBtn3->setProperty(kTag, 0);

    DataSource1 = new ui::DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(dm ? dm->ADO_user : nullptr);
    m_ui->DBGrid1->setColumns({{QStringLiteral("userID"), QStringLiteral("编号"), 43},
                               {QStringLiteral("username"), QStringLiteral("用户名"), 76}});
    m_ui->DBGrid1->setDataSource(DataSource1);

    // Connected before FormCreate runs at the end of the constructor, so a DataChange raised while
    // the table is opened and sorted already reaches the boxes.
    connect(DataSource1, &ui::DataSource::DataChange, this,
            [this](int field) { ui::guarded(this, [&] { DataSource1DataChange(field); }); });
    connect(m_ui->DBGrid1, &ui::DBGrid::entered, this, [this] { ui::guarded(this, [this] { DBGrid1Enter(); }); });
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn1Click(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn2Click(); }); });
    connect(m_ui->BitBtn3, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn3Click(); }); });
    connect(m_ui->BitBtn4, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { BitBtn4Click(); }); });
    // QDialog emits finished from done(), to which accept(), reject() and the title bar's close
    // button all lead, so no close event has to be handled.
    connect(this, &QDialog::finished, this, [this] { ui::guarded(this, [this] { FormClose(); }); });
    ui::bindKeys(m_ui->BitBtn1, ui::newKeys());
    ui::bindKeys(m_ui->BitBtn2, ui::editKeys());
    ui::bindKeys(m_ui->BitBtn3, ui::saveKeys());
    ui::bindKeys(m_ui->BitBtn4, ui::deleteKeys());
    ui::bindCloseKey(this);
    ui::pressOnEnter(m_ui->e_name, m_ui->BitBtn3);

    ui::guarded(this, [this] { FormCreate(); });
}

Tcfrm_czy::~Tcfrm_czy() = default;

QString Tcfrm_czy::entryErrorText()
{
    return QStringLiteral("录入错误！") + QStringLiteral("\r\r") + QStringLiteral("注意:<编号>、<姓名>均不能为空")
        + QStringLiteral("\r") + QStringLiteral("     且不可重复,请重新录入！");
}

// The sort is set before First, so the window starts on the first row in userID order and not on
// whichever row led before.
void Tcfrm_czy::FormCreate()
{
    dm->ADO_user->Open();
    dm->ADO_user->SetSort(QStringLiteral("userID"));
    dm->ADO_user->First();
}

void Tcfrm_czy::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // Only the first activation: the window becomes active again whenever a
    // message box closes, and that must not drop an entry in progress.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        // Set before the call, so that an activation change brought about by FormActivate itself
        // finds the flag already set.
        m_activated = true;
        ui::guarded(this, [this] { FormActivate(); });
    }
}

// Brings the window into browsing. A grid that already has the focus is not entered again by
// setFocus, so its handler is called directly; otherwise moving the focus there triggers it.
void Tcfrm_czy::FormActivate()
{
    if (m_ui->DBGrid1->hasFocus())
        DBGrid1Enter();
    else
        m_ui->DBGrid1->setFocus(Qt::OtherFocusReason);
}

// Without an open dataset there is no field to read, so boxes and picture are cleared. Otherwise
// the picture shows for rows whose manager flag is set.
void Tcfrm_czy::showCurrentRow()
{
    vm::Dataset *ds = DataSource1->dataSet();
    if (!ds || !ds->Active()) {
        m_ui->e_id->clear();
        m_ui->e_name->clear();
        m_ui->Image1->setVisible(false);
        return;
    }
    m_ui->e_id->setText(ds->FieldByName(QStringLiteral("userID")).AsString());
    m_ui->e_name->setText(ds->FieldByName(QStringLiteral("username")).AsString());
    m_ui->Image1->setVisible(ds->FieldByName(QStringLiteral("manager")).AsBoolean());
}

void Tcfrm_czy::DataSource1DataChange(int) { showCurrentRow(); }

// Browsing enables new, edit and delete and disables save; an entry is the reverse.
void Tcfrm_czy::setBrowseButtons(bool browse)
{
    // Enable before disabling: a focused button that is disabled hands the
    // focus to the next enabled control in tab order, and that must be a
    // button, never the grid, whose entering would drop the entry.
    QPushButton *const buttons[] = {m_ui->BitBtn1, m_ui->BitBtn2, m_ui->BitBtn3, m_ui->BitBtn4};
    // With browse true, BitBtn1 gives false != true and is enabled, while BitBtn3 gives true !=
    // true and is left to the second loop. With browse false the results swap.
    for (QPushButton *b : buttons)
        if ((b == m_ui->BitBtn3) != browse)
            b->setEnabled(true);
    // The exact complement of the condition above, so each button is set once.
    for (QPushButton *b : buttons)
        if ((b == m_ui->BitBtn3) == browse)
            b->setEnabled(false);
}

// Ends an entry without saving: the boxes are locked and then refilled from the current row, which
// overwrites whatever was typed.
void Tcfrm_czy::DBGrid1Enter()
{
    setBrowseButtons(true);
    m_ui->e_id->setEnabled(false);
    m_ui->e_name->setEnabled(false);
    // What other copies changed meanwhile comes in now.
    m_ui->DBGrid1->holdLive(false);
    showCurrentRow();
}

void Tcfrm_czy::BitBtn1Click()
{
    // The boxes are the operator's until the grid is entered again: no other
    // copy's change may rewrite them or move the row that 保存 changes.
    m_ui->DBGrid1->holdLive(true);
    m_ui->BitBtn3->setProperty(kTag, 1);
    m_ui->e_id->setEnabled(true);
    m_ui->e_name->setEnabled(true);
    m_ui->e_id->clear();
    m_ui->e_name->clear();
    setBrowseButtons(false);
    // Comes last, because disabling BitBtn1 above hands its focus to another control.
    m_ui->e_id->setFocus(Qt::OtherFocusReason);
}

// Unlike BitBtn1Click this leaves the boxes filled, so the change starts from the current row's
// values.
void Tcfrm_czy::BitBtn2Click()
{
    m_ui->DBGrid1->holdLive(true);
    m_ui->BitBtn3->setProperty(kTag, 2);
    m_ui->e_id->setEnabled(true);
    m_ui->e_name->setEnabled(true);
    setBrowseButtons(false);
}

// Both refusals return before setBrowseButtons, so save stays enabled and the pending operation in
// Tag is kept for another try.
void Tcfrm_czy::BitBtn3Click()
{
    // Both boxes first: setting a field below rewrites them from the record.
    const QString number = m_ui->e_id->text();
    const QString name = m_ui->e_name->text();
    vm::TableDataset *ds = dm->ADO_user;
    // Required and unique are the database's to enforce; any refusal gets
    // the one entry-error message.
    if (m_ui->BitBtn3->property(kTag).toInt() == 1) {
        try {
            ds->AppendRecord({number, name});
        } catch (const std::exception &) {
            m_ui->e_id->setFocus(Qt::OtherFocusReason);
            m_ui->e_id->clear();
            m_ui->e_name->clear();
            ui::MessageBox(this, entryErrorText(), QStringLiteral("提示"), ui::MB_ICONWARNING);
            return;
        }
        ds->SetSort(QStringLiteral("userID"));
        m_ui->e_id->clear();
        m_ui->e_name->clear();
        m_ui->e_id->setFocus(Qt::OtherFocusReason);
    } else {
        ds->Edit();
        ds->FieldByName(QStringLiteral("userID")).SetAsString(number);
        ds->FieldByName(QStringLiteral("username")).SetAsString(name);
        try {
            ds->Post();
        } catch (const std::exception &) {
            ui::MessageBox(this, entryErrorText(), QStringLiteral("提示"), ui::MB_ICONWARNING);
            // Ends the edit begun above and drops the refused values, so the next attempt starts
            // from the stored row.
            ds->Cancel();
            return;
        }
        ds->SetSort(QStringLiteral("userID"));
    }
    // Only the buttons return to browsing here. The boxes stay enabled and the grid stays held
    // until DBGrid1Enter runs.
    setBrowseButtons(true);
}

// Works on the dataset's current row. A row with the manager flag is refused before the question
// is asked; any other is deleted only on OK.
void Tcfrm_czy::BitBtn4Click()
{
    vm::TableDataset *ds = dm->ADO_user;
    if (ds->FieldByName(QStringLiteral("manager")).AsBoolean()) {
        ui::MessageBox(this, QStringLiteral("系统管理员，不可删除！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    const QString prompt = QStringLiteral("是否要删除操作员<") + ds->FieldByName(QStringLiteral("username")).AsString()
        + QStringLiteral(">");
    if (ui::MessageBox(this, prompt, QStringLiteral("等待确认"), ui::MB_OKCANCEL | ui::MB_ICONQUESTION) == ui::IDOK)
        ds->Delete();
}

void Tcfrm_czy::FormClose()
{
    if (m_closed)
        return;
    // The dataset outlives this window, so the flag makes sure that one window closes it once,
    // however often the handler is called.
    m_closed = true;
    dm->ADO_user->Close();
    // The window frees itself (WA_DeleteOnClose) once it has closed.
}

#include "moc_c_czy.cpp"
