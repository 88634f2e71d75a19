#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_sell;
}
namespace ui {
class DataSource;
}
namespace movements {
class MovementList;
}

// The sales list: every sale (dm->ADO_sell) in a read-only grid, with new,
// edit and delete. Deleting a sale gives its quantity back to the inventory in
// the same transaction.
class Tcfrm_sell : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_sell(QWidget *parent = nullptr);
    ~Tcfrm_sell() override;

    // Over dm->ADO_sell; the sale editor binds its controls to it.
    ui::DataSource *DataSource1 = nullptr;

    void FormCreate();
    void TButton1Click();
    void TButton2Click();
    void TButton3Click();
    void FormClose();

private:
    std::unique_ptr<Ui::cfrm_sell> m_form;
    std::unique_ptr<movements::MovementList> m_list;
};
