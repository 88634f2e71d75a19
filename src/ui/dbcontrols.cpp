#include "dbcontrols.h"

#include "datasource.h"
#include "dataset.h"
#include "fieldvalidator.h"
#include "msgseam.h"

namespace ui {
namespace {

// Automatic edit: the first change of a bound control switches a browsing
// dataset into edit state.
bool beginEdit(QWidget *w, vm::Dataset *ds)
{
    if (!ds || !ds->Active())
        return false;
    if (ds->state() == vm::Dataset::dsBrowse)
        return guarded(w, [ds] { ds->Edit(); });
    return true;
}

} // namespace

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_validator(new FieldValidator(0, vm::FieldKind::Text, this))
{
    setValidator(m_validator);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_updating)
            return;
        m_modified = true; // before the state change, so that it keeps the typed text
        if (m_source && !beginEdit(this, m_source->dataSet()))
            m_modified = false;
        emit userChanged();
    });
}

DBEdit::~DBEdit()
{
    if (m_attachedTo)
        if (auto *ds = qobject_cast<vm::Dataset *>(m_attachedTo.data()))
            ds->unregisterEditor(this);
}

void DBEdit::bind(DataSource *source, const QString &field)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_field = field;
    if (source) {
        connect(source, &DataSource::DataChange, this, &DBEdit::refresh);
        connect(source, &DataSource::StateChange, this, [this] { refresh(-1); });
        connect(source, &DataSource::DataSetChanged, this, &DBEdit::attach);
    }
    attach();
    refresh(-1);
}

void DBEdit::attach()
{
    if (m_attachedTo)
        if (auto *ds = qobject_cast<vm::Dataset *>(m_attachedTo.data()))
            ds->unregisterEditor(this);
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    m_attachedTo = ds;
    if (ds)
        ds->registerEditor(this, [this] { flush(); });
}

void DBEdit::refresh(int field)
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active()) {
        m_updating = true;
        clear();
        m_updating = false;
        m_modified = false;
        return;
    }
    const int idx = ds->FieldIndex(m_field);
    if (idx < 0)
        return;
    m_validator->setKind(ds->column(idx).kind);
    m_validator->setMaxBytes(ds->column(idx).width);
    if (field != -1 && field != idx)
        return;
    // Entering edit state while the operator types keeps the typed text.
    if (field == -1 && m_modified && (ds->state() == vm::Dataset::dsEdit || ds->state() == vm::Dataset::dsInsert))
        return;
    m_updating = true;
    const QString t = ds->FieldByIndex(idx).AsString();
    if (t != text())
        setText(t);
    m_updating = false;
    m_modified = false;
}

void DBEdit::flush()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !m_modified)
        return;
    ds->FieldByName(m_field).SetAsString(text());
    m_modified = false;
}

// ---------------------------------------------------------------- DBComboBox

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent), m_validator(new FieldValidator(0, vm::FieldKind::Text, this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setValidator(m_validator);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DBComboBox::onUserText);
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_updating = true;
        setEditText(itemText(index));
        m_updating = false;
        onUserText();
    });
}

DBComboBox::~DBComboBox()
{
    if (m_attachedTo)
        if (auto *ds = qobject_cast<vm::Dataset *>(m_attachedTo.data()))
            ds->unregisterEditor(this);
}

void DBComboBox::onUserText()
{
    if (m_updating)
        return;
    m_modified = true; // before the state change, so that it keeps the typed text
    if (m_source && !beginEdit(this, m_source->dataSet()))
        m_modified = false;
    emit userChanged();
}

void DBComboBox::bind(DataSource *source, const QString &field)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_field = field;
    if (source) {
        connect(source, &DataSource::DataChange, this, &DBComboBox::refresh);
        connect(source, &DataSource::StateChange, this, [this] { refresh(-1); });
        connect(source, &DataSource::DataSetChanged, this, &DBComboBox::attach);
    }
    attach();
    refresh(-1);
}

void DBComboBox::attach()
{
    if (m_attachedTo)
        if (auto *ds = qobject_cast<vm::Dataset *>(m_attachedTo.data()))
            ds->unregisterEditor(this);
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    m_attachedTo = ds;
    if (ds)
        ds->registerEditor(this, [this] { flush(); });
}

void DBComboBox::refresh(int field)
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active()) {
        m_updating = true;
        setEditText(QString());
        m_updating = false;
        m_modified = false;
        return;
    }
    const int idx = ds->FieldIndex(m_field);
    if (idx < 0)
        return;
    m_validator->setKind(ds->column(idx).kind);
    m_validator->setMaxBytes(ds->column(idx).width);
    if (field != -1 && field != idx)
        return;
    if (field == -1 && m_modified && (ds->state() == vm::Dataset::dsEdit || ds->state() == vm::Dataset::dsInsert))
        return;
    m_updating = true;
    const QString t = ds->FieldByIndex(idx).AsString();
    if (t != currentText())
        setEditText(t);
    m_updating = false;
    m_modified = false;
}

void DBComboBox::flush()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !m_modified)
        return;
    ds->FieldByName(m_field).SetAsString(currentText());
    m_modified = false;
}

} // namespace ui
