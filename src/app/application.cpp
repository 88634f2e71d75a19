/*
 * Sets the program-wide application properties and turns exceptions that escape an event handler
 * into an error box.
 */
#include "application.h"

#include "database.h"
#include "dataerror.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <exception>

VelmoraApplication::VelmoraApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Velmora"));
    setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // Lets the desktop match our windows to the installed velmora.desktop.
    setDesktopFileName(QStringLiteral("velmora"));
    // The login window hides while the main window is up; the loop is ended through
    // RequestTerminate instead.
    setQuitOnLastWindowClosed(false);
    ui::DBGrid::setLayoutsKept(true);
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const vm::DataError &e) {
        // Damage already told is not shown again; other data errors are.
        if (e.reason() != vm::DataError::Reason::Damaged || !vm::Database::damageTold())
            ui::ErrorBox(nullptr, e.text());
    } catch (const std::exception &e) {
        ui::ErrorBox(nullptr, QString::fromLocal8Bit(e.what()));
    }
    // The event counts as not handled.
    return false;
}

#include "moc_application.cpp"
