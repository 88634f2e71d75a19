#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace bench {

// One run of another program, timed from the moment it is started.
struct ChildRun {
    bool ok = false;          // started, and ended with status 0 (or was stopped after its first line)
    double wallMs = 0;        // start to end
    double firstLineMs = -1;  // start to its first line of output, when asked for
    qint64 peakRssKb = 0;     // its peak resident memory (the kernel's maxrss)
    QByteArray output;        // its standard output (unless sent to /dev/null)
    QString error;
};

struct ChildSpec {
    QStringList argv;                 // argv[0] is looked up on the PATH
    QMap<QString, QString> env;       // added to (or replacing in) this process's environment
    bool discardOutput = false;       // standard output to /dev/null
    QByteArray input;                 // standard input ("" = /dev/null); must fit in a pipe's buffer or a file
    QString inputFile;                // standard input from this file instead
    bool stopAtFirstLine = false;     // kill the child once it printed one line
};

ChildRun runChild(const ChildSpec &spec);

// This process's own peak resident memory in KiB (VmHWM).
qint64 ownPeakRssKb();
// Its resident memory now, in KiB (VmRSS).
qint64 ownRssKb();

} // namespace bench
