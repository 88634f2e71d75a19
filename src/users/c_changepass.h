#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class cfrm_changepass;
}

// The signed-in operator (CurrentUser) replaces the password of the own
// cuser row: the present one once, the new one twice. Passwords are stored as
// Argon2id hashes; a legacy clear-text value is still accepted as the present
// password. All members are called from the user-interface thread only.
class Tcfrm_changepass : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_changepass(QWidget *parent = nullptr);
    ~Tcfrm_changepass() override;

    // The form's handlers, named after its events.
    void FormCreate();
    void FormActivate();
    // Enter (character 13) is swallowed and moves the focus to the next
    // control in tab order; other characters pass unchanged.
    void FormKeyPress(QChar &Key);
    void FormClose();
    void BitBtn1Click(); // 确定
    void BitBtn2Click(); // 取消

protected:
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::cfrm_changepass> m_ui;
    bool m_activated = false;
    bool m_closed = false;
};
