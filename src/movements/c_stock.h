#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_stock;
}
namespace ui {
class DataSource;
}
namespace movements {
class MovementList;
}

// The stock-in list: every receipt (dm->ADO_stock) in a read-only grid, with
// new, edit and delete. Deleting a receipt takes its quantity back out of the
// inventory in the same transaction.
class Tcfrm_stock : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stock(QWidget *parent = nullptr);
    ~Tcfrm_stock() override;

    // Over dm->ADO_stock; the stock-in editor binds its controls to it.
    ui::DataSource *DataSource1 = nullptr;

    void FormCreate();
    void TButton1Click();
    void TButton2Click();
    void TButton3Click();
    void FormClose();

private:
    std::unique_ptr<Ui::cfrm_stock> m_form;
    std::unique_ptr<movements::MovementList> m_list;
};
