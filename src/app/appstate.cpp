#include "appstate.h"

#include <QCoreApplication>

namespace {
bool g_terminate = false;
}

void RequestTerminate()
{
    g_terminate = true;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->exit(0);
}

bool TerminateRequested() { return g_terminate; }
void ResetTerminate() { g_terminate = false; }
