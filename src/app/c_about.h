#pragma once
#include <QDialog>

// The About box: product name, version and copyright.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
};
