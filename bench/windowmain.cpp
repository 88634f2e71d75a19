// The list windows' workers (stock-window, log-window, live-burst) in a
// process linked as the program is: the benchmark's own process also carries
// the C clients of its references (libpq with its TLS and Kerberos
// libraries, the printing module), whose pages the program never has and
// which would count in a window's peak memory.
//   velmora-bench-window --worker NAME [ignored options]
#include "dataerror.h"
#include "startup.h"
#include "workerkit.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QString name;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--worker") == 0)
            name = QString::fromLocal8Bit(argv[i + 1]);
    bench::quietSizeHintRemarks();
    // As the program starts (its heap prepared), so that the window's
    // memory is the program's.
    PrepareHeap();
    QApplication app(argc, argv);
    try {
        if (name == QLatin1String("stock-window"))
            return bench::stockWindow();
        if (name == QLatin1String("log-window"))
            return bench::logWindow();
        if (name == QLatin1String("live-burst"))
            return bench::liveBurst();
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "worker %s: %s\n", qPrintable(name), qPrintable(e.text()));
        return 1;
    }
    std::fprintf(stderr, "unknown worker %s\n", qPrintable(name));
    return 2;
}
