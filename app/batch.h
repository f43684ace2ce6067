#pragma once

// Forming one batch of the mode change, kept apart from the window so that it can
// be computed and tested on plain values: the channels are worked through in file
// order, a batch never reaches across a change of group, and it holds at most
// kMaxBatch channels that need a move.

#include "util/number.h"

#include <QList>
#include <QString>

// At most this many channels are sent a value before their reports are awaited.
constexpr int kMaxBatch = 4;

// What the batch forming needs to know of one channel, as its cells stand now.
struct BatchChannel
{
    QString group;
    bool toBeInUse = true;
    QString toBe;
    QString current;
    QString address = QString();
    // An earlier row of the same address asks for the same value: it is sent once.
    bool sentEarlier = false;
    // The channel's tolerance (kNoTolerance for none).
    double tolerance = kNoTolerance;
};

struct Batch
{
    // Indices into the channel list of the channels to move, in file order. Empty
    // when no channel from the start index on needs a move: the change is over.
    QList<int> moving;
    // Index of the first channel that this batch did not examine.
    int nextDef = 0;
};

// True when the text reads as a number: a base-10 int or a finite double.
bool isNumberText(const QString &text);

// True when the channel is to be sent its to-be value: the to-be cell is in use,
// both texts are numbers, they differ (without a tolerance as texts: 12.5 and 12.50
// differ; with one by more than it), and no earlier row of its address is sent the
// value.
bool channelMoves(const BatchChannel &channel);

// The next batch from nextDef on. Runs of channels that need nothing are passed
// over, so the result is either a batch to send or the end of the change.
Batch formNextBatch(const QList<BatchChannel> &channels, int nextDef, int maxBatch = kMaxBatch);

// The same over count channels that channelAt(index) describes. Only the channels
// that the batch examines are asked for, so forming a batch does not cost time in
// proportion to the whole list.
template <typename ChannelAt>
Batch formNextBatch(int count, ChannelAt channelAt, int nextDef, int maxBatch = kMaxBatch)
{
    Batch batch;
    int next = qMax(nextDef, 0);
    while (next < count) {
        // Each channel asked for once: reading one costs more than comparing it.
        QString group;
        int c = next;
        for (; c < count; ++c) {
            const auto &channel = channelAt(c);
            if (c == next)
                group = channel.group;
            else if (channel.group != group)
                break;
            if (channelMoves(channel))
                batch.moving.append(c);
            if (batch.moving.size() >= maxBatch) {
                ++c;
                break;
            }
        }
        next = c;
        if (!batch.moving.isEmpty())
            break;
    }
    batch.nextDef = next;
    return batch;
}
