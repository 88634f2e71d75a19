#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_product : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_product(QWidget *parent = nullptr);
};
