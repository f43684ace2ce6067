#include "app/batch.h"

#include <cmath>

bool isNumberText(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    if (ok)
        return true;
    // inf and nan read as doubles too, but no device can be sent them.
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

bool channelMoves(const BatchChannel &channel)
{
    // The texts compared first: a channel already there needs no number read.
    return channel.toBeInUse && channel.toBe != channel.current && isNumberText(channel.toBe) &&
           isNumberText(channel.current);
}

Batch formNextBatch(const QList<BatchChannel> &channels, int nextDef, int maxBatch)
{
    return formNextBatch(
        int(channels.size()),
        [&channels](int index) -> const BatchChannel & { return channels.at(index); }, nextDef,
        maxBatch);
}
