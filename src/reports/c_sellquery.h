#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_sellquery;
}
namespace reports {
class RecordQuery;
}

// Lists the sale records (table Sell), whole or filtered by the names typed or
// picked in the boxes. The grid shows the shared query dm->ADOQ_cx, which
// belongs to this window while it is open. The window only reads.
class Tcfrm_sellquery : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_sellquery(QWidget *parent = nullptr);
    ~Tcfrm_sellquery() override;

    // The form's handlers, named after its events.
    void FormCreate();
    void FormClose();
    void BitBtn1Click(); // 查询
    void BitBtn2Click(); // 取消

private:
    std::unique_ptr<Ui::cfrm_sellquery> m_ui;
    std::unique_ptr<reports::RecordQuery> m_query;
};
