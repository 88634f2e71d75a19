#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_stockquery : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stockquery(QWidget *parent = nullptr);
};
