#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_provider;
}
namespace ui {
class DataSource;
}
namespace refdata {
class RecordWindow;
}

// Suppliers: a reference window over dm->ADO_provider.
class Tcfrm_provider : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_provider(QWidget *parent = nullptr);
    ~Tcfrm_provider() override;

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
    std::unique_ptr<Ui::cfrm_provider> m_ui;
    std::unique_ptr<refdata::RecordWindow> m_form;
};
