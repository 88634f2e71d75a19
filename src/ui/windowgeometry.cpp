#include "windowgeometry.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

const QMargins usualFrame(4, 23, 4, 4);

QMargins frameOf(QWidget *w)
{
    QWindow *h = w->windowHandle();
    return h && w->isVisible() ? h->frameMargins() : usualFrame;
}

QSize frameSize(const QMargins &m) { return {m.left() + m.right(), m.top() + m.bottom()}; }

// Watches one window for a frame other than the one its geometry was made
// for, and makes the geometry anew for it. It acts only on such a change, so
// that it never undoes a size or place the operator chose.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget *window) : QObject(window)
    {
        setObjectName(name());
        window->installEventFilter(this);
    }
    static FrameWatch *of(QWidget *window)
    {
        QObject *f = window->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly);
        return f ? static_cast<FrameWatch *>(f) : new FrameWatch(window);
    }
    void sizeTo(QWidget *w, const QSize &outer)
    {
        m_keepOuterSize = true;
        m_frame = frameOf(w);
        w->resize(outer - frameSize(m_frame));
    }
    void centre(QWidget *w)
    {
        m_centre = true;
        place(w);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        const QEvent::Type t = e->type();
        auto *w = static_cast<QWidget *>(o);
        if (t == QEvent::Show) {
            check(w, true);
            // Some window systems report the frame later, without any event
            // to the window: look again a few times while it settles.
            for (int ms : {50, 250, 1000})
                QTimer::singleShot(ms, this, [this, w] { check(w, false); });
        } else if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowActivate) {
            check(w, false);
        }
        return false;
    }

private:
    static QString name() { return QStringLiteral("velmora-frame-watch"); }
    void check(QWidget *w, bool shown)
    {
        if (!w->isVisible())
            return;
        const QMargins now = frameOf(w);
        if (!shown && now == m_frame)
            return;
        const QMargins before = m_frame;
        m_frame = now;
        if (m_keepOuterSize && now != before)
            w->resize(w->size() + frameSize(before) - frameSize(now));
        if (m_centre)
            place(w);
    }
    void place(QWidget *w)
    {
        QScreen *s = w->screen();
        if (!s)
            return;
        const QSize outer = w->size() + frameSize(frameOf(w));
        const QRect area = s->geometry();
        // move() places the frame's top-left corner.
        w->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }

    QMargins m_frame = usualFrame; // the frame the present geometry was made for
    bool m_keepOuterSize = false;
    bool m_centre = false;
};

} // namespace

void setOuterSize(QWidget *window, int width, int height) { FrameWatch::of(window)->sizeTo(window, QSize(width, height)); }

void centreOnScreen(QWidget *window) { FrameWatch::of(window)->centre(window); }

} // namespace ui
