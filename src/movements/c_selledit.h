#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_selledit;
}
namespace movements {
class MovementEditor;
}

// The sale editor: edits the sales list's current record in place (its
// controls are bound to the list's DataSource1). The product list comes from
// the chosen warehouse's inventory rows, and the names from the inventory row.
// On OK the stock is checked under a lock, and the sale and its inventory
// change are written in one transaction; an edited sale first gives back what
// it had taken. Closing it without OK drops the pending record.
class Tcfrm_selledit : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_selledit(QWidget *parent = nullptr);
    ~Tcfrm_selledit() override;

    // The mode, kept in BitBtn1's Tag: 0 a new sale (appended by the list),
    // 1 the current sale.
    void SetMode(int tag);

    void FormCreate();
    void DBComboBox1Change();
    void DBComboBox2Change();
    void DBComboBox3Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void FormClose();

private:
    std::unique_ptr<Ui::cfrm_selledit> m_form;
    std::unique_ptr<movements::MovementEditor> m_editor;
};
