/*
 * Ties the text of an edit box or an editable combo box to one field of a data source's current
 * row. Each control gives its FieldLink one function that reads its text and one that writes it,
 * so the link works the same for both. Text comes in through refresh() when the source reports a
 * change, and goes out through flush(), which attach() registers with the dataset. In between,
 * m_shown tells a real change from a repeated report, and m_modified says whether there is typed
 * text to write.
 */
#include "dbcontrols.h"

#include "datasource.h"
#include "dataset.h"
#include "fieldvalidator.h"
#include "msgseam.h"

#include <QCompleter>

namespace ui {

// ---------------------------------------------------------------- FieldLink

FieldLink::FieldLink(QWidget *control, FieldValidator *validator, std::function<QString()> text,
                     std::function<void(const QString &)> setText)
    : QObject(control), m_control(control), m_validator(validator), m_text(std::move(text)), m_setText(std::move(setText))
{
}

FieldLink::~FieldLink() { detach(); }

void FieldLink::bind(DataSource *source, const QString &field)
{
    // Without this, binding to the same source twice would refresh the box twice for each change.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_field = field;
    if (source) {
        connect(source, &DataSource::DataChange, this, &FieldLink::refresh);
        connect(source, &DataSource::StateChange, this, [this] { refresh(-1); });
        connect(source, &DataSource::DataSetChanged, this, &FieldLink::attach);
    }
    attach();
    refresh(-1);
}

void FieldLink::detach()
{
    // The pointer is null once the dataset is destroyed, and there is then nothing to unregister
    // from. The callback given to registerEditor() captures this link, so it must not outlive it.
    if (m_attachedTo)
        if (auto *ds = qobject_cast<vm::Dataset *>(m_attachedTo.data()))
            ds->unregisterEditor(this);
    m_attachedTo = nullptr;
}

void FieldLink::attach()
{
    detach();
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    m_attachedTo = ds;
    if (ds)
        ds->registerEditor(this, [this] { flush(); });
}

void FieldLink::userEdited()
{
    if (m_updating)
        return;
    // Noted before anything runs: a handler that takes the focus away makes the
    // box report the same text once more, and that must not count again.
    const QString now = m_text();
    if (now == m_shown)
        return;
    m_shown = now;
    // Marked before the state change, so that refreshing on it keeps the typed text.
    m_modified = true;
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    // flush() writes only when the mark is set. It is taken back when no dataset is open or when
    // Edit() fails; a dataset already in edit or insert state keeps it.
    if (!ds || !ds->Active())
        m_modified = false;
    else if (ds->state() == vm::Dataset::dsBrowse && !guarded(m_control, [ds] { ds->Edit(); }))
        m_modified = false;
    emit userChanged();
}

void FieldLink::refresh(int field)
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active()) {
        // While this is set, userEdited() ignores whatever the control reports about the new text.
        m_updating = true;
        m_setText(QString());
        m_updating = false;
        m_shown.clear();
        m_modified = false;
        return;
    }
    const int idx = ds->FieldIndex(m_field);
    if (idx < 0)
        return;
    // Set before the test for another field's change, so the validator follows the column in
    // either case.
    m_validator->setKind(ds->column(idx).kind);
    m_validator->setMaxBytes(ds->column(idx).width);
    if (field != -1 && field != idx)
        return;
    // Entering edit state while the operator types keeps the typed text.
    if (field == -1 && m_modified && (ds->state() == vm::Dataset::dsEdit || ds->state() == vm::Dataset::dsInsert))
        return;
    m_updating = true;
    const QString t = ds->FieldByIndex(idx).AsString();
    // Writing an equal text again would move the cursor to the end of the box.
    if (t != m_text())
        m_setText(t);
    // Read back from the control, because userEdited() compares with what the box holds.
    m_shown = m_text();
    m_updating = false;
    m_modified = false;
}

void FieldLink::flush()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !m_modified)
        return;
    ds->FieldByName(m_field).SetAsString(m_text());
    m_modified = false;
}

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent)
{
    auto *validator = new FieldValidator(0, vm::FieldKind::Text, this);
    setValidator(validator);
    m_link = new FieldLink(this, validator, [this] { return text(); }, [this](const QString &t) { setText(t); });
    connect(m_link, &FieldLink::userChanged, this, &DBEdit::userChanged);
    // textEdited, unlike textChanged, is not emitted by setText(), so filling the box does not
    // count as typing.
    connect(this, &QLineEdit::textEdited, m_link, &FieldLink::userEdited);
}

// ---------------------------------------------------------------- DBComboBox

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    auto *validator = new FieldValidator(0, vm::FieldKind::Text, this);
    lineEdit()->setValidator(validator);
    // Keys match exactly: leaving the box must not rewrite "a" as the entry "A".
    if (QCompleter *c = completer())
        c->setCaseSensitivity(Qt::CaseSensitive);
    m_link = new FieldLink(this, validator, [this] { return currentText(); }, [this](const QString &t) { setEditText(t); });
    connect(m_link, &FieldLink::userChanged, this, &DBComboBox::userChanged);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!m_picking)
            m_link->userEdited();
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        // While this is set, reports from the line edit are dropped, so a pick is reported once,
        // by the call below.
        m_picking = true;
        setEditText(itemText(index));
        m_picking = false;
        m_link->userEdited();
    });
}

} // namespace ui

#include "moc_dbcontrols.cpp"
