#pragma once
// Shared arrangements of the operator window tests.
#include "fixture.h"

#include <QPointer>
#include <QtTest>

namespace ut {

// Types text as the operator would, one key per character (QTest's own
// keyClicks takes Latin-1 only).
inline void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A fresh database on the backend, filled by `seed`, with the data module over
// it, and the seam that records the boxes.
struct Seeded {
    fx::TestDatabase db;
    fx::ScriptedSeam seam;
    explicit Seeded(void (*seed)(fx::TestDatabase &), const QString &backend = QStringLiteral("sqlite")) : db(backend)
    {
        seed(db);
        db.createDm();
    }
};

// A window for one test, shown and, when `active`, active; closed and freed at
// the end.
template <typename Window>
struct Shown {
    QPointer<Window> w = new Window;
    bool active = false;

    Shown()
    {
        w->show();
        active = QTest::qWaitForWindowActive(w);
    }
    ~Shown()
    {
        if (w)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Whether the window has closed and freed itself.
    bool closed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull();
    }
};

} // namespace ut
