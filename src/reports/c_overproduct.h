#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_overproduct;
}
namespace reports {
class StockReport;
}

// Lists the products whose total stock over all warehouses lies above
// their high mark (Max_s), computed once when the window is
// first shown. The window only reads.
class Tcfrm_overproduct : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_overproduct(QWidget *parent = nullptr);
    ~Tcfrm_overproduct() override;

    // The form's handlers, named after its events. FormShow runs by itself on
    // the first showing, or once when called before it.
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::unique_ptr<Ui::cfrm_overproduct> m_ui;
    std::unique_ptr<reports::StockReport> m_report;
};
