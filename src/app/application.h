#pragma once
#include <QApplication>

// The application object. Handlers catch their own errors (ui::guarded); this
// is the last net for one that escapes an event: the error box shows it and
// the program goes on with the next event.
class VelmoraApplication : public QApplication {
    Q_OBJECT
public:
    VelmoraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
