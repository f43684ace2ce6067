#pragma once

// Paints a window at most once a frame while it is on. A mode change gives the rows
// in view a new value, busy state and colours in a read every tenth of a
// millisecond, and the window would repaint after every read, the same cells again
// and again. A repaint asked for within a frame of the last one is held and done
// when the frame ends, with everything that changed meanwhile; nobody sees the
// difference. A repaint() called within the frame waits with them. Off (when no
// change runs), every repaint is done at once: a click is painted without waiting
// for the end of a frame; turned off, a held repaint is done at once. Turned on
// just after a repaint done while off, the next repaint is not held either: a
// change shorter than a frame would end without its start ever on screen.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class FrameLimiter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    // Watches window (a top-level widget) and is deleted with it.
    explicit FrameLimiter(QWidget *window, int frameMs = kFrameMs);

    // A repaint is held until the end of the frame.
    bool isHolding() const { return holdTimer.isActive(); }
    bool isOn() const { return on; }
    void setOn(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release();

    QWidget *window;
    int frame;
    bool on = false;
    QElapsedTimer sinceRepaint;
    QTimer holdTimer;
};
