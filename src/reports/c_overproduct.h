#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_overproduct : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_overproduct(QWidget *parent = nullptr);
};
