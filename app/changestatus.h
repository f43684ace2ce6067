#pragma once

// The texts of the window's status line and of the change's log lines, as pure
// functions of what they report, so that they are tested without a window and read the
// same wherever they are shown.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class QFontMetrics;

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
    // A "refused" outcome names its channels (refused) and counts what was sent:
    // "6 of 17 channels in 2 of 5 batches, 3.1 s, refused (SlitDrv.Width)".
    static QString lastChange(int channels, int batches, double seconds, const QString &outcome,
                              int batchesSent, int notReached = 0,
                              const QStringList &refused = QStringList(), int channelsSent = 0);
    // The log line that ends every change: "Mode change completed: 17 channels in 5
    // batches, 41.0 s.", or "stopped after batch 2", "not reached (3 channels)" ...
    static QString ended(int channels, int batches, double seconds, const QString &outcome,
                         int batchesSent, int notReached = 0,
                         const QStringList &refused = QStringList(), int channelsSent = 0);
    // "17 channels in 5 batches", with singular forms.
    static QString counts(int channels, int batches);
    // "6 of 17 channels in 2 of 5 batches", with singular forms.
    static QString countsSent(int sent, int channels, int batchesSent, int batches);
    // After the last batch: "Verifying · waiting 3.2 s for A.x, B.y".
    static QString verifying(double waitingSeconds, const QStringList &waiting);
    // A click with nothing to move: every channel in use is at its value, or the
    // channels that ask for a value and cannot be sent, by reason.
    static QString nothingToMove(const QStringList &notANumber, const QStringList &notRead);
    // "Mode change not reached: A.x at 0.49 (to be 0.5), B.y busy, C.z not read yet."
    // Each item one channel, as notReachedItem gives it; at most ten are named.
    static QString notReached(const QStringList &items);
    static QString notReachedAt(const QString &address, const QString &value, const QString &toBe);
    static QString notReachedBusy(const QString &address);
    static QString notReachedUnread(const QString &address);
    // "In mode High.", "In modes Low, Park.", "In no mode (closest: High, 11 of 12)."
    // in: the modes whose in-use channels all match; closest empty when no mode has
    // a channel in use.
    static QString position(const QStringList &in, const QString &closest, int matching, int used);
    static QString notConnected();
    // make(names) with as many of names as fit in room pixels of metrics, then "…":
    // a narrow window loses channel names before it loses the waiting time. Defined
    // with the status line (app/statusline.cpp): it measures with the window's font.
    static QString fitNames(const std::function<QString(const QStringList &)> &make,
                            const QStringList &names, const QFontMetrics &metrics, int room);
    // While a stop is requested: "Stopping after batch 2 · waiting 3.2 s for A.x".
    static QString stopping(int batch, double waitingSeconds, const QStringList &waiting);
    // At Idle, what a click on "Mode Change" would move to: "To be: High.", or
    // "To be: typed values." (mode empty).
    static QString toBe(const QString &mode);
};
