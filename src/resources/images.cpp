#include "images.h"

#include <QPixmap>

QIcon velmoraIcon(const QString &name)
{
    QString base = QStringLiteral(":/images/") + name;
    if (base.endsWith(QStringLiteral(".png")))
        base.chop(4);

    QIcon icon;
    const QPixmap normal(base + QStringLiteral(".png"));
    if (normal.isNull())
        return icon;
    icon.addPixmap(normal, QIcon::Normal);
    const QPixmap disabled(base + QStringLiteral("_disabled.png"));
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}
