#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_shortproduct : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_shortproduct(QWidget *parent = nullptr);
};
