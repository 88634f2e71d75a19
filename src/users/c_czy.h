#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_czy : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_czy(QWidget *parent = nullptr);
};
