#pragma once

// The texts of the window's status line, as pure functions of what they report, so
// that they are tested without a window and read the same wherever they are shown.

#include <QCoreApplication>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class ChangeStatus
{
    Q_DECLARE_TR_FUNCTIONS(ChangeStatus)

public:
    // While a change runs: "Batch 2 of 5 · 6 of 17 channels sent · waiting 3.2 s for
    // MotorA.X, MotorA.Y"; the waiting part only while channels are awaited.
    static QString running(int batch, int batches, int sent, int channels, double waitingSeconds,
                           const QStringList &waiting);
    // At Idle after a change: "Last change: 17 channels in 5 batches, 41.0 s,
    // completed." The counts are the plan's at the start; outcome is that of
    // Body::changeStateChanged, and batchesSent tells where a stop took effect.
    static QString lastChange(int channels, int batches, double seconds, const QString &outcome,
                              int batchesSent);
    // "In mode High.", "In modes Low, Park.", "In no mode (closest: High, 11 of 12)."
    // in: the modes whose in-use channels all match; closest empty when no mode has
    // a channel in use.
    static QString position(const QStringList &in, const QString &closest, int matching, int used);
    static QString notConnected();
};

// The status line: a label whose width is what its row leaves it (an Ignored
// width), so that only its height counts. Its text changes at every frame of a
// mode change, and the label measured each new text as a whole, laying its row out
// again; a line of Latin-1 text is as high as any other in the same font, so that
// height is measured once per font. Other texts are measured as the label does.
class StatusLine : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    bool measuresOnce() const;
    // cached, once measured, while the text measures once; else measure() at once.
    QSize measured(QSize &cached, const std::function<QSize()> &measure) const;

    mutable QSize hint;
    mutable QSize minimumHint;
};
