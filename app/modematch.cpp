/*
 * Counts, for each mode, the channels in use and those of them that match. The table must be sized
 * with reset before update is called, as update ignores cells outside it. A changed cell adds only
 * its difference to the counts, and the queries read nothing else.
 */
#include "app/modematch.h"

#include "app/changestatus.h"

void ModeMatch::reset(int channels, int modeCount)
{
    modes = modeCount;
    states = QList<unsigned char>(qsizetype(channels) * modeCount, 0);
    usedCounts = QList<int>(modeCount, 0);
    matchingCounts = QList<int>(modeCount, 0);
}

bool ModeMatch::update(int channel, int mode, bool used, bool matches)
{
    if (mode < 0 || mode >= modes || channel < 0)
        return false;
    const qsizetype at = qsizetype(channel) * modes + mode;
    if (at >= states.size())
        return false;
    // Matches is set only together with Used, so a mode's matching count cannot exceed its used
    // count.
    const unsigned char now = (used ? Used : 0) | (used && matches ? Matches : 0);
    const unsigned char before = states.at(at);
    if (now == before)
        return false;
    states[at] = now;
    usedCounts[mode] += int(bool(now & Used)) - int(bool(before & Used));
    matchingCounts[mode] += int(bool(now & Matches)) - int(bool(before & Matches));
    return true;
}

bool ModeMatch::isIn(int mode) const
{
    return used(mode) > 0 && matching(mode) == used(mode);
}

QList<int> ModeMatch::modesIn() const
{
    QList<int> in;
    for (int k = 0; k < modes; ++k) {
        if (isIn(k))
            in.append(k);
    }
    return in;
}

int ModeMatch::closest() const
{
    int best = -1;
    for (int k = 0; k < modes; ++k) {
        // A mode without channels would otherwise become the first best. Example: 14 of 17 beats 4
        // of 5, as 14 * 5 = 70 exceeds 4 * 17 = 68.
        if (used(k) == 0)
            continue;
        // matching/used > best's, compared without rounding.
        if (best < 0 || qint64(matching(k)) * used(best) > qint64(matching(best)) * used(k))
            best = k;
    }
    return best;
}

QString modePositionText(const QStringList &names, const ModeMatch &match)
{
    QStringList in;
    for (int k : match.modesIn())
        in.append(names.value(k));
    const int closest = match.closest();
    return ChangeStatus::position(in, closest < 0 ? QString() : names.value(closest),
                                  closest < 0 ? 0 : match.matching(closest),
                                  closest < 0 ? 0 : match.used(closest));
}
