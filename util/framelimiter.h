#pragma once

// Paints a window at most once a frame. Each repaint of the mode grid costs time
// in proportion to all its cells (Qt walks every sibling of a repainted cell),
// and a stream of value reports would otherwise repaint it after every read. A
// repaint asked for within a frame of the last one is held and done when the
// frame ends, with everything that changed meanwhile; nobody sees the difference.
// A repaint() called within the frame waits with them.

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release();

    QWidget *window;
    int frame;
    QElapsedTimer sinceRepaint;
    QTimer holdTimer;
};
