/*
 * Wraps Qt's Fusion style in a proxy that paints one element itself, the group box frame, and
 * hands everything else on. useProgramStyle installs the proxy only if the current style and Qt
 * version match.
 */
#include "appstyle.h"

#include "images.h"

#include <QApplication>
#include <QGroupBox>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVersionNumber>
#include <qdrawutil.h>

namespace {

class ProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == PE_FrameGroupBox) {
            const QPixmap frame = velmoraPixmap(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
            // If the picture cannot be loaded, Fusion's own drawing below takes over.
            if (!frame.isNull()) {
                // Fusion's geometry: the frame begins below the title row,
                // which a box without a title that cannot be checked does
                // not have.
                constexpr int topMargin = 3;
                const auto *box = qobject_cast<const QGroupBox *>(widget);
                // With an indicator of 14 and a font height of 16 the frame starts at 16 + 3 = 19;
                // without title and check box it starts at 3.
                const int top = box && !box->isCheckable() && box->title().isEmpty()
                    ? topMargin
                    : qMax(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height()) + topMargin;
                qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), frame);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void useProgramStyle()
{
    const QString name = QApplication::style()->name();
    const QVersionNumber qt = QLibraryInfo::version();
    if (name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 || qt.majorVersion() != 6 || qt.minorVersion() != 4)
        return;
    // The proxy takes ownership of the Fusion object, and the application that of the proxy.
    if (QStyle *fusion = QStyleFactory::create(name))
        QApplication::setStyle(new ProgramStyle(fusion));
}
