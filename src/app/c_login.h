#pragma once
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The first window: lists the operators, checks the password typed for the
// chosen name and, on success, hides itself and shows the main window.
// Three wrong passwords in one run end the program.
class Tcfrm_login : public QWidget {
    Q_OBJECT
public:
    explicit Tcfrm_login(QWidget *parent = nullptr);

    void FormCreate();
    void FormActivate();
    void FormClose();
    void ComboBox1Change();
    void BitBtn1Click();
    void BitBtn2Click();

    int FailCount = 0;

    // Called to show the main window after a right password; replaceable so
    // that tests can sign in without running a modal loop.
    static void (*showMainWindow)(QWidget *login);

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    QGroupBox *GroupBox1;
    QLabel *Label1;
    QLabel *Label2;
    QComboBox *ComboBox1;
    QLineEdit *Edit1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    bool m_closing = false;
};
