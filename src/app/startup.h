#pragma once
#include <QString>

// The program's entry, after the application object exists: reads the
// connection setting, creates the data module (and, on a first start, the
// embedded database), shows the login window and runs the event loop.
// Returns the process's exit status. settingPath names the connection setting
// file (the command line's --config); empty means the default one.
int RunVelmora(const QString &settingPath = {});

// Reads the system's font configuration (fontconfig's files: a fifth of the
// start) on a thread of its own, so that it runs beside the application
// object's construction. Called before the application object exists;
// RunVelmora waits for it before it fills Qt's font database. Optional.
void BeginFontConfiguration();
