#pragma once

// The texts of the window's status line, as pure functions of what they report, so
// that they are tested without a window and read the same wherever they are shown.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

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
