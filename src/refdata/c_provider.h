#pragma once
#include <QDialog>

// Placeholder until the window is built.
class Tcfrm_provider : public QDialog {
    Q_OBJECT
public:
    explicit Tcfrm_provider(QWidget *parent = nullptr);
};
