#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <functional>

namespace ui {

class DataSource;
class FieldValidator;

// What a data-aware control shares: the link from its text to one field of a
// data source's current row. The first change by the operator puts a browsing
// dataset into edit state (automatic edit); the typed text reaches the field
// when the row is posted (the dataset's UpdateRecord calls flush()).
// userChanged() fires once for each change of the text that the operator
// makes: never when the row is shown, and never for an action that leaves
// the text as it was (leaving the box, picking the entry already shown).
class FieldLink : public QObject {
    Q_OBJECT
public:
    FieldLink(QWidget *control, FieldValidator *validator, std::function<QString()> text,
              std::function<void(const QString &)> setText);
    ~FieldLink() override;
    void bind(DataSource *source, const QString &field);
    DataSource *source() const { return m_source; }
    QString field() const { return m_field; }
    bool modified() const { return m_modified; }
    void userEdited(); // the operator typed or picked; the text may be unchanged

signals:
    void userChanged();

private:
    void refresh(int field);
    void flush();
    void attach();
    void detach();
    QWidget *m_control;
    FieldValidator *m_validator;
    std::function<QString()> m_text;
    std::function<void(const QString &)> m_setText;
    QPointer<DataSource> m_source;
    QString m_field;
    QPointer<QObject> m_attachedTo;
    QString m_shown; // the text as last filled in or changed by the operator
    bool m_modified = false;
    bool m_updating = false;
};

// An edit box bound to one field.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);
    void bind(DataSource *source, const QString &field) { m_link->bind(source, field); }
    QString dataField() const { return m_link->field(); }
    DataSource *dataSource() const { return m_link->source(); }
    bool fieldModified() const { return m_link->modified(); }

signals:
    void userChanged(); // the operator changed the text

private:
    FieldLink *m_link;
};

// An editable combo box bound to one field. userChanged() fires when the
// operator's typing or picking from the list changes the text, never when the
// row is shown nor when the focus leaves the box.
class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);
    void bind(DataSource *source, const QString &field) { m_link->bind(source, field); }
    QString dataField() const { return m_link->field(); }

signals:
    void userChanged();

private:
    FieldLink *m_link;
    bool m_picking = false;
};

} // namespace ui
