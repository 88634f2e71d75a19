#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_stock : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stock(QWidget *parent = nullptr);
};
