#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_stockedit;
}
namespace movements {
class MovementEditor;
}

// The stock-in editor: edits the stock-in list's current record in place (its
// controls are bound to the list's DataSource1), fills in the names from the
// reference tables, and on OK writes the record and adds the receipt to the
// inventory in one transaction. An edited record first takes back what it had
// added before. Closing it without OK drops the pending record.
class Tcfrm_stockedit : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stockedit(QWidget *parent = nullptr);
    ~Tcfrm_stockedit() override;

    // The mode, kept in BitBtn1's Tag: 0 a new record (appended by the list),
    // 1 the current record.
    void SetMode(int tag);

    void FormCreate();
    void DBComboBox1Change();
    void DBComboBox2Change();
    void DBComboBox3Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void FormClose();

private:
    std::unique_ptr<Ui::cfrm_stockedit> m_form;
    std::unique_ptr<movements::MovementEditor> m_editor;
};
