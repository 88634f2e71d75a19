#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_sellquery : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_sellquery(QWidget *parent = nullptr);
};
