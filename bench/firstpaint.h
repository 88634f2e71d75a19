#pragma once
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace bench {

// Tells the parent process, by one line on standard output, that the top-level
// window of the given objectName (any top-level window when empty) has been
// painted, and ends the process there. Installed on the application object.
class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(const QString &window) : m_window(window) {}

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!m_seen && e->type() == QEvent::Paint && o->isWidgetType()) {
            const QWidget *w = static_cast<QWidget *>(o)->window();
            if (m_window.isEmpty() || w->objectName() == m_window) {
                m_seen = true;
                // Reported once the whole window is painted and shown, at the
                // event loop's next turn.
                QTimer::singleShot(0, [] {
                    static const char line[] = "shown\n";
                    [[maybe_unused]] const ssize_t n = ::write(1, line, sizeof line - 1);
                    ::_exit(0);
                });
            }
        }
        return false;
    }

private:
    QString m_window;
    bool m_seen = false;
};

} // namespace bench
