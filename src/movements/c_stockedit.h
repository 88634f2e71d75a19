#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_stockedit : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stockedit(QWidget *parent = nullptr);
};
