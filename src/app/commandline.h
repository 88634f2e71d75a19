#pragma once
#include <QString>
#include <QStringList>

class QProcessEnvironment;

// The program's command line. It is read before the application object exists,
// so that --help and --version need neither a display nor a database.
struct CommandLine {
    bool done = false;     // nothing more to do: print `output` and exit with `status`
    int status = 0;        // 0 after --help/--version, 2 after a usage error
    QString output;        // what to print (help, version or the error)
    bool toStderr = false; // an error goes to standard error
    QString settingPath;   // --config FILE, absolute; empty: the default setting file
};

// args as argv, with the program name first. `chinese` picks the language of
// the help and the errors.
CommandLine ReadCommandLine(const QStringList &args, bool chinese);

// Without a display (no DISPLAY, no WAYLAND_DISPLAY and no platform chosen)
// the one line that says so and points to velmora-admin; else empty.
QString NoDisplayMessage(const QStringList &args, const QProcessEnvironment &env, bool chinese);

// True when the user's locale asks for Chinese messages (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG).
bool LocaleSpeaksChinese();

// The whole entry of the velmora executable.
int VelmoraMain(int argc, char **argv);
