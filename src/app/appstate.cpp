/*
 * Holds two process-wide flags, unlocked.
 */
#include "appstate.h"

#include <QCoreApplication>

namespace {
bool g_terminate = false;
bool g_damaged = false;
}

void SetDatabaseDamaged(bool damaged) { g_damaged = damaged; }
bool DatabaseDamaged() { return g_damaged; }

void RequestTerminate()
{
    g_terminate = true;
    // Without a running event loop exit() does nothing, so the flag must carry the request.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->exit(0);
}

bool TerminateRequested() { return g_terminate; }
void ResetTerminate() { g_terminate = false; }
