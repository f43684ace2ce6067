#include "util/framelimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FrameLimiter::FrameLimiter(QWidget *window) : QObject(window), window(window)
{
    holdTimer.setSingleShot(true);
    holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&holdTimer, &QTimer::timeout, this, &FrameLimiter::release);
    window->installEventFilter(this);
}

bool FrameLimiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window || event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    if (holdTimer.isActive())
        return true;
    const qint64 elapsedMs = sinceRepaint.isValid() ? sinceRepaint.elapsed() : kFrameMs;
    if (elapsedMs < kFrameMs) {
        // Qt asks for no other repaint of the window until this one is done: the
        // regions changed meanwhile wait with it.
        holdTimer.start(int(kFrameMs - elapsedMs));
        return true;
    }
    sinceRepaint.start();
    return QObject::eventFilter(watched, event);
}

void FrameLimiter::release()
{
    sinceRepaint.invalidate();
    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
