#include "app/batch.h"

#include "util/number.h"

#include <cmath>

bool isNumberText(const QString &text)
{
    // inf and nan read as doubles too, but no device can be sent them.
    bool ok = false;
    const double value = readNumber(text, &ok);
    if (ok && std::isfinite(value))
        return true;
    text.toInt(&ok, 10);
    return ok;
}

bool channelMoves(const BatchChannel &channel)
{
    // The texts compared first: a channel already there needs no number read.
    if (!channel.toBeInUse || channel.sentEarlier || channel.toBe == channel.current ||
        !isNumberText(channel.toBe) || !isNumberText(channel.current))
        return false;
    return channel.tolerance < 0 ||
           !withinTolerance(channel.toBe, channel.current, channel.tolerance);
}

Batch formNextBatch(const QList<BatchChannel> &channels, int nextDef, int maxBatch)
{
    return formNextBatch(
        int(channels.size()),
        [&channels](int index) -> const BatchChannel & { return channels.at(index); }, nextDef,
        maxBatch);
}
