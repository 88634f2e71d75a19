#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TransferEditor;
}

namespace movements {

class MovementEditor;

// The transfer editor: edits the transfer list's current record in place,
// fills in the names of the product and of both warehouses, and on OK writes
// the record and moves both legs in one transaction. An edited transfer first
// takes back what it had moved. The operator of a new transfer is the one
// signed in. Closing it without OK drops the pending record.
class TransferEditor : public QDialog {
    Q_OBJECT
public:
    explicit TransferEditor(QWidget *parent = nullptr);
    ~TransferEditor() override;

    // The mode, kept in BitBtn1's Tag: 0 a new record (appended by the list),
    // 1 the current record.
    void SetMode(int tag);

    void FormCreate();
    void DBComboBox1Change(); // product
    void DBComboBox2Change(); // from-warehouse
    void DBComboBox3Change(); // to-warehouse
    void BitBtn1Click();
    void BitBtn2Click();
    void FormClose();

private:
    std::unique_ptr<Ui::TransferEditor> m_form;
    std::unique_ptr<MovementEditor> m_editor;
};

} // namespace movements
