/*
 * Filters the window's UpdateRequest events and swallows those that come too soon after the last
 * one let through. The single-shot timer then has release() post one new request in their place.
 */
#include "util/framelimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FrameLimiter::FrameLimiter(QWidget *window, int frameMs)
    : QObject(window), window(window), frame(frameMs)
{
    holdTimer.setSingleShot(true);
    holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&holdTimer, &QTimer::timeout, this, &FrameLimiter::release);
    window->installEventFilter(this);
}

bool FrameLimiter::eventFilter(QObject *watched, QEvent *event)
{
    if (!on || watched != window || event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    if (holdTimer.isActive())
        return true;
    // With a frame of 16 ms, a request 5 ms after the last repaint starts the timer for 11 ms; an
    // invalid clock counts as a full frame.
    const qint64 elapsedMs = sinceRepaint.isValid() ? sinceRepaint.elapsed() : frame;
    if (elapsedMs < frame) {
        // Qt asks for no other repaint of the window until this one is done: the
        // regions changed meanwhile wait with it.
        holdTimer.start(int(frame - elapsedMs));
        return true;
    }
    sinceRepaint.start();
    return QObject::eventFilter(watched, event);
}

void FrameLimiter::setOn(bool enabled)
{
    on = enabled;
    if (!on && holdTimer.isActive()) {
        holdTimer.stop();
        release();
    }
}

void FrameLimiter::release()
{
    // The posted request passes through the filter too; the invalid clock keeps it from being held
    // again.
    sinceRepaint.invalidate();
    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
