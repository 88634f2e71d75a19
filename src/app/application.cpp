#include "application.h"

#include "dataerror.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <exception>

VelmoraApplication::VelmoraApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Velmora"));
    setApplicationVersion(QStringLiteral("1.0.1"));
    setQuitOnLastWindowClosed(false);
    ui::DBGrid::setLayoutsKept(true);
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const vm::DataError &e) {
        ui::ErrorBox(nullptr, e.text());
    } catch (const std::exception &e) {
        ui::ErrorBox(nullptr, QString::fromLocal8Bit(e.what()));
    }
    return false;
}
