/*
 * Ties the boxes of a movement editor to the current record of the list's dataset and carries a
 * confirmed record through to the database. The constructor binds the controls, and the lookups
 * copy names from the reference datasets into that record. save stamps the record, hands the stock
 * rules a callback that writes it, and updates the dataset in memory and closes the form when the
 * outcome is saved. Other outcomes go back to the caller, and tell turns most of them into a
 * message and a focused box. The dataset's state and the mode in OK's Tag together decide whether
 * a stored record is edited or a new one posted.
 */
#include "movementeditor.h"

#include "buttonkeys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QTimer>

#include "datam.h"
#include "images.h"
#include "datasource.h"
#include "movementrecord.h"
#include "textrules.h"
#include "conflicttexts.h"
#include "publicvar.h"

namespace movements {

// Walks the dataset with its own cursor and leaves it past the last row, so it suits reference
// lists; run on the list's dataset it would lose the record being edited. An empty dataset gives
// an empty list.
QStringList keysOf(vm::Dataset *ds, const QString &field)
{
    QStringList keys;
    for (ds->First(); !ds->Eof(); ds->Next())
        keys << ds->FieldByName(field).AsString();
    return keys;
}

MovementEditor::MovementEditor(QDialog *form, EditorControls controls, EditorKind kind)
    : m_form(form), m_c(controls), m_kind(std::move(kind))
{
    // The list window's data source, so that this edits the list's current row.
    QWidget *parent = form->parentWidget();
    m_source = parent ? parent->findChild<ui::DataSource *>(QStringLiteral("DataSource1"), Qt::FindDirectChildrenOnly) : nullptr;
    // The parent's source is used when it shows the same dataset as m_kind.records. Otherwise the
    // editor makes its own, with the form as its parent, so m_source is set before the bindings
    // below.
    if (!m_source || !vm::dm || m_source->dataSet() != vm::dm->*m_kind.records)
        m_source = new ui::DataSource(vm::dm ? vm::dm->*m_kind.records : nullptr, form);

    if (m_c.party)
        m_c.party->bind(m_source, m_kind.partyKey);
    if (m_c.partyName)
        m_c.partyName->bind(m_source, m_kind.partyName);
    // The warehouse columns come from m_kind because a transfer binds this box to its
    // from-warehouse, while the product columns have the same names in each kind of record.
    m_c.depot->bind(m_source, m_kind.depotKey);
    m_c.depotName->bind(m_source, m_kind.depotName);
    m_c.product->bind(m_source, QStringLiteral("ProductID"));
    m_c.productName->bind(m_source, QStringLiteral("ProductName"));
    m_c.spec->bind(m_source, QStringLiteral("Spec"));
    m_c.unit->bind(m_source, QStringLiteral("unit"));
    m_c.quantity->bind(m_source, QStringLiteral("Quantity"));
    if (m_c.price)
        m_c.price->bind(m_source, QStringLiteral("UnitPrice"));
    m_c.date->setDisplayFormat(vm::shortDateFormat());
    ui::tabLeavesDateBox(m_c.date);
    m_c.ok->setIcon(velmoraIcon(QStringLiteral("buttons/ok")));
    m_c.cancel->setIcon(velmoraIcon(QStringLiteral("buttons/cancel")));
    // Without a later setMode(1) the editor treats the record as new.
    setMode(0);
    // Enter in the last box before 确定 confirms, as 确定 does: the stock-in
    // editor ends on the product box, the sale editor on the date.
    QWidget *last = m_c.ok->previousInFocusChain();
    // Steps back over widgets that Tab does not stop at. The focus chain is a ring, so the test
    // against OK ends the walk when no other widget takes Tab.
    while (last && last != m_c.ok && !(last->focusPolicy() & Qt::TabFocus))
        last = last->previousInFocusChain();
    // The chain can end on the inner line edit of a combo box or date box; Enter is attached to
    // the outer control instead.
    if (last && last->parentWidget() && (qobject_cast<QComboBox *>(last->parentWidget()) ||
                                         qobject_cast<QAbstractSpinBox *>(last->parentWidget())))
        last = last->parentWidget();
    if (last && last != m_c.ok)
        ui::pressOnEnter(last, m_c.ok);
    // The posting's statements compiled while the operator types, once the
    // editor is on the screen: the first 确定 after the start does not wait
    // for them.
    QTimer::singleShot(0, form, [this] { prepareStatements(); });
}

void MovementEditor::prepareStatements()
{
    const bool receipt = m_kind.table == QLatin1String("Stock");
    // Just Stock and Sell map to a kind here, so an editor over another table, such as a transfer,
    // returns without preparing anything.
    if (!vm::dm || (!receipt && m_kind.table != QLatin1String("Sell")) || !record() || !record()->Active())
        return;
    stock::prepare(vm::dm->ADOConnection1, receipt ? stock::Kind::Receipt : stock::Kind::Sale, record()->insertText());
}

vm::Dataset *MovementEditor::record() const { return m_source->dataSet(); }

// The column name is built from the table's name: "Stock" gives StockID and "Sell" gives SellID.
QString MovementEditor::recordKey() const { return record()->FieldByName(m_kind.table + QStringLiteral("ID")).AsString(); }

void MovementEditor::setMode(int tag) { m_c.ok->setProperty("Tag", tag); }

// A Tag that was never set reads as 0 and so means a new record.
bool MovementEditor::editMode() const { return m_c.ok->property("Tag").toInt() == 1; }

// The datasets stay open afterwards because copyPartyName and copyDepotName search them;
// closeReferences closes them when the editor ends.
void MovementEditor::fillPartiesAndDepots()
{
    if (m_kind.parties && m_c.party) {
        vm::TableDataset *parties = vm::dm->*m_kind.parties;
        parties->Open();
        setItems(m_c.party, keysOf(parties, m_kind.partyKey));
    }
    vm::dm->ADO_depot->Open();
    setItems(m_c.depot, keysOf(vm::dm->ADO_depot, QStringLiteral("DepotID")));
}

void MovementEditor::startToday() { m_c.date->setDate(QDate::currentDate()); }

// Needs a kind with parties. A key that is not found leaves the name already in the record as it
// was.
void MovementEditor::copyPartyName()
{
    vm::Dataset *p = vm::dm->*m_kind.parties;
    if (p->Locate(m_kind.partyKey, m_c.party->currentText()))
        record()->FieldByName(m_kind.partyName).SetAsString(p->FieldByName(QStringLiteral("CompanyName")).AsString());
}

bool MovementEditor::copyDepotName()
{
    vm::Dataset *d = vm::dm->ADO_depot;
    // Stops before touching the record, so an unknown warehouse keeps the old name there and the
    // caller decides what to tell the operator.
    if (!d->Locate(QStringLiteral("DepotID"), m_c.depot->currentText()))
        return false;
    record()->FieldByName(m_kind.depotName).SetAsString(d->FieldByName(QStringLiteral("DepotName")).AsString());
    return true;
}

void MovementEditor::copyProductNames(vm::Dataset *from)
{
    vm::Dataset *r = record();
    r->FieldByName(QStringLiteral("ProductName")).SetAsString(from->FieldByName(QStringLiteral("ProductName")).AsString());
    r->FieldByName(QStringLiteral("Spec")).SetAsString(from->FieldByName(QStringLiteral("Spec")).AsString());
    r->FieldByName(QStringLiteral("unit")).SetAsString(from->FieldByName(QStringLiteral("Unit")).AsString());
}

// Reads the price and party boxes without a null test, so it serves editors that have both; an
// editor lacking them passes its own list to the overload. The order of the entries is the order
// in which empty boxes are reported.
bool MovementEditor::checkRequired()
{
    return checkRequired({
        {m_c.quantity, m_c.quantity->text(), QStringLiteral("商品数量不能为空,请重新录入！")},
        {m_c.price, m_c.price->text(), QStringLiteral("商品单价不能为空,请重新录入！")},
        {m_c.party, m_c.party->currentText(), m_kind.emptyPartyMessage},
        {m_c.depot, m_c.depot->currentText(), QStringLiteral("仓库编号不能为空,请重新录入！")},
        {m_c.product, m_c.product->currentText(), QStringLiteral("商品编号不能为空,请重新录入！")},
    });
}

bool MovementEditor::checkRequired(const std::vector<Required> &required)
{
    for (const auto &r : required) {
        // Only an empty text is refused at this step. A quantity of "0" passes here and is left to
        // checkQuantity.
        if (r.text.isEmpty()) {
            ui::MessageBox(m_form, r.message, QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
            r.box->setFocus();
            return false;
        }
    }
    return true;
}

QString MovementEditor::quantityText(const stock::Outcome &o) const
{
    // A transfer's quantity box is 调拨数量: its refusals name that box, as
    // its other refusals name the from- and to-warehouse.
    QString text = stock::outcomeText(o);
    if (m_c.toDepot)
        text.replace(QStringLiteral("商品数量"), QStringLiteral("调拨数量"));
    return text;
}

Amounts MovementEditor::amounts() const
{
    // A price of 2.5 and a quantity of 4 give a payment of 10. Without a price box both price and
    // payment are 0. toFloat throws on a text that is not a number, which ends the confirmation
    // before anything is written.
    const double price = m_c.price ? toFloat(m_c.price->text()) : 0.0;
    const double quantity = toFloat(m_c.quantity->text());
    return {quantity, price * quantity, price};
}

bool MovementEditor::checkQuantity(double quantity)
{
    if (stock::quantityAccepted(quantity))
        return true;
    // An outcome is built by hand so that this refusal reads the same as a BadQuantity returned by
    // the stock rules and shown by tell.
    stock::Outcome refused;
    refused.status = stock::Status::BadQuantity;
    ui::MessageBox(m_form, quantityText(refused), QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
    m_c.quantity->setFocus();
    return false;
}

stock::Movement MovementEditor::movement(stock::Kind kind, const Amounts &amounts) const
{
    // The members are filled by position, so this order has to follow the declaration of
    // stock::Movement.
    return {kind,
            m_c.product->currentText(),
            m_c.depot->currentText(),
            amounts.quantity,
            {m_c.depotName->text(), m_c.productName->text(), m_c.spec->text(), m_c.unit->text()},
            amounts.price,
            amounts.payment};
}

void MovementEditor::stampRecord(double payment)
{
    vm::Dataset *ds = record();
    // The picker's date read back through the short date text: midnight.
    const QDate day = vm::parseShortDate(vm::formatShortDate(m_c.date->date()));
    ds->FieldByName(m_kind.table + QStringLiteral("Date")).SetAsDateTime(QDateTime(day, QTime(0, 0)));
    if (m_c.price)
        ds->FieldByName(QStringLiteral("Payment")).SetAsFloat(payment);
    // A record that names its operator names who entered it.
    if (ds->state() == vm::Dataset::dsInsert && ds->FieldIndex(QStringLiteral("Operator")) >= 0)
        ds->FieldByName(QStringLiteral("Operator")).SetAsString(CurrentUser);
}

stock::Outcome MovementEditor::save(stock::Kind kind, const Amounts &amounts)
{
    const stock::Movement m = movement(kind, amounts);
    // The callback may hold m by reference because the overload below calls it before returning.
    return save(amounts, [&m](vm::Database &db, bool stored, const QString &key, const stock::WriteRecord &write) {
        return stored ? stock::edit(db, key, m, write) : stock::post(db, m, write);
    });
}

stock::Outcome MovementEditor::save(const Amounts &amounts, const Post &post)
{
    vm::Dataset *ds = record();
    // A list still reading its rows would keep a read open on the connection
    // through the write; it finishes first.
    ds->FetchAll();
    // A record counts as stored in two cases: a box has already put it into dsEdit, or edit mode
    // was opened on a row that nobody has touched yet. An appended record is in dsInsert, so
    // stored is false and the key stays empty.
    const bool editing = editMode();
    // An edited record already in the database first gives back what it moved.
    const bool stored = ds->state() == vm::Dataset::dsEdit || (editing && ds->state() == vm::Dataset::dsBrowse && !ds->IsEmpty());
    const QString key = stored ? recordKey() : QString();
    // An untouched row is still browsing, and stampRecord needs an edit state to write the date
    // and payment.
    if (editing)
        ds->Edit();
    stampRecord(amounts.payment);

    vm::Database &db = vm::dm->ADOConnection1;
    // Declared outside the callback because saved needs the written values after the stock rules
    // have returned.
    vm::Dataset::PendingWrite written;
    const int keyIndex = ds->FieldIndex(m_kind.table + QStringLiteral("ID"));
    // The stock rules decide when this runs, inside their transaction. It writes the record and
    // returns its key as text, or an empty text when the write is not valid or the key column is
    // not among the written values.
    const stock::WriteRecord write = [&] {
        written = ds->WritePost();
        if (!written.valid || keyIndex < 0 || size_t(keyIndex) >= written.values.size())
            return QString();
        return vm::Dataset::valueToText(vm::FieldKind::Key, written.values[size_t(keyIndex)]);
    };
    const stock::Outcome outcome = post(db, stored, key, write);
    // The dataset takes over the written values after a saved outcome alone; otherwise it keeps
    // the record pending, so the operator can correct it and confirm again.
    if (outcome.saved())
        saved(written);
    return outcome;
}

bool MovementEditor::tell(const stock::Outcome &o)
{
    auto warn = [&](const QString &text, QWidget *focus) {
        ui::MessageBox(m_form, text, QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONWARNING);
        if (focus)
            focus->setFocus();
    };
    switch (o.status) {
    case stock::Status::Saved:
    case stock::Status::ShortStock:
        return false;
    case stock::Status::BadQuantity:
        warn(quantityText(o), m_c.quantity);
        return true;
    case stock::Status::OutOfRange:
        // An on-hand total has no box of its own, so that case leaves the focus alone. Figures
        // other than quantity and on-hand lead to the price box.
        warn(quantityText(o), o.figure == stock::Figure::Quantity ? m_c.quantity
                                    : o.figure == stock::Figure::OnHand ? nullptr
                                                                        : m_c.price);
        return true;
    case stock::Status::NoProduct:
        warn(stock::outcomeText(o), m_c.product);
        return true;
    case stock::Status::NoDepot:
        // A missing warehouse on the receiving side focuses the second box where the editor has
        // one, else the main warehouse box.
        warn(stock::outcomeText(o), o.side == stock::Side::To && m_c.toDepot ? m_c.toDepot : m_c.depot);
        return true;
    case stock::Status::SameDepot:
        warn(stock::outcomeText(o), m_c.toDepot);
        return true;
    case stock::Status::Overtaken:
    case stock::Status::Busy:
        warn(stock::outcomeText(o), nullptr);
        return true;
    case stock::Status::InStock:
    case stock::Status::Refused:
    case stock::Status::StockMoved: // counts only
    case stock::Status::CountPosted:
        break;
    }
    // Reached by the cases that break out of the switch. Editors without a party box focus the
    // product box.
    warn(stock::outcomeText(o, QStringLiteral("输入数据有误,请重新录入！")), m_c.party ? m_c.party : m_c.product);
    return true;
}

void MovementEditor::saved(const vm::Dataset::PendingWrite &written)
{
    // The transaction has committed: nothing from here on may report the
    // save as failed.
    record()->CommitPost(written);
    refreshCachedInventory();
    // Must follow CommitPost: closing the dialog emits finished, and formClose cancels a record
    // that is still in dsEdit or dsInsert.
    m_form->accept();
}

// These datasets belong to the data module and are shared, so closing them also makes their next
// user read them afresh.
void MovementEditor::closeReferences()
{
    if (m_kind.parties)
        (vm::dm->*m_kind.parties)->Close();
    vm::dm->ADO_depot->Close();
    vm::dm->ADO_storage->Close();
}

void MovementEditor::cancelClick()
{
    // The record is dropped before the dialog closes, so formClose finds nothing left to cancel.
    record()->Cancel();
    closeReferences();
    m_form->reject();
}

void MovementEditor::formClose()
{
    // Closed without OK (title bar, Esc): the half-entered record must not stay
    // pending in the list.
    if (vm::Dataset *ds = record(); ds && (ds->state() == vm::Dataset::dsEdit || ds->state() == vm::Dataset::dsInsert))
        ds->Cancel();
    closeReferences();
}

} // namespace movements
