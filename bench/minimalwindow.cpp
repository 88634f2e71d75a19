// The reference for start-up: a minimal Qt program that shows one window.
#include "firstpaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bench::FirstPaintWatcher watcher{QString()};
    app.installEventFilter(&watcher);
    QWidget w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(312, 171);
    w.show();
    return app.exec();
}
