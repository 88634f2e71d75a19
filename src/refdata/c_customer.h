#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_customer : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_customer(QWidget *parent = nullptr);
};
