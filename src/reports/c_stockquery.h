#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_stockquery;
}
namespace reports {
class RecordQuery;
}

// Lists the stock-in records (table Stock), whole or filtered by the names typed or
// picked in the boxes. The grid shows the shared query dm->ADOQ_cx, which
// belongs to this window while it is open. The window only reads.
class Tcfrm_stockquery : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stockquery(QWidget *parent = nullptr);
    ~Tcfrm_stockquery() override;

    // The form's handlers, named after its events.
    void FormCreate();
    void FormClose();
    void BitBtn1Click(); // 查询
    void BitBtn2Click(); // 取消

private:
    std::unique_ptr<Ui::cfrm_stockquery> m_ui;
    std::unique_ptr<reports::RecordQuery> m_query;
};
