/*
 * Turns the change journal's flat list of events into data that can be drawn as a history.
 * historyChanges gathers the events of each change with its totals, changeTimeline replays one
 * change's events in journal order into batches, channels and a verification span, and
 * timelineBars lays that out in rows. Times become seconds from the change's start, and a negative
 * one means that the moment has not come. Nothing is kept between calls, so a running change is
 * brought up to date by going through the steps again with the new events.
 */
#include "app/changehistory.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Milliseconds on the wall clock since an arbitrary day of "2026-12-31T12:34:56.789";
// false when the text is not of that form. Read by hand: a change of thousands of
// channels has thousands of times, and a format parse per time costs more than the rest.
bool wallClockMs(const QString &text, qint64 *ms)
{
    // The length is tested first, as the fixed positions after it must exist. A time without
    // milliseconds or with a zone suffix fails here.
    if (text.size() != 23 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' ||
        text.at(13) != u':' || text.at(16) != u':' || text.at(19) != u'.')
        return false;
    bool ok = true;
    // A character other than 0 to 9 clears ok, which is looked at once, after all the fields are
    // read.
    auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const QChar c = text.at(i);
            if (c < u'0' || c > u'9') {
                ok = false;
                return 0;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hours = number(11, 2);
    const int minutes = number(14, 2);
    const int seconds = number(17, 2);
    const int millis = number(20, 3);
    // Second 60 is let through for a leap second and counts as the next minute's start:
    // 12:34:60.000 equals 12:35:00.000. ms is written only on success.
    if (!ok || !date.isValid() || hours > 23 || minutes > 59 || seconds > 60)
        return false;
    *ms = ((date.toJulianDay() * 24 + hours) * 60 + minutes) * 60000LL + seconds * 1000LL + millis;
    return true;
}

// Seconds from a change's start, kept parsed once.
class Clock
{
public:
    explicit Clock(const QString &start) { valid = wallClockMs(start, &startMs); }
    double at(const QString &time) const
    {
        // An unreadable start or time gives 0, not NaN, so the result can go straight into qMax.
        qint64 ms = 0;
        if (!valid || !wallClockMs(time, &ms))
            return 0;
        return double(ms - startMs) / 1000.0;
    }

private:
    qint64 startMs = 0;
    bool valid = false;
};

// Whether a sent event begins a batch, after the change's previous event. A batch's
// lines are written together under one time; the next batch is sent only after
// the last report of this one, whose line comes first, so two batches of one
// millisecond are told apart by the report between them.
bool beginsBatch(const JournalEvent &sent, const JournalEvent *previous)
{
    return !previous || previous->kind != JournalEvent::Sent || previous->time != sent.time;
}

} // namespace

double journalSecondsBetween(const QString &from, const QString &to)
{
    qint64 a = 0;
    qint64 b = 0;
    // NaN keeps an unreadable time apart from a true 0. The result is negative when to is earlier
    // than from.
    if (!wallClockMs(from, &a) || !wallClockMs(to, &b))
        return std::numeric_limits<double>::quiet_NaN();
    return double(b - a) / 1000.0;
}

QList<HistoryChange> historyChanges(const QList<JournalEvent> &events)
{
    QList<HistoryChange> changes;
    for (const QList<qsizetype> &group : journalChangeGroups(events)) {
        // The group's first event supplies the change's own fields. It must not be a Sent, as the
        // batch test below looks at the event before.
        const JournalEvent &start = events.at(group.constFirst());
        HistoryChange change;
        change.change = start.change;
        change.mode = start.to;
        change.modeFile = start.detail;
        change.by = start.by;
        change.events.reserve(group.size());
        for (const qsizetype i : group) {
            const JournalEvent &event = events.at(i);
            if (event.kind == JournalEvent::Sent) {
                ++change.channelsSent;
                if (beginsBatch(event, &change.events.constLast()))
                    ++change.batches;
            }
            if (event.kind == JournalEvent::End && change.outcome.isEmpty())
                change.outcome = event.detail;
            // Appended last, so that constLast above is still the event before this one.
            change.events.append(event);
        }
        changes.append(change);
    }
    for (qsizetype i = 0; i < changes.size(); ++i) {
        HistoryChange &change = changes[i];
        // To its end; without one, to its latest event so far (reports are written
        // after the next batch's sends, so the last line need not be the latest).
        double seconds = 0;
        // An End settles the duration, even if another event bears a later time. An unreadable
        // time elsewhere is passed over, as comparing with NaN is false; only an End can leave NaN
        // here, which becomes 0 below.
        for (const JournalEvent &event : std::as_const(change.events)) {
            const double at = journalSecondsBetween(change.change, event.time);
            if (event.kind == JournalEvent::End) {
                seconds = at;
                break;
            }
            if (at > seconds)
                seconds = at;
        }
        change.seconds = std::isnan(seconds) ? 0 : seconds;
        // Only the last group can still be running; an earlier one without an outcome was cut off.
        // This needs the journal's order, so it comes before the reversal.
        change.running = change.outcome.isEmpty() && i == changes.size() - 1;
    }
    std::reverse(changes.begin(), changes.end());
    return changes;
}

