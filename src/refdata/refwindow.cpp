/*
 * Runs the browse and edit cycle shared by the reference windows. The constructor binds a window's
 * controls to its data source, and formCreate opens the dataset and fills the status bar. newClick
 * and editClick record the operation in the Tag of 确定 and unlock the edits; okClick reads that
 * Tag, posts and locks them again, while cancelClick drops the record. deleteClick works from the
 * browse state and may consult the inventory first. formClose closes the dataset.
 */
#include "refwindow.h"

#include "images.h"

#include "dataerror.h"
#include "datam.h"
#include "datasource.h"
#include "dbcontrols.h"
#include "buttonkeys.h"
#include "livemark.h"
#include "recordhistory.h"
#include "publicvar.h"
#include "stock.h"

#include <QIcon>
#include <QLabel>
#include <QStatusBar>

namespace refdata {
namespace {

const QString kNotice = QStringLiteral("提示");

QIcon toolIcon(const char *file) { return velmoraIcon(QStringLiteral("refdata/") + QString::fromLatin1(file)); }

// A fixed 37 by 50 button with a 30 pixel icon leaves 20 pixels of height for the caption and
// margins.
void dressToolButton(QToolButton *b, const char *iconFile)
{
    b->setIcon(toolIcon(iconFile));
    b->setIconSize(QSize(30, 30));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(37, 50);
}

} // namespace

// The lists must be equally long; the assertion checks this in debug builds only, and fields.at(i)
// needs an entry for each edit.
QList<EditBinding> bindEdits(const QList<ui::DBEdit *> &edits, const QStringList &fields)
{
    Q_ASSERT(edits.size() == fields.size());
    QList<EditBinding> b;
    for (qsizetype i = 0; i < edits.size(); ++i)
        b.append({edits.at(i), fields.at(i)});
    return b;
}

// The order must follow DBEdit1 to DBEdit9 in partyControls, with CompanyName first because
// okClick treats the first edit as the name.
QStringList partyFields()
{
    return {QStringLiteral("CompanyName"), QStringLiteral("City"),    QStringLiteral("Region"),
            QStringLiteral("LinkMan"),     QStringLiteral("Tel"),     QStringLiteral("Address"),
            QStringLiteral("Zipcode"),     QStringLiteral("Fax"),     QStringLiteral("Homepage")};
}

// The key is listed here but not in partyFields, so it is shown without being editable.
QList<ui::GridColumn> partyColumns(const QString &keyColumn)
{
    return {{keyColumn, QStringLiteral("编号"), 48},
            {QStringLiteral("CompanyName"), QStringLiteral("公司名称"), 120},
            {QStringLiteral("City"), QStringLiteral("所在城市"), 70},
            {QStringLiteral("Region"), QStringLiteral("所在地区"), 70},
            {QStringLiteral("LinkMan"), QStringLiteral("联系人"), 64},
            {QStringLiteral("Tel"), QStringLiteral("联系电话"), 90},
            {QStringLiteral("Address"), QStringLiteral("联系地址"), 140},
            {QStringLiteral("Zipcode"), QStringLiteral("邮政编码"), 64},
            {QStringLiteral("Fax"), QStringLiteral("传真"), 90},
            {QStringLiteral("Homepage"), QStringLiteral("公司主页"), 140}};
}

// The parameters are moved into m_c and m_t, so the body reads the members and not the emptied
// arguments.
RecordWindow::RecordWindow(QDialog *form, ui::DataSource *source, RecordControls controls, RecordTexts texts)
    : m_form(form), m_source(source), m_c(std::move(controls)), m_t(std::move(texts))
{
    dressToolButton(m_c.newButton, "new.png");
    dressToolButton(m_c.editButton, "edit.png");
    dressToolButton(m_c.deleteButton, "delete.png");
    dressToolButton(m_c.okButton, "ok.png");
    dressToolButton(m_c.cancelButton, "cancel.png");
    m_c.okButton->setProperty("Tag", 0);
    ui::bindKeys(m_c.newButton, ui::newKeys());
    ui::bindKeys(m_c.editButton, ui::editKeys());
    ui::bindKeys(m_c.deleteButton, ui::deleteKeys());
    ui::bindKeys(m_c.okButton, ui::saveKeys());
    ui::bindCloseKey(m_form);
    if (!m_c.edits.isEmpty())
        ui::pressOnEnter(m_c.edits.last().edit, m_c.okButton);

    // Both labels belong to the status bar, which deletes them; m_count and m_user are plain
    // pointers to them.
    m_count = new QLabel(m_c.statusBar);
    m_count->setObjectName(QStringLiteral("Panel0"));
    m_count->setFixedWidth(m_c.countPanelWidth);
    m_user = new QLabel(m_c.statusBar);
    m_user->setObjectName(QStringLiteral("Panel1"));
    m_c.statusBar->addWidget(m_count);
    m_c.statusBar->addWidget(m_user, 1);
    m_c.statusBar->addPermanentWidget(new ui::LiveMark(m_c.grid, m_c.statusBar));
    m_c.statusBar->setSizeGripEnabled(false);
    // Records that other copies added or deleted count too.
    if (vm::Dataset *ds = source ? source->dataSet() : nullptr)
        QObject::connect(ds, &vm::Dataset::refreshFinished, m_count, [this] { refreshCountPanel(); });

    for (const EditBinding &b : std::as_const(m_c.edits))
        b.edit->bind(source, b.field);
    m_c.grid->setColumns(m_c.columns);
    m_c.grid->setDataSource(source);
    ui::addRecordHistory(m_c.grid);
    m_c.navigator->setDataSource(source);
    setEditing(false);
}

// A destroyed source, a source without a dataset and a dataset of another type all end in the same
// exception, so callers get a usable pointer or none at all.
vm::TableDataset *RecordWindow::dataset() const
{
    auto *ds = m_source ? qobject_cast<vm::TableDataset *>(m_source->dataSet()) : nullptr;
    if (!ds)
        throw vm::DataError(QStringLiteral("数据模块未就绪：窗口没有数据集"));
    return ds;
}

// Changes the controls only; callers move the dataset first, so that an exception there leaves the
// toolbar as it was.
void RecordWindow::setEditing(bool editing)
{
    m_c.newButton->setEnabled(!editing);
    m_c.editButton->setEnabled(!editing);
    m_c.deleteButton->setEnabled(!editing);
    m_c.okButton->setEnabled(editing);
    m_c.cancelButton->setEnabled(editing);
    for (const EditBinding &b : std::as_const(m_c.edits))
        b.edit->setEnabled(editing);
    // Moving to another row while a record is pending would save or drop it
    // behind the toolbar's back.
    m_c.navigator->setEnabled(!editing);
    m_c.grid->setEnabled(!editing);
}

void RecordWindow::formCreate()
{
    vm::TableDataset *ds = dataset();
    ds->Open();
    ds->First();
    m_user->setText(QStringLiteral("当前用户：") + CurrentUser);
    refreshCountPanel();
}

void RecordWindow::refreshCountPanel()
{
    m_count->setText(m_t.countText + QString::number(dataset()->RecordCount()));
}

// Append comes first for that reason. Tag must be reset to 0, as it may still be 1 from an earlier
// edit.
void RecordWindow::newClick()
{
    dataset()->Append();
    m_c.okButton->setProperty("Tag", 0);
    setEditing(true);
}

void RecordWindow::editClick()
{
    // The dataset enters edit state on the first keystroke, or at 确定.
    m_c.okButton->setProperty("Tag", 1);
    setEditing(true);
}

// Serves new and edited records alike. Tag keeps its old value, which the next newClick or
// editClick overwrites.
void RecordWindow::cancelClick()
{
    dataset()->Cancel();
    setEditing(false);
}

// Leaves the editing state only after a successful Post; an empty name or a refused save returns
// early with the edits still open.
void RecordWindow::okClick()
{
    vm::TableDataset *ds = dataset();
    ui::DBEdit *nameEdit = m_c.edits.first().edit;
    // The text is not trimmed, so a name of blanks passes this test.
    if (nameEdit->text().isEmpty()) {
        ui::MessageBox(m_form, m_t.emptyNameMessage, kNotice, ui::MB_ICONWARNING);
        nameEdit->setFocus();
        return;
    }
    // If nothing was typed the dataset has not yet entered edit state, so it is put there before
    // Post. A new record is already pending from Append.
    if (m_c.okButton->property("Tag").toInt() == 1)
        ds->Edit();
    try {
        ds->Post();
    } catch (const vm::DataError &e) {
        saveRefused(e.text());
        return;
    } catch (const std::exception &e) {
        saveRefused(QString::fromLocal8Bit(e.what()));
        return;
    }
    setEditing(false);
    refreshCountPanel();
}

// The row stays pending with what was typed, so that the operator can
// correct it or cancel; the reason tells what to correct (or that another
// copy changed the record meanwhile).
void RecordWindow::saveRefused(const QString &reason)
{
    // The focus goes to the name edit whichever column caused the refusal.
    ui::MessageBox(m_form, QStringLiteral("输入信息有错误！\n") + reason, kNotice, ui::MB_ICONWARNING);
    m_c.edits.first().edit->setFocus();
}

// Checks the stock, asks the user, then deletes. With a stock key the check is made twice, before
// the question and within the deletion itself; without one, Delete() is called directly.
void RecordWindow::deleteClick()
{
    vm::TableDataset *ds = dataset();
    // An empty table has no record: nothing to look up, and nothing to delete
    // whatever the answer.
    const bool hasRecord = !ds->IsEmpty();
    const bool guarded = !m_t.stockKeyColumn.isEmpty();
    // Without a stock key this falls to Product, but the value is then never used.
    const stock::Reference which = m_t.stockKeyColumn.compare(QStringLiteral("DepotID"), Qt::CaseInsensitive) == 0
        ? stock::Reference::Depot
        : stock::Reference::Product;
    QString key;
    auto refuse = [&] {
        const QString name = ds->FieldByName(m_t.nameColumn).AsString();
        ui::MessageBox(m_form, m_t.refusalPrefix + name + m_t.refusalSuffix, kNotice, ui::MB_ICONQUESTION);
    };
    if (hasRecord && guarded) {
        if (!vm::dm)
            throw vm::DataError(QStringLiteral("数据模块未就绪"));
        key = ds->FieldByName(m_t.stockKeyColumn).AsString();
        // Any row at all blocks the deletion, whatever its quantity.
        if (stock::held(vm::dm->ADOConnection1, which, key)) {
            refuse();
            return;
        }
    }
    // On an empty table the question still appears, with no name between the brackets.
    const QString name = hasRecord ? ds->FieldByName(m_t.nameColumn).AsString() : QString();
    // MB_DEFBUTTON2 makes Cancel the default, so a stray Enter does not delete.
    const int answer = ui::MessageBox(m_form, m_t.confirmPrefix + name + QStringLiteral(">"), QStringLiteral("等待确认"),
                                      ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2);
    if (answer == ui::IDOK && hasRecord) {
        if (!guarded) {
            ds->Delete();
        } else {
            // Asked again inside the deletion's transaction: a receipt may
            // have been posted by another copy while the question was open.
            ds->FetchAll();
            // WriteDelete is passed as a callback for removeReference to run, and CommitDelete
            // follows only if the outcome is saved. InStock and Busy are reported to the user; any
            // other failure is thrown with its reason.
            const stock::Outcome o = stock::removeReference(vm::dm->ADOConnection1, which, key, [ds] { ds->WriteDelete(); });
            if (o.status == stock::Status::InStock)
                refuse();
            else if (o.status == stock::Status::Busy)
                ui::MessageBox(m_form, stock::outcomeText(o), kNotice, ui::MB_ICONWARNING);
            else if (!o.saved())
                throw vm::DataError(o.reason);
            else
                ds->CommitDelete();
        }
    }
    // Also reached after a declined question, but not after the early refusal or an exception.
    refreshCountPanel();
}

// The flag is set before Close(), so if closing throws from the finished handler, the destructor
// does not try it again.
void RecordWindow::formClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // Closing drops a record still pending: nothing unconfirmed is saved.
    if (m_source && m_source->dataSet())
        m_source->dataSet()->Close();
}

} // namespace refdata
