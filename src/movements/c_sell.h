#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_sell : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_sell(QWidget *parent = nullptr);
};
