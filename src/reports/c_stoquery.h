#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_stoquery : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_stoquery(QWidget *parent = nullptr);
};
