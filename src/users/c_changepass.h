#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_changepass : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_changepass(QWidget *parent = nullptr);
};
