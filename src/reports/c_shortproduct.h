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

    // Handlers, public so that tests may run them. FormShow runs by itself
    // on the first showing; a test may instead call it once without showing.
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::unique_ptr<Ui::cfrm_shortproduct> m_ui;
    std::unique_ptr<reports::StockReport> m_report;
};
