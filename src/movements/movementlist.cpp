#include "movementlist.h"

#include "datam.h"
#include "images.h"
#include "datasource.h"
#include "buttonkeys.h"
#include "livemark.h"
#include "recordhistory.h"

#include <QHBoxLayout>
#include "dataerror.h"
#include "movementrecord.h"

namespace movements {
MovementList::MovementList(QDialog *form, ListControls controls, ListKind kind) : m_form(form), m_kind(std::move(kind))
{
    m_source = new ui::DataSource(vm::dm ? vm::dm->*m_kind.records : nullptr, form);
    m_source->setObjectName(QStringLiteral("DataSource1"));

    controls.newButton->setIcon(velmoraIcon(QStringLiteral("movements/new")));
    controls.editButton->setIcon(velmoraIcon(QStringLiteral("movements/edit")));
    controls.deleteButton->setIcon(velmoraIcon(QStringLiteral("movements/delete")));
    ui::bindKeys(controls.newButton, ui::newKeys());
    ui::bindKeys(controls.editButton, ui::editKeys());
    ui::bindKeys(controls.deleteButton, ui::deleteKeys());
    ui::bindCloseKey(form);
    controls.navigator->setDataSource(m_source);
    controls.grid->setDataSource(m_source);
    controls.grid->setColumns(m_kind.columns);
    ui::addRecordHistory(controls.grid);
    // When the list was last brought up to date, at the toolbar's free end.
    if (auto *bar = form->findChild<QHBoxLayout *>(QStringLiteral("toolBarLayout")))
        bar->addWidget(new ui::LiveMark(controls.grid, form));
}

vm::TableDataset *MovementList::records() const { return vm::dm->*m_kind.records; }

// A list of years of records shows its first rows at once and reads the rest
// while the window is already in use: before the first paint only a tall
// window's screenful, the rest in slices after it.
void MovementList::formCreate() { records()->OpenProgressively(200); }

void MovementList::showEditor(int mode) { ui::ShowModal(m_kind.editor(m_form, mode)); }

void MovementList::newClick()
{
    records()->Append();
    showEditor(0);
}

void MovementList::editClick() { showEditor(1); }

void MovementList::deleteClick()
{
    vm::Dataset *ds = records();
    const QString key = ds->FieldByName(m_kind.table + QStringLiteral("ID")).AsString();
    if (ui::MessageBox(m_form, m_kind.questionPrefix + key + QStringLiteral(">"), QStringLiteral("等待确认"),
                       ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2)
        != ui::IDOK)
        return;
    // A list still reading its rows would keep a read open on the
    // connection through the write; it finishes first.
    ds->FetchAll();
    if (ds->IsEmpty()) {
        ds->Delete(); // nothing to delete: the dataset says so
        return;
    }
    // The record and the inventory change go together. What is taken back is
    // the record as the database holds it, whatever this copy has cached.
    const stock::Outcome o = stock::remove(vm::dm->ADOConnection1, m_kind.kind, key, [ds] { ds->WriteDelete(); });
    if (o.status == stock::Status::Busy || o.status == stock::Status::OutOfRange) {
        ui::MessageBox(m_form, stock::outcomeText(o), QStringLiteral("提示"),
                       ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (!o.saved())
        throw vm::DataError(o.reason); // the application's error box, as for any failed deletion
    ds->CommitDelete();
    refreshCachedInventory();
}

void MovementList::formClose() { records()->Close(); }

} // namespace movements
