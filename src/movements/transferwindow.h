#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TransferWindow;
}
namespace ui {
class DataSource;
}

namespace movements {

class MovementList;

// The transfers between warehouses: every transfer (dm->ADO_transfer) in the
// shared read-only grid, with new, edit and delete as in the stock-in list.
// Deleting a transfer takes both of its legs back in the same transaction.
class TransferWindow : public QDialog {
    Q_OBJECT
public:
    explicit TransferWindow(QWidget *parent = nullptr);
    ~TransferWindow() override;

    // Over dm->ADO_transfer; the editor binds its controls to it.
    ui::DataSource *DataSource1 = nullptr;

    void FormCreate();
    void TButton1Click();
    void TButton2Click();
    void TButton3Click();
    void FormClose();

private:
    std::unique_ptr<Ui::TransferWindow> m_form;
    std::unique_ptr<MovementList> m_list;
};

} // namespace movements
