// The program's own entry (as src/main.cpp) with one watcher added: it ends
// the process once the login window has been painted, so that the benchmark
// can time start-up from process start to the login window shown.
#include "firstpaint.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    PrepareHeap();
    BeginFontConfiguration();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.1"));
    QApplication::setQuitOnLastWindowClosed(false);
    bench::FirstPaintWatcher watcher(QStringLiteral("cfrm_login"));
    app.installEventFilter(&watcher);
    return RunVelmora();
}
