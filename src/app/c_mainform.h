#pragma once
#include <QDialog>

class QAction;
class QLabel;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;

// The launcher shown after sign-in: a menu and a toolbar whose commands each
// open one of the other windows modally, and a status bar with the date and
// the operator. Closing it ends the program.
class Tcfrm_mainform : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_mainform(QWidget *parent = nullptr);

    void FormCreate();
    void FormClose();
    void N2Click();  // 用户管理
    void N3Click();  // 修改密码
    void N5Click();  // 供货商信息管理
    void N6Click();  // 顾客信息管理
    void N7Click();  // 商品管理
    void N8Click();  // 仓库管理
    void N9Click();  // 进货管理
    void N10Click(); // 销售管理
    void N14Click(); // 库存查询
    void N12Click(); // 进货查询
    void N15Click(); // 销售查询
    void N18Click(); // 短线商品
    void N19Click(); // 超储商品
    void N17Click(); // 关于...
    void backupDatabase(); // 备份数据库…
    void operationLogClick(); // 操作日志
    void stockCountClick();     // 库存盘点
    void transferClick();       // 库存调拨
    void stockCardClick();      // 库存明细账
    void inventoryCheckClick(); // 库存核对

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void command(QDialog *window);
    QAction *addItem(QMenu *menu, const char *name, const QString &text, void (Tcfrm_mainform::*handler)());
    QToolButton *addTool(const char *name, int image, QAction *action);
    void addSeparator(const char *name);

    QMenuBar *MainMenu1;
    QToolBar *ToolBar1;
    QStatusBar *StatusBar1;
    QLabel *m_panel0;
    QLabel *m_panel1;
};
