#include "app/changeplanner.h"

#include "app/modematch.h"
#include "modes/def.h"
#include "modes/defs.h"

#include <utility>

namespace {

// What the batch forming needs of a channel, as its cells stand now.
BatchChannel batchChannelOf(const Def *def)
{
    BatchChannel channel;
    channel.group = def->group;
    channel.tolerance = def->matchTolerance();
    channel.selected = def->isSelected();
    if (def->hasValueCells()) {
        channel.toBeInUse = def->toBeInUse();
        channel.toBe = def->toBeText();
        channel.current = def->currentText();
    } else {
        channel.toBeInUse = false;
    }
    return channel;
}

// The to-be cell as it stands, or, for a mode, what selecting it would put there.
QString toBeTextOf(const Def *def, int mode)
{
    return mode < 0 ? def->toBeText() : def->modeText(mode);
}

bool toBeInUseOf(const Def *def, int mode)
{
    return mode < 0 ? def->toBeInUse() : def->usedInMode(mode);
}

} // namespace

void ChangePlanner::channelsLoaded(const QStringList &modeNames)
{
    names = modeNames;
    selected = -1;
    // A message from an address that two channels share may be for a channel of a
    // later batch: a batch is never ended ahead of such a message. The addresses are
    // the file's, so they are looked at once here, not at every change.
    shared.clear();
    QSet<QString> seen;
    for (const Def *def : std::as_const(defs.defs)) {
        if (seen.contains(def->address))
            shared.insert(def->address);
        else
            seen.insert(def->address);
    }
}

QList<BatchChannel> ChangePlanner::planChannels(int mode) const
{
    QList<BatchChannel> channels;
    channels.reserve(defs.defs.size());
    for (const Def *def : std::as_const(defs.defs)) {
        BatchChannel channel = batchChannelOf(def);
        if (mode >= 0 || !def->hasValueCells()) {
            channel.toBeInUse = toBeInUseOf(def, mode);
            channel.toBe = toBeTextOf(def, mode);
        }
        channel.address = def->address;
        channels.append(std::move(channel));
    }
    markRepeatedAddresses(channels, shared);
    return channels;
}

QList<PlanRow> ChangePlanner::planRows(int mode) const
{
    QList<PlanRow> rows;
    for (const Def *def : std::as_const(defs.defs)) {
        rows.append({def->group, def->id, def->name, def->address, def->currentText(),
                     toBeTextOf(def, mode)});
    }
    return rows;
}

int ChangePlanner::matchingMode() const
{
    if (!modeMatch)
        return -1;
    const QList<int> in = modeMatch->modesIn();
    return in.isEmpty() ? -1 : in.first();
}
