#pragma once

// Which mode the machine stands in: per mode, how many in-use channels match the
// mode's value (the comparison that colours a mode cell green) of how many are in
// use. Kept by deltas: each channel's last state per mode is cached, so a report of
// one channel costs only that channel's modes, never a walk over all channels.

#include <QList>
#include <QString>
#include <QStringList>

class ModeMatch
{
public:
    // channels channels, modes modes, none used yet.
    void reset(int channels, int modes);

    // The channel's state in mode now; returns whether the counts changed.
    bool update(int channel, int mode, bool used, bool matches);

    int modeCount() const { return int(usedCounts.size()); }
    int used(int mode) const { return usedCounts.value(mode); }
    int matching(int mode) const { return matchingCounts.value(mode); }
    // At least one channel in use, and all of them matching.
    bool isIn(int mode) const;
    // The modes the machine is in, in column order.
    QList<int> modesIn() const;
    // The mode with the highest fraction of matching in-use channels, the first in
    // column order on ties; -1 when no mode has a channel in use.
    int closest() const;

private:
    enum : unsigned char { Used = 1, Matches = 2 };

    int modes = 0;
    QList<unsigned char> states; // channel * modes + mode
    QList<int> usedCounts;
    QList<int> matchingCounts;
};

// What the status line says of where the machine stands, given the mode names in
// column order and their counts.
QString modePositionText(const QStringList &names, const ModeMatch &match);
