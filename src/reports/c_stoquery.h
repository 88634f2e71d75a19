#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_stoquery;
}
namespace reports {
class RecordQuery;
}

// Lists the inventory rows (table Storage), whole or filtered by the names typed or
// picked in the boxes. The grid shows the shared query dm->ADOQ_cx, which
// belongs to this window while it is open. The window only reads.
class Tcfrm_stoquery : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stoquery(QWidget *parent = nullptr);
    ~Tcfrm_stoquery() override;

    // The form's handlers, named after its events.
    void FormCreate();
    void FormClose();
    void BitBtn1Click(); // 查询
    void BitBtn2Click(); // 取消

private:
    std::unique_ptr<Ui::cfrm_stoquery> m_ui;
    std::unique_ptr<reports::RecordQuery> m_query;
};
