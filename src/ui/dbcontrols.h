#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace ui {

class DataSource;
class FieldValidator;

// An edit box bound to one field of a data source's current row. The first
// keystroke puts a browsing dataset into edit state (automatic edit); the
// typed text reaches the field when the row is posted.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);
    ~DBEdit() override;
    void bind(DataSource *source, const QString &field);
    QString dataField() const { return m_field; }
    DataSource *dataSource() const { return m_source; }
    bool fieldModified() const { return m_modified; }

signals:
    void userChanged(); // the operator changed the text

private:
    void refresh(int field);
    void flush();
    void attach();
    QPointer<DataSource> m_source;
    QString m_field;
    FieldValidator *m_validator;
    bool m_modified = false;
    bool m_updating = false;
    QPointer<QObject> m_attachedTo;
};

// An editable combo box bound to one field. userChanged() fires when the
// operator types or picks from the list, never when the row is shown.
class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);
    ~DBComboBox() override;
    void bind(DataSource *source, const QString &field);
    QString dataField() const { return m_field; }

signals:
    void userChanged();

private:
    void refresh(int field);
    void flush();
    void attach();
    void onUserText();
    QPointer<DataSource> m_source;
    QString m_field;
    FieldValidator *m_validator;
    bool m_modified = false;
    bool m_updating = false;
    QPointer<QObject> m_attachedTo;
};

} // namespace ui
