#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_depot : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_depot(QWidget *parent = nullptr);
};
