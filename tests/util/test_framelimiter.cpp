// A window under a FrameLimiter: on, a repaint asked for after a quiet frame is
// done at once, and repaints asked for within a frame of the last are held and done
// together, once, when the frame ends, showing the last state; off, every repaint
// is done at once, and turning it off does a held repaint at once.

#include "util/framelimiter.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QtTest>

namespace {

constexpr int kFrameMs = 300;

// Paints itself in its colour and remembers what it painted when.
class Swatch : public QWidget
{
public:
    using QWidget::QWidget;

    QColor colour = Qt::white;
    QColor painted;
    int paints = 0;
    QElapsedTimer sincePaint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), colour);
        painted = colour;
        ++paints;
        sincePaint.start();
    }
};

} // namespace

class TestFrameLimiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        // A long frame, so that a slow or loaded machine cannot end it between
        // two steps of a test.
        limiter = new FrameLimiter(window.get(), kFrameMs);
        limiter->setOn(true);
        swatch = new Swatch(window.get());
        swatch->setGeometry(10, 10, 50, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(swatch->paints > 0 && !limiter->isHolding());
    }

    void cleanup() { window.reset(); }

    void repaintsWithinAFrameAreHeldAndDoneOnce()
    {
        // The last repaint was a frame ago: the next one is done at once.
        QTRY_VERIFY(swatch->sincePaint.elapsed() > kFrameMs);
        const int before = swatch->paints;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        swatch->colour = Qt::red;
        swatch->update();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(swatch->paints, before + 1);
        QCOMPARE(swatch->painted, QColor(Qt::red));
        QVERIFY(!limiter->isHolding());

        // Two more within the frame: held, then done as one, with the last colour.
        swatch->colour = Qt::green;
        swatch->update();
        QCoreApplication::sendPostedEvents();
        QVERIFY(limiter->isHolding());
        swatch->colour = Qt::blue;
        swatch->update();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(swatch->paints, before + 1);
        QCOMPARE(swatch->painted, QColor(Qt::red));

        QTRY_COMPARE(swatch->paints, before + 2);
        QCOMPARE(swatch->painted, QColor(Qt::blue));
        QVERIFY(sinceFirst.elapsed() >= kFrameMs - 1);
        QTRY_VERIFY(!limiter->isHolding());
        // Nothing more was asked for, so nothing more is painted.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(swatch->paints, before + 2);
    }

    void directRepaintWithinAFrameWaitsWithTheHeldOnes()
    {
        // repaint() asks for its repaint at once; within a frame it is done with
        // the held ones when the frame ends, and neither is lost.
        holdGreen();
        if (QTest::currentTestFailed())
            return;
        auto *other = new Swatch(window.get());
        other->setGeometry(100, 10, 50, 50);
        other->colour = Qt::blue;
        other->show();
        other->repaint();
        QTRY_COMPARE(swatch->painted, QColor(Qt::green));
        QTRY_COMPARE(other->painted, QColor(Qt::blue));
    }

    void offRepaintsAtOnce()
    {
        holdGreen();
        if (QTest::currentTestFailed())
            return;
        const int before = swatch->paints;
        // Turned off with a repaint held: done at once, not at the end of the frame.
        limiter->setOn(false);
        QVERIFY(!limiter->isHolding());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(swatch->paints, before + 1);
        QCOMPARE(swatch->painted, QColor(Qt::green));
        // Off, repaints within a frame are each done at once.
        for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
            swatch->colour = colour;
            swatch->update();
            QCoreApplication::sendPostedEvents();
            QVERIFY(!limiter->isHolding());
            QCOMPARE(swatch->painted, colour);
        }
    }

    void firstRepaintAfterTurningOnIsDoneAtOnce()
    {
        // A change turns the limiter on just after the click's repaint; its start
        // must be painted at once, or a change shorter than a frame ends without
        // ever showing that it ran.
        limiter->setOn(false);
        QTRY_VERIFY(swatch->sincePaint.elapsed() > kFrameMs);
        swatch->colour = Qt::red;
        swatch->update();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(swatch->painted, QColor(Qt::red));
        const int before = swatch->paints;

        limiter->setOn(true);
        swatch->colour = Qt::green;
        swatch->update();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!limiter->isHolding());
        QCOMPARE(swatch->paints, before + 1);
        QCOMPARE(swatch->painted, QColor(Qt::green));
    }

private:
    // A repaint after a quiet frame, done at once; then one with green, held.
    void holdGreen()
    {
        QTRY_VERIFY(swatch->sincePaint.elapsed() > kFrameMs);
        swatch->update();
        QCoreApplication::sendPostedEvents();
        swatch->colour = Qt::green;
        swatch->update();
        QCoreApplication::sendPostedEvents();
        QVERIFY(limiter->isHolding());
    }

    std::unique_ptr<QWidget> window;
    FrameLimiter *limiter = nullptr;
    Swatch *swatch = nullptr;
};

QTEST_MAIN(TestFrameLimiter)
#include "test_framelimiter.moc"
