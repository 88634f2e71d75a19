#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_depot;
}
namespace ui {
class DataSource;
}
namespace refdata {
class RecordWindow;
}

// Warehouses: a reference window over dm->ADO_depot.
class Tcfrm_depot : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_depot(QWidget *parent = nullptr);
    ~Tcfrm_depot() override;

    // The form's handlers, named after its events (connected through the
    // application's error guard).
    void TButton1Click(); // 新建
    void TButton2Click(); // 编辑
    void TButton3Click(); // 删除
    void TButton5Click(); // 确定
    void TButton6Click(); // 取消
    void FormCreate();
    void FormClose();
    void RefreshCountPanel();

    ui::DataSource *DataSource1;

private:
    std::unique_ptr<Ui::cfrm_depot> m_ui;
    std::unique_ptr<refdata::RecordWindow> m_form;
};
