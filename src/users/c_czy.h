#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_czy;
}
namespace ui {
class DataSource;
}

// The operators' list (table cuser): number and name of every operator, with
// adding, changing and deleting. Passwords and the administrator flag are not
// set here. All members are called from the user-interface thread only.
//
// The pending operation of 保存 lives in BitBtn3's "Tag" property: 1 after
// 新建 (add a row), 2 after 修改 (change the current row).
class Tcfrm_czy : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_czy(QWidget *parent = nullptr);
    ~Tcfrm_czy() override;

    // The form's handlers, named after its events.
    void FormCreate();
    void FormActivate();
    void FormClose();
    void DataSource1DataChange(int field);
    void DBGrid1Enter();
    void BitBtn1Click(); // 新建
    void BitBtn2Click(); // 修改
    void BitBtn3Click(); // 保存
    void BitBtn4Click(); // 删除

    // "录入错误！" and the note, as the operator sees it after a refused save.
    static QString entryErrorText();

protected:
    void changeEvent(QEvent *e) override;

private:
    void showCurrentRow();
    void setBrowseButtons(bool browse);

    std::unique_ptr<Ui::cfrm_czy> m_ui;
    ui::DataSource *DataSource1;
    bool m_activated = false;
    bool m_closed = false;
};
