/*
 * Builds a fixed-size dialog in its constructor: a raised panel with icon and texts, and an OK
 * button below it. All positions are set by hand, without a layout, so a longer text or a new line
 * needs its neighbours moved too.
 */
#include "c_about.h"

#include "images.h"
#include "windowgeometry.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // The dialog deletes itself when closed, so it must be created with new and not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(298, 213);
    ui::centreOnScreen(this);

    // The labels belong to the panel and the panel to the dialog, so they go together; label
    // positions count from the panel's corner.
    auto *Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(8, 8, 281, 161);
    auto *ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setPixmap(velmoraPixmap(QStringLiteral(":/images/about.png")));
    // The picture is stretched to the label's 65 by 57, whatever its own size.
    ProgramIcon->setScaledContents(true);
    auto *ProductName = new QLabel(QStringLiteral("Product Name：Velmora"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->move(88, 16);
    auto *Version = new QLabel(QStringLiteral("Version  1.0.0"), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    Version->move(88, 40);
    auto *Copyright = new QLabel(QStringLiteral("Copyright © 2026 Velmora"), Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->move(8, 80);
    auto *Comments = new QLabel(QStringLiteral("Comments"), Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    Comments->setGeometry(8, 104, 265, 40);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    // accept() also triggers the deletion on close.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

#include "moc_c_about.cpp"
