#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;

// Shown on the first start, when the embedded database does not exist yet:
// asks for the first administrator and creates the database.
class Tcfrm_firstrun : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_firstrun(const QString &databaseFile, QWidget *parent = nullptr);
    void BitBtn1Click();

private:
    QString m_file;
    QLineEdit *e_id;
    QLineEdit *e_name;
    QLineEdit *e_pass;
    QLineEdit *e_passok;
    QCheckBox *CheckBox1;
};
