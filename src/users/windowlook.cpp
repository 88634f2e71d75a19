/*
 * Gives a widget one of two fixed font faces and pixel sizes, keeping its font's other attributes;
 * setLabelFont also sets the text colour to black in the palette, in place of the inherited one.
 */
#include "windowlook.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

namespace users {

void setWindowFont(QWidget *window)
{
    QFont f = window->font();
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(11);
    window->setFont(f);
}

void setLabelFont(QWidget *label)
{
    QFont f = label->font();
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    f.setPixelSize(12);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
}

} // namespace users
