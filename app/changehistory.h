#pragma once

// The journal's changes as the history window shows them: one summary per change
// for the list, and a change's timeline (its batches, their channels, the
// verification) in seconds from its start. Pure values over the journal's events,
// so that the window only draws them.

#include "app/journal.h"

#include <QList>
#include <QString>

struct HistoryChange
{
    QString change; // the start's time, which names the change
    QString mode;   // empty when the to-be values were typed
    QString modeFile;
    QString by;           // empty in journals without the by field
    QString outcome;      // the end's detail; empty when no end was recorded
    bool running = false; // no end, and no change began after it
    double seconds = 0;   // from the start to the end, or to its last event so far
    int channelsSent = 0;
    int batches = 0;
    QList<JournalEvent> events; // its start first, then its events in file order
};

// The changes of these events, newest first. A second start of one id begins a change
// of its own, as lastChange reads them.
QList<HistoryChange> historyChanges(const QList<JournalEvent> &events);

// Seconds from one journal time to another. The journal writes local wall-clock
// times without an offset, so the difference is taken on the wall clock. NaN when
// either is not of journalTime's form.
double journalSecondsBetween(const QString &from, const QString &to);

struct TimelineChannel
{
    enum State { Waiting, Reported, Refused };
    QString address;
    QString id;
    QString name;
    QString from;
    QString to;
    State state = Waiting;
    double end = -1;  // its report or refusal, -1 while none came
    QString verified; // the verification's detail: "reached", "not reached", ...
    bool notReached() const { return !verified.isEmpty() && verified != QLatin1String("reached"); }
};

struct TimelineBatch
{
    double sent = 0;
    QList<TimelineChannel> channels;
};

struct ChangeTimeline
{
    QList<TimelineBatch> batches;
    double verifyStart = -1; // -1 when the change did not verify
    double verifyEnd = -1;
    double end = 0; // the change's end, or its last event so far
    bool ended = false;
};

ChangeTimeline changeTimeline(const HistoryChange &change);

struct TimelineBar
{
    enum Kind { Batch, Channel, Verification };
    Kind kind = Batch;
    int row = 0;
    int batch = 0;    // index into the timeline's batches; -1 for the verification
    int channel = -1; // index into the batch's channels, for a channel's bar
    double start = 0;
    double end = 0;
    bool open = false;        // no report came: the bar runs to the change's end
    bool overWarning = false; // waited longer than the warning's seconds
    bool refused = false;     // one of its channels was refused
    bool notReached = false;  // one of its channels did not reach its value
};

// The bars of a timeline: one row per batch, or per channel when perChannel, then the
// verification's row. A bar runs from the batch's send to its last report (or
// refusal); with none, to the change's end. waitWarningSeconds 0 marks no bar.
QList<TimelineBar> timelineBars(const ChangeTimeline &timeline, bool perChannel,
                                double waitWarningSeconds);

// The step of a time axis over span seconds with at most maxTicks ticks: 1, 2 or 5
// times a power of ten.
double axisStep(double span, int maxTicks);
