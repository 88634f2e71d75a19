#include "windowlook.h"

#include <QFile>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace users {

QIcon buttonIcon(const QString &name)
{
    QIcon icon;
    const QString normal = QStringLiteral(":/images/buttons/%1.png").arg(name);
    const QString disabled = QStringLiteral(":/images/buttons/%1_disabled.png").arg(name);
    if (QFile::exists(normal))
        icon.addFile(normal, QSize(16, 16), QIcon::Normal);
    if (QFile::exists(disabled))
        icon.addFile(disabled, QSize(16, 16), QIcon::Disabled);
    return icon;
}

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
