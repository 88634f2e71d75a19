#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_shortproduct;
}
namespace reports {
class StockReport;
}

// Lists the products whose total stock over all warehouses lies below
// their low mark (Min_s), computed once when the window is
// first shown. The window only reads.
class Tcfrm_shortproduct : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_shortproduct(QWidget *parent = nullptr);
    ~Tcfrm_shortproduct() override;

    // The form's handlers, named after its events. FormShow runs by itself on
    // the first showing, or once when called before it.
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::unique_ptr<Ui::cfrm_shortproduct> m_ui;
    std::unique_ptr<reports::StockReport> m_report;
};
