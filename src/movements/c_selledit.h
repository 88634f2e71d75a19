#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_selledit : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_selledit(QWidget *parent = nullptr);
};
