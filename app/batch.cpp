#include "app/batch.h"

bool isNumberText(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    if (ok)
        return true;
    text.toDouble(&ok);
    return ok;
}

bool channelMoves(const BatchChannel &channel)
{
    return channel.toBeInUse && isNumberText(channel.toBe) && isNumberText(channel.current) &&
           channel.toBe != channel.current;
}

Batch formNextBatch(const QList<BatchChannel> &channels, int nextDef, int maxBatch)
{
    Batch batch;
    const int n = int(channels.size());
    int next = qMax(nextDef, 0);
    while (next < n) {
        const QString &group = channels.at(next).group;
        int c = next;
        for (; c < n; ++c) {
            if (channels.at(c).group != group)
                break;
            if (channelMoves(channels.at(c)))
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
