// The reference for start-up: a minimal Qt program that shows one window;
// with --text the window holds one line of Chinese text, which alone makes
// the program load and search the fonts.
#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bench::FirstPaintWatcher watcher{QString()};
    app.installEventFilter(&watcher);
    QWidget w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(312, 171);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("请输入用户名和密码："), &w))->move(16, 16);
    w.show();
    return app.exec();
}