ChangeTimeline changeTimeline(const HistoryChange &change)
{
    ChangeTimeline timeline;
    const Clock clock(change.change);
    struct Where
    {
        qsizetype batch;
        qsizetype channel;
    };
    // Holds indexes, not pointers, because the lists grow and may move their elements. An address
    // sent again replaces its entry, so later reports go to the newer send.
    QHash<QString, Where> sentAt;
    const JournalEvent *previous = nullptr;
    double lastReport = -1;
    for (const JournalEvent &event : change.events) {
        const double at = clock.at(event.time);
        if (!timeline.ended)
            timeline.end = qMax(timeline.end, at);
        switch (event.kind) {
        case JournalEvent::Start:
            break;
        case JournalEvent::Sent: {
            if (timeline.batches.isEmpty() || beginsBatch(event, previous))
                timeline.batches.append(TimelineBatch{at, {}});
            TimelineBatch &batch = timeline.batches.last();
            TimelineChannel channel;
            channel.address = event.address;
            channel.id = event.id;
            channel.name = event.name;
            channel.from = event.from;
            channel.to = event.to;
            // Must come before the append: the list's size is then the index the channel is about
            // to get.
            sentAt.insert(event.address, {timeline.batches.size() - 1, batch.channels.size()});
            batch.channels.append(channel);
            break;
        }
        case JournalEvent::Reported:
        case JournalEvent::Refused: {
            const auto where = sentAt.constFind(event.address);
            if (where == sentAt.constEnd())
                break;
            TimelineChannel &channel = timeline.batches[where->batch].channels[where->channel];
            // The first answer counts: a later report neither clears a refusal nor moves the
            // channel's end.
            if (channel.state != TimelineChannel::Waiting)
                break;
            channel.state = event.kind == JournalEvent::Refused ? TimelineChannel::Refused
                                                                : TimelineChannel::Reported;
            channel.end = at;
            lastReport = qMax(lastReport, at);
            break;
        }
        case JournalEvent::Verified: {
            // With the last report at 12.5 s and the first Verified line at 14 s, the span starts
            // at 12.5. If nothing was reported it starts at the last send, and without a send at
            // this line.
            if (timeline.verifyStart < 0) {
                // It began when the last batch had reported.
                timeline.verifyStart = lastReport >= 0 ? lastReport
                                       : timeline.batches.isEmpty()
                                           ? at
                                           : timeline.batches.constLast().sent;
            }
            timeline.verifyEnd = qMax(timeline.verifyEnd, at);
            const auto where = sentAt.constFind(event.address);
            // A channel checked but not sent in this change has no entry; it only extends
            // verifyEnd.
            if (where != sentAt.constEnd())
                timeline.batches[where->batch].channels[where->channel].verified = event.detail;
            break;
        }
        case JournalEvent::End:
            if (!timeline.ended) {
                timeline.ended = true;
                timeline.end = at;
            }
            break;
        }
        // The breaks leave only the switch, so a report that was dropped still separates two
        // batches.
        previous = &event;
    }
    return timeline;
}

namespace {

// Folds one channel into a bar whose start and end are already set. The end only grows and the
// flags only get set, so a batch's bar reaches to its slowest channel. One without an answer runs
// to the timeline's end and leaves the bar open. Sent at 10 s and answered at 45 s, a channel has
// waited 35 s and exceeds a warning of 30; a warning of 0 marks none.
void markChannel(TimelineBar *bar, const TimelineChannel &channel, double batchSent,
                 double timelineEnd, double warning)
{
    const double end = channel.end >= 0 ? channel.end : timelineEnd;
    bar->end = qMax(bar->end, end);
    bar->open = bar->open || channel.end < 0;
    bar->refused = bar->refused || channel.state == TimelineChannel::Refused;
    bar->notReached = bar->notReached || channel.notReached();
    bar->overWarning = bar->overWarning || (warning > 0 && end - batchSent > warning);
}

} // namespace

QList<TimelineBar> timelineBars(const ChangeTimeline &timeline, bool perChannel,
                                double waitWarningSeconds)
{
    QList<TimelineBar> bars;
    int row = 0;
    for (qsizetype b = 0; b < timeline.batches.size(); ++b) {
        const TimelineBatch &batch = timeline.batches.at(b);
        if (perChannel) {
            for (qsizetype c = 0; c < batch.channels.size(); ++c) {
                TimelineBar bar;
                bar.kind = TimelineBar::Channel;
                bar.row = row++;
                bar.batch = int(b);
                bar.channel = int(c);
                bar.start = bar.end = batch.sent;
                markChannel(&bar, batch.channels.at(c), batch.sent, timeline.end,
                            waitWarningSeconds);
                bars.append(bar);
            }
            continue;
        }
        TimelineBar bar;
        bar.row = row++;
        bar.batch = int(b);
        bar.start = bar.end = batch.sent;
        for (const TimelineChannel &channel : batch.channels)
            markChannel(&bar, channel, batch.sent, timeline.end, waitWarningSeconds);
        bars.append(bar);
    }
    if (timeline.verifyStart >= 0) {
        TimelineBar bar;
        bar.kind = TimelineBar::Verification;
        bar.row = row;
        bar.batch = -1;
        bar.start = timeline.verifyStart;
        // Keeps the bar from ending before it starts, as when the clock was set back meanwhile.
        bar.end = qMax(timeline.verifyStart, timeline.verifyEnd);
        for (const TimelineBatch &batch : timeline.batches) {
            for (const TimelineChannel &channel : batch.channels)
                bar.notReached = bar.notReached || channel.notReached();
        }
        bars.append(bar);
    }
    return bars;
}

// Gives the smallest step of 1, 2 or 5 times a power of ten that needs no more than maxTicks steps
// for the span. For 47 and 6 the rough step is 7.83 and the power 1, so 1, 2 and 5 are too small
// and 10 is taken.
double axisStep(double span, int maxTicks)
{
    // Written as a negation so that a NaN span is caught too.
    if (!(span > 0) || maxTicks < 1)
        return 1;
    const double rough = span / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough)
            return factor * power;
    }
    // Reached only if rounding in the logarithm leaves the power slightly low.
    return 10 * power;
}
